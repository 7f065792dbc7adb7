// What Import from SoundSwitch says: project names, read failures, the
// version note, row states, the note on rows a send can't reach, mode labels
// and the coverage pill in the review's footer.

import { type Coverage, coverageByUniverse } from "../fixtures/coverage";
import { shownModeName } from "../library/profile/edit";
import { translate } from "../shell/i18n";
import type { NoLight, RowState } from "../venue/pairing";
import type { SoundSwitchError } from "../venue/link";

/** The SoundSwitch version lumiko reads venues for. */
export const TESTED_VERSION = "2.11";

/** The last component of a project's path. */
export function projectName(path: string): string {
  return path.split(/[/\\]/).filter((p) => p !== "").pop() ?? path;
}

/** The first screen's sentence for a failed read, and whether Try Again and the error's message show. */
export function readFailure(error: SoundSwitchError): { sentence: string; retry: boolean } {
  if (error.kind === "not-a-project") return { sentence: translate("This folder isn't a SoundSwitch project. Its name ends in .ssproj."), retry: false };
  if (error.kind === "kept-changing") return { sentence: translate("SoundSwitch was saving the project. Try again in a moment."), retry: true };
  return { sentence: translate("lumiko couldn't read this project."), retry: true };
}

export const STATE_LABELS: Readonly<Record<RowState, string>> = {
  ready: "Ready",
  suggested: "Suggested",
  "to-choose": "To choose",
  "address-not-read": "Address not read",
  "past-the-end": "Past channel 512",
  "already-here": "Already here",
};

/** The review's note under an added row whose fixture no light of the venue would play. */
export function noLightNote(why: NoLight): string {
  if (why.kind === "channels")
    return translate("SoundSwitch gives this light {0} channels, this mode has {1}: scenes and autoloops won’t be sent to it.", { 0: why.light, 1: why.mode });
  if (why.kind === "address") return translate("SoundSwitch has no light lumiko can read at this address: scenes and autoloops won’t be sent to it.");
  if (why.kind === "cells") return translate("lumiko can’t find this light’s cells in SoundSwitch: scenes and autoloops won’t be sent to it.");
  return translate("SoundSwitch plays this light as another profile or mode: scenes and autoloops won’t be sent to it.");
}

/** A mode's name, with " · {0} ch" when the name doesn't hold its channel count. */
export function modeLabel(name: string, channels: number): string {
  const shown = shownModeName(name);
  return new RegExp(`(^|\\D)${channels}(\\D|$)`).test(name) ? shown : `${shown} · ${translate("{0} ch", { 0: channels })}`;
}

export interface CoveragePill {
  text: string;
  title: string;
  kind: Coverage["kind"];
}

/** The footer's pill: "SoundSwitch" when silent or covered, else the channels that get DMX without a fixture. */
export function coveragePill(coverage: Coverage): CoveragePill {
  if (coverage.kind === "silent")
    return { kind: "silent", text: "SoundSwitch", title: translate("Play a track in SoundSwitch to check the addresses against what it sends.") };
  if (coverage.kind === "matches") return { kind: "matches", text: "SoundSwitch", title: translate("Every channel SoundSwitch sends has a fixture here.") };
  const groups = coverageByUniverse(coverage.spans);
  const total = groups.reduce((n, g) => n + g.channels, 0);
  const list = (cut: boolean) => {
    const runs = (ranges: string[]) => (cut && ranges.length > 3 ? `${ranges.slice(0, 3).join(", ")}, …` : ranges.join(", "));
    if (groups.length === 1 && groups[0].universe === 1) return runs(groups[0].ranges);
    return groups.map((g) => translate("{0} in universe {1}", { 0: runs(g.ranges), 1: g.universe })).join("; ");
  };
  const sentence = (runs: string) =>
    total === 1
      ? translate("Channel {0} gets DMX, and no fixture here uses it", { 0: runs })
      : translate("Channels {0} get DMX, and no fixture here uses them", { 0: runs });
  return { kind: "uncovered", text: sentence(list(true)), title: sentence(list(false)) };
}
