// The manual reader on a 200-page manual: scoring every page as it is read
// (rows → table score and language) and choosing the pages to send. Run from
// app/: npm run bench
import { bench, describe } from "vitest";
import { manualPageRecord, pickTablePages } from "../app/src/fixtures/manualReader";

const prose = (n: number) =>
  Array.from({ length: 40 }, (_, i) => `Page ${n} line ${i}: read the safety notes before you use the fixture with care.`);
const table = (from: number, french = false) =>
  Array.from({ length: 40 }, (_, i) =>
    french
      ? `Canal ${from + i} | Fonction ${i} | 0-9 éteint, 10-127 lent, 128-255 rapide`
      : `${from + i} | Function ${i} | 0-9 off, 10-127 slow, 128-255 fast`,
  );

// Tables on pages 40-41 (English, numbering going on) and 150 (French); the rest prose.
const rows = Array.from({ length: 200 }, (_, i) => {
  const page = i + 1;
  if (page === 40) return ["DMX channel table", ...table(1)];
  if (page === 41) return table(41);
  if (page === 150) return ["Tableau DMX", ...table(1, true)];
  return prose(page);
});
const records = rows.map((r, i) => manualPageRecord(i + 1, r));

describe("manual reader, 200 pages", () => {
  bench("score every page (rows → score, language)", () => {
    rows.forEach((r, i) => manualPageRecord(i + 1, r));
  });
  bench("pickTablePages", () => {
    pickTablePages(records, 4, "en");
  });
});
