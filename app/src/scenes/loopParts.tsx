// What the autoloop editor's loop view and step view share: the change
// callback, the lights editor's props and the linked project's line.

import { translate } from "../shell/i18n";
import type { Autoloop } from "../show/scenes";
import { projectName } from "./cards";
import type { SceneLightsEditorProps } from "./SceneLightsEditor";

/** A change of the loop; `more` marks the later moves of one slider drag. */
export type LoopChange = (change: (loop: Autoloop) => Autoloop, key?: string, more?: boolean) => void;

/** What the window gives the lights editor of a step. */
export type StepLightsProps = Pick<
  SceneLightsEditorProps,
  "library" | "onAddFixtures" | "picked" | "onPick" | "warnings" | "places" | "soundSwitch" | "arrangement" | "onArrangement" | "onFitMovement" | "onPoint"
>;

/** The linked SoundSwitch project and venue, when its venue file was read. */
export function ProjectLine({ soundSwitch }: Pick<StepLightsProps, "soundSwitch">) {
  const read = soundSwitch.read;
  if (!read) return null;
  return (
    <p className="scene-sent" title={translate("The SoundSwitch project and venue the autoloop is sent to")}>
      {`${projectName(read.project)} · ${read.venue.name}`}
    </p>
  );
}
