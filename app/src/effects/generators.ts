// The cues of each effect kind over one play of its step: times, levels,
// colours and strobe values per target fixture, the order in which fixtures
// light, and every random choice. Random numbers are drawn in a fixed order
// (slots or times in time order, then per group, head or light), each effect
// from its own seeded source, so a preview and a send of one autoloop agree.
// Times are whole units (600 a beat); "rounded" is to the nearest integer,
// halves upward.

import { hueColor, type Rgb } from "../show/colors";
import { normalizeEffect, paletteColors, RANDOM_PALETTE } from "../show/effectKinds";
import type { AutoloopEffect, PositionRef } from "../show/scenes";
import { BAR, BEAT, type ColorBlock, type CueLists, type IntensityBlock, type IntensityPoint, type PositionCue, type StrobeBlock } from "./tracks";

/** A fixture an effect acts on: its id, its stage x in metres and whether it is a head. */
export interface EffectLight {
  id: string;
  x: number;
  head: boolean;
}

/** Whether a SoundSwitch Position holds for a head (a failed test marks the head as not aimed). */
export type PositionHolds = (fixtureId: string, position: PositionRef) => boolean;

export type Random = () => number;

export const SIXTEENTH = BEAT / 16;
const PERIODIC_STROBE = 0.2;
const STROBE_LEVEL = 0.7;
const RANDOM_STROBE_CHANCE = 0.25;
const DROP_STROBE = 0.65;
const BREAK_DOWN_LEVEL = 0.5;
const PALETTE_CHANGE = 2 * BEAT;
const DROP_HUES = [0, 60, 120, 180, 240, 300];
const CENTRE_TOLERANCE = 0.01;

const round = (v: number) => Math.floor(v + 0.5);

// ------------------------------------------------------------------ shared pieces

/** from, from + step, ... while below to. */
export function timeGrid(from: number, to: number, step: number): number[] {
  const out: number[] = [];
  if (!(step > 0)) return out;
  for (let t = from; t < to; t += step) out.push(t);
  return out;
}

/** Sixteenth notes from `from`: offsets 0, 38, 75, 113, 150 ... while below to. */
export function sixteenthGrid(from: number, to: number): number[] {
  const out: number[] = [];
  for (let k = 0; ; k++) {
    const t = from + round(k * SIXTEENTH);
    if (t >= to) return out;
    out.push(t);
  }
}

/** Slot length of a `beatLength` (in bars). */
export const slotLength = (beatLength: number) => round(beatLength * BAR);

/** One block per time up to the next (or end), each of one colour; a block the same colour as the one before extends it. */
export function colorSpans(times: readonly number[], end: number, colorOf: (k: number) => Rgb): ColorBlock[] {
  const out: ColorBlock[] = [];
  times.forEach((t, k) => {
    const color = colorOf(k);
    const until = k + 1 < times.length ? times[k + 1] : end;
    const last = out[out.length - 1];
    if (last && last.from.every((c, i) => c === color[i])) last.end = until;
    else out.push({ start: t, end: until, from: [...color], to: [...color] });
  });
  return out;
}

/** The points cut at `last`: what lies past it goes, with a point at `last` where the line would cross it. */
export function cutPoints(points: readonly IntensityPoint[], last: number): IntensityPoint[] {
  const i = points.findIndex((p) => p.time > last);
  if (i < 0) return [...points];
  const kept = points.slice(0, i);
  const dropped = points[i];
  const before = kept[kept.length - 1];
  if (dropped.time === last + 1 || !before) kept.push({ time: last, level: dropped.level });
  else if (before.time < last)
    kept.push({ time: last, level: before.level + ((dropped.level - before.level) * (last - before.time)) / (dropped.time - before.time) });
  return kept;
}

/** A jump to the level at t, falling linearly to 0 at the slot's last unit. */
export function decayPulse(points: IntensityPoint[], t: number, length: number, level: number): void {
  points.push({ time: t, level: 0 }, { time: t, level }, { time: t + length - 1, level: 0 });
}

