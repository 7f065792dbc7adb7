import { createHash } from "node:crypto";
import * as THREE from "three";
import { describe, expect, it, vi } from "vitest";
import { applySpaceEdit } from "../../show/room";
import { type SpaceDefinition, spaceRegistry } from "../../show/spaces";
import { buildSpace, disposeObject, setChandelierLight } from "./build";
import { generateTexels, smallerLevels, surfaceTextures } from "./textureGen";
import { RoomTextures } from "./textures";

const digest = (b: Uint8Array) => createHash("sha256").update(b).digest("hex");

describe("texture generation", () => {
  it.each(Object.keys(surfaceTextures))("%s is the same for the same seed, and its size follows the table", (name) => {
    const a = generateTexels(name, true);
    const b = generateTexels(name, true);
    expect(digest(a.albedo)).toBe(digest(b.albedo));
    expect(digest(a.normal)).toBe(digest(b.normal));
    expect(a.mean).toBe(b.mean);
    const spec = surfaceTextures[name];
    expect([a.width, a.height]).toEqual([spec.texels[0] / 2, spec.texels[1] / 2]);
    expect(a.albedo.length).toBe(a.width * a.height * 4);
    expect(a.mean).toBeGreaterThan(0.05);
    expect(a.mean).toBeLessThan(1);
    // a pattern, not a flat grey: the albedo varies and the normal map has slopes
    expect(new Set(a.albedo).size).toBeGreaterThan(4);
    expect(a.normal.some((v, i) => i % 4 < 2 && v !== 128)).toBe(true);
  });

  it("fits a paneled wall to a 3 m room and keeps 6 m without a height", () => {
    expect(generateTexels("paneling", true, 3).tileM).toEqual([1.6, 3]);
    expect(generateTexels("paneling", true, Infinity).tileM).toEqual([1.6, 6]);
    expect(generateTexels("brick", true, 3).tileM).toEqual([1.8, 1.8]);
  });

  it("makes the mipmap levels down to one texel, the albedo averaged in linear light", () => {
    // 4 × 2 texels: black and white columns in turn (alpha 255 and 0), normals 0 and 254
    const rgba = (v: (i: number) => number, alpha: (i: number) => number) =>
      Uint8Array.from({ length: 4 * 2 * 4 }, (_, k) => (k % 4 === 3 ? alpha(k >> 2) : v(k >> 2)));
    const albedo = rgba((i) => (i % 2 ? 255 : 0), (i) => (i % 2 ? 0 : 255));
    const normal = rgba((i) => (i % 2 ? 254 : 0), () => 255);
    const levels = smallerLevels(4, 2, albedo, normal);
    expect(levels.map((l) => [l.width, l.height])).toEqual([
      [2, 1],
      [1, 1],
    ]);
    for (const l of levels) {
      // half the light of white is sRGB 188, not the byte's mean 128
      expect([...l.albedo]).toEqual(Array.from({ length: l.width * l.height }, () => [188, 188, 188, 128]).flat());
      expect([...l.normal]).toEqual(Array.from({ length: l.width * l.height }, () => [127, 127, 127, 255]).flat());
    }
    const t = generateTexels("brick", true);
    expect(t.levels.map((l) => l.width)).toEqual([128, 64, 32, 16, 8, 4, 2, 1]);
  });

  it("makes full quality at the table's size", () => {
    const t = generateTexels("ceiling-tiles", false);
    expect([t.width, t.height]).toEqual([256, 256]);
  });
});

const names = (o: THREE.Object3D) => o.children.map((c) => c.name);

