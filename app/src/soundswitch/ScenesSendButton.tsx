// "Send to SoundSwitch…" under the Scenes panel, with the number of scenes
// or autoloops (whichever the panel shows) that are new or changed since
// they were sent to the linked venue.

import { translate } from "../shell/i18n";
import type { Autoloop, Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { listLink, useAutoloopSlots, useScenesKind, useSendTarget } from "../venue/link";
import { useAutoloopBuilds } from "./autoloopBuilds";
import { useSceneLooks } from "./sceneLooks";
import { pendingAutoloops, pendingScenes } from "./sendModel";

const NO_SCENES: readonly Scene[] = [];
const NO_LOOPS: readonly Autoloop[] = [];

export interface ScenesSendButtonProps {
  scenes: readonly Scene[];
  loops?: readonly Autoloop[];
  fixtures: readonly ShowFixture[];
  /** Raised by the host when the dialog closes, so the count is read again. */
  refresh: number;
  active: boolean;
  onSend: () => void;
}

export function ScenesSendButton({ scenes, loops = NO_LOOPS, fixtures, refresh, active, onSend }: ScenesSendButtonProps) {
  const [kind] = useScenesKind();
  const forLoops = kind === "autoloops";
  const target = useSendTarget(listLink(forLoops ? loops : scenes), fixtures, { path: null, venueId: null }, refresh, active, !forLoops);
  const { looks, standings } = useSceneLooks(active && !forLoops ? scenes : NO_SCENES, fixtures, target);
  const loopSlots = useAutoloopSlots(target.path, refresh, active && forLoops);
  const builds = useAutoloopBuilds(active && forLoops ? loops : NO_LOOPS, fixtures, target, loopSlots.slots);
  const ids = new Set(fixtures.map((f) => f.id));
  // only the list shown counts: a scene with lights, or an autoloop with steps
  const something = forLoops ? loops.some((l) => l.steps.length > 0) : scenes.some((s) => s.lights.some((l) => ids.has(l.fixtureId)));
  if (!something) return null;
  const pending = forLoops
    ? pendingAutoloops(loops, target.projects, builds.built, builds.standings)
    : pendingScenes(scenes, target.projects, looks, standings);
  return (
    <button type="button" className="ss-send-open pill-button wraps" onClick={onSend} title={pending ? translate("New or changed since they were sent") : undefined}>
      {translate("Send to SoundSwitch…")}
      {pending ? <span className="pill pill-accent pill-count">{pending}</span> : null}
    </button>
  );
}