export const randomHue = (random: Random): Rgb => hueColor(Math.floor(random() * 360));

/** The lights in chase order: single lights by x, or pairs mirrored around the middle. */
export function orderGroups(lights: readonly EffectLight[], order: string): EffectLight[][] {
  if (lights.length === 0) return [];
  const sorted = lights.map((l, i) => ({ l, i })).sort((a, b) => a.l.x - b.l.x || a.i - b.i).map((e) => e.l);
  if (order === "right-to-left") return sorted.reverse().map((l) => [l]);
  if (order !== "center-out" && order !== "outside-in") return sorted.map((l) => [l]);
  const mid = (sorted[0].x + sorted[sorted.length - 1].x) / 2;
  const centre = sorted.filter((l) => Math.abs(l.x - mid) < CENTRE_TOLERANCE);
  const off = sorted.filter((l) => Math.abs(l.x - mid) >= CENTRE_TOLERANCE);
  const left = off.filter((l) => l.x < mid).reverse();
  const right = off.filter((l) => l.x > mid);
  const groups: EffectLight[][] = centre.length > 0 ? [centre] : [];
  for (let k = 0; k < Math.max(left.length, right.length); k++) groups.push([left[k], right[k]].filter((l) => l !== undefined));
  return order === "center-out" ? groups : groups.reverse();
}

/** n indices in 0..count-1 in the given mode; "random" and "shuffle" never repeat one at once. */
export function indexSequence(mode: string, count: number, n: number, random: Random): number[] {
  const out: number[] = [];
  if (count <= 0) return out;
  let previous = -1;
  let bag: number[] = [];
  for (let k = 0; k < n; k++) {
    let v: number;
    switch (mode) {
      case "backward":
        v = count - 1 - (k % count);
        break;
      case "bounce": {
        const period = Math.max(1, 2 * count - 2);
        const x = k % period;
        v = x < count ? x : period - x;
        break;
      }
      case "random":
        v = Math.floor(random() * count);
        if (count > 1 && v === previous) v = (v + 1 + Math.floor(random() * (count - 1))) % count;
        break;
      case "shuffle":
        if (bag.length === 0) {
          bag = Array.from({ length: count }, (_, i) => i);
          for (let i = count - 1; i >= 1; i--) {
            const j = Math.floor(random() * (i + 1));
            [bag[i], bag[j]] = [bag[j], bag[i]];
          }
          if (count > 1 && bag[0] === previous) [bag[0], bag[1]] = [bag[1], bag[0]];
        }
        v = bag.shift()!;
        break;
      default:
        v = k % count;
    }
    out.push(v);
    previous = v;
  }
  return out;
}

const CHASE_MODES: Readonly<Record<string, string>> = {
  "forward-chase": "forward",
  "reverse-chase": "backward",
  "bounce-chase": "bounce",
  "random-chase-1": "shuffle",
  "random-chase-2": "random",
};

