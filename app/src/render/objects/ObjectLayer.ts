// The show's objects on the stage: one group per object, rebuilt only when
// its look changes, and shared instanced meshes for the many-of-a-kind ones
// (tables and their chairs, cocktail tables, chairs, trees). It answers the
// stage view's questions about them: what a pointer hit, an object's box,
// the boxes that stop beams, the booth's front, the totems' glow.

import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import { COCKTAIL_TABLE, kindOf, normalizeParams, objectBounds, ROUND_TABLE, type ObstacleBox } from "../../show/objects/kinds";
import { resolveObjects } from "../../show/placement";
import { boothFront, obstaclesOf } from "../../show/rays";
import type { StageObject, Vec3 } from "../../show/types";
import { disposeObject } from "../room/build";
import { buildObject } from "./builds";
import { InstancePool, POOL_KINDS, poolInstances, type PoolKind } from "./pools";
import { totemVisual, type TotemVisual } from "./totem";

/** What decides an object's look: its kind, its parameters and, for a speaker, the height it stands at. */
export function groupKey(object: Pick<StageObject, "kind" | "params" | "position">): string {
  const params = JSON.stringify(normalizeParams(object.kind, object.params));
  return object.kind === "speaker" ? `${object.kind}|${params}|${object.position[1]}` : `${object.kind}|${params}`;
}

const UNKNOWN_BOUNDS = { halfW: 0.25, halfD: 0.25, height: 0.5 };

/** The world box of an object: its kind's bounds turned by its turn, from its y up by its height. */
export function objectBox(object: StageObject, out: THREE.Box3): THREE.Box3 {
  const b = objectBounds(object) ?? UNKNOWN_BOUNDS;
  const t = (object.rotation[1] * Math.PI) / 180;
  const c = Math.abs(Math.cos(t));
  const s = Math.abs(Math.sin(t));
  const hx = b.halfW * c + b.halfD * s;
  const hz = b.halfW * s + b.halfD * c;
  const [x, y, z] = object.position;
  out.min.set(x - hx, y, z - hz);
  out.max.set(x + hx, y + b.height, z + hz);
  return out;
}

function poolShape(kind: PoolKind): { geometry: THREE.BufferGeometry; material: THREE.Material } {
  switch (kind) {
    case "table": {
      const h = ROUND_TABLE.height;
      const geometry = new THREE.CylinderGeometry(ROUND_TABLE.radius, ROUND_TABLE.radius + 0.08, h, 40);
      geometry.translate(0, h / 2, 0);
      return { geometry, material: new THREE.MeshStandardMaterial({ color: "#d8d4cc", roughness: 0.9 }) };
    }
    case "cocktail-table": {
      const h = COCKTAIL_TABLE.height;
      const r = COCKTAIL_TABLE.radius;
      const top = new THREE.CylinderGeometry(r, r, 0.03, 32);
      top.translate(0, h - 0.015, 0);
      const profile = [
        [0.3, 0],
        [0.2, 0.2],
        [0.09, 0.55],
        [0.2, 0.85],
        [r * 0.97, h - 0.03],
      ].map(([x, y]) => new THREE.Vector2(x, y));
      const skirt = new THREE.LatheGeometry(profile, 32);
      const geometry = mergeGeometries([top.toNonIndexed(), skirt.toNonIndexed()]);
      top.dispose();
      skirt.dispose();
      return { geometry, material: new THREE.MeshStandardMaterial({ color: "#ecebe7", roughness: 0.8, side: THREE.DoubleSide }) };
    }
    case "chair": {
      const parts: THREE.BufferGeometry[] = [];
      const part = (w: number, h: number, d: number, x: number, y: number, z: number) => {
        const g = new THREE.BoxGeometry(w, h, d);
        g.translate(x, y, z);
        parts.push(g);
      };
      part(0.42, 0.04, 0.4, 0, 0.45, 0);
      for (const x of [-0.19, 0.19]) {
        part(0.03, 0.43, 0.03, x, 0.215, 0.18);
        part(0.03, 0.9, 0.03, x, 0.45, -0.18);
      }
      for (const y of [0.6, 0.7, 0.8]) part(0.36, 0.03, 0.015, 0, y, -0.18);
      const geometry = mergeGeometries(parts);
      for (const g of parts) g.dispose();
      return { geometry, material: new THREE.MeshStandardMaterial({ color: "#b89a5a", roughness: 0.45, metalness: 0.4 }) };
    }
    case "trunk": {
      const geometry = new THREE.CylinderGeometry(0.14, 0.22, 2.6, 7);
      geometry.translate(0, 1.3, 0);
      return { geometry, material: new THREE.MeshStandardMaterial({ color: "#3a2a1e", roughness: 0.9 }) };
    }
    case "canopy": {
      const geometry = new THREE.IcosahedronGeometry(2.1, 1);
      geometry.scale(1, 0.85, 1);
      geometry.translate(0, 4.1, 0);
      return {
        geometry,
        material: new THREE.MeshStandardMaterial({ color: "#24401e", roughness: 0.9, flatShading: true }),
      };
    }
  }
}

