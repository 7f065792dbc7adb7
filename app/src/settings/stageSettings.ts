// The stage settings kept in local storage and shared by the windows: the
// snap of moves and turns that the editor uses ("lumiko-snap") and the 3D
// quality that the stage draws at ("lumiko-stage-quality"). Plain module
// stores with subscribe functions; components read them through the hooks.
import { useSyncExternalStore } from "react";
import { storedSetting } from "../shell/storage";
import type { Units } from "../shell/units";

/** The move steps offered in each unit system, in metres, in the order the lists pair them. */
export const SNAP_STEPS: Readonly<Record<Units, readonly number[]>> = {
  metric: [0.05, 0.1, 0.5],
  imperial: [0.0254, 0.1524, 0.3048],
};
export const SNAP_ANGLES: readonly number[] = [5, 15, 45, 90];

export interface SnapSettings {
  /** Metres. */
  step: number;
  /** Degrees. */
  angle: number;
}

export const DEFAULT_SNAP: SnapSettings = { step: 0.05, angle: 5 };

const SNAP_KEY = "lumiko-snap";
const QUALITY_KEY = "lumiko-stage-quality";

const sameLength = (a: number, b: number) => Math.abs(a - b) < 1e-9;
const knownStep = (step: number) => [...SNAP_STEPS.metric, ...SNAP_STEPS.imperial].some((s) => sameLength(s, step));

/** The stored snap text read: each member that is missing, unknown or unreadable takes its default. */
export function parseSnap(text: string | null): SnapSettings {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const record = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  const step = typeof record.step === "number" && knownStep(record.step) ? record.step : DEFAULT_SNAP.step;
  const angle = typeof record.angle === "number" && SNAP_ANGLES.includes(record.angle) ? record.angle : DEFAULT_SNAP.angle;
  return { step, angle };
}

/**
 * The step as the current units offer it: a step of the other system's list
 * becomes the entry at the same place in this one (0.05 m is 1 inch in
 * imperial, 6 inches 0.1 m in metric); any other step stays.
 */
export function stepForUnits(step: number, units: Units): number {
  const other = SNAP_STEPS[units === "metric" ? "imperial" : "metric"];
  const at = other.findIndex((s) => sameLength(s, step));
  return at >= 0 ? SNAP_STEPS[units][at] : step;
}

export type StageQuality = "low" | "standard" | "max";
export const STAGE_QUALITIES: readonly StageQuality[] = ["low", "standard", "max"];

/** The stored quality; anything else reads as "standard". */
export function parseStageQuality(text: string | null): StageQuality {
  return STAGE_QUALITIES.includes(text as StageQuality) ? (text as StageQuality) : "standard";
}

const snap = storedSetting(SNAP_KEY, parseSnap, (value) => JSON.stringify(value));
const quality = storedSetting(QUALITY_KEY, parseStageQuality, (value) => value);

export const currentSnap = snap.get;
export const setSnap = snap.set;
export const subscribeSnap = snap.subscribe;
export const currentStageQuality = quality.get;
export const setStageQuality = quality.set;
export const subscribeStageQuality = quality.subscribe;

export function useSnap(): SnapSettings {
  return useSyncExternalStore(snap.subscribe, snap.get);
}

export function useStageQuality(): StageQuality {
  return useSyncExternalStore(quality.subscribe, quality.get);
}
