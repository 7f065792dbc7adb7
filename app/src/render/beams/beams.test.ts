import * as THREE from "three";
import type { EffectComposer } from "three/examples/jsm/postprocessing/EffectComposer.js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { coneReach } from "../../show/rays";
import type { ObstacleBox } from "../../show/objects/kinds";
import { AirClusters, AirPass } from "./air";
import { BeamCone, coneRadii } from "./cone";
import { hazeContrast, hazeUniforms } from "./haze";
import { mulberry32 } from "../../shell/random";
import { markPickables } from "../fixtures/look";
import { HazeNoise, hazeNoiseData, NOISE_SIZE } from "./noise";
import { resetBeamStops, selectObstacles, setBeamStops } from "./obstacles";
import { BeamsPass } from "./pass";
import { BeamVolume, volumeDepth, volumeShape } from "./volume";

const deg = (d: number) => (d * Math.PI) / 180;

function fakeComposer(): EffectComposer {
  return { renderTarget1: new THREE.WebGLRenderTarget(4, 4), renderTarget2: new THREE.WebGLRenderTarget(4, 4) } as unknown as EffectComposer;
}

function airPass(): AirPass {
  const camera = new THREE.PerspectiveCamera();
  camera.position.set(0, 1.7, 8);
  camera.updateMatrixWorld();
  return new AirPass(fakeComposer(), camera);
}