describe("buildSpace", () => {
  it.each([
    ["generic-stage", ["floor", "walls", "drapes"]],
    ["banquet-hall", ["floor", "walls", "roof", "drapes", "chandeliers"]],
    ["conference-hall", ["floor", "walls", "roof", "drapes"]],
    ["hotel-ballroom", ["floor", "walls", "roof", "drapes", "chandeliers"]],
    ["outdoor-garden", ["floor", "garden"]],
    ["wedding-tent", ["floor", "walls", "roof", "drapes"]],
  ])("builds %s", (id, parts) => {
    const group = buildSpace(spaceRegistry.drawn(id), true);
    expect(group.name).toBe("space");
    expect(names(group)).toEqual(parts);
    disposeObject(group);
  });

  it("builds the garden's sky, hedges, string lights and tree line", () => {
    const group = buildSpace(spaceRegistry.drawn("outdoor-garden"), true);
    expect(names(group.getObjectByName("garden")!)).toEqual(["sky", "hedges", "string-lights", "tree-line"]);
    const stars = group.getObjectByName("sky")!.children[1] as THREE.Points;
    expect(stars.geometry.getAttribute("position").count).toBe(450);
    disposeObject(group);
  });

  it("turns every face toward the inside of the room", () => {
    const space = spaceRegistry.drawn("wedding-tent");
    const group = buildSpace(space, true);
    const centre = new THREE.Vector3(0, 1, 8);
    for (const name of ["floor", "walls", "roof"]) {
      const g = (group.getObjectByName(name) as THREE.Mesh).geometry;
      const p = g.getAttribute("position");
      const a = new THREE.Vector3();
      const b = new THREE.Vector3();
      const c = new THREE.Vector3();
      for (let i = 0; i < p.count; i += 3) {
        a.fromBufferAttribute(p, i);
        b.fromBufferAttribute(p, i + 1);
        c.fromBufferAttribute(p, i + 2);
        const n = new THREE.Vector3().crossVectors(b.clone().sub(a), c.clone().sub(a));
        expect(n.dot(centre.clone().sub(a)), `${name} face ${i / 3}`).toBeGreaterThan(0);
      }
    }
    disposeObject(group);
  });

  it("keeps the back gable of a pitched roof without a front wall", () => {
    const space = applySpaceEdit(spaceRegistry.drawn("wedding-tent"), { frontWall: false });
    const walls = (buildSpace(space, true).getObjectByName("walls") as THREE.Mesh).geometry;
    const p = walls.getAttribute("position");
    const ys = Array.from({ length: p.count }, (_, i) => p.getY(i));
    expect(Math.max(...ys)).toBeCloseTo(5.5);
    // back wall (2 triangles), its gable (1) and the two side walls (4)
    expect(p.count / 3).toBe(7);
  });

  it("is a floor only without walls and roof", () => {
    const bare: SpaceDefinition = { ...spaceRegistry.drawn("generic-stage"), backWall: false, drapes: [] };
    expect(names(buildSpace(bare, true))).toEqual(["floor"]);
  });

  it("builds no chandeliers under a pitched roof or none", () => {
    const hall = spaceRegistry.drawn("banquet-hall");
    for (const roof of ["pitched", "none"] as const)
      expect(buildSpace(applySpaceEdit(hall, { roof }), true).getObjectByName("chandeliers")).toBeUndefined();
    const g = buildSpace(hall, true);
    setChandelierLight(g, 0.5);
    const m = g.getObjectByName("chandeliers") as THREE.Mesh;
    expect((m.material as THREE.MeshBasicMaterial).color.r).toBeCloseTo(0.12 + 0.44);
  });
});

describe("room texture cache", () => {
  it("computes on the page without workers, fills the maps and keeps the surface's colour on average", async () => {
    const textures = new RoomTextures(() => null);
    const group = buildSpace(spaceRegistry.drawn("hotel-ballroom"), true, textures);
    const walls = group.getObjectByName("walls") as THREE.Mesh<THREE.BufferGeometry, THREE.MeshLambertMaterial>;
    expect((walls.material.map?.image as { width: number }).width).toBe(1);
    const before = walls.material.color.clone();
    await textures.ready();
    const t = generateTexels("paneling", true, 6);
    expect((walls.material.map?.image as { width: number }).width).toBe(t.width);
    expect(walls.material.color.r).toBeCloseTo(before.r / t.mean, 5);
    textures.dispose();
  });

  it("uses the worker when there is one, falls back to the page when it fails, and ignores forgotten keys", async () => {
    const posted: unknown[] = [];
    const worker = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null as ((e: ErrorEvent) => void) | null,
      postMessage: (m: unknown) => posted.push(m),
      terminate: vi.fn(),
    };
    const textures = new RoomTextures(() => worker);
    buildSpace(spaceRegistry.drawn("conference-hall"), true, textures);
    expect(posted.map((m) => (m as { key: string }).key)).toEqual([
      "carpet-tile:light:1",
      "acoustic-panels:light:4",
      "ceiling-tiles:light:1.2",
    ]);
    worker.onmessage?.({ data: { key: "nothing:light:1", texels: generateTexels("lawn", true) } } as MessageEvent);
    worker.onerror?.({ message: "boom" } as ErrorEvent);
    expect(worker.terminate).toHaveBeenCalled();
    await textures.ready();
    expect(textures.size).toBe(3);
    textures.dispose();
  });

  it("frees what a rebuild doesn't use and forgets textures made for an edited wall height", () => {
    const textures = new RoomTextures(() => null);
    const ballroom = spaceRegistry.drawn("hotel-ballroom");
    buildSpace(applySpaceEdit(ballroom, { heightM: 7.3 }), true, textures);
    expect(textures.size).toBe(3);
    buildSpace(spaceRegistry.drawn("generic-stage"), true, textures);
    // the ballroom's carpet and coffers stay cached, the 7.3 m paneling is forgotten
    expect(textures.size).toBe(4);
    textures.dispose();
  });
});
