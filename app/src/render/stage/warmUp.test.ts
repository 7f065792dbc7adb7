import { describe, expect, it } from "vitest";
import * as THREE from "three";
import { ShaderWarmUp, type WarmUpParts } from "./warmUp";

/**
 * A renderer whose compiles end when the test says so; `programs` stands for the programs a compile adds.
 */
function fakeParts() {
  const programs: unknown[] = [];
  const compiles: Array<() => void> = [];
  let adds = 0;
  const renderer = {
    info: { programs },
    getRenderTarget: () => null,
    setRenderTarget: () => {},
    compileAsync: () => {
      for (; adds > 0; adds--) programs.push({});
      return new Promise<void>((done) => compiles.push(done));
    },
  };
  const parts = {
    renderer,
    scene: new THREE.Scene(),
    camera: new THREE.PerspectiveCamera(),
    objects: { group: new THREE.Group(), warmUp: () => Promise.resolve() },
    passes: { target: null, warmUpScene: () => new THREE.Scene() },
    mirror: () => null,
    drawnOnce: () => true,
    invalidate: () => {},
  } as unknown as WarmUpParts;
  return {
    parts,
    /** The next warm-up's compiles add `n` programs. */
    adding: (n: number) => (adds = n),
    /** Ends the compiles started so far, in order. */
    finish: async () => {
      for (const done of compiles.splice(0)) done();
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

describe("the shader warm-up's hold", () => {
  it.each([
    ["a later warm-up adds none", 0],
    ["a later warm-up adds programs too", 2],
  ])("ends once every compile under way is done: %s", async (_, later) => {
    const { parts, adding, finish } = fakeParts();
    const warm = new ShaderWarmUp(parts);
    adding(3);
    warm.beforeDraw(0);
    expect([warm.holding, warm.holds(10)]).toEqual([true, true]);
    warm.sceneChanged();
    adding(later);
    warm.beforeDraw(20);
    expect(warm.holding).toBe(true);
    await finish();
    expect([warm.holding, warm.holds(30)]).toEqual([false, false]);
  });

  it("holds a frame for at most a second while a compile goes on", () => {
    const { parts, adding } = fakeParts();
    const warm = new ShaderWarmUp(parts);
    adding(1);
    warm.beforeDraw(0);
    expect([warm.holds(999), warm.holds(1000), warm.holding]).toEqual([true, false, true]);
  });
});
