// Effects benchmark: the autoloop player's `show` (generate the tracks of an
// autoloop and compile the beat being played) for shows of 20, 100 and 500
// fixtures, 4 steps of 8 dense effects each, at 32 and 128 bars: the first
// show of the loop on a new player, a show after an edit of the step being
// played (every fixture's colours in it change) and a show of the same loop
// again (another step selected), each with the slices that compile the rest
// of the loop after it; then every fixture's channels per frame while the
// player holds 500 of them (segment lookup, interpolation, movement, decode),
// with the heap before and after. Reports figures; it never fails.

import { emptyDecoded, type DecodedChannels } from "../../app/src/decode";
import { AutoloopPlayer } from "../../app/src/effects/autoloopPlayer";
import { generateAutoloopTracks, PlayMemo } from "../../app/src/effects/engine";
import { effectKinds, type EffectKind } from "../../app/src/show/effectKinds";
import { builtInProfiles } from "../../app/src/library/builtin";
import type { CompiledMode } from "../../app/src/library/compile/compile";
import { fixtureLibrary } from "../../app/src/library/shared";
import { fixtureChannels, setChannelSources, UniverseStore } from "../../app/src/live";
import { emptyLight, newEffect, type Autoloop, type SceneLight } from "../../app/src/show/scenes";
import type { ShowFixture } from "../../app/src/show/types";

const DENSE: EffectKind[] = [
  "random-intensity",
  "rainbow-drop",
  "forward-chase",
  "bounce-chase",
  "color-chase",
  "random-color",
  "strobe-chase",
  "movement",
];
const FRAME_MS = 1000 / 60;
const FRAMES = 10_000;

function show(count: number): ShowFixture[] {
  const choices = builtInProfiles.flatMap((p) => p.modes.map((m) => ({ profile: p, modeId: m.id, footprint: fixtureLibrary.mode(p.id, m.id)!.footprint })));
  const out: ShowFixture[] = [];
  let universe = 0;
  let address = 1;
  for (let i = 0; i < count; i++) {
    const c = choices[i % choices.length];
    if (address + c.footprint - 1 > 512) {
      universe++;
      address = 1;
    }
    out.push({ id: `f${i}`, name: `f${i}`, fixtureId: c.profile.id, modeId: c.modeId, universe, address, position: [-5 + (i % 20) * 0.5, 0, -Math.floor(i / 20)], rotation: [0, 0, 0] });
    address += c.footprint;
  }
  return out;
}

function autoloop(fixtures: readonly ShowFixture[], bars: number): Autoloop {
  const lights: SceneLight[] = fixtures.map((f) => ({ ...emptyLight(f.id), intensity: 1, color: [255, 255, 255] }));
  return {
    id: `bench-${bars}`,
    name: "Bench",
    bars,
    steps: Array.from({ length: 4 }, (_, s) => ({
      id: `s${s}`,
      name: `Step ${s + 1}`,
      lights,
      beats: bars, // four steps fill the loop
      effects: DENSE.map((k, e) => newEffect(`s${s}e${e}`, { ...effectKinds[k].options, beatLength: 1 / 4 })),
    })),
  };
}

/** The same loop with the beat length of the first step's random colour (the colour every fixture plays) changed. */
function edited(loop: Autoloop, run: number): Autoloop {
  const [first, ...rest] = loop.steps;
  const effects = first.effects.map((e) => (e.kind === "random-color" ? { ...e, beatLength: run % 2 === 0 ? 1 / 8 : 1 / 4 } : e));
  return { ...loop, steps: [{ ...first, effects }, ...rest] };
}

const clock = { now: 0 };
/** The player's timers, run by `rest`. */
const timers: (() => void)[] = [];
/** A player as the page has it: the engine keeps each play's cues for the next show. */
const player = (store: UniverseStore, memo = new PlayMemo()) =>
  new AutoloopPlayer((l, f, c, p) => generateAutoloopTracks(l, f, fixtureLibrary, c, p, memo), {
    now: () => clock.now,
    universes: store,
    setTimer: (run) => {
      timers.push(run);
      return run;
    },
    clearTimer: (timer) => {
      const i = timers.indexOf(timer as () => void);
      if (i >= 0) timers.splice(i, 1);
    },
  });
