// What the effects engine makes of an autoloop: per show fixture, timed
// blocks of intensity, colour, strobe, aim and movement over the loop; the
// reading of a track at a time; and the checks every track must pass before
// it may be sent. Times are whole units of 1/600 beat (a bar is 2400 units);
// a block covers start..end-1 and a point or cue may lie at end-1.

import type { Rgb } from "../show/colors";
import type { PositionRef } from "../show/scenes";
import type { Vec3 } from "../show/types";

export const BEAT = 600;
export const BAR = 2400;

export interface IntensityPoint {
  time: number;
  level: number;
}
/** Linear between points; two points at one time make a jump. */
export interface IntensityBlock {
  start: number;
  end: number;
  points: IntensityPoint[];
}
/** Linear from `from` at start to `to` at end. */
export interface ColorBlock {
  start: number;
  end: number;
  from: Rgb;
  to: Rgb;
}
export interface StrobeBlock {
  start: number;
  end: number;
  from: number;
  to: number;
}
export type CueTarget = { point: Vec3 } | { position: PositionRef };
export interface PositionCue {
  time: number;
  target: CueTarget;
}
/** Each cue holds until the next. */
export interface PositionBlock {
  start: number;
  end: number;
  cues: PositionCue[];
}
export interface MovementBlock {
  start: number;
  end: number;
  shape: number;
  sizeFrom: number;
  sizeTo: number;
  speed: number;
  reverse: boolean;
}

/** The cue lists of one fixture, each in time order. */
export interface CueLists {
  intensity: IntensityBlock[];
  colors: ColorBlock[];
  strobes: StrobeBlock[];
  positions: PositionBlock[];
  movements: MovementBlock[];
}
export type CueKey = keyof CueLists;
export const CUE_KEYS: readonly CueKey[] = ["intensity", "colors", "strobes", "positions", "movements"];

export interface LightTrack extends CueLists {
  fixtureId: string;
}

export interface PlayedStep {
  /** The step's index in the autoloop. */
  index: number;
  start: number;
  end: number;
}

export interface AutoloopTracks {
  bars: number;
  end: number;
  played: PlayedStep[];
  /** In show order; a fixture is listed only when its track has a block. */
  lights: LightTrack[];
  /** Show fixtures a SoundSwitch Position was tested for and did not hold. */
  unaimed: string[];
}

// ------------------------------------------------------------------ reading at a time

/** Index of the last element whose key is <= t, or -1. */
function lastAtOrBefore<T>(list: readonly T[], t: number, key: (item: T) => number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (key(list[mid]) <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

const startOf = (b: { start: number }) => b.start;
const timeOf = (p: { time: number }) => p.time;

/** The block with start <= t < end, found by bisection; blocks are in time order and don't overlap. */
export function blockAt<B extends { start: number; end: number }>(blocks: readonly B[], t: number): B | null {
  const i = lastAtOrBefore(blocks, t, startOf);
  return i >= 0 && t < blocks[i].end ? blocks[i] : null;
}

/** The level at t: flat before the first and after the last point, linear between; null where no block plays. */
export function intensityAt(blocks: readonly IntensityBlock[], t: number): number | null {
  const block = blockAt(blocks, t);
  if (!block) return null;
  const p = block.points;
  if (p.length === 0) return 0;
  const i = lastAtOrBefore(p, t, timeOf);
  if (i < 0) return p[0].level;
  if (i === p.length - 1) return p[i].level;
  const a = p[i];
  const b = p[i + 1];
  return a.level + ((b.level - a.level) * (t - a.time)) / (b.time - a.time);
}

const fraction = (b: { start: number; end: number }, t: number) => (t - b.start) / (b.end - b.start);

export function colorAt(blocks: readonly ColorBlock[], t: number): Rgb | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  const f = fraction(b, t);
  return [0, 1, 2].map((i) => Math.floor(b.from[i] + (b.to[i] - b.from[i]) * f + 0.5)) as Rgb;
}

export function strobeAt(blocks: readonly StrobeBlock[], t: number): number | null {
  const b = blockAt(blocks, t);
  return b ? b.from + (b.to - b.from) * fraction(b, t) : null;
}

/** The target of the last cue at or before t in the block at t. */
export function targetAt(blocks: readonly PositionBlock[], t: number): CueTarget | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  const i = lastAtOrBefore(b.cues, t, timeOf);
  return i >= 0 ? b.cues[i].target : null;
}

export function playedStepAt(tracks: Pick<AutoloopTracks, "played">, t: number): PlayedStep | null {
  return blockAt(tracks.played, t);
}

// ------------------------------------------------------------------ checks

export interface TrackProblem {
  what: string;
  time: number;
}

const LIST_NAMES: Readonly<Record<CueKey, string>> = {
  intensity: "intensity",
  colors: "color",
  strobes: "strobe",
  positions: "position",
  movements: "movement",
};

const whole = (v: number) => Number.isInteger(v);
const inUnit = (v: number) => v >= 0 && v <= 1;

/** Everything about a track that SoundSwitch would not take, each at its time. */
export function checkTrack(track: CueLists, loopEnd: number): TrackProblem[] {
  const out: TrackProblem[] = [];
  for (const key of CUE_KEYS) {
    const list = LIST_NAMES[key];
    let previousEnd = 0;
    for (const b of track[key] as readonly { start: number; end: number }[]) {
      const at = (what: string) => out.push({ what: `${list}: ${what}`, time: b.start });
      if (!whole(b.start) || !whole(b.end)) at("a time that isn't whole");
      if (b.start < previousEnd) at("blocks out of order or overlapping");
      if (b.end <= b.start) at("a block without a length");
      if (b.end > loopEnd) at("a block past the loop's end");
      previousEnd = b.end;
    }
  }
  for (const b of track.intensity) {
    let running = b.start;
    for (const p of b.points) {
      if (!whole(p.time) || p.time < running || p.time > b.end) out.push({ what: "intensity: a point out of place", time: p.time });
      if (!inUnit(p.level)) out.push({ what: "intensity: a level out of range", time: p.time });
      running = p.time;
    }
  }
  for (const b of track.strobes) if (!inUnit(b.from) || !inUnit(b.to)) out.push({ what: "strobe: out of range", time: b.start });
  for (const b of track.positions) {
    if (b.cues.length === 0) out.push({ what: "position: a block without a cue", time: b.start });
    let running = b.start - 1;
    for (const c of b.cues) {
      if (!whole(c.time) || c.time <= running || c.time > b.end) out.push({ what: "position: a cue out of place", time: c.time });
      running = c.time;
    }
  }
  return out;
}

/** The first problem of the first track that has one, with the step that plays then; null when all pass. */
export function firstTrackProblem(tracks: AutoloopTracks): { step: number | null; what: string } | null {
  for (const track of tracks.lights) {
    const [problem] = checkTrack(track, tracks.end);
    if (problem) return { step: playedStepAt(tracks, problem.time)?.index ?? null, what: `${problem.what} at ${problem.time}` };
  }
  return null;
}
