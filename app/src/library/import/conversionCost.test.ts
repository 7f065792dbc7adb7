// What a conversion costs as its description grows: each crafted shape (GDTF descriptions from the generator of
// e2e/gdtf-archives.mjs, Open Fixture Library records and QLC+ definitions made here) is imported at a base size and at
// eight times it, and the larger import may take at most 32 times the processor time of the smaller: eight times is
// a cost in proportion to the description, 64 times one that grows with its square (each function searching every
// wheel, each mode reading every capability again, a pattern that backtracks over a long text).
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { COST_SHAPES } from "../../../e2e/gdtf-archives.mjs";
import { readImportedFixture } from "./fixtureFile";

const GROWTH = 8;
const LIMIT = 32;

/**
 * The processor time this thread has used, in milliseconds: Linux counts it per thread, so the test files that run
 * beside this one on other threads of the process don't count (elsewhere the whole process's time stands in).
 */
function processorTime(): number {
  try {
    // Linux brings a running thread's count up to date only at a tick of its scheduler (every few milliseconds);
    // asking for the process's usage first brings the calling thread's up to now.
    process.cpuUsage();
    return Number(readFileSync("/proc/thread-self/schedstat", "utf8").split(" ")[0]) / 1e6;
  } catch {
    const used = process.cpuUsage();
    return (used.user + used.system) / 1e3;
  }
}

/** The processor time of one run, averaged over as many as take 40 ms. */
function cost(run: () => void): number {
  const start = processorTime();
  let used = 0;
  let runs = 0;
  do {
    run();
    runs++;
    used = processorTime() - start;
  } while (used < 40);
  return used / runs;
}

/**
 * How many times the import of `large` costs that of `small` in processor time, each the least of up to four taken in
 * turn after an import of the small one that warms the code up, so that both meet the same load and neither pays alone
 * for a moment of it: the first large import also grows the heap to its size, fresh pages that cost it more than the
 * next ones. The measuring ends once the ratio is past twice the bound (no noise makes a cost in proportion to the
 * size look like that) or, after the second turn, under half of it.
 */
function growth(small: unknown, large: unknown): number {
  const now = new Date(0);
  const run = (answer: unknown) => () => void readImportedFixture(answer, { now, makers: [] });
  run(small)();
  let base = Infinity;
  let top = Infinity;
  for (let turn = 1; turn <= 4; turn++) {
    base = Math.min(base, cost(run(small)));
    top = Math.min(top, cost(run(large)));
    if (top / base >= 2 * LIMIT || (turn >= 2 && top / base < LIMIT / 2)) break;
  }
  return top / base;
}

type Shape<T> = [name: string, base: number, make: (n: number) => T];

function shapes<T>(title: string, table: Shape<T>[]): void {
  describe(title, () => {
    it.each(table)("%s", (name, base, make) => {
      const ratio = growth(make(base), make(GROWTH * base));
      expect(ratio, `${name}: ${GROWTH} times the size costs ${ratio.toFixed(1)} times the processor time`).toBeLessThan(LIMIT);
    });
  });
}

/** `count` things made by `make` from their index. */
const n = <T>(count: number, make: (i: number) => T): T[] => Array.from({ length: count }, (_, i) => make(i));

shapes(
  "GDTF descriptions",
  Object.entries(COST_SHAPES).map(([name, { base, make }]): Shape<string> => [name, base, make]),
);

// ------------------------------------------------------------------ Open Fixture Library records

const RED = { capability: { type: "ColorIntensity", color: "Red" } };

/** A colour changer's record with the given channels and modes (each a list of channel keys). */
const record = (availableChannels: Record<string, unknown>, modes: unknown[][], extra: Record<string, unknown> = {}) => ({
  name: "Crafted Record",
  categories: ["Color Changer"],
  availableChannels: { Red: RED, ...availableChannels },
  modes: modes.map((channels, m) => ({ name: `Mode ${m + 1}`, channels })),
  ...extra,
});