describe("beam volume shape", () => {
  it.each([
    // half °, lens m, stop m
    [10, 0.05, 4],
    [2, 0.03, 12],
    [45, 0.08, 1],
  ])("half %s°, lens %s m, stop %s m: the lens plane has the lens radius, the end the radius at the stop", (half, lens, stop) => {
    const s = volumeShape(half, lens, stop);
    const k = Math.tan(deg(half));
    expect(s.k).toBeCloseTo(k, 12);
    // the cone's radius at the lens plane is the lens radius, at the end lens + tan(half) × stop
    expect(s.k * s.apex).toBeCloseTo(lens, 12);
    expect(s.k * s.length).toBeCloseTo(lens + k * stop, 12);
    expect(s.y0).toBeCloseTo(s.apex / (s.apex + stop), 12);
  });

  it("a stop of 0 still leaves 0.05 m past the lens; a zoom under 0.3° counts as 0.3°", () => {
    const s = volumeShape(0, 0.04, 0);
    expect(s.k).toBeCloseTo(Math.tan(deg(0.3)), 12);
    expect(s.length - s.apex).toBeCloseTo(0.05, 12);
  });

  it.each([
    [0.01, 0.12],
    [0.05, 0.3],
  ])("the lens glow of a %s m lens is %s m", (lens, size) => {
    expect(volumeShape(8, lens, 3).glowSize).toBeCloseTo(size, 12);
  });

  it("places the cone so its apex is behind the lens and its end at the stop, along the direction", () => {
    const parent = new THREE.Group();
    parent.position.set(1, 4, -2);
    const v = new BeamVolume();
    parent.add(v.object);
    const origin = new THREE.Vector3(0, -0.1, 0);
    const direction = new THREE.Vector3(0.3, -1, 0.2).normalize();
    v.shape(origin, direction, 6, 0.04, 5);
    v.set(new THREE.Color(1, 1, 1), 1, 0.5);
    const m = v.mesh.matrixWorld;
    const s = volumeShape(6, 0.04, 5);
    const world = (x: number, y: number, z: number) => new THREE.Vector3(x, y, z).applyMatrix4(m);
    const lensCentre = origin.clone().add(parent.position);
    expect(world(0, s.y0, 0).distanceTo(lensCentre)).toBeLessThan(1e-9);
    expect(world(0, 1, 0).distanceTo(lensCentre.clone().addScaledVector(direction, 5))).toBeLessThan(1e-9);
    // a point on the rim at the lens plane is a lens radius from the axis
    expect(world(s.y0, s.y0, 0).distanceTo(lensCentre)).toBeCloseTo(0.04, 9);
    expect(v.mesh.material.uniforms.uY0.value).toBeCloseTo(s.y0, 12);
    v.dispose();
    expect(parent.children).toHaveLength(0);
  });

  it("tells the shader the camera in the cone's space and metres per unit", () => {
    const v = new BeamVolume();
    v.shape(new THREE.Vector3(0, 3, 0), new THREE.Vector3(0, -1, 0), 10, 0.05, 3);
    v.set(new THREE.Color(1, 1, 1), 1, 0.5);
    const camera = new THREE.PerspectiveCamera();
    camera.position.set(0, 1, 5);
    camera.updateMatrixWorld();
    v.updateCamera(camera);
    const u = v.mesh.material.uniforms;
    const back = (u.uCam.value as THREE.Vector3).clone().applyMatrix4(v.mesh.matrixWorld);
    expect(back.distanceTo(camera.position)).toBeLessThan(1e-9);
    const s = volumeShape(10, 0.05, 3);
    expect((u.uScale.value as THREE.Vector3).toArray().map((n) => +n.toFixed(9))).toEqual(
      [s.k * s.length, s.length, s.k * s.length].map((n) => +n.toFixed(9)),
    );
    // a mirrored eye for one draw, then back
    volumeDepth.eyeAt(new THREE.Vector3(0, -1, 5));
    expect((u.uCam.value as THREE.Vector3).clone().applyMatrix4(v.mesh.matrixWorld).y).toBeCloseTo(-1, 9);
    volumeDepth.eyeAt(null);
    expect((u.uCam.value as THREE.Vector3).clone().applyMatrix4(v.mesh.matrixWorld).distanceTo(camera.position)).toBeLessThan(1e-9);
    v.dispose();
  });

  it("turns the depth test off while the depth input is on", () => {
    const v = new BeamVolume();
    expect(v.mesh.material.depthTest).toBe(true);
    volumeDepth.use(new THREE.DepthTexture(8, 8), 8, 8);
    expect([v.mesh.material.depthTest, volumeDepth.uDepthOn.value]).toEqual([false, 1]);
    expect(volumeDepth.uDepthTexel.value.toArray()).toEqual([0.125, 0.125]);
    volumeDepth.use(null, 1, 1);
    expect([v.mesh.material.depthTest, volumeDepth.uDepthOn.value]).toEqual([true, 0]);
    v.dispose();
  });

  it("takes 22 steps with a gobo and 14 without; the blur softens the edge", () => {
    const v = new BeamVolume();
    const u = v.mesh.material.uniforms;
    v.gobo(new THREE.Texture(), 0.5);
    expect([u.uSteps.value, u.uUseGobo.value, u.uSoft.value, u.uBlur.value]).toEqual([22, 1, 0.37, 0.5]);
    v.gobo(null, 0);
    expect([u.uSteps.value, u.uUseGobo.value, u.uSoft.value]).toEqual([14, 0, 0.12]);
    v.dispose();
  });
});

describe("beam cone", () => {
  it.each([
    [12.5, 3.4, 0.05, 0.05 + Math.tan(deg(12.5)) * 3.4],
    [1.2, 8, 0.006, 0.006 + Math.tan(deg(1.2)) * 8],
    [0, 3.4, 0.04, 0.04],
  ])("half %s°, %s m long from a %s m lens ends %s m wide", (half, length, lens, end) => {
    expect(coneRadii(half, length, lens)).toEqual({ lens, end: expect.closeTo(end, 12) });
    const cone = new BeamCone(half, length, lens);
    cone.object.geometry.computeBoundingBox();
    const box = cone.object.geometry.boundingBox!;
    expect(box.min.y).toBeCloseTo(0, 6);
    expect(box.max.y).toBeCloseTo(length, 6);
    expect(box.max.x).toBeCloseTo(end, 6);
    cone.dispose();
  });
});

