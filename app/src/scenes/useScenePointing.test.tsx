// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { fixtureLibrary } from "../library/shared";
import { newShow } from "../show/document";
import type { Scene } from "../show/scenes";
import { mount } from "../shell/testing";
import { light, testPar, testSpot } from "./testing";
import { useScenePointing } from "./useScenePointing";

const fixtures = [testPar("a", "Par A"), testSpot("s1", "Spot 1", -1), testSpot("s2", "Spot 2", 1)];
const show = { ...newShow(), fixtures };

function run(scene: Scene | null, picked: string[]) {
  const log = { picks: [] as string[][], pointing: [] as boolean[], commits: [] as Scene[] };
  let api: ReturnType<typeof useScenePointing> | null = null;
  function Probe() {
    api = useScenePointing({
      show,
      library: fixtureLibrary,
      scene,
      picked,
      onPick: (ids) => log.picks.push(ids),
      setPointing: (on) => log.pointing.push(on),
      commit: (change) => scene && log.commits.push(change(scene)),
      aimOf: () => null,
    });
    return null;
  }
  const page = mount(<Probe />);
  return { page, log, api: () => api! };
}

const scene = (lights: Scene["lights"]): Scene => ({ id: "sc", name: "S", lights, fadeIn: 0, fadeOut: 0 });
let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

describe("pointing the open scene's heads", () => {
  it.each([
    ["a picked head is pointed as it is", ["s2"], [light("s1", { intensity: 1 })], []],
    ["no head picked: the scene's heads", ["a"], [light("s1", { intensity: 1 }), light("a", { intensity: 1 })], [["s1"]]],
    ["no head picked and none in the scene: every head", [], [light("a", { intensity: 1 })], [["s1", "s2"]]],
  ])("%s", (_, picked, lights, picks) => {
    const { page, log, api } = run(scene(lights), picked);
    cleanup = page.unmount;
    api().editor.onPoint(true);
    expect(log.picks).toEqual(picks);
    expect(log.pointing).toEqual([true]);
  });

  it("gives the stage the picked heads and the points of the scene, and stores clicked points rounded to the centimetre", () => {
    const { page, log, api } = run(scene([light("s1", { point: [1, 0, 2] }), light("a", { intensity: 1 })]), ["a", "s1"]);
    cleanup = page.unmount;
    expect(api().stage.pointIds).toEqual(["s1"]);
    expect(api().stage.pointLights).toEqual([{ id: "s1", point: [1, 0, 2] }]);
    api().stage.onPoint(new Map([["s2", [0.123, 0, 3.456]]]), "scene-point:1");
    expect(log.commits[0].lights.find((l) => l.fixtureId === "s2")).toMatchObject({ point: [0.12, 0, 3.46], position: null, intensity: 1 });
  });

  it("has nothing to point while no scene is open", () => {
    const { page, api } = run(null, ["s1"]);
    cleanup = page.unmount;
    expect(api().stage.pointIds).toEqual([]);
    expect(api().stage.pointLights).toBeNull();
    expect(api().stage.onPointing).toBeUndefined();
  });
});