shapes<object>("Open Fixture Library records", [
  [
    "n/4 modes, each listing a channel of n capabilities",
    3000,
    (size) =>
      record(
        { Dimmer: { capabilities: n(size, (i) => ({ dmxRange: [i % 256, i % 256], type: "Intensity", comment: `Level ${i}` })) } },
        n(size / 4, () => ["Dimmer", "Red"]),
      ),
  ],
  [
    "capabilities switching one alias to n channels",
    16_000,
    (size) =>
      record(
        {
          Switch: { capabilities: n(size, (i) => ({ dmxRange: [i % 256, i % 256], type: "Generic", switchChannels: { Alias: `T${i}` } })) },
          ...Object.fromEntries(n(size, (i) => [`T${i}`, RED])),
        },
        [["Switch", "Alias", "Red"]],
      ),
  ],
  [
    "n pixels of two kinds, each named in its channel's key",
    600,
    (size) => {
      const pixels = n(size, (i) => (i % 2 ? `Spot ${i}` : `Wash ${i}`));
      return record(Object.fromEntries(pixels.map((p) => [`${p} Red`, RED])), [pixels.map((p) => `${p} Red`)], {
        matrix: { pixelKeys: [[pixels]] },
      });
    },
  ],
  [
    "n/8 modes over a row of n pixels",
    2000,
    (size) => record({}, n(size / 8, () => ["Red"]), { matrix: { pixelKeys: [[n(size, (i) => `${i + 1}`)]] } }),
  ],
  ["a mode of n channels of one colour", 1500, (size) => record({}, [n(size, () => "Red")])],
  [
    "modes listing channels that aren't there",
    4000,
    (size) => record({}, n(size / 8, (m) => ["Red", ...n(8, (c) => `Nowhere ${m} ${c}`)])),
  ],
  [
    "wheels and slots, capabilities naming wheels there and not",
    4000,
    (size) =>
      record(
        {
          Wheel: {
            capabilities: n(size, (i) => ({ dmxRange: [i % 256, i % 256], type: "WheelSlot", wheel: i % 2 ? `W${i}` : `Nowhere${i}`, slotNumber: 1 })),
          },
        },
        [["Wheel", "Red"]],
        { wheels: Object.fromEntries(n(size, (i) => [`W${i}`, { slots: n(4, (s) => ({ type: "Color", name: `Colour ${s}` })) }])) },
      ),
  ],
  [
    "a pixel key of n digits",
    32_000,
    (size) => record({}, [["Red"]], { matrix: { pixelKeys: [[[`${"1".repeat(size)}x`, "Par 1"]]] } }),
  ],
  [
    "a rotation speed padded with n spaces",
    16_000,
    (size) =>
      record({ Rotation: { capability: { type: "Rotation", speedStart: `${" ".repeat(size)}x`, speedEnd: "fast" } } }, [["Rotation", "Red"]]),
  ],
]);

// ------------------------------------------------------------------ QLC+ definitions

const qxf = (channels: string[], modes: string[][]) =>
  `<?xml version="1.0" encoding="UTF-8"?><FixtureDefinition><Manufacturer>Crafted</Manufacturer><Model>Crafted QXF</Model><Type>Color Changer</Type>` +
  channels.join("") +
  '<Channel Name="Red" Preset="IntensityRed"/>' +
  modes.map((listed, m) => `<Mode Name="Mode ${m + 1}">${[...listed, "Red"].map((c, i) => `<Channel Number="${i}">${c}</Channel>`).join("")}</Mode>`).join("") +
  "</FixtureDefinition>";

const qxfChannel = (name: string, group: string, byte = 0, more = "") => `<Channel Name="${name}"${more}><Group Byte="${byte}">${group}</Group></Channel>`;

shapes<string>("QLC+ definitions", [
  [
    "fine channels named after coarse ones",
    3000,
    (size) => qxf([...n(size, (i) => `<Channel Name="Dim ${i}"/>`), ...n(size, (i) => `<Channel Name="Dim ${i} fine" Preset="IntensityFine"/>`)], [["Dim 0", "Dim 0 fine"]]),
  ],
  [
    "fine channels whose preset's stem no channel has",
    3000,
    (size) =>
      qxf([...n(size, (i) => `<Channel Name="Coarse ${i}" Preset="Other${i}"/>`), ...n(size, (i) => `<Channel Name="Fine ${i}" Preset="Stem${i}Fine"/>`)], [["Coarse 0"]]),
  ],
  [
    "fine pan channels, all of one coarse pan",
    4000,
    (size) => qxf([qxfChannel("Pan", "Pan"), ...n(size, (i) => qxfChannel(`Pan fine ${i}`, "Pan", 1))], [["Pan"]]),
  ],
  [
    "n/4 modes, each listing a channel of n capabilities",
    1500,
    (size) =>
      qxf(
        [`<Channel Name="Dimmer"><Group Byte="0">Intensity</Group>${n(size, (i) => `<Capability Min="${i % 256}" Max="${i % 256}">Level ${i}</Capability>`).join("")}</Channel>`],
        n(size / 4, () => ["Dimmer"]),
      ),
  ],
]);
