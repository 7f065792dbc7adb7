// "Send to SoundSwitch…" under the Scenes panel, with the number of scenes
// that are new or changed since they were sent to the linked venue.

import { translate } from "../shell/i18n";
import type { Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { useSendTarget, type Link } from "./link";
import { useSceneLooks } from "./sceneLooks";
import { pendingScenes } from "./sendModel";

const NO_SCENES: readonly Scene[] = [];

/** The link of a list: the first item's mark that has one. */
export function listLink(items: readonly { sent?: { project: string; venue: string } }[], only?: string | null): Link | null {
  const own = only ? items.find((i) => (i as { id?: string }).id === only)?.sent : undefined;
  const mark = own ?? items.find((i) => i.sent)?.sent;
  return mark ? { project: mark.project, venue: mark.venue } : null;
}

export interface ScenesSendButtonProps {
  scenes: readonly Scene[];
  fixtures: readonly ShowFixture[];
  /** Raised by the host when the dialog closes, so the count is read again. */
  refresh: number;
  active: boolean;
  onSend: () => void;
}

export function ScenesSendButton({ scenes, fixtures, refresh, active, onSend }: ScenesSendButtonProps) {
  const target = useSendTarget(listLink(scenes), fixtures, { path: null, venueId: null }, refresh, active, true);
  const { looks, standings } = useSceneLooks(active ? scenes : NO_SCENES, fixtures, target);
  const ids = new Set(fixtures.map((f) => f.id));
  if (!scenes.some((s) => s.lights.some((l) => ids.has(l.fixtureId)))) return null;
  const pending = pendingScenes(scenes, target.projects, looks, standings);
  return (
    <button type="button" className="ss-send-open" onClick={onSend} title={pending ? translate("New or changed since they were sent") : undefined}>
      {translate("Send to SoundSwitch…")}
      {pending ? <span className="pill pill-accent ss-pending">{pending}</span> : null}
    </button>
  );
}
