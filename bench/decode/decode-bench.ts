// Decode benchmark: 500 fixtures of mixed categories patched over 8
// universes, one 8-universe DMX message per animation frame, then the
// fixture's channels and its visual state for every fixture, as the stage
// does each frame. Reports time per frame and heap use; it never fails.

import { type DecodedChannels, emptyDecoded, visualState } from "../../app/src/decode";
import { builtInProfiles } from "../../app/src/library/builtin";
import { type CompiledMode, compileMode } from "../../app/src/library/compile/compile";
import type { FixtureProfile } from "../../app/src/library/profile/types";
import { UniverseStore, fixtureChannels } from "../../app/src/live";

const FIXTURES = 500;
const UNIVERSES = 8;
const WARM_UP = 2000;
const FRAMES = 10_000;
const FRAME_MS = 1000 / 60;

interface Patched {
  id: string;
  universe: number;
  address: number;
  profile: FixtureProfile;
  mode: CompiledMode;
  decoded: DecodedChannels;
}

function patch(): Patched[] {
  const choices = builtInProfiles.flatMap((profile) => profile.modes.map((m) => ({ profile, mode: compileMode(m, profile) })));
  const out: Patched[] = [];
  let universe = 0;
  let address = 1;
  for (let i = 0; i < FIXTURES; i++) {
    const { profile, mode } = choices[i % choices.length];
    if (address + mode.footprint - 1 > 512) {
      universe = (universe + 1) % UNIVERSES;
      address = 1;
    }
    out.push({ id: `f${i}`, universe, address, profile, mode, decoded: emptyDecoded() });
    address += mode.footprint;
  }
  return out;
}

/** One message of the DMX channel with all 8 universes, values from a fixed seed. */
function message(seed: number): Uint8Array {
  const bytes = new Uint8Array(UNIVERSES * (4 + 512));
  let state = seed;
  for (let u = 0; u < UNIVERSES; u++) {
    const at = u * 516;
    bytes[at] = u;
    bytes[at + 2] = 0;
    bytes[at + 3] = 2;
    for (let c = 0; c < 512; c++) {
      state = (state * 16807) % 2147483647;
      bytes[at + 4 + c] = state & 0xff;
    }
  }
  return bytes;
}

function frame(fixtures: Patched[], store: UniverseStore, batch: Uint8Array, t: number, visual = true): void {
  // A few values move every frame, as they do under a running show.
  const k = Math.floor(t / FRAME_MS);
  batch[4 + (k % 512)] = k & 0xff;
  store.apply(batch, t);
  for (const f of fixtures) {
    fixtureChannels(f, f.mode, f.decoded, store);
    if (visual) visualState(f.profile, f.mode, f.decoded, t, f.address, FRAME_MS);
  }
}

const gc = (globalThis as { gc?: () => void }).gc;
const heap = () => process.memoryUsage().heapUsed;

export function run(): void {
  const fixtures = patch();
  const store = new UniverseStore();
  const batch = message(12345);
  const categories = new Map<string, number>();
  for (const f of fixtures) categories.set(f.profile.category, (categories.get(f.profile.category) ?? 0) + 1);
  let t = 0;
  for (let i = 0; i < WARM_UP; i++) frame(fixtures, store, batch, (t += FRAME_MS));

  gc?.();
  const before = heap();
  const times = new Float64Array(FRAMES);
  for (let i = 0; i < FRAMES; i++) {
    const start = performance.now();
    frame(fixtures, store, batch, (t += FRAME_MS));
    times[i] = performance.now() - start;
  }
  gc?.();
  const after = heap();

  // Bytes allocated per frame: short runs between two collections.
  const allocatedPerFrame = (visual: boolean) => {
    if (!gc) return 0;
    const runs = 20;
    let sum = 0;
    for (let r = 0; r < runs; r++) {
      gc();
      const h0 = heap();
      for (let i = 0; i < 5; i++) frame(fixtures, store, batch, (t += FRAME_MS), visual);
      sum += (heap() - h0) / 5;
    }
    return sum / runs;
  };
  const allocated = allocatedPerFrame(true);
  const allocatedChannels = allocatedPerFrame(false);

  const sorted = [...times].sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / FRAMES;
  const us = (ms: number) => `${(ms * 1000).toFixed(0)} µs`;
  console.log(`decode benchmark: ${FIXTURES} fixtures over ${UNIVERSES} universes (${[...categories].map(([c, n]) => `${n} ${c}`).join(", ")})`);
  console.log(`  per frame (apply one 8-universe message, channels and visual state of every fixture), ${FRAMES} frames:`);
  console.log(`    mean ${us(mean)}, p50 ${us(sorted[FRAMES >> 1])}, p99 ${us(sorted[Math.floor(FRAMES * 0.99)])}, max ${us(sorted[FRAMES - 1])}`);
  if (gc) {
    console.log(`  heap after ${FRAMES} frames, collected: ${((after - before) / 1024).toFixed(1)} KiB growth (${(after - before) / FRAMES} bytes a frame)`);
    console.log(
      `  allocated per frame (between collections): ${(allocated / 1024).toFixed(1)} KiB, of which the store and channels ${(allocatedChannels / 1024).toFixed(1)} KiB`,
    );
  } else {
    console.log("  heap figures need node --expose-gc");
  }
}
