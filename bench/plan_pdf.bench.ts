// The floor plan's PDF of the big show (500 fixtures, 200 objects in the hotel
// ballroom): building it with jsPDF, as "Export PDF…" does before it hands the
// text to the back end. Its size and pages are printed once. Run from app/:
// npm run bench
import { bench, describe } from "vitest";
import { makeLibrary } from "../app/src/show/testing/fixtures";
import { spaceRegistry } from "../app/src/show/spaces";
import type { ShowFixture, StageObject } from "../app/src/show/types";
import { buildPlanPdf, type PlanPdfInput } from "../app/src/plan/pdf";
// @ts-expect-error plain JavaScript shared with the Chromium benchmarks
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const library = makeLibrary();
const input: PlanPdfInput = {
  showName: "Big show",
  space: spaceRegistry.get(BIG_SHOW_SPACE)!,
  spaceLabel: "Hotel ballroom",
  fixtures: bigShowFixtures() as ShowFixture[],
  objects: bigShowObjects() as StageObject[],
  hidden: [],
  paper: "a4",
  date: new Date("2026-05-01T12:00:00Z"),
  locale: "en-GB",
  translate: (text, values) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? "")),
  profileOf: (id) => library.get(id),
  modeName: (f) => f.modeId,
};

const once = buildPlanPdf(input);
console.log(`plan PDF of 500 fixtures and 200 objects: ${(once.length / 1024).toFixed(0)} KiB, ${(once.match(/\/Type \/Page\b/g) ?? []).length} pages`);

describe("floor plan PDF (500 fixtures, 200 objects)", () => {
  bench("buildPlanPdf", () => {
    buildPlanPdf(input);
  }, { iterations: 5 });
});
