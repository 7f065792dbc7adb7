// The many-of-a-kind objects (tables with their chairs, cocktail tables,
// single chairs, trees) as instances of a few shared shapes: which instances
// a list of objects makes, and the instanced meshes that hold them, grown in
// powers of two and reused while the count fits.

import * as THREE from "three";
import { chairAngles, kindOf, normalizeParams, ROUND_TABLE } from "../../show/objects/kinds";
import type { StageObject } from "../../show/types";

export type PoolKind = "table" | "cocktail-table" | "chair" | "trunk" | "canopy";
export const POOL_KINDS: readonly PoolKind[] = ["table", "cocktail-table", "chair", "trunk", "canopy"];

/** Height a tree's shapes are made for; a tree of another height scales them by height / 6. */
const TREE_HEIGHT = 6;

export interface Instance {
  /** The object the instance belongs to (a table's chairs belong to the table). */
  id: string;
  x: number;
  y: number;
  z: number;
  /** Turn about y, degrees. */
  turn: number;
  scale: number;
}

/** Instances need room for at least this many, then the next power of two. */
export function poolCapacity(count: number): number {
  let c = 16;
  while (c < count) c *= 2;
  return c;
}

const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** Where a table's chair stands and how it is turned, from the table and the chair's place around it. */
export function chairAround(table: StageObject, cx: number, cz: number, chairTurn: number): Omit<Instance, "id" | "scale"> {
  const [x, y, z] = table.position;
  const turn = table.rotation[1];
  const t = (turn * Math.PI) / 180;
  return {
    x: x + Math.cos(t) * cx + Math.sin(t) * cz,
    y,
    z: z - Math.sin(t) * cx + Math.cos(t) * cz,
    turn: chairTurn + turn,
  };
}

/** The chairs around a table of n chairs, in the table's own frame: each on the ring, facing the table. */
export function tableChairs(n: number): { cx: number; cz: number; turn: number }[] {
  return chairAngles(n).map(({ angle, turn }) => {
    const a = (angle * Math.PI) / 180;
    return { cx: Math.sin(a) * ROUND_TABLE.chairRing, cz: Math.cos(a) * ROUND_TABLE.chairRing, turn };
  });
}

/** The instances of every pool that the shown objects make; objects of other kinds are left out. */
export function poolInstances(objects: readonly StageObject[]): Map<PoolKind, Instance[]> {
  const out = new Map<PoolKind, Instance[]>(POOL_KINDS.map((k) => [k, []]));
  const put = (kind: PoolKind, i: Instance) => out.get(kind)!.push(i);
  for (const o of objects) {
    if (o.hidden || kindOf(o.kind)?.render !== "instanced") continue;
    const [x, y, z] = o.position;
    const turn = o.rotation[1];
    const base = { id: o.id, x, y, z, turn, scale: 1 };
    if (o.kind === "tree") {
      const scale = num(normalizeParams("tree", o.params).height, TREE_HEIGHT) / TREE_HEIGHT;
      put("trunk", { ...base, scale });
      put("canopy", { ...base, scale });
    } else if (o.kind === "table") {
      put("table", base);
      const n = num(normalizeParams("table", o.params).chairs, ROUND_TABLE.chairs);
      for (const c of tableChairs(n)) put("chair", { id: o.id, ...chairAround(o, c.cx, c.cz, c.turn), scale: 1 });
    } else if (o.kind === "cocktail-table" || o.kind === "chair") {
      put(o.kind, base);
    }
  }
  return out;
}

const matrix = new THREE.Matrix4();
const rotation = new THREE.Quaternion();
const position = new THREE.Vector3();
const scale = new THREE.Vector3();
const yAxis = new THREE.Vector3(0, 1, 0);

/** One shape drawn many times: an instanced mesh that grows to fit and is reused while it does. */
export class InstancePool {
  mesh: THREE.InstancedMesh;
  /** The object id of each instance, by instance index. */
  ids: string[] = [];

  constructor(
    readonly kind: PoolKind,
    readonly geometry: THREE.BufferGeometry,
    readonly material: THREE.Material,
  ) {
    this.mesh = this.make(poolCapacity(0));
  }

  get capacity(): number {
    return this.mesh.instanceMatrix.count;
  }

  /** Shows these instances; answers true when the mesh had to be replaced by a larger one. */
  set(instances: readonly Instance[]): boolean {
    const wanted = poolCapacity(instances.length);
    let grown = false;
    if (instances.length > this.capacity) {
      const old = this.mesh;
      this.mesh = this.make(wanted);
      old.parent?.add(this.mesh);
      old.removeFromParent();
      old.dispose();
      grown = true;
    }
    instances.forEach((i, k) => {
      position.set(i.x, i.y, i.z);
      rotation.setFromAxisAngle(yAxis, (i.turn * Math.PI) / 180);
      scale.setScalar(i.scale);
      this.mesh.setMatrixAt(k, matrix.compose(position, rotation, scale));
    });
    this.ids = instances.map((i) => i.id);
    this.mesh.count = instances.length;
    this.mesh.visible = instances.length > 0;
    this.mesh.instanceMatrix.needsUpdate = true;
    return grown;
  }

  dispose(): void {
    this.mesh.removeFromParent();
    this.mesh.dispose();
    this.geometry.dispose();
    this.material.dispose();
  }

  private make(capacity: number): THREE.InstancedMesh {
    const mesh = new THREE.InstancedMesh(this.geometry, this.material, capacity);
    mesh.name = `pool-${this.kind}`;
    mesh.frustumCulled = false;
    mesh.count = 0;
    mesh.visible = false;
    return mesh;
  }
}
