// The window's own reading of SoundSwitch's venues file, which runs on the
// page's thread whenever a project is read (opening Import from SoundSwitch,
// the send dialog, and each time SoundSwitch saves a linked project): the two
// real projects, and a megabyte of noise, where every byte is tried as the
// start of a string, a tree and a Position list. Run from app/: npm run bench
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { readVenuesFile } from "../app/src/venue/venuesFile";

const samples = join(import.meta.dirname, "../../shared/data/soundswitch-samples");
const real = ["c05e3be", "805f6c9"]
  .map((name) => join(samples, name, "SoundSwitchVenues.bin"))
  .filter((path) => existsSync(path))
  .map((path) => new Uint8Array(readFileSync(path)));

// a fixed noise (xorshift), so every run reads the same megabyte
const noise = new Uint8Array(1 << 20);
let x = 0x2545f491;
for (let i = 0; i < noise.length; i++) {
  x ^= x << 13;
  x ^= x >>> 17;
  x ^= x << 5;
  noise[i] = x & 0xff;
}

describe("readVenuesFile", () => {
  real.forEach((data, i) => {
    bench(`real project ${i + 1} (${data.length} bytes, 11 lights, 3 profiles)`, () => {
      readVenuesFile(data);
    });
  });
  bench("1 MiB of noise", () => {
    readVenuesFile(noise);
  });
});
