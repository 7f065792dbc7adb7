// Shared pieces of the preview tests: a stepped clock, manual timers and show fixtures of the built-in profiles.

import { fixtureLibrary } from "../library/shared";
import { UniverseStore } from "../live/universes";
import type { ShowFixture } from "../show/types";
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
