// What lies under the pointer on the stage: the ray through a page point, the
// fixture or object it meets first, the boxes of fixtures and objects, and
// which of them a page rectangle holds. Shared by the pointer tools.

import * as THREE from "three";
import type { StageContext } from "../context";

/** How far a press may move and still be a click, in page pixels. */
export const CLICK_PX = 4;
/** The side of the box of a fixture without pickable meshes. */
const EMPTY_BOX = 0.3;

/** Whether a pointer went farther from where it was pressed than a click allows. */
export const beyondClick = (from: { x: number; y: number }, to: { clientX: number; clientY: number }) =>
  Math.hypot(to.clientX - from.x, to.clientY - from.y) > CLICK_PX;

const raycaster = new THREE.Raycaster();
const ndc = new THREE.Vector2();
const tmpSphere = new THREE.Sphere();
const tmpBox = new THREE.Box3();
const partBox = new THREE.Box3();
const tmpVec = new THREE.Vector3();
const reach = new WeakMap<THREE.Object3D, number>();

/** The ray from the camera through a page point (the one raycaster, set anew). */
export function rayAt(ctx: StageContext, event: { clientX: number; clientY: number }): THREE.Raycaster {
  const rect = ctx.canvas.getBoundingClientRect();
  ndc.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(ndc, ctx.camera);
  return raycaster;
}

/**
 * How far from its root a fixture's pickable meshes can ever be: twice the farthest corner of their boxes in the
 * root's frame, so a head that turns about a pivot inside them stays within it. Found once per visual.
 */
function reachOf(root: THREE.Object3D, pickables: readonly THREE.Object3D[]): number {
  let r = reach.get(root);
  if (r !== undefined) return r;
  root.updateWorldMatrix(true, true);
  const inverse = root.matrixWorld.clone().invert();
  const box = new THREE.Box3();
  const part = new THREE.Box3();
  for (const p of pickables) {
    const mesh = p as THREE.Mesh;
    if (!mesh.geometry) continue;
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    box.union(part.copy(mesh.geometry.boundingBox!).applyMatrix4(inverse.clone().multiply(mesh.matrixWorld)));
  }
  const scale = root.getWorldScale(new THREE.Vector3());
  const far = box.isEmpty()
    ? EMPTY_BOX
    : Math.hypot(Math.max(-box.min.x, box.max.x), Math.max(-box.min.y, box.max.y), Math.max(-box.min.z, box.max.z));
  r = 2 * far * Math.max(scale.x, scale.y, scale.z) + 0.05;
  reach.set(root, r);
  return r;
}

/** The fixture or object under a pointer event, or null. */
export function pickAt(ctx: StageContext, event: { clientX: number; clientY: number }): string | null {
  const caster = rayAt(ctx, event);
  const ray = caster.ray;
  // only the items whose bounds the ray passes are tested mesh by mesh
  const meshes: THREE.Object3D[] = [];
  for (const e of ctx.shownEntries()) {
    const root = e.visual.root;
    root.getWorldPosition(tmpSphere.center);
    tmpSphere.radius = reachOf(e.visual.root, e.visual.pickables);
    if (ray.intersectsSphere(tmpSphere)) meshes.push(...e.visual.pickables);
  }
  for (const o of ctx.objects.shown()) {
    const root = ctx.objects.rootOf(o.id);
    if (root && ctx.objects.boxOf(o.id, tmpBox) && ray.intersectsBox(tmpBox.expandByScalar(0.05)))
      root.traverse((m) => {
        if ((m as THREE.Mesh).isMesh) meshes.push(m);
      });
  }
  meshes.push(...ctx.objects.instancedPickables());
  const hits = caster.intersectObjects(meshes, false);
  for (const hit of hits) {
    const fixtureId = hit.object.userData.fixtureId;
    if (typeof fixtureId === "string") return fixtureId;
    const objectId = ctx.objects.idAt(hit);
    if (objectId) return objectId;
  }
  return null;
}

/** The box around a fixture's pickable meshes (a 0.3 m box at its root when it has none). */
export function fixtureBox(ctx: StageContext, id: string, out: THREE.Box3): THREE.Box3 {
  out.makeEmpty();
  const e = ctx.entry(id);
  if (!e) return out;
  e.visual.root.updateWorldMatrix(true, true);
  // each mesh's own box, not its children's (a lens may carry its glow)
  for (const p of e.visual.pickables) {
    const mesh = p as THREE.Mesh;
    if (!mesh.geometry) continue;
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    out.union(partBox.copy(mesh.geometry.boundingBox!).applyMatrix4(mesh.matrixWorld));
  }
  if (out.isEmpty()) out.setFromCenterAndSize(e.visual.root.getWorldPosition(tmpVec), new THREE.Vector3(EMPTY_BOX, EMPTY_BOX, EMPTY_BOX));
  return out;
}

/** The box of a fixture or an object; false when it has none. */
export function itemBox(ctx: StageContext, id: string, out: THREE.Box3): boolean {
  if (ctx.entry(id)) {
    fixtureBox(ctx, id, out);
    return !out.isEmpty();
  }
  return ctx.objects.boxOf(id, out);
}

/** The shown fixtures and objects whose whole box lies inside a page rectangle; fixtures first. */
export function idsInBox(ctx: StageContext, x1: number, y1: number, x2: number, y2: number): string[] {
  const rect = ctx.canvas.getBoundingClientRect();
  const [left, right] = [Math.min(x1, x2), Math.max(x1, x2)];
  const [top, bottom] = [Math.min(y1, y2), Math.max(y1, y2)];
  const inside = (box: THREE.Box3) => {
    if (box.isEmpty()) return false;
    for (let i = 0; i < 8; i++) {
      const p = tmpVec.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(ctx.camera);
      if (p.z < -1 || p.z > 1) return false;
      const px = rect.left + ((p.x + 1) / 2) * rect.width;
      const py = rect.top + ((1 - p.y) / 2) * rect.height;
      if (px < left || px > right || py < top || py > bottom) return false;
    }
    return true;
  };
  const out: string[] = [];
  for (const e of ctx.shownEntries()) if (inside(fixtureBox(ctx, e.fixture.id, new THREE.Box3()))) out.push(e.fixture.id);
  for (const o of ctx.objects.shown()) if (ctx.objects.boxOf(o.id, tmpBox) && inside(tmpBox)) out.push(o.id);
  return out;
}
