// Converting crafted GDTF descriptions near the 16 MiB cap (the generator of
// app/e2e/gdtf-archives.mjs): a colour wheel of 280,000 slots named by 256 or
// by 2 channel sets, refused as damaged, and the largest description that
// converts (a wheel of 65,536 slots named by 256 sets, and a spare wheel),
// against reading the XML alone. Run from app/: npm run bench (Node; the
// program's window: gdtf_import_program.mjs).
import { bench, describe } from "vitest";
import { importGdtf } from "../app/src/library/import/fixtureFile";
import { readGdtfXml } from "../app/src/library/import/gdtf";
// @ts-expect-error: a plain module shared with the end-to-end tests
import { craftedDescription, LARGEST_CONVERTED } from "../app/e2e/gdtf-archives.mjs";

const NOW = new Date(0);
const each = { iterations: 3, time: 0, warmupIterations: 1, warmupTime: 0 };

for (const [name, options] of [
  ["280,000 slots, 256 sets (refused)", {}],
  ["280,000 slots, 2 sets (refused)", { sets: 2 }],
  ["65,536 slots, 256 sets and a spare wheel (converted)", LARGEST_CONVERTED],
] as const) {
  const xml: string = craftedDescription(options);
  describe(`${name}: ${(xml.length / 1e6).toFixed(1)} MB`, () => {
    bench("reading the XML alone", () => void readGdtfXml(xml), each);
    bench("the whole import", () => void importGdtf(xml, undefined, NOW), each);
  });
}
