// The autoloop editor's rules that need no page: the texts of lengths, steps
// and how full the loop is, where a step falls, where a dragged step drops,
// the playhead's keys and track, and the bar numbers under the track.

import { layoutSteps } from "../effects/engine";
import type { PlayedStep } from "../effects/tracks";
import { translate } from "../shell/i18n";
import type { Autoloop, AutoloopStep } from "../show/scenes";
import { lengthText, twoDecimals } from "./effectTexts";

/** The step's name in the list: its place and name, or "Step n" without a name. */
export function stepTitle(step: Pick<AutoloopStep, "name">, index: number): string {
  return step.name.trim() !== "" ? `${index + 1} · ${step.name}` : translate("Step {0}", { 0: index + 1 });
}

/** The length text and, when the step has effects, their names. */
export function stepSubline(step: Pick<AutoloopStep, "beats" | "effects">, nameOf: (effect: AutoloopStep["effects"][number]) => string): string {
  const length = lengthText(step.beats);
  return step.effects.length > 0 ? `${length} · ${step.effects.map(nameOf).join(", ")}` : length;
}

/** How the steps fill the loop; only an exact fill is marked exact. */
export function fillText(loop: Pick<Autoloop, "bars" | "steps">): { text: string; exact: boolean } {
  const total = loop.steps.reduce((sum, s) => sum + s.beats, 0);
  const full = loop.bars * 4;
  const r = translate("{0} of {1} bars", { 0: twoDecimals(total / 4), 1: loop.bars });
  if (total === full) return { text: r, exact: true };
  if (total === 0) return { text: r, exact: false };
  return { text: translate(total < full ? "{0} · they repeat" : "{0} · cut at the end", { 0: r }), exact: false };
}

/** The first and last bar (from 1) of the step's first block, or null when it has none. */
export function stepBars(blocks: readonly PlayedStep[], index: number): { first: number; last: number } | null {
  const block = blocks.find((b) => b.index === index);
  if (!block) return null;
  return { first: Math.floor(block.start / 4) + 1, last: Math.ceil(block.end / 4) };
}

/** Where the step lies in the loop, and the scene it was started from. */
export function whereText(loop: Pick<Autoloop, "bars" | "steps">, index: number, blocks: readonly PlayedStep[] = layoutSteps(loop)): string {
  const bars = stepBars(blocks, index);
  const where = !bars
    ? translate("Past the end of the loop")
    : bars.first === bars.last
      ? translate("Bar {0}", { 0: bars.first })
      : translate("Bars {0}–{1}", { 0: bars.first, 1: bars.last });
  const from = loop.steps[index]?.from;
  return from ? `${where} · ${translate("started from {0}", { 0: from })}` : where;
}

/** The effect dialog's place text: the step and, when it has a block, its bars. */
export function stepPlaceText(blocks: readonly PlayedStep[], index: number): string {
  const step = translate("Step {0}", { 0: index + 1 });
  const bars = stepBars(blocks, index);
  if (!bars) return step;
  return `${step} · ${bars.first === bars.last ? translate("bar {0}", { 0: bars.first }) : translate("bars {0}–{1}", { 0: bars.first, 1: bars.last })}`;
}

/** The drop place of a dragged row: the first row whose vertical middle lies below the pointer, or the end. */
export function dropPlace(middles: readonly number[], y: number): number {
  const at = middles.findIndex((m) => m > y);
  return at < 0 ? middles.length : at;
}

/** The index a step dropped at a place moves to, or null when the place leaves it where it is. */
export function dropIndex(from: number, place: number): number | null {
  if (place === from || place === from + 1) return null;
  return place > from ? place - 1 : place;
}

/** The bar (from 0) a key on the playhead goes to, or null for other keys. */
export function playheadKey(key: string, bar: number, bars: number): number | null {
  let next: number;
  if (key === "ArrowRight") next = bar + 1;
  else if (key === "ArrowLeft") next = bar - 1;
  else if (key === "Home") next = 0;
  else if (key === "End") next = bars - 1;
  else return null;
  return Math.max(0, Math.min(bars - 1, next));
}

/** The beat under the pointer on the track, kept inside the loop. */
export function trackBeat(x: number, left: number, width: number, beats: number): number {
  const fraction = width > 0 ? Math.max(0, Math.min(1, (x - left) / width)) : 0;
  return Math.min(fraction * beats, beats - 1 / 64);
}

/** A length in pixels to the half pixel. */
export const halfPixels = (px: number): number => Math.round(px * 2) / 2;

export interface BarNumber {
  bar: number;
  /** Where the number's room starts and ends, in beats. */
  from: number;
  to: number;
  /** The loop's bars, shown after the last number when it stands well before the end. */
  total: number | null;
}

/** The bar numbers under the track: at block starts, none closer than an eighth of the loop to the one before. */
export function barNumbers(blocks: readonly PlayedStep[], loopBeats: number): BarNumber[] {
  const out: BarNumber[] = [];
  const gap = loopBeats / 8;
  for (const b of blocks) {
    const last = out[out.length - 1];
    if (last && b.start - last.from < gap) continue;
    if (last) last.to = b.start;
    out.push({ bar: Math.floor(b.start / 4) + 1, from: b.start, to: loopBeats, total: null });
  }
  const last = out[out.length - 1];
  const bars = loopBeats / 4;
  if (last && last.bar !== bars && loopBeats - last.from >= gap) last.total = bars;
  return out;
}

/** The fractions of a step's bar at which the step transport draws a line: every s bars, s growing past 16 bars. */
export function stepLines(beats: number): number[] {
  const bars = beats / 4;
  const s = Math.max(1, Math.ceil(bars / 16));
  const out: number[] = [];
  for (let at = s; at < bars; at += s) out.push(at / bars);
  return out;
}

/** The step lengths the choice offers, in bars. */
export const STEP_BARS = [1, 2, 4, 8] as const;