interface Built {
  key: string;
  root: THREE.Object3D;
  totem: TotemVisual | null;
}

export class ObjectLayer {
  readonly group = new THREE.Group();
  /** The boxes of every solid object that stop beams; a new list on every change. */
  stops: readonly ObstacleBox[] = [];
  private list: readonly StageObject[] = [];
  private byId = new Map<string, StageObject>();
  private readonly groups = new Map<string, Built>();
  private readonly pools = new Map<PoolKind, InstancePool>();
  private readonly totems = new Map<string, TotemVisual>();
  private warm: THREE.Group | null = null;

  constructor() {
    this.group.name = "objects";
  }

  setObjects(list: readonly StageObject[]): void {
    this.list = list;
    this.byId = new Map(list.map((o) => [o.id, o]));
    this.stops = obstaclesOf(list);
    const shown = list.filter((o) => !o.hidden);

    const instances = poolInstances(shown);
    for (const kind of POOL_KINDS) {
      const wanted = instances.get(kind) ?? [];
      let pool = this.pools.get(kind);
      if (!pool) {
        if (wanted.length === 0) continue;
        const { geometry, material } = poolShape(kind);
        pool = new InstancePool(kind, geometry, material);
        this.pools.set(kind, pool);
        this.group.add(pool.mesh);
      }
      pool.set(wanted);
    }

    const keep = new Set<string>();
    for (const o of shown) {
      if (kindOf(o.kind)?.render === "instanced") continue;
      keep.add(o.id);
      const key = groupKey(o);
      let built = this.groups.get(o.id);
      if (!built || built.key !== key) {
        if (built) this.drop(o.id, built);
        built = this.build(o, key);
        this.groups.set(o.id, built);
        this.group.add(built.root);
      }
      built.root.position.set(o.position[0], o.position[1], o.position[2]);
      built.root.rotation.set(0, (o.rotation[1] * Math.PI) / 180, 0);
      built.root.updateMatrixWorld(true);
    }
    for (const [id, built] of this.groups) if (!keep.has(id)) this.drop(id, built);
  }

  /** Shows an object moved to `position` and turned by `turn` while it is dragged, with what stands on it. */
  preview(id: string, position: Vec3, turn: number): void {
    const list = this.list.map((o) => {
      if (o.id !== id) return o;
      const { attach: _dropped, ...rest } = o;
      return { ...rest, position: [...position] as Vec3, rotation: [o.rotation[0], turn, o.rotation[2]] as Vec3 };
    });
    this.setObjects(resolveObjects(list));
  }

  pickables(): THREE.Object3D[] {
    const out: THREE.Object3D[] = [];
    for (const { root } of this.groups.values())
      root.traverse((o) => {
        if ((o as THREE.Mesh).isMesh) out.push(o);
      });
    for (const pool of this.pools.values()) if (pool.mesh.count > 0) out.push(pool.mesh);
    return out;
  }