/** For each of S slots, the groups (of G) a chase lights. */
export function chaseSlots(effect: AutoloopEffect, groups: number, slots: number, random: Random): number[][] {
  const G = groups;
  const S = slots;
  const mode = CHASE_MODES[effect.kind];
  if (mode) return indexSequence(mode, G, S, random).map((g) => [g]);
  const lightCount = effect.lightCount as number;
  const out: number[][] = [];
  switch (effect.kind) {
    case "follow-chase":
      indexSequence("forward", G, S, random).forEach((b) => {
        const lit: number[] = [];
        for (let j = 0; j < lightCount; j++) {
          const g = effect.wrap ? (b + j) % G : b + j;
          if (g < G && !lit.includes(g)) lit.push(g);
        }
        out.push(lit);
      });
      return out;
    case "alternating-chase": {
      const d = effect.direction === "backward" ? -1 : 1;
      if (effect.pattern === "inline") {
        const blocks = Math.ceil(G / lightCount);
        return indexSequence(effect.direction as string, blocks, S, random).map((b) =>
          Array.from({ length: lightCount }, (_, j) => b * lightCount + j).filter((g) => g < G),
        );
      }
      for (let k = 0; k < S; k++) {
        const lit: number[] = [];
        for (let g = 0; g < G; g++) if ((((g - d * k) % lightCount) + lightCount) % lightCount === 0) lit.push(g);
        out.push(lit);
      }
      return out;
    }
    case "multiple-pulse-chase": {
      const count = effect.pulseCount as number;
      for (let k = 0; k < S; k++) {
        if (G <= 0) {
          out.push([]);
          continue;
        }
        const i = Math.floor(k / count) % G;
        out.push([effect.direction === "backward" ? G - 1 - i : i]);
      }
      return out;
    }
    default:
      return Array.from({ length: S }, () => []);
  }
}

/** The first Position from `from` on that holds and differs from `previous`; else `previous` when it holds. */
export function nextHeldPosition(holds: readonly boolean[], from: number, previous: number | null): number | null {
  const count = holds.length;
  for (let j = 0; j < count; j++) {
    const i = (from + j) % count;
    if (holds[i] && i !== previous) return i;
  }
  return previous !== null && holds[previous] ? previous : null;
}

/** A palette's colour blocks over the span, changing every two beats (once for a one-colour palette). */
export function paletteSpans(palette: string, start: number, end: number, random: Random): ColorBlock[] {
  const colors = paletteColors(palette);
  const times = colors && colors.length === 1 ? [start] : timeGrid(start, end, PALETTE_CHANGE);
  const picked = times.map((_, k) => (colors ? colors[k % colors.length] : randomHue(random)));
  return colorSpans(times, end, (k) => picked[k]);
}

// ------------------------------------------------------------------ the kinds

export type EffectCues = Map<string, Partial<CueLists>>;

const intensityBlock = (start: number, end: number, points: readonly IntensityPoint[]): IntensityBlock => ({
  start,
  end,
  points: cutPoints(points, end - 1),
});

/** The same cue lists for every light. */
function forAll(lights: readonly EffectLight[], lists: Partial<CueLists>): EffectCues {
  return new Map(lights.map((l) => [l.id, lists]));
}

function pulsePoints(kind: string, pulse: number, length: number, start: number, end: number): IntensityPoint[] {
  const h = round(length / 2);
  const points: IntensityPoint[] = [];
  let s = start;
  for (; s < end; s += length) {
    if (kind === "flash-pulse") points.push({ time: s, level: pulse }, { time: s + h - 1, level: pulse }, { time: s + h - 1, level: 0 }, { time: s + length - 1, level: 0 });
    else if (kind === "flash-and-fade") points.push({ time: s, level: 0 }, { time: s, level: pulse }, { time: s + h, level: pulse });
    else if (kind === "reverse-pulse") points.push({ time: s, level: 0 }, { time: s + h, level: pulse }, { time: s + h, level: 0 });
    else points.push({ time: s, level: 0 }, { time: s + h, level: pulse });
  }
  if (kind !== "flash-pulse") points.push({ time: s, level: 0 });
  return points;
}

const strobeBlock = (t: number, length: number, end: number, value: number): StrobeBlock => ({
  start: t,
  end: Math.min(end, t + length),
  from: value,
  to: value,
});

/** Lights of each group get the group's lists. */
function byGroups(groups: readonly EffectLight[][], listsOf: (g: number) => Partial<CueLists>): EffectCues {
  const out: EffectCues = new Map();
  groups.forEach((group, g) => {
    const lists = listsOf(g);
    for (const l of group) out.set(l.id, lists);
  });
  return out;
}

