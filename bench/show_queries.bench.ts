// The stage's per-frame and per-edit queries on a big show: 500 fixtures and
// 200 objects. rayDistance runs for every beam each frame; patchProblems runs
// on every change of the patch. Run from app/: npm run bench
import { bench, describe } from "vitest";
import { makeLibrary } from "../app/src/show/testing/fixtures";
import { patchProblems } from "../app/src/show/patch";
import { obstaclesOf, rayDistance, setObstacles, setRoom } from "../app/src/show/rays";
import { roomBounds } from "../app/src/show/room";
import { spaceRegistry } from "../app/src/show/spaces";
import type { ShowFixture, StageObject } from "../app/src/show/types";

const library = makeLibrary();
const profiles = [
  ["generic/par-rgb", "3ch"],
  ["generic/par-rgbw", "8ch"],
  ["generic/spot", library.get("generic/spot")!.modes[0].id],
  ["generic/wash-rgbw", library.get("generic/wash-rgbw")!.modes[0].id],
] as const;

// 500 fixtures over 8 universes, a few sharing an address and a few overlapping
const fixtures: ShowFixture[] = Array.from({ length: 500 }, (_, i) => {
  const [fixtureId, modeId] = profiles[i % profiles.length];
  return {
    id: `f${i}`,
    name: `Fixture ${i}`,
    fixtureId,
    modeId,
    universe: i % 8,
    address: 1 + ((Math.floor(i / 8) * 9) % 500),
    position: [((i % 25) - 12) * 0.8, 0, -3 + Math.floor(i / 25) * 0.8],
    rotation: [0, 0, 0],
  };
});

// 200 objects, among them boxes, risers, speakers and booths that stop beams
const kinds = ["box", "riser", "speaker", "booth", "table", "totem", "chair", "dance-floor"];
const objects: StageObject[] = Array.from({ length: 200 }, (_, i) => ({
  id: `o${i}`,
  kind: kinds[i % kinds.length],
  ref: "generic",
  position: [((i % 20) - 10) * 1.9, 0, -3 + Math.floor(i / 20) * 2.3],
  rotation: [0, (i * 37) % 360, 0],
}));

const hall = spaceRegistry.get("hotel-ballroom")!;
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
});