  /** The instanced meshes of the many-of-a-kind objects that show instances. */
  instancedPickables(): THREE.Object3D[] {
    const out: THREE.Object3D[] = [];
    for (const pool of this.pools.values()) if (pool.mesh.count > 0) out.push(pool.mesh);
    return out;
  }

  idAt(hit: THREE.Intersection): string | null {
    const own = hit.object.userData.objectId;
    if (typeof own === "string") return own;
    if (hit.instanceId === undefined) return null;
    for (const pool of this.pools.values()) if (pool.mesh === hit.object) return pool.ids[hit.instanceId] ?? null;
    return null;
  }

  boxOf(id: string, box: THREE.Box3): boolean {
    const o = this.byId.get(id);
    if (!o) return false;
    objectBox(o, box);
    return true;
  }

  has(id: string): boolean {
    return this.byId.has(id);
  }

  objectOf(id: string): StageObject | undefined {
    return this.byId.get(id);
  }

  idByName(name: string): string | null {
    return this.list.find((o) => o.name === name)?.id ?? null;
  }

  /** Every object the layer was given, hidden ones too. */
  all(): readonly StageObject[] {
    return this.list;
  }

  shown(): StageObject[] {
    return this.list.filter((o) => !o.hidden);
  }

  boothFront(): number | null {
    return boothFront(this.list);
  }

  stopBoxes(): readonly ObstacleBox[] {
    return this.stops;
  }

  totemVisual(id: string): TotemVisual | undefined {
    return this.totems.get(id);
  }

  totemVisuals(): ReadonlyMap<string, TotemVisual> {
    return this.totems;
  }

  /** The root of an object's own group (none for instanced and hidden objects). */
  rootOf(id: string): THREE.Object3D | undefined {
    return this.groups.get(id)?.root;
  }

  /** The instanced mesh of a pool, if the layer has made it. */
  pool(kind: PoolKind): InstancePool | undefined {
    return this.pools.get(kind);
  }

  /**
   * Compiles the object materials' shader variants for the scene's current lights into `target`, so objects
   * added later draw without a pause.
   */
  warmUp(
    renderer: THREE.WebGLRenderer,
    camera: THREE.Camera,
    scene: THREE.Scene,
    target: THREE.WebGLRenderTarget | null,
  ): Promise<unknown> {
    if (this.warm) disposeObject(this.warm);
    const material = new THREE.MeshStandardMaterial({ color: "#ffffff" });
    const geometry = new THREE.BoxGeometry(0.1, 0.1, 0.1);
    const warm = new THREE.Group();
    warm.add(new THREE.Mesh(geometry, material));
    warm.add(new THREE.InstancedMesh(geometry, material, 1));
    const coloured = new THREE.InstancedMesh(geometry, material, 1);
    coloured.setColorAt(0, new THREE.Color(1, 1, 1));
    warm.add(coloured);
    this.warm = warm;
    const before = renderer.getRenderTarget();
    renderer.setRenderTarget(target);
    try {
      return renderer.compileAsync(warm, camera, scene);
    } finally {
      renderer.setRenderTarget(before);
    }
  }

  dispose(): void {
    for (const [id, built] of this.groups) this.drop(id, built);
    for (const pool of this.pools.values()) pool.dispose();
    this.pools.clear();
    if (this.warm) disposeObject(this.warm);
    this.warm = null;
    this.group.removeFromParent();
  }

  private build(o: StageObject, key: string): Built {
    let root: THREE.Object3D;
    let totem: TotemVisual | null = null;
    if (o.kind === "totem") {
      totem = totemVisual(normalizeParams("totem", o.params));
      root = totem.group;
      this.totems.set(o.id, totem);
    } else root = buildObject(o);
    root.name = `object-${o.kind}`;
    root.traverse((n) => {
      n.userData.objectId = o.id;
    });
    return { key, root, totem };
  }

  private drop(id: string, built: Built): void {
    this.groups.delete(id);
    built.root.removeFromParent();
    if (built.totem) {
      built.totem.dispose();
      if (this.totems.get(id) === built.totem) this.totems.delete(id);
    } else disposeObject(built.root);
  }
}
