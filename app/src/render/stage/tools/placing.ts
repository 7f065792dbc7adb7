// Placing a new item or an aim on the stage: while the mode is on, a ring
// follows the pointer over the spot a click would take (an object, a truss's
// beam, a room surface when aiming, or the floor), and in aim mode the
// pointer finds the aim spots it passes over.

import * as THREE from "three";
import { normalizeParams, trussGeometry } from "../../../show/objects/kinds";
import { rayDistance, surfaceNormal } from "../../../show/rays";
import type { Vec3 } from "../../../show/types";
import type { StageContext } from "../context";
import type { StageMarks } from "../marks";
import { rayAt } from "./picking";

export type Placing = null | "place" | "aim";

export interface PlaceSpot {
  point: Vec3;
  normal: Vec3;
  objectId: string | null;
}

/** How far aims reach into the room, in metres. */
export const REACH = 40;
const DEG = Math.PI / 180;
const SELECTED = "#15b8e8";
const upZ = new THREE.Vector3(0, 0, 1);
const tmpVec = new THREE.Vector3();

export class PlaceTool {
  /** Off, placing an item, or aiming. */
  mode: Placing = null;
  /** The aim spot under the pointer, and whether the pointer is over one. */
  hoveredSpot: string | null = null;
  overSpot = false;
  readonly mark: THREE.Mesh;

  constructor(
    private readonly ctx: StageContext,
    private readonly marks: StageMarks,
  ) {
    this.mark = new THREE.Mesh(
      new THREE.RingGeometry(0.25, 0.32, 40),
      new THREE.MeshBasicMaterial({ color: SELECTED, transparent: true, opacity: 0.9, depthTest: false, depthWrite: false, side: THREE.DoubleSide, toneMapped: false }),
    );
    this.mark.name = "place-mark";
    this.mark.renderOrder = 10;
    this.mark.visible = false;
    ctx.scene.add(this.mark);
  }

  setMode(mode: Placing): void {
    this.mode = mode;
    this.overSpot = false;
    this.hoveredSpot = null;
    this.marks.setTagFocus(null, null);
    if (mode) {
      const t = this.ctx.controls.target;
      this.mark.position.set(t.x, 0.01, t.z);
      this.mark.quaternion.setFromUnitVectors(upZ, new THREE.Vector3(0, 1, 0));
      this.mark.visible = true;
    } else this.mark.visible = false;
  }

  /** The pointer moved: the hovered aim spot (unless a spot is pressed) and the ring (unless a spot is dragged). */
  follow(e: PointerEvent, spotPressed: boolean, spotDragged: boolean): void {
    if (!this.mode) return;
    const caster = rayAt(this.ctx, e);
    if (this.mode === "aim" && !spotPressed) {
      const id = this.marks.spots.hit(caster.ray);
      this.overSpot = id !== null;
      if (id !== this.hoveredSpot) {
        this.hoveredSpot = id;
        this.marks.setTagFocus(null, id);
      }
    }
    if (spotDragged) return;
    const spot = this.overSpot ? null : this.spotAt(e);
    if (spot) {
      const n = new THREE.Vector3(...spot.normal);
      this.mark.position.set(spot.point[0] + n.x * 0.01, spot.point[1] + n.y * 0.01, spot.point[2] + n.z * 0.01);
      this.mark.quaternion.setFromUnitVectors(upZ, n);
      this.mark.visible = true;
    } else this.mark.visible = false;
  }

  /** The pointer left the stage: no aim spot is hovered (unless one is pressed). */
  leave(spotPressed: boolean): void {
    if (!spotPressed && this.hoveredSpot !== null) {
      this.hoveredSpot = null;
      this.overSpot = false;
      this.marks.setTagFocus(null, null);
    }
  }

  /** Where a click would place or aim: an object, a truss's beam, a room surface (aiming) or the floor. */
  spotAt(event: { clientX: number; clientY: number }): PlaceSpot | null {
    const caster = rayAt(this.ctx, event);
    const ray = caster.ray;
    const aim = this.mode === "aim";
    const objectHit = caster.intersectObjects(this.ctx.objects.pickables(), false)[0];
    const limit = objectHit ? objectHit.distance : Infinity;
    let roomT = Infinity;
    if (aim) {
      roomT = rayDistance([ray.origin.x, ray.origin.y, ray.origin.z], [ray.direction.x, ray.direction.y, ray.direction.z], Math.min(limit, REACH * 4));
      if (!(roomT < Math.min(limit, REACH * 4))) roomT = Infinity;
    }
    // trusses: the horizontal plane through the middle of their beam
    let truss: { t: number; id: string } | null = null;
    for (const o of this.ctx.objects.shown()) {
      const g = trussGeometry(o);
      if (!g || Math.abs(ray.direction.y) < 1e-9) continue;
      const y = (g.under + g.onTop) / 2;
      const t = (y - ray.origin.y) / ray.direction.y;
      if (!(t > 0) || t > Math.min(limit, roomT)) continue;
      const p = ray.at(t, tmpVec);
      const turn = o.rotation[1] * DEG;
      const dx = p.x - o.position[0];
      const dz = p.z - o.position[2];
      const along = dx * Math.cos(turn) - dz * Math.sin(turn);
      const across = dx * Math.sin(turn) + dz * Math.cos(turn);
      const half = Number(normalizeParams("truss", o.params).width) / 2;
      if (Math.abs(along) <= half + 0.25 && Math.abs(across) <= 0.35 && (!truss || t < truss.t)) truss = { t, id: o.id };
    }
    if (truss) {
      const p = ray.at(truss.t, new THREE.Vector3());
      return { point: [p.x, p.y, p.z], normal: [0, 1, 0], objectId: truss.id };
    }
    if (aim && roomT < limit) {
      const p = ray.at(roomT, new THREE.Vector3());
      const n = surfaceNormal([ray.origin.x, ray.origin.y, ray.origin.z], [ray.direction.x, ray.direction.y, ray.direction.z], roomT);
      return { point: [p.x, p.y, p.z], normal: n, objectId: null };
    }
    if (objectHit) {
      let normal: Vec3 = [0, 1, 0];
      if (aim && objectHit.face) {
        const n = objectHit.face.normal.clone().transformDirection(objectHit.object.matrixWorld);
        if (n.dot(ray.direction) > 0) n.negate();
        normal = [n.x, n.y, n.z];
      }
      const p = objectHit.point;
      return { point: [p.x, p.y, p.z], normal, objectId: this.ctx.objects.idAt(objectHit) };
    }
    if (Math.abs(ray.direction.y) < 1e-9) return null;
    const t = -ray.origin.y / ray.direction.y;
    if (!(t > 0)) return null;
    const p = ray.at(t, new THREE.Vector3());
    return { point: [p.x, 0, p.z], normal: [0, 1, 0], objectId: null };
  }

  dispose(): void {
    this.mark.geometry.dispose();
    (this.mark.material as THREE.Material).dispose();
    this.mark.removeFromParent();
  }
}
