// Describe on a big show (500 fixtures, 200 objects in the hotel ballroom):
// building the request (the catalogue is built once per window, the summary
// at each ask) and resolving a plan of 12 steps of 64 items twice, as the bar
// does for each display (the switched-on steps and the whole plan).
// Run from app/: npm run bench
import { bench, describe } from "vitest";
import { describeCatalog, showSummary } from "../app/src/describe/request";
import { resolvePlan, type CheckedPlan } from "../app/src/show/planSteps";
import { makeLibrary } from "../app/src/show/testing/fixtures";
import type { ShowDocument, ShowFixture, StageObject } from "../app/src/show/types";
// @ts-expect-error plain JavaScript shared with the Chromium benchmarks
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const library = makeLibrary();
const show: ShowDocument = {
  version: 15,
  fixtures: bigShowFixtures() as ShowFixture[],
  objects: bigShowObjects() as StageObject[],
  haze: 0.35,
  updatedAt: "2026-01-01T00:00:00.000Z",
  space: BIG_SHOW_SPACE,
};
const selected = ["f1", "f2", "o3"];

const catalog = describeCatalog(library);
const request = { sentence: "8 uplights along the back wall", language: "en", catalog, show: showSummary(show, library, selected) };
const size = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;
console.log(`describe request: ${size(request)} bytes (catalogue ${size(catalog)}, show summary ${size(request.show)})`);

const row = (anchor: string, shape = "row") => ({ shape, anchor }) as CheckedPlan["steps"][number] extends { layout: infer L } ? L : never;
const plan: CheckedPlan = {
  summary: "",
  steps: [
    { op: "add_lights", fixture: "generic/uplight-rgbwa-uv", count: 64, layout: row("back-wall"), universe: 8 },
    { op: "add_lights", fixture: "generic/par-rgb", count: 64, layout: row("room-walls"), universe: 9 },
    { op: "add_lights", fixture: "generic/spot", count: 32, layout: row("stage-front", "grid"), universe: 10 },
    { op: "add_lights", fixture: "generic/wash-rgbw", count: 48, layout: row("center", "ring"), mount: "totems", universe: 11 },
    { op: "add_objects", kind: "box", count: 64, layout: row("stage-front", "grid") },
    { op: "add_objects", kind: "chair", count: 64, layout: row("dance-floor") },
    { op: "add_objects", kind: "totem", count: 64, layout: row("left-wall") },
    { op: "add_preset", preset: "dj-set", layout: row("center", "single") },
    { op: "show", haze: 0.6, roomLight: 0.2 },
    { op: "move", target: { category: "uplight" }, by: { x: 0.5 } },
    { op: "repatch", target: { fixture: "generic/par-rgb" }, universe: 12 },
    { op: "remove", target: { kind: "chair" } },
  ],
};
const ctx = { selection: selected };
const on: CheckedPlan = { ...plan, steps: plan.steps.filter((_, i) => i !== 5) };
const first = resolvePlan(show, library, plan, ctx);
console.log(`plan: ${first.problems.length} problems, ${first.show.fixtures.length} fixtures, ${first.show.objects?.length ?? 0} objects after`);

describe("describe (500 fixtures, 200 objects)", () => {
  bench("the request: catalogue, summary and its JSON", () => {
    const c = describeCatalog(library);
    JSON.stringify({ sentence: "8 uplights along the back wall", language: "en", catalog: c, show: showSummary(show, library, selected) });
  });
  bench("the request at an ask (summary and JSON, the catalogue kept)", () => {
    JSON.stringify({ sentence: "8 uplights along the back wall", language: "en", catalog, show: showSummary(show, library, selected) });
  });
  bench("resolvePlan of 12 steps of up to 64 items, twice (the steps on, the whole plan)", () => {
    resolvePlan(show, library, on, ctx);
    resolvePlan(show, library, plan, ctx);
  });
});
