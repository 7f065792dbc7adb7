// The stage's per-frame and per-edit queries on a big show: 500 fixtures and
// 200 objects. rayDistance runs for every beam each frame; patchProblems runs
// on every change of the patch; measureLayout on every move of the pointer or
// the selection while measuring. Run from app/: npm run bench
import { bench, describe } from "vitest";
import { makeLibrary } from "../app/src/show/testing/fixtures";
import { patchProblems } from "../app/src/show/patch";
import { obstaclesOf, rayDistance, setObstacles, setRoom } from "../app/src/show/rays";
import { roomBounds } from "../app/src/show/room";
import { spaceRegistry } from "../app/src/show/spaces";
import type { ShowFixture, StageObject } from "../app/src/show/types";
import { fixturePlanItem, measureLayout, objectDisplayName, objectPlanItem } from "../app/src/plan";
// @ts-expect-error plain JavaScript shared with the Chromium benchmarks
import { BIG_SHOW_SPACE, bigShowFixtures, bigShowObjects } from "./big_show.mjs";

const library = makeLibrary();
const fixtures: ShowFixture[] = bigShowFixtures() as ShowFixture[];
const objects: StageObject[] = bigShowObjects() as StageObject[];

const hall = spaceRegistry.get(BIG_SHOW_SPACE)!;
setRoom(roomBounds(hall), hall.drapes);
setObstacles(obstaclesOf(objects));

// one ray per fixture, aimed down and out as beams are
const rays = fixtures.map((f, i) => {
  const a = (i * 2.399) % (2 * Math.PI);
  const d = [Math.cos(a) * 0.5, -0.7, Math.sin(a) * 0.5];
  const l = Math.hypot(...d);
  return { o: [f.position[0], 3, f.position[2]], d: d.map((n) => n / l) };
});

describe("show queries (500 fixtures, 200 objects)", () => {
  bench("rayDistance, one ray for each of 500 fixtures", () => {
    for (const r of rays) rayDistance(r.o, r.d, 40);
  });
  bench("patchProblems of 500 fixtures", () => {
    patchProblems(library, fixtures, (text) => text);
  });
  // the measure tool's layout for one selected fixture, from the plan items as the stage makes them
  const english = (text: string) => text;
  bench("measureLayout for one selected fixture", () => {
    measureLayout(
      {
        fixtures: fixtures.map((f) => fixturePlanItem(f, library.get(f.fixtureId))),
        objects: objects.flatMap((o) => objectPlanItem(o) ?? []),
        selected: ["f262"],
        hover: null,
        spot: null,
        bounds: roomBounds(hall),
        units: "metric",
      },
      english,
      { fixture: (i) => i.fixture.name, object: (i) => objectDisplayName(i.object, english) },
    );
  });
});