describe("haze uniforms and the air", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [0, 0.48],
    [0.35, 0.48 - 0.26 * 0.35],
    [1, 0.22],
    [3, 0.22],
    [-1, 0.48],
  ])("haze %s gives contrast %s", (haze, contrast) => {
    expect(hazeContrast(haze)).toBeCloseTo(contrast, 12);
  });

  it("the haze setting reaches the beams, the contrast and the air", () => {
    const air = airPass();
    const v = new BeamVolume();
    v.shape(new THREE.Vector3(-3, 4, -3), new THREE.Vector3(0, -1, 0), 8, 0.05, 4);
    const cone = new BeamCone(10, 3.4, 0.04);
    cone.object.position.set(3, 0, -3);
    const red = new THREE.Color(1, 0, 0);
    const cases = [
      { haze: 0, beams: false, enabled: false },
      { haze: 0.0005, beams: false, enabled: false },
      { haze: 0.6, beams: true, enabled: true },
    ];
    for (const c of cases) {
      air.begin(1000);
      v.set(red, 7, c.haze, 0.5);
      cone.set(red, 0.9, c.haze);
      air.end(c.haze);
      expect([v.visible, cone.visible, air.enabled]).toEqual([c.beams, c.beams, c.enabled]);
      expect(v.mesh.material.uniforms.uHaze.value).toBe(c.haze);
      expect(v.mesh.material.uniforms.uGlare.value).toBe(0.75);
      expect(cone.object.material.uniforms.uHaze.value).toBe(c.haze);
      expect(hazeUniforms.uHazeContrast.value).toBeCloseTo(hazeContrast(c.haze), 12);
    }
    // volume: power intensity / 7 = 1; cone: 0.9 × (0.04 / 0.04)² — x −3 and 3 fall in clusters 1.5 and 3.5
    expect(air.clusters.power).toBeCloseTo(1.9, 9);
    const colours = air.clusters.colors.map((c) => +c.x.toFixed(6));
    expect(colours).toEqual([0, 0.5, 0.5, 0.45, 0.45, 0].map((p) => +(p * 0.005 * 0.6).toFixed(6)));
    v.dispose();
    cone.dispose();
    air.dispose();
  });

  it("a beam that is dark or outside a frame adds nothing", () => {
    const air = airPass();
    const v = new BeamVolume();
    v.shape(new THREE.Vector3(0, 4, 0), new THREE.Vector3(0, -1, 0), 8, 0.05, 4);
    air.begin(0);
    v.set(new THREE.Color(1, 1, 1), 0.001, 1);
    air.end(1);
    expect([v.visible, air.clusters.power, air.enabled]).toEqual([false, 0, false]);
    v.set(new THREE.Color(1, 1, 1), 5, 1); // after end: no frame
    expect(air.clusters.power).toBe(0);
    v.dispose();
    air.dispose();
  });

  it("the drift follows the haze clock; the detail is off in light and flat qualities", () => {
    const air = airPass();
    air.begin(1000);
    const d0 = hazeUniforms.uHazeDrift1.value.clone();
    air.begin(11000); // 10 s later
    const d1 = hazeUniforms.uHazeDrift1.value.clone().sub(d0);
    expect(d1.toArray().map((n) => +(n - Math.floor(n)).toFixed(9))).toEqual([0.21, 0.07, 0.87]);
    expect(hazeUniforms.uHazeDetail.value).toBe(1);
    air.begin(12000, true);
    expect(hazeUniforms.uHazeDetail.value).toBe(0);
    air.setFlat(true);
    air.begin(13000);
    expect(hazeUniforms.uHazeDetail.value).toBe(0);
    expect(air.material.defines.AIR_FLAT).toBeDefined();
    air.setFlat(false);
    expect(air.material.defines.AIR_FLAT).toBeUndefined();
    air.end(0.35);
    air.dispose();
  });

  it("under reduced motion the haze stands still", async () => {
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q === "(prefers-reduced-motion: reduce)" }));
    vi.resetModules();
    const { AirPass: Fresh } = await import("./air");
    const { hazeUniforms: fresh } = await import("./haze");
    const air = new Fresh(fakeComposer(), new THREE.PerspectiveCamera());
    air.begin(0);
    const before = fresh.uHazeDrift1.value.clone();
    air.begin(5000);
    expect(fresh.uHazeDrift1.value.toArray()).toEqual(before.toArray());
    air.end(0.35);
    air.dispose();
  });

  it.each([
    ["the left edge", -7.5, [1, 0, 0, 0, 0, 0]],
    ["half way between the first two", -6, [0.5, 0.5, 0, 0, 0, 0]],
    ["the middle", 0, [0, 0, 0.5, 0.5, 0, 0]],
    ["far right", 20, [0, 0, 0, 0, 0, 1]],
    ["far left", -20, [1, 0, 0, 0, 0, 0]],
  ])("a beam at %s (x %s) splits its power over the clusters", (_, x, shares) => {
    const c = new AirClusters();
    c.add(2, { r: 1, g: 1, b: 1 }, { x: x as number, y: 2, z: 0 }, 0.5);
    expect(Array.from({ length: 6 }, (_, i) => c.sums[i * 9] / 2)).toEqual(shares);
  });

  it("a cluster's place is the weighted mean; its size the mean softness² plus the spread", () => {
    const c = new AirClusters();
    c.add(1, { r: 1, g: 0, b: 0 }, { x: -7.5, y: 2, z: 0 }, 1);
    c.add(3, { r: 0, g: 0, b: 1 }, { x: -7.5, y: 4, z: 0 }, 3);
    c.finish(0.5);
    // mean y = 3.5; E|p|² = (1 × (56.25 + 4) + 3 × (56.25 + 16)) / 4; spread = 3.5² + 56.25 → 0.75
    expect(c.air[0].toArray().map((n) => +n.toFixed(9))).toEqual([-7.5, 3.5, 0, (1 + 27) / 4 + 0.75]);
    expect(c.colors[0].toArray()).toEqual([1 * 0.0025, 0, 3 * 0.0025]);
    expect(c.air[3].toArray()).toEqual([0, -100, 0, 1]);
    expect(c.colors[3].toArray()).toEqual([0, 0, 0]);
    expect(c.rig.toArray()).toEqual([-7.5, 3.5, 0]);
  });
});

