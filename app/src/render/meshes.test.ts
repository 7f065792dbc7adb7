import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { roomBounds } from "../show/room";
import { spaceRegistry } from "../show/spaces";
import { drapeMesh } from "./drapes";
import { mulberry32 } from "../shell/random";
import { trussMesh } from "./truss";

const space = (id: string) => spaceRegistry.get(id)!;

function facesAlong(mesh: THREE.Mesh, normal: THREE.Vector3): boolean {
  const pos = mesh.geometry.getAttribute("position");
  const index = mesh.geometry.getIndex()!;
  const [a, b, c] = [0, 1, 2].map((k) => new THREE.Vector3().fromBufferAttribute(pos, index.getX(k)));
  const n = new THREE.Vector3().crossVectors(b.clone().sub(a), c.clone().sub(a));
  return n.dot(normal) > 0;
}

describe("drapeMesh", () => {
  it("hangs the generic stage's back drape a little off the wall, facing the room, the same every time", () => {
    const s = space("generic-stage");
    const b = roomBounds(s);
    const mesh = drapeMesh(s.drapes!, b)!;
    expect(mesh.name).toBe("drapes");
    const box = new THREE.Box3().setFromBufferAttribute(mesh.geometry.getAttribute("position") as THREE.BufferAttribute);
    expect(box.min.z).toBeCloseTo(-4 + 0.02, 6);
    // folds reach at most the drape's thickness of 0.1, where the ray queries stop
    expect(box.max.z).toBeLessThanOrEqual(-4 + 0.1 + 1e-6);
    expect(box.min.y).toBeCloseTo(0, 6);
    expect(box.max.y).toBeCloseTo(3, 6);
    expect(box.min.x).toBeGreaterThan(-5.6 - 0.02);
    expect(box.max.x).toBeLessThan(5.6 + 0.02);
    expect(facesAlong(mesh, new THREE.Vector3(0, 0, 1))).toBe(true);
    const again = drapeMesh(s.drapes!, b)!;
    expect(Array.from(again.geometry.getAttribute("position").array)).toEqual(Array.from(mesh.geometry.getAttribute("position").array));
  });

  it("keeps the mean colour of each drape its own colour", () => {
    const s = space("generic-stage");
    const mesh = drapeMesh(s.drapes!, roomBounds(s))!;
    const colors = mesh.geometry.getAttribute("color");
    let r = 0;
    for (let i = 0; i < colors.count; i++) r += colors.getX(i);
    expect(r / colors.count).toBeCloseTo(new THREE.Color("#505058").r, 5);
  });

  it("gives a roof drape two panels under a pitched roof and none under another roof", () => {
    const tent = space("wedding-tent");
    const roofOnly = tent.drapes!.filter((d) => d.wall === "roof");
    const mesh = drapeMesh(roofOnly, roomBounds(tent))!;
    const box = new THREE.Box3().setFromBufferAttribute(mesh.geometry.getAttribute("position") as THREE.BufferAttribute);
    expect(box.min.x).toBeLessThan(-5.5);
    expect(box.max.x).toBeGreaterThan(5.5);
    expect(box.max.y).toBeLessThan(5.5);
    expect(drapeMesh(roofOnly, roomBounds(space("banquet-hall")))).toBeNull();
    expect(drapeMesh([], roomBounds(tent))).toBeNull();
  });

  it("side drapes face the middle of the room", () => {
    const hall = space("banquet-hall");
    const b = roomBounds(hall);
    const left = drapeMesh([hall.drapes!.find((d) => d.wall === "left")!], b)!;
    const right = drapeMesh([hall.drapes!.find((d) => d.wall === "right")!], b)!;
    expect(facesAlong(left, new THREE.Vector3(1, 0, 0))).toBe(true);
    expect(facesAlong(right, new THREE.Vector3(-1, 0, 0))).toBe(true);
  });
});

describe("trussMesh", () => {
  it("builds the standard goalpost as one merged mesh on the floor", () => {
    const group = trussMesh(5.4, 2.95, 0.29);
    expect(group.name).toBe("truss");
    expect(group.children).toHaveLength(1);
    const mesh = group.children[0] as THREE.Mesh;
    const box = new THREE.Box3().setFromObject(group);
    expect(box.min.y).toBeCloseTo(0, 6);
    expect(Math.abs(box.max.y - (2.95 + 0.145))).toBeLessThan(0.01);
    expect(box.max.x).toBeCloseTo(2.7 + 0.3, 3);
    const material = mesh.material as THREE.MeshStandardMaterial;
    expect([material.metalness, material.roughness, material.color.getHexString()]).toEqual([0.75, 0.32, new THREE.Color("#b7bcc4").getHexString()]);
  });
});

it("the random stream repeats for a seed", () => {
  const a = mulberry32(1);
  const b = mulberry32(1);
  const first = [a(), a(), a()];
  expect([b(), b(), b()]).toEqual(first);
  expect(first.every((n) => n >= 0 && n < 1)).toBe(true);
  expect(mulberry32(2)()).not.toBe(first[0]);
});