function positionCues(
  effect: AutoloopEffect,
  start: number,
  end: number,
  lights: readonly EffectLight[],
  random: Random,
  holds: PositionHolds,
): EffectCues {
  const positions = effect.positions as PositionRef[];
  const heads = lights.filter((l) => l.head);
  const out: EffectCues = new Map();
  if (positions.length === 0 || heads.length === 0) return out;
  const chase = effect.kind === "position-chase";
  const times = timeGrid(start, end, slotLength((chase ? effect.beatLength : effect.spacing) as number));
  const count = positions.length;
  const drawn =
    chase
      ? indexSequence("forward", count, times.length, random)
      : effect.kind === "change-and-hold"
        ? indexSequence("random", count, times.length, random)
        : times.map(() => Math.floor(random() * count));
  for (const head of heads) {
    const held = positions.map((p) => holds(head.id, p));
    let previous: number | null = null;
    const cues: PositionCue[] = [];
    times.forEach((time, k) => {
      const index = chase
        ? held[drawn[k]]
          ? drawn[k]
          : null
        : nextHeldPosition(held, drawn[k], effect.kind === "change-and-hold" ? previous : null);
      if (index === null) return;
      previous = index;
      cues.push({ time, target: { position: { ...positions[index] } } });
    });
    out.set(head.id, { positions: cues.length > 0 ? [{ start, end, cues }] : [] });
  }
  return out;
}

/**
 * The cues of one effect over one play [start, end) for the lights it acts
 * on (in show order), drawing from `random`. Every light gets the lists of
 * the cue kinds the effect makes (a kind's list may be empty); an effect of
 * an unknown kind, an empty span or no lights give nothing.
 */
