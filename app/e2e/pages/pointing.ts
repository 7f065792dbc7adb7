// A test page for the pointing marks: a real stage view with three Generic
// spot moving heads hung on a truss over a dance floor, each pointed at a
// place: one at the floor with a circle movement, one at the back wall, one
// straight up where it cannot reach. The end-to-end test reads what the view
// draws through window.__pointing and takes a screenshot.
import { placeTargetLabel, placeTargets } from "../../src/plan";
import { pointTagContent } from "../../src/main/stageLayout";
import { StageView } from "../../src/render/stage/StageView";
import { roomBounds } from "../../src/show/room";
import { spaceRegistry } from "../../src/show/spaces";
import type { ShowFixture, StageObject, Vec3 } from "../../src/show/types";

const english = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? `{${k}}`));

const truss: StageObject = { id: "truss", kind: "truss", ref: "generic", position: [0, 0, -2.9], rotation: [0, 0, 0], params: { width: 6, height: 2.95 } };
const floor: StageObject = { id: "floor", kind: "dance-floor", ref: "generic", position: [0, 0, 0.5], rotation: [0, 0, 0], params: { w: 4, d: 3 }, name: "Dance floor" };
const booth: StageObject = { id: "booth", kind: "booth", ref: "generic", position: [0, 0, -1.6], rotation: [0, 0, 0] };
const head = (n: number, x: number): ShowFixture => ({
  id: `head-${n}`,
  name: `Spot ${n}`,
  fixtureId: "generic/spot",
  modeId: "14ch",
  universe: 0,
  address: 1 + 14 * n,
  position: [x, 2.805, -2.9],
  rotation: [0, 0, 0],
  placement: "hanging",
  attach: { to: "truss", mount: "under", t: x },
});
const heads = [head(1, -1.5), head(2, 0), head(3, 1.5)];
const points: Record<string, Vec3> = { "head-1": [-1, 0.02, 0.5], "head-2": [0.5, 2, -4], "head-3": [1.5, 6, -2.9] };

const host = document.getElementById("host")!;
const view = new StageView(host, { adaptive: false });
const space = spaceRegistry.drawn("generic-stage");
view.setSpace(space);
view.setObjects([truss, floor, booth]);
view.setFixtures(heads);
view.setHaze(0.2);
view.setRoomLight(0.6);
view.pointTagText = (info) => pointTagContent(info, "metric", english, (id) => (id === "floor" ? "Dance floor" : id));
view.setSurfaceObjects([
  { id: "floor", x: 0, z: 0.5, turn: 0, halfW: 2, halfD: 1.5, round: false, light: false, y0: 0, y1: 0.02 },
]);

function point(): void {
  view.setPointSpots(heads.map((h) => ({ id: h.id, point: points[h.id], selected: h.id !== "head-2" })));
  view.setPointPaths([{ id: "head-1", point: points["head-1"], movement: { shape: 0, size: 0.35, speed: 0.5 }, selected: true }]);
  view.setPointThrows([
    { id: "head-1", point: points["head-1"] },
    { id: "head-3", point: points["head-3"] },
  ]);
  view.setPointGrid(true);
  view.setPins(
    placeTargets([truss, floor, booth]).map((t) => ({ id: t.id, label: placeTargetLabel(t, english), point: t.point })),
    true,
  );
}

(window as unknown as { __pointing: unknown }).__pointing = {
  view,
  bounds: roomBounds(space),
  ready: async () => {
    await view.texturesReady();
    point();
    // a few frames for the shaders and the chips
    await new Promise<void>((r) => {
      let n = 0;
      const f = () => (++n < 20 || view.holding ? requestAnimationFrame(f) : r());
      requestAnimationFrame(f);
    });
  },
};
