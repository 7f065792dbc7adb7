// Reading a generated track at a time (until the engine's own readers land).

import type { Rgb } from "../soundswitch/channelValues";
import type { CueTarget, FixtureTracks } from "../soundswitch/autoloopRequest";

interface Block {
  start: number;
  end: number;
}

/** The block with start <= t < end, by bisection. */
export function blockAt<B extends Block>(blocks: readonly B[], t: number): B | null {
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const b = blocks[mid];
    if (t < b.start) hi = mid - 1;
    else if (t >= b.end) lo = mid + 1;
    else return b;
  }
  return null;
}

export function intensityAt(blocks: FixtureTracks["intensity"], t: number): number | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  const p = b.points;
  if (p.length === 0) return 0;
  if (t < p[0].time) return p[0].level;
  let lo = 0;
  let hi = p.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (p[mid].time <= t) lo = mid;
    else hi = mid - 1;
  }
  const here = p[lo];
  const next = p[lo + 1];
  if (!next || next.time === here.time) return here.level;
  return here.level + ((next.level - here.level) * (t - here.time)) / (next.time - here.time);
}

export function colorAt(blocks: FixtureTracks["colors"], t: number): Rgb | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  const f = (t - b.start) / (b.end - b.start);
  return [0, 1, 2].map((i) => Math.floor(b.from[i] + (b.to[i] - b.from[i]) * f + 0.5)) as Rgb;
}

export function strobeAt(blocks: FixtureTracks["strobes"], t: number): number | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  return b.from + ((b.to - b.from) * (t - b.start)) / (b.end - b.start);
}

export function targetAt(blocks: FixtureTracks["positions"], t: number): CueTarget | null {
  const b = blockAt(blocks, t);
  if (!b) return null;
  let target: CueTarget | null = null;
  for (const c of b.cues) {
    if (c.time > t) break;
    target = c.target;
  }
  return target;
}