export function generateEffect(
  stored: AutoloopEffect,
  start: number,
  end: number,
  lights: readonly EffectLight[],
  random: Random,
  holds: PositionHolds = () => true,
): EffectCues {
  const effect = normalizeEffect(stored);
  if (!effect || end <= start || lights.length === 0) return new Map();
  const kind = effect.kind;
  const pulse = effect.pulse as number;
  const length = kind === "position-chase" ? 0 : slotLength((effect.beatLength as number | undefined) ?? 0);
  const slots = () => timeGrid(start, end, length);
  const full = (): IntensityBlock => ({ start, end, points: [{ time: start, level: 1 }, { time: end - 1, level: 1 }] });

  switch (kind) {
    case "random-intensity":
      return forAll(lights, { intensity: [intensityBlock(start, end, sixteenthGrid(start, end).map((time) => ({ time, level: random() })))] });
    case "fade-in":
      return forAll(lights, { intensity: [intensityBlock(start, end, [{ time: start, level: 0 }, { time: end - 1, level: 1 }])] });
    case "fade-out":
      return forAll(lights, { intensity: [intensityBlock(start, end, [{ time: start, level: 1 }, { time: end - 1, level: 0 }])] });
    case "flash-pulse":
    case "flash-and-fade":
    case "reverse-pulse":
    case "smooth-pulse":
      return forAll(lights, { intensity: [intensityBlock(start, end, pulsePoints(kind, pulse, length, start, end))] });

    case "forward-chase":
    case "reverse-chase":
    case "random-chase-1":
    case "random-chase-2":
    case "bounce-chase":
    case "follow-chase":
    case "alternating-chase":
    case "multiple-pulse-chase": {
      const groups = orderGroups(lights, effect.order as string);
      const times = slots();
      const lit = chaseSlots(effect, groups.length, times.length, random);
      const points = groups.map((): IntensityPoint[] => []);
      times.forEach((t, k) => {
        for (const g of lit[k]) decayPulse(points[g], t, length, pulse);
      });
      return byGroups(groups, (g) => ({ intensity: [intensityBlock(start, end, points[g])] }));
    }

    case "random-color": {
      const times = slots();
      const hues = times.map(() => randomHue(random));
      return forAll(lights, { colors: colorSpans(times, end, (k) => hues[k]) });
    }
    case "palette": {
      const times = slots();
      const colors = paletteColors(effect.palette as string);
      const picked = times.map((_, k) => (colors ? colors[k % colors.length] : randomHue(random)));
      return forAll(lights, { colors: colorSpans(times, end, (k) => picked[k]) });
    }
    case "color-chase": {
      const groups = orderGroups(lights, effect.order as string);
      const times = slots();
      const sequence = indexSequence(effect.direction as string, groups.length, times.length, random);
      const color = effect.color as Rgb;
      const background = effect.background as Rgb;
      return byGroups(groups, (g) => ({ colors: colorSpans(times, end, (k) => (sequence[k] === g ? color : background)) }));
    }

    case "periodic-strobe":
      return forAll(lights, { strobes: timeGrid(start, end, BAR).map((t) => strobeBlock(t, BEAT, end, PERIODIC_STROBE)) });
    case "random-strobe": {
      const strobes: StrobeBlock[] = [];
      for (const t of timeGrid(start, end, BEAT)) if (random() < RANDOM_STROBE_CHANCE) strobes.push(strobeBlock(t, BEAT, end, STROBE_LEVEL));
      return forAll(lights, { strobes });
    }
    case "strobe-generator": {
      const period = slotLength(effect.spacing as number);
      const on = Math.min(period, slotLength(effect.duration as number));
      return forAll(lights, { strobes: timeGrid(start, end, period).map((t) => strobeBlock(t, on, end, STROBE_LEVEL)) });
    }
    case "strobe-chase": {
      const groups = orderGroups(lights, effect.order as string);
      const times = slots();
      const sequence = indexSequence(effect.direction as string, groups.length, times.length, random);
      return byGroups(groups, (g) => ({
        strobes: times.filter((_, k) => sequence[k] === g).map((t) => strobeBlock(t, length, end, STROBE_LEVEL)),
      }));
    }

    case "random-position":
    case "change-and-hold":
    case "position-chase":
      return positionCues(effect, start, end, lights, random, holds);

    case "color-drop": {
      const color = effect.color as Rgb;
      return forAll(lights, {
        intensity: [full()],
        colors: [{ start, end, from: [...color], to: [...color] }],
        strobes: [strobeBlock(start, end - start, end, DROP_STROBE)],
      });
    }
    case "rainbow-drop":
      return forAll(lights, {
        intensity: [full()],
        colors: colorSpans(sixteenthGrid(start, end), end, (k) => hueColor(DROP_HUES[k % DROP_HUES.length])),
        strobes: [strobeBlock(start, end - start, end, DROP_STROBE)],
      });

    case "build-up": {
      const palette = effect.palette as string;
      const from = palette === RANDOM_PALETTE ? 0 : 0.1;
      return forAll(lights, {
        intensity: [intensityBlock(start, end, [{ time: start, level: from }, { time: end - 1, level: 1 }])],
        colors: paletteSpans(palette, start, end, random),
      });
    }
    case "break-down": {
      const points: IntensityPoint[] = [];
      if (effect.pulsing) for (const t of timeGrid(start, end, PALETTE_CHANGE)) decayPulse(points, t, PALETTE_CHANGE, BREAK_DOWN_LEVEL);
      else points.push({ time: start, level: BREAK_DOWN_LEVEL }, { time: end - 1, level: BREAK_DOWN_LEVEL });
      return forAll(lights, {
        intensity: [intensityBlock(start, end, points)],
        colors: paletteSpans(effect.palette as string, start, end, random),
      });
    }

    case "movement": {
      const size = effect.size as number;
      const block = { start, end, shape: effect.shape as number, sizeFrom: size, sizeTo: size, speed: effect.speed as number, reverse: false };
      return new Map(lights.filter((l) => l.head).map((l) => [l.id, { movements: [block] }]));
    }
  }
  return new Map();
}