describe("haze noise", () => {
  const data = hazeNoiseData();
  const n = NOISE_SIZE;
  const at = (x: number, y: number, z: number) => data[(((z + n) % n) * n + ((y + n) % n)) * n + ((x + n) % n)];

  it("mulberry32 starts as published and repeats itself for a seed", () => {
    const r = mulberry32(0);
    expect(r()).toBe(0.26642920868471265);
    const a = mulberry32(27262);
    const b = mulberry32(27262);
    const values = Array.from({ length: 1000 }, () => a());
    expect(values).toEqual(Array.from({ length: 1000 }, () => b()));
    expect(values.every((v) => v >= 0 && v < 1)).toBe(true);
  });

  it("is 64³ bytes of z-scores around 128 with a deviation of 32, rarely clipped", () => {
    expect(data).toBeInstanceOf(Uint8Array);
    expect(data.length).toBe(64 ** 3);
    let sum = 0;
    for (const v of data) sum += v;
    const mean = sum / data.length;
    let sq = 0;
    for (const v of data) sq += (v - mean) ** 2;
    expect(mean).toBeGreaterThan(127);
    expect(mean).toBeLessThan(129);
    expect(Math.sqrt(sq / data.length)).toBeGreaterThan(31);
    expect(Math.sqrt(sq / data.length)).toBeLessThan(33);
    const clipped = data.reduce((k, v) => k + (v === 0 || v === 255 ? 1 : 0), 0);
    expect(clipped / data.length).toBeLessThan(0.001);
  });

  it("tiles: across the wrap it changes no more than between neighbours inside", () => {
    let inside = 0;
    let across = 0;
    for (let z = 0; z < n; z += 7)
      for (let y = 0; y < n; y += 5) {
        inside = Math.max(inside, Math.abs(at(31, y, z) - at(32, y, z)), Math.abs(at(y, 31, z) - at(y, 32, z)), Math.abs(at(y, z, 31) - at(y, z, 32)));
        across = Math.max(across, Math.abs(at(63, y, z) - at(0, y, z)), Math.abs(at(y, 63, z) - at(y, 0, z)), Math.abs(at(y, z, 63) - at(y, z, 0)));
      }
    expect(across).toBeLessThanOrEqual(Math.max(inside, 30));
  });

  it("is one shared red-channel texture, linear, repeating, without mipmaps, tightly packed", () => {
    const t = HazeNoise.texture();
    expect(HazeNoise.texture()).toBe(t);
    expect([t.image.width, t.image.height, t.image.depth]).toEqual([64, 64, 64]);
    expect([t.format, t.type, t.minFilter, t.magFilter]).toEqual([THREE.RedFormat, THREE.UnsignedByteType, THREE.LinearFilter, THREE.LinearFilter]);
    expect([t.wrapS, t.wrapT, t.wrapR]).toEqual([THREE.RepeatWrapping, THREE.RepeatWrapping, THREE.RepeatWrapping]);
    expect([t.generateMipmaps, t.unpackAlignment]).toEqual([false, 1]);
    expect(t.image.data).toEqual(data);
    // every haze material holds the one texture
    const cone = new BeamCone(10, 3, 0.04);
    expect(cone.object.material.uniforms.uHazeNoise).toBe(hazeUniforms.uHazeNoise);
    cone.dispose();
  });
});

