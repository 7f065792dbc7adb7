// Effects benchmark: the autoloop player's `show` (generate the tracks of an
// autoloop and compile them) for shows of 20, 100 and 500 fixtures, 4 steps
// of 8 dense effects each, at 32 and 128 bars; then every fixture's channels
// per frame while the player holds 500 of them (segment lookup,
// interpolation, movement, decode), with the heap before and after. Reports
// figures; it never fails.

import { emptyDecoded, type DecodedChannels } from "../../app/src/decode";
import { AutoloopPlayer } from "../../app/src/effects/autoloopPlayer";
import { generateAutoloopTracks } from "../../app/src/effects/engine";
import { effectKinds, type EffectKind } from "../../app/src/effects/kinds";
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

const clock = { now: 0 };
const player = (store: UniverseStore) =>
  new AutoloopPlayer((l, f, c, p) => generateAutoloopTracks(l, f, fixtureLibrary, c, p), { now: () => clock.now, universes: store });
const ms = (x: number) => `${x.toFixed(2)} ms`;
const us = (x: number) => `${(x * 1000).toFixed(0)} µs`;
const gc = (globalThis as { gc?: () => void }).gc;
const heap = () => process.memoryUsage().heapUsed;

export function run(): void {
  console.log(`effects benchmark: 4 steps × ${DENSE.length} dense effects (${DENSE.join(", ")}), beat length 1/4`);
  console.log("  autoloopPlayer.show (generate and compile), median and mean of runs:");
  const store = new UniverseStore();
  for (const bars of [32, 128])
    for (const count of [20, 100, 500]) {
      const fixtures = show(count);
      const loop = autoloop(fixtures, bars);
      const p = player(store);
      const runs = count >= 500 ? 3 : 7;
      const times: number[] = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        p.show({ ...loop }, fixtures);
        times.push(performance.now() - start);
      }
      times.sort((a, b) => a - b);
      const mean = times.reduce((a, b) => a + b, 0) / runs;
      const engine: number[] = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        generateAutoloopTracks(loop, fixtures, fixtureLibrary);
        engine.push(performance.now() - start);
      }
      engine.sort((a, b) => a - b);
      console.log(
        `    ${String(count).padStart(3)} fixtures, ${String(bars).padStart(3)} bars: ${ms(times[runs >> 1])} (mean ${ms(mean)}), of which the engine ${ms(engine[runs >> 1])} (held ${p.held.size})`,
      );
    }

  // per frame: every fixture's channels while the player holds them
  const fixtures = show(500);
  const p = player(store);
  p.show(autoloop(fixtures, 32), fixtures);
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
