// The connection details' model: the signal path from SoundSwitch through
// lumiko to the show's fixtures, the next step to take, and the small texts
// the details are made of.

import type { Status } from "../api";
import { RECEIVING_MS, type ConnectionState } from "../live/connection";
import { universeLabel } from "../live/universeNames";
import { translate } from "../shell/i18n";

export type StepState = "off" | "ok" | "warn" | "error";
export type PathTone = "idle" | "error" | "warn" | "live";

export interface PathStep {
  state: StepState;
  label: string;
}

export interface NextStep {
  text: string;
  more: string;
  retry: boolean;
}

export interface ConnectionPath {
  tone: PathTone;
  title: string;
  soundSwitch: PathStep;
  lumiko: PathStep;
  lights: PathStep;
  links: [StepState, StepState];
  next: NextStep | null;
  /** Universes with fixtures that receive nothing, ascending. */
  missing: number[];
}

/** A count and its noun: "1 fixture", "3 fixtures" (translated noun). */
export function countOf(n: number, noun: "fixture" | "packet" | "frame" | "recording"): string {
  const nouns = {
    fixture: [translate("fixture"), translate("fixtures")],
    packet: [translate("packet"), translate("packets")],
    frame: [translate("frame"), translate("frames")],
    recording: [translate("recording"), translate("recordings")],
  } as const;
  return `${n} ${nouns[noun][n === 1 ? 0 : 1]}`;
}

/** The time since an event: "never", "just now", "{0} s ago" or "{0} min ago". */
export function timeSince(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return translate("never");
  if (ms < 1500) return translate("just now");
  if (ms < 60_000) return translate("{0} s ago", { 0: Math.round(ms / 1000) });
  return translate("{0} min ago", { 0: Math.round(ms / 60_000) });
}

/** Fixtures per port address. */
export function fixturesPerUniverse(fixtures: readonly { universe: number }[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const f of fixtures) out.set(f.universe, (out.get(f.universe) ?? 0) + 1);
  return out;
}

/** Whether a universe arrives: during replay one of the page's port addresses; live, the node saw it lately. */
export function arrivingUniverses(status: Status | null, seen: readonly number[]): Set<number> {
  if (status?.source === "replay") return new Set(seen);
  const out = new Set<number>();
  for (const u of status?.node?.universes ?? []) if (u.lastSeenMsAgo < RECEIVING_MS) out.add(u.portAddress);
  return out;
}

const step = (state: StepState, label: string): PathStep => ({ state, label });

export function connectionPath(
  connection: ConnectionState,
  perUniverse: ReadonlyMap<number, number>,
  arriving: ReadonlySet<number>,
): ConnectionPath {
  const total = [...perUniverse.values()].reduce((a, b) => a + b, 0);
  const waitingLights = total === 0 ? step("off", translate("none yet")) : step("off", translate("{0} waiting", { 0: total }));
  const base = { lights: waitingLights, links: ["off", "off"] as [StepState, StepState], next: null, missing: [] };
  switch (connection.kind) {
    case "loading":
      return { ...base, tone: "idle", title: translate("Starting…"), soundSwitch: step("off", ""), lumiko: step("off", translate("starting")) };
    case "error":
      return {
        ...base,
        tone: "error",
        title: translate("lumiko can’t listen"),
        soundSwitch: step("off", translate("unknown")),
        lumiko: step("error", translate("blocked")),
        next: { text: translate("Close any other visualizer or copy of lumiko, then try again."), more: connection.message, retry: true },
      };
    case "waiting":
      return {
        ...base,
        tone: "warn",
        title: translate("SoundSwitch not found"),
        soundSwitch: step("warn", translate("not found")),
        lumiko: step("ok", translate("listening")),
        next: { text: translate("Open SoundSwitch on this computer."), more: translate("Already open? Turn on Art-Net in its settings."), retry: false },
      };
    case "discovered":
      return {
        ...base,
        tone: "warn",
        title: translate("No DMX yet"),
        soundSwitch: step("ok", translate("found")),
        lumiko: step("warn", translate("no data")),
        links: ["warn", "off"],
        next: {
          text: translate("In SoundSwitch's Art-Net settings, turn on Output to Localhost."),
          more: translate("Or enable lumiko in its Art-Net device list."),
          retry: false,
        },
      };
    case "receiving": {
      const receiving = { soundSwitch: step("ok", translate("sending")), lumiko: step("ok", translate("receiving")) };
      if (total === 0)
        return { ...base, ...receiving, tone: "live", title: translate("Live from {0}", { 0: connection.controller }), lights: step("off", translate("none yet")), links: ["ok", "off"] };
      const missing = [...perUniverse.keys()].filter((u) => !arriving.has(u)).sort((a, b) => a - b);
      const served = [...perUniverse].filter(([u]) => arriving.has(u)).reduce((a, [, n]) => a + n, 0);
      const lights = translate("{0} of {1}", { 0: served, 1: total });
      if (missing.length === 0)
        return { ...base, ...receiving, tone: "live", title: translate("Live from {0}", { 0: connection.controller }), lights: step("ok", lights), links: ["ok", "ok"] };
      const unserved = total - served;
      return {
        ...receiving,
        tone: "warn",
        title: unserved === 1 ? translate("1 fixture gets nothing") : translate("{0} fixtures get nothing", { 0: unserved }),
        lights: step("warn", lights),
        links: ["ok", "warn"],
        next: {
          text: translate("{0} isn’t sending {1}.", { 0: connection.controller, 1: missing.map(universeLabel).join(", ") }),
          more: translate("Check those fixtures’ universe here and in SoundSwitch."),
          retry: false,
        },
        missing,
      };
    }
  }
}
