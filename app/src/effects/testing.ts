// Shared pieces of the preview tests: a stepped clock, manual timers and show fixtures of the built-in profiles.

import { fixtureLibrary } from "../library/shared";
import { UniverseStore } from "../live/universes";
import type { ShowFixture } from "../show/types";
import * as layout from "./compileTrack";
import type { PreviewDeps } from "./scenePreview";

export function fakeDeps(): PreviewDeps & { clock: { now: number }; timers: { run: () => void; at: number }[]; step(ms: number): void } {
  const clock = { now: 1000 };
  const timers: { run: () => void; at: number }[] = [];
  return {
    clock,
    timers,
    library: fixtureLibrary,
    universes: new UniverseStore(),
    now: () => clock.now,
    setTimer(run, ms) {
      const timer = { run, at: clock.now + ms };
      timers.push(timer);
      return timer;
    },
    clearTimer(timer) {
      const i = timers.indexOf(timer as (typeof timers)[number]);
      if (i >= 0) timers.splice(i, 1);
    },
    step(ms) {
      clock.now += ms;
      for (const t of [...timers]) if (t.at <= clock.now) {
        timers.splice(timers.indexOf(t), 1);
        t.run();
      }
    },
  };
}

export function showFixture(id: string, fixtureId: string, modeId: string, address: number, x = 0, universe = 0): ShowFixture {
  return { id, name: id, fixtureId, modeId, universe, address, position: [x, 0, 0], rotation: [0, 0, 0] };
}

/** A universe's 512 bytes with some channels (1-based) set. */
export function universeFrame(universe: number, values: Record<number, number>): Uint8Array {
  const frame = new Uint8Array(4 + 512);
  frame[0] = universe & 255;
  frame[1] = universe >> 8;
  frame[2] = 0;
  frame[3] = 2;
  for (const [channel, value] of Object.entries(values)) frame[3 + Number(channel)] = value;
  return frame;
}

/** The player's compiled record of a fixture as `flatTrack` gives it, or null when the loop sets nothing on it. */
export function compiledOf(player: { held: ReadonlyMap<string, layout.CompiledTrack> }, id: string) {
  const t = player.held.get(id);
  return t && t.complete() ? flatTrack(t) : null;
}

/** A compiled track with every window compiled, as flat lists over the whole loop in time order (bounds: the segments' starts and the loop's end). */
export function flatTrack(t: layout.CompiledTrack) {
  t.complete();
  const order: number[] = [];
  for (let w = 0; w < t.count.length; w++) for (let s = t.first[w]; s < t.first[w] + t.count[w]; s++) order.push(s);
  const per = (k: number) => order.map((s) => t.seg[s * layout.SEG + k]);
  const lists = (which: number, list: ArrayLike<number>) => {
    const at = [0];
    const out: number[] = [];
    for (const s of order) {
      for (let i = t.at[s * layout.LISTS + which]; i < t.at[(s + 1) * layout.LISTS + which]; i++) out.push(list[i]);
      at.push(out.length);
    }
    return [at, out];
  };
  const [offsetStart, offsets] = lists(layout.CHANNELS, t.offsets);
  const [, from] = lists(layout.CHANNELS, t.from);
  const [, to] = lists(layout.CHANNELS, t.to);
  const [scaledStart, scaled] = lists(layout.SCALED, t.scaled);
  const [flashedStart, flashed] = lists(layout.FLASHED, t.flashed);
  return {
    bounds: [...per(layout.START), t.seg[order[order.length - 1] * layout.SEG + layout.END]],
    sets: per(layout.SETS),
    offsetStart,
    offsets,
    from,
    to,
    scaledStart,
    scaled,
    scaleFrom: per(layout.SCALE_FROM),
    scaleTo: per(layout.SCALE_TO),
    flashedStart,
    flashed,
    shape: per(layout.SHAPE),
    moveStart: per(layout.MOVE_START),
    moveEnd: per(layout.MOVE_END),
    sizeFrom: per(layout.SIZE_FROM),
    sizeTo: per(layout.SIZE_TO),
    speed: per(layout.SPEED),
    pan: per(layout.PAN),
    tilt: per(layout.TILT),
    home: Array.from(t.home),
    axes: Array.from(t.axes),
    invert: t.invert,
  };
}