describe("haze noise on demand", () => {
  it("is left to the first beam by the air, which then shares it", async () => {
    vi.resetModules();
    const fresh = await import("./index");
    const air = new fresh.AirPass(fakeComposer(), new THREE.PerspectiveCamera());
    expect(air.material.uniforms.uHazeNoise.value).toBeNull();
    const cone = new fresh.BeamCone(10, 3, 0.04);
    expect(air.material.uniforms.uHazeNoise.value).toBe(fresh.HazeNoise.texture());
    expect(cone.object.material.uniforms.uHazeNoise.value).toBe(fresh.HazeNoise.texture());
    cone.dispose();
    air.dispose();
  });
});

describe("beams pass", () => {
  it.each([
    [1, 800, 600, [800, 600]],
    [0.5, 800, 600, [400, 300]],
    [0.5, 1, 1, [1, 1]],
  ])("at scale %s a %s × %s drawing gives a buffer of %j", (scale, w, h, size) => {
    const pass = new BeamsPass(new THREE.Scene(), new THREE.PerspectiveCamera());
    pass.setSize(w, h);
    pass.scale = scale;
    expect([pass.target.width, pass.target.height]).toEqual(size);
    expect(pass.target.texture.type).toBe(THREE.HalfFloatType);
    expect(pass.needsSwap).toBe(false);
    pass.dispose();
  });
});

describe("beam stops", () => {
  afterEach(() => resetBeamStops());

  const wall = (i: number): ObstacleBox => ({ cx: 0, cz: -1 - i * 0.01, halfW: 2, halfD: 0.001, y0: 0, y1: 5, turn: 0 });

  it("keeps the supplier's first 64 boxes", () => {
    const boxes = Array.from({ length: 70 }, (_, i) => wall(i));
    expect(selectObstacles(boxes)).toEqual(boxes.slice(0, 64));
    expect(selectObstacles(boxes.slice(0, 10))).toEqual(boxes.slice(0, 10));
  });

  it("a beam stops at the first of 64 boxes, but not at a 65th", () => {
    const far = Array.from({ length: 64 }, () => ({ ...wall(0), cz: -3.5 }));
    const near = wall(0); // at z = −1
    setBeamStops([...far, near], null);
    const reach = () => coneReach([0, 1.5, 0], [0, 0, -1], 0, 16);
    expect(reach()).toBeCloseTo(3.5 - 0.001, 6);
    setBeamStops([near, ...far], null);
    expect(reach()).toBeCloseTo(1 - 0.001, 6);
    resetBeamStops();
    expect(reach()).toBeGreaterThan(3.5);
  });
});

describe("beams and glows on a fixture", () => {
  it("are light, not body: a fixture's pickable meshes leave them out", () => {
    const root = new THREE.Group();
    const body = new THREE.Mesh(new THREE.BoxGeometry(0.2, 0.2, 0.2));
    const cone = new BeamCone(10, 3, 0.04);
    const volume = new BeamVolume();
    root.add(body, cone.object, volume.mesh);
    const picked: THREE.Object3D[] = [];
    markPickables(root, "f1", picked);
    expect(picked).toEqual([body]);
    cone.dispose();
    volume.dispose();
  });
});