/** Runs the slices that compile the rest of the loop: their count and longest. */
function rest(): { slices: number; longest: number; total: number } {
  let slices = 0;
  let longest = 0;
  let total = 0;
  while (timers.length > 0) {
    const run = timers.shift()!;
    const start = performance.now();
    run();
    const took = performance.now() - start;
    slices++;
    total += took;
    longest = Math.max(longest, took);
  }
  return { slices, longest, total };
}
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (x: number) => `${x.toFixed(2)} ms`;
const us = (x: number) => `${(x * 1000).toFixed(0)} µs`;
const gc = (globalThis as { gc?: () => void }).gc;
const heap = () => process.memoryUsage().heapUsed;

export function run(): void {
  console.log(`effects benchmark: 4 steps × ${DENSE.length} dense effects (${DENSE.join(", ")}), beat length 1/4`);
  console.log("  autoloopPlayer.show (generate, compile the beat being played), median of runs; then the rest of the loop in slices:");
  const store = new UniverseStore();
  for (const bars of [32, 128])
    for (const count of [20, 100, 500]) {
      const fixtures = show(count);
      const loop = autoloop(fixtures, bars);
      const runs = count >= 500 ? 5 : 15;
      // the first show of the loop, on a player that has compiled nothing yet
      const open: number[] = [];
      const openRest: ReturnType<typeof rest>[] = [];
      for (let r = 0; r < runs; r++) {
        const p = player(store);
        const start = performance.now();
        p.show(loop, fixtures);
        open.push(performance.now() - start);
        openRest.push(rest());
      }
      // a dragged option of the step being played
      const p = player(store);
      p.show(loop, fixtures);
      rest();
      const edit: number[] = [];
      const editRest: ReturnType<typeof rest>[] = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        p.show(edited(loop, r), fixtures);
        edit.push(performance.now() - start);
        editRest.push(rest());
      }
      // the same loop again, another step selected
      const again: number[] = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        p.show(edited(loop, runs - 1), fixtures, { step: `s${1 + (r % 3)}` });
        again.push(performance.now() - start);
        rest();
      }
      const engine: number[] = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        generateAutoloopTracks(loop, fixtures, fixtureLibrary);
        engine.push(performance.now() - start);
      }
      const slices = (xs: ReturnType<typeof rest>[]) =>
        `rest ${ms(median(xs.map((x) => x.total)))} in ${median(xs.map((x) => x.slices))} slices, longest ${ms(Math.max(...xs.map((x) => x.longest)))}`;
      console.log(`    ${String(count).padStart(3)} fixtures, ${String(bars).padStart(3)} bars (held ${p.held.size}), engine ${ms(median(engine))}:`);
      console.log(`      first show ${ms(median(open))}, ${slices(openRest)}`);
      console.log(`      edited     ${ms(median(edit))}, ${slices(editRest)}`);
      console.log(`      again      ${ms(median(again))}`);
    }

  // per frame: every fixture's channels while the player holds them
  const fixtures = show(500);
  const p = player(store);
  p.show(autoloop(fixtures, 32), fixtures);
  rest();
  setChannelSources({ autoloopPlayer: p });
  const modes = new Map<string, CompiledMode>(fixtures.map((f) => [f.id, fixtureLibrary.mode(f.fixtureId, f.modeId)!]));
  const decoded = new Map<string, DecodedChannels>(fixtures.map((f) => [f.id, emptyDecoded()]));
  const frame = () => {
    clock.now += FRAME_MS;
    for (const f of fixtures) fixtureChannels(f, modes.get(f.id)!, decoded.get(f.id)!, store);
  };
  for (let i = 0; i < 2000; i++) frame();
  gc?.();
  const before = heap();
  const times = new Float64Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) {
    const start = performance.now();
    frame();
    times[i] = performance.now() - start;
  }
  gc?.();
  const after = heap();
  let allocated = 0;
  if (gc) {
    for (let r = 0; r < 20; r++) {
      gc();
      const h0 = heap();
      for (let i = 0; i < 5; i++) frame();
      allocated += (heap() - h0) / 5 / 20;
    }
  }
  setChannelSources({ autoloopPlayer: null });
  const sorted = [...times].sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / FRAMES;
  console.log(`  per frame, fixtureChannels of ${p.held.size} fixtures held by the player (32 bars), ${FRAMES} frames:`);
  console.log(`    mean ${us(mean)}, p50 ${us(sorted[FRAMES >> 1])}, p99 ${us(sorted[Math.floor(FRAMES * 0.99)])}, max ${us(sorted[FRAMES - 1])}`);
  if (gc) {
    console.log(`    heap after ${FRAMES} frames, collected: ${((after - before) / 1024).toFixed(1)} KiB growth`);
    console.log(`    allocated per frame (between collections): ${(allocated / 1024).toFixed(2)} KiB`);
  } else console.log("    (run node with --expose-gc for the heap figures)");
}
