// The pointer side of the stage view: clicking, hovering and box-selecting
// fixtures and objects, the transform gizmo that moves and turns the
// selection (snapping to other items, moving a group together), placing a new
// item or an aim on the stage, dragging aim spots, and the front mark of a
// fixture being turned. It only reports what the user did through the view's
// callbacks; the show comes back changed through the view's show input.

import * as THREE from "three";
import type { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
import { effectCategories } from "../../library/profile/validate";
import { fixtureLibrary } from "../../library/shared";
import { kindOf, trussGeometry, normalizeParams } from "../../show/objects/kinds";
import { effectivePlacement, moveFixture, moveSelection, positionFor } from "../../show/placement";
import { rayDistance, surfaceNormal } from "../../show/rays";
import { SHOW_VERSION, type ShowDocument, type ShowFixture, type StageObject, type Vec3 } from "../../show/types";
import type { StageContext } from "./context";
import { FrontMark, type FrontMarkState } from "./frontMark";
import { createGizmo, handlePagePosition, shownHandles } from "./gizmo";
import { draggedRotation, roundStep, snapBox, type Axis, type Box, type Guide } from "./gizmoMath";
import { groupDragPoints } from "../../plan";
import { probeNormal } from "./marks/pointing";
import type { StageMarks } from "./marks";

export type Tool = "translate" | "rotate";
export type Placing = null | "place" | "aim";

const CLICK_PX = 4;
export const HOVER_MS = 50;
const SELECTED = "#15b8e8";
const PREVIEW = "#52d9bd";
const IDENTIFY = "#e1b75b";
const IDENTIFY_MS = 1600;
const BOX_MARGIN = 0.04;
const PREVIEW_MARGIN = 0.06;
const EMPTY_BOX = 0.3;
const REACH = 40;
const DEG = Math.PI / 180;

/** A wire box around a Box3, grown by a margin. */
class WireBox {
  readonly lines: THREE.LineSegments;
  constructor(color: string, order = 0) {
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", new THREE.Float32BufferAttribute(new Array(72).fill(0), 3));
    this.lines = new THREE.LineSegments(g, new THREE.LineBasicMaterial({ color, transparent: true, depthTest: order === 0 }));
    this.lines.renderOrder = order;
    this.lines.frustumCulled = false;
    this.lines.visible = false;
  }
  fit(box: THREE.Box3, margin: number): void {
    if (box.isEmpty()) {
      this.lines.visible = false;
      return;
    }
    const a = box.min.clone().subScalar(margin);
    const b = box.max.clone().addScalar(margin);
    const c = (i: number): [number, number, number] => [i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z];
    const edges = [0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7];
    const attr = this.lines.geometry.getAttribute("position") as THREE.BufferAttribute;
    edges.forEach((corner, i) => attr.setXYZ(i, ...c(corner)));
    attr.needsUpdate = true;
    this.lines.visible = true;
  }
  get color(): THREE.Color {
    return (this.lines.material as THREE.LineBasicMaterial).color;
  }
  dispose(): void {
    this.lines.geometry.dispose();
    (this.lines.material as THREE.Material).dispose();
    this.lines.removeFromParent();
  }
}

interface SpotDrag {
  id: string;
  x: number;
  y: number;
  pointer: number;
  moved: boolean;
  toggle: boolean;
  starts: Map<string, Vec3>;
}

interface PlaceSpot {
  point: Vec3;
  normal: Vec3;
  objectId: string | null;
}

const raycaster = new THREE.Raycaster();
const tmpSphere = new THREE.Sphere();
const reach = new WeakMap<THREE.Object3D, number>();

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
const ndc = new THREE.Vector2();
const tmpBox = new THREE.Box3();
const partBox = new THREE.Box3();
const tmpVec = new THREE.Vector3();
const upZ = new THREE.Vector3(0, 0, 1);

const isUplight = (category: string) => category === "uplight";
const isEffect = (category: string) => effectCategories.includes(category as never);

export class StageInteraction {
  readonly gizmo: TransformControls;
  private readonly proxy = new THREE.Object3D();
  private readonly selectionBox = new WireBox(SELECTED);
  private alsoBoxes: WireBox[] = [];
  private previewBoxes: WireBox[] = [];
  readonly frontMark = new FrontMark();
  private readonly placeMark: THREE.Mesh;
  private readonly guides: THREE.LineSegments;
  private readonly marquee: HTMLDivElement;

  private selected: string | null = null;
  private also: string[] = [];
  private previewIds: string[] = [];
  private tool: Tool = "translate";
  private handles = true;
  private step = 0.05;
  private placing: Placing = null;
  private hoverWanted = false;
  private hovered: string | null = null;
  private lastHover = -Infinity;
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  private lastEvent: { clientX: number; clientY: number } | null = null;
  private alt = false;
  private down: { x: number; y: number; onGizmo: boolean; onCanvas: boolean } | null = null;
  private rightDown: { x: number; y: number } | null = null;
  private box: { x: number; y: number; pointer: number; moved: boolean } | null = null;
  private spotDrag: SpotDrag | null = null;
  private spotDrags = 0;
  private hoveredSpot: string | null = null;
  private overSpot = false;
  private identifying: { id: string; until: number } | null = null;
  private identifyStart = false;

  // dragging with the gizmo
  private dragging = false;
  private snapStart: { box: Box; position: THREE.Vector3 } | null = null;
  private snapTargets: Box[] = [];
  private base: ShowDocument | null = null;
  private baseRecord: { position: Vec3; rotation: Vec3 } | null = null;

  constructor(
    private readonly ctx: StageContext,
    private readonly marks: StageMarks,
  ) {
    const { scene, camera, canvas, host } = ctx;
    this.gizmo = createGizmo(camera, canvas);
    this.gizmo.getHelper().name = "gizmo";
    scene.add(this.gizmo.getHelper(), this.proxy, this.selectionBox.lines, this.frontMark.group);
    this.proxy.name = "gizmo-proxy";

    const guideGeometry = new THREE.BufferGeometry();
    guideGeometry.setAttribute("position", new THREE.Float32BufferAttribute(new Array(18).fill(0), 3));
    this.guides = new THREE.LineSegments(guideGeometry, new THREE.LineBasicMaterial({ color: "#e1b75b", depthTest: false, transparent: true }));
    this.guides.renderOrder = 10;
    this.guides.visible = false;
    this.guides.frustumCulled = false;
    this.guides.name = "snap-guides";
    scene.add(this.guides);

    this.placeMark = new THREE.Mesh(
      new THREE.RingGeometry(0.25, 0.32, 40),
      new THREE.MeshBasicMaterial({ color: SELECTED, transparent: true, opacity: 0.9, depthTest: false, depthWrite: false, side: THREE.DoubleSide, toneMapped: false }),
    );
    this.placeMark.name = "place-mark";
    this.placeMark.renderOrder = 10;
    this.placeMark.visible = false;
    scene.add(this.placeMark);

    this.marquee = document.createElement("div");
    this.marquee.className = "stage-marquee";
    this.marquee.hidden = true;
    host.appendChild(this.marquee);

    this.gizmo.addEventListener("dragging-changed", this.onDraggingChanged);
    this.gizmo.addEventListener("objectChange", this.onObjectChange);
    host.addEventListener("pointerdown", this.onHostDown, true);
    canvas.addEventListener("pointerdown", this.onDown);
    canvas.addEventListener("pointerup", this.onUp);
    canvas.addEventListener("pointermove", this.onMove, true);
    canvas.addEventListener("pointerleave", this.onLeave);
    canvas.addEventListener("pointercancel", this.onCancel);
    canvas.addEventListener("contextmenu", this.onContextMenuEvent);
    window.addEventListener("keydown", this.onKey, true);
    window.addEventListener("keyup", this.onKey, true);
  }

  /** The scene objects the mirror must not show. */
  get mirrorless(): THREE.Object3D[] {
    return [this.gizmo.getHelper(), this.frontMark.group, this.placeMark];
  }

  /** The user drags the gizmo or a spot, or draws a box. */
  get busy(): boolean {
    return this.dragging || this.box !== null || (this.spotDrag?.moved ?? false);
  }

  /** The fixture whose visual the gizmo drags now (not to be put back by the show input meanwhile). */
  get draggingId(): string | null {
    return this.dragging ? this.selected : null;
  }

  // ------------------------------------------------------------ commands

  setSelected(id: string | null, also: readonly string[]): void {
    this.selected = id;
    this.also = also.filter((a) => a !== id && (this.ctx.entry(a) !== undefined || this.ctx.objects.has(a)));
    this.apply();
  }

  setPreview(ids: readonly string[]): void {
    this.previewIds = [...ids];
    this.fitPreviewBoxes();
  }

  setTool(tool: Tool): void {
    this.tool = tool;
    this.apply();
  }

  setHandles(on: boolean): void {
    this.handles = on;
    this.apply();
  }

  setSnap(step: number, angle: number): void {
    this.step = step;
    this.gizmo.setTranslationSnap(this.alt ? null : step);
    this.gizmo.setRotationSnap(angle * DEG);
  }

  setPlacing(mode: Placing): void {
    if (mode !== "aim") this.endSpotDrag();
    this.placing = mode;
    this.overSpot = false;
    this.hoveredSpot = null;
    this.marks.setTagFocus(null, null);
    this.gizmo.enabled = mode === null;
    if (mode) {
      const t = this.ctx.controls.target;
      this.placeMark.position.set(t.x, 0.01, t.z);
      this.placeMark.quaternion.setFromUnitVectors(upZ, new THREE.Vector3(0, 1, 0));
      this.placeMark.visible = true;
    } else this.placeMark.visible = false;
    this.apply();
    this.updateCursor();
  }

  setHoverWanted(on: boolean): void {
    this.hoverWanted = on;
    this.hovered = null;
    if (on && this.lastEvent) this.hover(this.lastEvent);
  }

  identify(id: string | null, now = performance.now()): void {
    if (id === null) {
      if (this.identifying) {
        this.identifying = null;
        this.selectionBox.color.set(SELECTED);
        this.apply();
      }
      return;
    }
    this.identifying = { id, until: now + IDENTIFY_MS };
    this.identifyStart = true;
  }

  /** Re-applies the selection after the fixtures or objects changed. */
  refresh(): void {
    this.apply();
    this.fitPreviewBoxes();
  }

  // ------------------------------------------------------------ queries

  ndcOf(x: number, y: number, z: number): [number, number] {
    const p = tmpVec.set(x, y, z).project(this.ctx.camera);
    return [p.x, p.y];
  }

  /** The fixture or object under a pointer event, or null. */
  pickAt(event: { clientX: number; clientY: number }): string | null {
    this.setRay(event);
    const ray = raycaster.ray;
    // only the items whose bounds the ray passes are tested mesh by mesh
    const meshes: THREE.Object3D[] = [];
    for (const e of this.ctx.shownEntries()) {
      const root = e.visual.root;
      root.getWorldPosition(tmpSphere.center);
      tmpSphere.radius = reachOf(e.visual.root, e.visual.pickables);
      if (ray.intersectsSphere(tmpSphere)) meshes.push(...e.visual.pickables);
    }
    for (const o of this.ctx.objects.shown()) {
      const root = this.ctx.objects.rootOf(o.id);
      if (root && this.ctx.objects.boxOf(o.id, tmpBox) && ray.intersectsBox(tmpBox.expandByScalar(0.05)))
        root.traverse((m) => {
          if ((m as THREE.Mesh).isMesh) meshes.push(m);
        });
    }
    meshes.push(...this.ctx.objects.instancedPickables());
    const hits = raycaster.intersectObjects(meshes, false);
    for (const hit of hits) {
      const fixtureId = hit.object.userData.fixtureId;
      if (typeof fixtureId === "string") return fixtureId;
      const objectId = this.ctx.objects.idAt(hit);
      if (objectId) return objectId;
    }
    return null;
  }

  /** The shown fixtures and objects whose whole box lies inside a page rectangle; fixtures first. */
  idsInBox(x1: number, y1: number, x2: number, y2: number): string[] {
    const rect = this.ctx.canvas.getBoundingClientRect();
    const [left, right] = [Math.min(x1, x2), Math.max(x1, x2)];
    const [top, bottom] = [Math.min(y1, y2), Math.max(y1, y2)];
    const inside = (box: THREE.Box3) => {
      if (box.isEmpty()) return false;
      for (let i = 0; i < 8; i++) {
        const p = tmpVec.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(this.ctx.camera);
        if (p.z < -1 || p.z > 1) return false;
        const px = rect.left + ((p.x + 1) / 2) * rect.width;
        const py = rect.top + ((1 - p.y) / 2) * rect.height;
        if (px < left || px > right || py < top || py > bottom) return false;
      }
      return true;
    };
    const out: string[] = [];
    for (const e of this.ctx.shownEntries()) if (inside(this.fixtureBox(e.fixture.id, new THREE.Box3()))) out.push(e.fixture.id);
    for (const o of this.ctx.objects.shown()) if (this.ctx.objects.boxOf(o.id, tmpBox) && inside(tmpBox)) out.push(o.id);
    return out;
  }

  get selection(): { id: string | null; also: string[] } {
    return { id: this.selected, also: [...this.also] };
  }

  get frontMarkState(): FrontMarkState {
    return this.frontMark.state;
  }

  /** The page position of a gizmo handle ("X", "Y", "Z", "XZ"), or null when it isn't shown. */
  handlePosition(name: string): { x: number; y: number } | null {
    if (!this.gizmo.getHelper().visible) return null;
    return handlePagePosition(this.gizmo, name, this.ctx.camera, this.ctx.canvas);
  }

  /** The handles the gizmo shows. */
  get handlesShown(): string[] {
    return this.gizmo.getHelper().visible ? shownHandles(this.gizmo) : [];
  }

  /** The box around a fixture's pickable meshes (a 0.3 m box at its root when it has none). */
  fixtureBox(id: string, out: THREE.Box3): THREE.Box3 {
    out.makeEmpty();
    const e = this.ctx.entry(id);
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

  private itemBox(id: string, out: THREE.Box3): boolean {
    if (this.ctx.entry(id)) {
      this.fixtureBox(id, out);
      return !out.isEmpty();
    }
    return this.ctx.objects.boxOf(id, out);
  }

  // ------------------------------------------------------------ selection display

  private apply(): void {
    const id = this.selected;
    const entry = id ? this.ctx.entry(id) : undefined;
    const object = id && !entry ? this.ctx.objects.objectOf(id) : undefined;
    let attach: THREE.Object3D | null = null;
    this.frontMark.hide();
    if (entry) {
      this.selectionBox.fit(this.fixtureBox(entry.fixture.id, tmpBox), BOX_MARGIN);
      const f = entry.fixture;
      const category = entry.def.category;
      if (this.tool === "rotate" && !f.hidden) this.frontMark.follow(entry.visual.root, entry.visual.pickables, entry.visual.panSense);
      if (!f.locked && !f.hidden) {
        attach = entry.visual.root;
        const onTruss =
          f.attach?.mount === "under" || f.attach?.mount === "on-top" || ["hanging", "truss-top"].includes(effectivePlacement(f, entry.def));
        const inTotem = f.attach?.mount === "inside";
        this.showAxes(
          this.tool === "translate"
            ? { X: true, Y: false, Z: !onTruss }
            : { X: (isUplight(category) || isEffect(category)) && !inTotem, Y: true, Z: false },
        );
      }
    } else if (object) {
      if (this.ctx.objects.boxOf(object.id, tmpBox)) this.selectionBox.fit(tmpBox, BOX_MARGIN);
      else this.selectionBox.lines.visible = false;
      if (!object.locked && !object.hidden) {
        if (!this.dragging) {
          this.proxy.position.set(...object.position);
          this.proxy.rotation.set(0, object.rotation[1] * DEG, 0);
          this.proxy.updateMatrixWorld(true);
        }
        attach = this.proxy;
        const liftable = kindOf(object.kind)?.liftable === true;
        this.showAxes(this.tool === "translate" ? { X: true, Y: liftable, Z: true } : { X: false, Y: true, Z: false });
      }
    } else this.selectionBox.lines.visible = false;
    if (this.identifying) this.selectionBox.lines.visible = this.selectionBox.lines.visible || this.ctx.entry(this.identifying.id) !== undefined;
    this.gizmo.setMode(this.tool);
    if (attach && this.handles && this.placing === null) {
      if (this.gizmo.object !== attach) this.gizmo.attach(attach);
    } else if (this.gizmo.object) this.gizmo.detach();
    this.fitAlsoBoxes();
  }

  private showAxes(axes: { X: boolean; Y: boolean; Z: boolean }): void {
    const g = this.gizmo;
    g.showX = axes.X;
    g.showY = axes.Y;
    g.showZ = axes.Z;
  }

  private fitAlsoBoxes(): void {
    this.alsoBoxes = this.fitBoxes(this.alsoBoxes, this.also, SELECTED, BOX_MARGIN, 0);
  }

  /** How many preview boxes are drawn. */
  get previewBoxesDrawn(): number {
    return this.previewBoxes.filter((b) => b.lines.visible).length;
  }

  private fitPreviewBoxes(): void {
    this.previewBoxes = this.fitBoxes(this.previewBoxes, this.previewIds, PREVIEW, PREVIEW_MARGIN, 10);
  }

  private fitBoxes(boxes: WireBox[], ids: readonly string[], color: string, margin: number, order: number): WireBox[] {
    while (boxes.length > ids.length) boxes.pop()!.dispose();
    while (boxes.length < ids.length) {
      const b = new WireBox(color, order);
      this.ctx.scene.add(b.lines);
      boxes.push(b);
    }
    ids.forEach((id, i) => {
      if (this.itemBox(id, tmpBox)) boxes[i].fit(tmpBox, margin);
      else boxes[i].lines.visible = false;
    });
    return boxes;
  }

  // ------------------------------------------------------------ every frame

  frame(now: number): void {
    const id = this.selected;
    const entry = id ? this.ctx.entry(id) : undefined;
    if (entry && this.tool === "rotate" && !entry.fixture.hidden)
      this.frontMark.follow(entry.visual.root, entry.visual.pickables, entry.visual.panSense);
    if (this.identifying) {
      const which = this.identifying.id;
      if (this.identifyStart) {
        this.identifyStart = false;
        this.identifying.until = now + IDENTIFY_MS;
      }
      if (now >= this.identifying.until) {
        this.identifying = null;
        this.selectionBox.color.set(SELECTED);
        this.apply();
      } else if (this.ctx.entry(which)) {
        this.selectionBox.fit(this.fixtureBox(which, tmpBox), BOX_MARGIN);
        this.selectionBox.color.set(IDENTIFY);
        this.selectionBox.lines.visible = Math.floor(now / 160) % 2 === 0;
      }
    }
  }

  /** A blink runs, so the next frame differs. */
  get animating(): boolean {
    return this.identifying !== null;
  }

  /** The box of the selected fixture follows its visual (a head that moves). */
  get identifyingId(): string | null {
    return this.identifying?.id ?? null;
  }

  // ------------------------------------------------------------ pointer

  private setRay(event: { clientX: number; clientY: number }): void {
    const rect = this.ctx.canvas.getBoundingClientRect();
    ndc.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(ndc, this.ctx.camera);
  }

  private gizmoAxisAt(event: PointerEvent): boolean {
    if (!this.gizmo.object || !this.gizmo.enabled || !this.gizmo.getHelper().visible) return false;
    const rect = this.ctx.canvas.getBoundingClientRect();
    this.gizmo.pointerHover({
      x: ((event.clientX - rect.left) / rect.width) * 2 - 1,
      y: -((event.clientY - rect.top) / rect.height) * 2 + 1,
      button: event.button,
    } as unknown as PointerEvent);
    return this.gizmo.axis !== null;
  }

  private onKey = (e: KeyboardEvent) => {
    if (e.key === "Alt") this.setAlt(e.type === "keydown");
  };

  private setAlt(on: boolean): void {
    if (on === this.alt) return;
    this.alt = on;
    this.gizmo.setTranslationSnap(on ? null : this.step);
  }

  private onHostDown = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    if (e.target !== this.ctx.canvas || e.button !== 0) return;
    const toggle = e.shiftKey || e.ctrlKey || e.metaKey;
    if (this.placing === "aim") {
      this.setRay(e);
      const id = this.marks.spots.hit(raycaster.ray);
      if (id) {
        this.spotDrag = { id, x: e.clientX, y: e.clientY, pointer: e.pointerId, moved: false, toggle, starts: new Map() };
        this.ctx.controls.enabled = false;
        this.ctx.canvas.setPointerCapture?.(e.pointerId);
        return;
      }
    }
    const onGizmo = this.gizmoAxisAt(e);
    if (onGizmo) {
      // the gizmo takes this press: the orbit must not start under it
      this.ctx.controls.enabled = false;
      return;
    }
    if (this.ctx.callbacks.onBoxSelect && toggle && this.placing === null && !this.dragging) {
      this.box = { x: e.clientX, y: e.clientY, pointer: e.pointerId, moved: false };
      this.ctx.controls.enabled = false;
      this.ctx.canvas.setPointerCapture?.(e.pointerId);
    }
  };

  private onDown = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    this.ctx.endReveal();
    if (e.button === 2) this.rightDown = { x: e.clientX, y: e.clientY };
    if (e.button === 0) this.down = { x: e.clientX, y: e.clientY, onGizmo: this.gizmo.axis !== null && this.gizmo.object !== undefined, onCanvas: true };
    this.updateCursor();
  };

  private onUp = (e: PointerEvent) => {
    const cb = this.ctx.callbacks;
    if (this.spotDrag && e.button === 0) {
      const drag = this.spotDrag;
      this.endSpotDrag();
      if (!drag.moved) cb.onSpotClick(drag.id, drag.toggle);
      this.down = null;
      return;
    }
    if (e.button === 2) {
      const r = this.rightDown;
      this.rightDown = null;
      if (cb.onContextMenu && r && this.placing === null && !this.dragging && Math.hypot(e.clientX - r.x, e.clientY - r.y) <= CLICK_PX)
        cb.onContextMenu(this.pickAt(e));
      return;
    }
    if (e.button !== 0) return;
    const box = this.box;
    if (box) {
      this.endBox(e.pointerId);
      if (Math.hypot(e.clientX - box.x, e.clientY - box.y) > CLICK_PX) {
        cb.onBoxSelect?.(this.idsInBox(box.x, box.y, e.clientX, e.clientY));
        this.down = null;
        return;
      }
    }
    const d = this.down;
    this.down = null;
    if (!this.dragging && !this.gizmo.dragging) this.ctx.controls.enabled = true;
    if (!d || !d.onCanvas || d.onGizmo || this.dragging || Math.hypot(e.clientX - d.x, e.clientY - d.y) > CLICK_PX) return;
    if (this.placing) {
      const spot = this.spotAt(e);
      if (!spot) return;
      if (this.placing === "aim") cb.onPointAt(spot.point, spot.normal);
      else cb.onPlace(spot.point[0], spot.point[2], spot.objectId, spot.point[1]);
      return;
    }
    const id = this.pickAt(e);
    if (id && (e.shiftKey || e.ctrlKey || e.metaKey)) cb.onToggleSelect(id);
    else if (id || this.selected !== null || this.also.length > 0) cb.onSelect(id);
  };

  private onMove = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    this.lastEvent = { clientX: e.clientX, clientY: e.clientY };
    if (this.box) this.drawBox(e);
    if (this.spotDrag) this.moveSpots(e);
    if (this.hoverWanted) this.hover(e);
    if (this.placing) {
      this.setRay(e);
      if (this.placing === "aim" && !this.spotDrag) {
        const id = this.marks.spots.hit(raycaster.ray);
        this.overSpot = id !== null;
        if (id !== this.hoveredSpot) {
          this.hoveredSpot = id;
          this.marks.setTagFocus(null, id);
        }
      }
      if (!this.spotDrag?.moved) {
        const spot = this.overSpot ? null : this.spotAt(e);
        if (spot) {
          const n = new THREE.Vector3(...spot.normal);
          this.placeMark.position.set(spot.point[0] + n.x * 0.01, spot.point[1] + n.y * 0.01, spot.point[2] + n.z * 0.01);
          this.placeMark.quaternion.setFromUnitVectors(upZ, n);
          this.placeMark.visible = true;
        } else this.placeMark.visible = false;
      }
    }
    this.updateCursor();
  };

  private onLeave = () => {
    if (!this.gizmo.dragging) (this.gizmo as { axis: string | null }).axis = null;
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    if (this.hovered !== null) {
      this.hovered = null;
      this.ctx.callbacks.onHover(null);
    }
    if (!this.spotDrag && this.hoveredSpot !== null) {
      this.hoveredSpot = null;
      this.overSpot = false;
      this.marks.setTagFocus(null, null);
    }
  };

  private onCancel = (e: PointerEvent) => {
    if (this.box) this.endBox(e.pointerId);
    if (this.spotDrag) this.endSpotDrag();
    this.down = null;
  };

  private onContextMenuEvent = (e: Event) => {
    e.preventDefault();
  };

  // ------------------------------------------------------------ hover

  private hover(e: { clientX: number; clientY: number }): void {
    const now = performance.now();
    if (now - this.lastHover < HOVER_MS) {
      if (!this.hoverTimer)
        this.hoverTimer = setTimeout(() => {
          this.hoverTimer = null;
          if (this.hoverWanted && this.lastEvent) this.hover(this.lastEvent);
        }, HOVER_MS - (now - this.lastHover));
      return;
    }
    this.lastHover = now;
    const blocked = this.gizmo.dragging || this.ctx.orbitDragging() || this.box !== null || this.down !== null || this.rightDown !== null || this.placing !== null;
    const id = blocked ? null : this.pickAt(e);
    if (id !== this.hovered) {
      this.hovered = id;
      this.ctx.callbacks.onHover(id);
    }
  }

  // ------------------------------------------------------------ box selection

  private drawBox(e: PointerEvent): void {
    const box = this.box!;
    if (!box.moved && Math.hypot(e.clientX - box.x, e.clientY - box.y) <= CLICK_PX) return;
    box.moved = true;
    const host = this.ctx.host.getBoundingClientRect();
    const m = this.marquee;
    m.hidden = false;
    m.style.left = `${Math.min(box.x, e.clientX) - host.left}px`;
    m.style.top = `${Math.min(box.y, e.clientY) - host.top}px`;
    m.style.width = `${Math.abs(e.clientX - box.x)}px`;
    m.style.height = `${Math.abs(e.clientY - box.y)}px`;
  }

  private endBox(pointer: number): void {
    this.box = null;
    this.marquee.hidden = true;
    if (!this.dragging) this.ctx.controls.enabled = true;
    if (this.ctx.canvas.hasPointerCapture?.(pointer)) this.ctx.canvas.releasePointerCapture(pointer);
  }

  /** Whether the marquee is drawn now. */
  get marqueeShown(): boolean {
    return !this.marquee.hidden;
  }

  // ------------------------------------------------------------ placing

  /** Where a click would place or aim: an object, a truss's beam, a room surface (aiming) or the floor. */
  spotAt(event: { clientX: number; clientY: number }): PlaceSpot | null {
    this.setRay(event);
    const ray = raycaster.ray;
    const aim = this.placing === "aim";
    const objectHit = raycaster.intersectObjects(this.ctx.objects.pickables(), false)[0];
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

  // ------------------------------------------------------------ spot drags

  private moveSpots(e: PointerEvent): void {
    const drag = this.spotDrag!;
    if (!drag.moved) {
      if (Math.hypot(e.clientX - drag.x, e.clientY - drag.y) <= CLICK_PX) return;
      drag.moved = true;
      this.spotDrags++;
      const shown = this.marks.spots.shown;
      const grabbed = shown.find((s) => s.id === drag.id);
      const together = grabbed?.selected || drag.toggle;
      for (const s of shown) if (!s.mark && (s.id === drag.id || (together && s.selected))) drag.starts.set(s.id, [...s.point] as Vec3);
      if (!grabbed?.selected) this.ctx.callbacks.onSpotClick(drag.id, drag.toggle);
      this.placeMark.visible = false;
      this.marks.setTagFocus(drag.id, this.hoveredSpot);
    }
    const spot = this.spotAt(e);
    if (!spot) return;
    const moved = groupDragPoints(drag.id, spot.point, drag.starts);
    for (const [id, p] of moved) {
      if (id === drag.id) continue;
      // a spot that would leave the room stops on its surface
      const entry = this.ctx.entry(id);
      if (!entry) continue;
      const from = entry.visual.root.getWorldPosition(new THREE.Vector3());
      const d = new THREE.Vector3(p[0] - from.x, p[1] - from.y, p[2] - from.z);
      const length = d.length();
      if (length < 1e-6) continue;
      d.divideScalar(length);
      const t = rayDistance([from.x, from.y, from.z], [d.x, d.y, d.z], REACH);
      if (t < length) moved.set(id, [from.x + d.x * t, from.y + d.y * t, from.z + d.z * t]);
    }
    this.marks.spots.move(moved, (id) => this.ctx.entry(id));
    this.marks.movePointThrows(moved);
    this.ctx.callbacks.onSpotDrag(moved, this.spotDrags);
  }

  private endSpotDrag(): void {
    const drag = this.spotDrag;
    if (!drag) return;
    this.spotDrag = null;
    if (drag.moved) this.marks.setTagFocus(null, this.hoveredSpot);
    if (!this.dragging) this.ctx.controls.enabled = true;
    if (this.ctx.canvas.hasPointerCapture?.(drag.pointer)) this.ctx.canvas.releasePointerCapture(drag.pointer);
    this.updateCursor();
  }

  /** The normal of a spot's surface, probed from its fixture. */
  spotNormal(id: string, point: Vec3): Vec3 {
    const entry = this.ctx.entry(id);
    return probeNormal(entry ? entry.visual.root.getWorldPosition(new THREE.Vector3()) : new THREE.Vector3(point[0], point[1] + 1, point[2]), point);
  }

  private updateCursor(): void {
    const c = this.ctx.canvas.style;
    if (this.spotDrag?.moved || this.gizmo.dragging) c.cursor = "grabbing";
    else if (this.overSpot || (this.gizmo.axis !== null && this.gizmo.object !== undefined && this.gizmo.enabled)) c.cursor = "grab";
    else if (this.placing) c.cursor = "crosshair";
    else c.cursor = "";
  }

  // ------------------------------------------------------------ gizmo drags

  private onDraggingChanged = (e: { value: unknown }) => {
    const on = e.value === true;
    this.dragging = on;
    this.ctx.controls.enabled = !on;
    if (on) this.beginDrag();
    else this.endDrag();
    this.updateCursor();
  };

  private showDocument(): ShowDocument {
    return { version: SHOW_VERSION, fixtures: [...this.ctx.fixtureRecords()], objects: [...this.ctx.objects.all()], haze: 0, updatedAt: "" };
  }

  private beginDrag(): void {
    const id = this.selected;
    if (!id) return;
    this.base = this.showDocument();
    const box = new THREE.Box3();
    this.itemBox(id, box);
    const target = this.gizmo.object!;
    this.snapStart = { box: { min: box.min.toArray() as Vec3, max: box.max.toArray() as Vec3 }, position: target.position.clone() };
    this.snapTargets = [];
    const others = new Set([id]);
    for (const e of this.ctx.shownEntries()) if (!others.has(e.fixture.id)) this.snapTargets.push(this.boxOfItem(e.fixture.id));
    for (const o of this.ctx.objects.shown()) if (!others.has(o.id)) this.snapTargets.push(this.boxOfItem(o.id));
    this.snapTargets = this.snapTargets.filter((b) => b.min.every(Number.isFinite));
    const record = this.base.fixtures.find((f) => f.id === id) ?? this.base.objects!.find((o) => o.id === id);
    this.baseRecord = record ? { position: [...record.position] as Vec3, rotation: [...record.rotation] as Vec3 } : null;
  }

  private boxOfItem(id: string): Box {
    const b = new THREE.Box3();
    this.itemBox(id, b);
    return { min: b.min.toArray() as Vec3, max: b.max.toArray() as Vec3 };
  }

  private onObjectChange = () => {
    const id = this.selected;
    const target = this.gizmo.object;
    if (!id || !target || !this.snapStart) return;
    this.guides.visible = false;
    if (this.tool === "translate" && !this.alt) {
      const d = target.position.clone().sub(this.snapStart.position);
      const moved: Box = {
        min: [this.snapStart.box.min[0] + d.x, this.snapStart.box.min[1] + d.y, this.snapStart.box.min[2] + d.z],
        max: [this.snapStart.box.max[0] + d.x, this.snapStart.box.max[1] + d.y, this.snapStart.box.max[2] + d.z],
      };
      const axis = this.gizmo.axis ?? "";
      const axes = (["X", "Y", "Z"] as const).flatMap((a, i) => (axis.includes(a) ? [i as Axis] : []));
      const { shift, guides } = snapBox(moved, this.snapTargets, axes);
      target.position.x += shift[0];
      target.position.y += shift[1];
      target.position.z += shift[2];
      this.drawGuides(guides);
    }
    target.updateMatrixWorld(true);
    const transform = this.currentTransform();
    if (!transform) return;
    this.previewGroup(transform.position, transform.rotation);
    if (this.ctx.entry(id)) this.selectionBox.fit(this.fixtureBox(id, tmpBox), BOX_MARGIN);
    else if (this.ctx.objects.boxOf(id, tmpBox)) this.selectionBox.fit(tmpBox, BOX_MARGIN);
    this.fitAlsoBoxes();
    this.ctx.callbacks.onDragPreview?.({ id, position: transform.position, rotation: transform.rotation });
    this.ctx.markDirty();
  };

  private drawGuides(guides: readonly Guide[]): void {
    const attr = this.guides.geometry.getAttribute("position") as THREE.BufferAttribute;
    for (let i = 0; i < 3; i++) {
      const g = guides[i];
      if (g) {
        attr.setXYZ(2 * i, ...g.from);
        attr.setXYZ(2 * i + 1, ...g.to);
      } else {
        attr.setXYZ(2 * i, 0, 0, 0);
        attr.setXYZ(2 * i + 1, 0, 0, 0);
      }
    }
    attr.needsUpdate = true;
    this.guides.visible = guides.length > 0;
  }

  /** Shows the rest of the selection (and what stands on it) where the drag would put it. */
  private previewGroup(position: Vec3, rotation: Vec3): void {
    const id = this.selected!;
    const base = this.base;
    if (!base) return;
    const ids = [id, ...this.also];
    const isObject = !this.ctx.entry(id);
    if (ids.length === 1 && !isObject) return;
    const mover = (show: ShowDocument, fid: string, p: Vec3, r: Vec3) => moveFixture(show, fid, p, r, (pid) => fixtureLibrary.get(pid));
    const preview = moveSelection(base, id, ids, position, rotation, mover);
    if (preview === base) return;
    if (preview.objects !== base.objects) this.ctx.objects.setObjects(preview.objects ?? []);
    const before = new Map(base.fixtures.map((f) => [f.id, f]));
    for (const f of preview.fixtures) {
      if (f.id === id || before.get(f.id) === f) continue;
      this.ctx.placeFixture(f.id, f);
    }
  }

  /** The dragged item's transform as it would be stored. */
  currentTransform(): { position: Vec3; rotation: Vec3 } | null {
    const id = this.selected;
    const target = this.gizmo.object;
    if (!id || !target) return null;
    const entry = this.ctx.entry(id);
    if (entry) {
      const root = entry.visual.root;
      let position = root.position.toArray().map((v) => roundStep(v, 0.01)) as Vec3;
      const f = entry.fixture;
      if ((entry.def.placements?.length ?? 0) > 0 && !f.attach) {
        position = positionFor(position, effectivePlacement(f, entry.def), undefined).map((v) => roundStep(v, 0.01)) as Vec3;
      }
      const r = root.rotation;
      const raw: Vec3 = [r.x / DEG, r.y / DEG, r.z / DEG];
      const kind = isUplight(entry.def.category) ? "uplight" : isEffect(entry.def.category) ? "effect" : "other";
      return { position, rotation: draggedRotation(raw, kind, f.rotation[1]) };
    }
    const p = this.proxy.position;
    const turn = roundStep(this.proxy.rotation.y / DEG, 0.5);
    return { position: [roundStep(p.x, 0.01), Math.max(0, roundStep(p.y, 0.01)), roundStep(p.z, 0.01)], rotation: [0, turn, 0] };
  }

  private endDrag(): void {
    this.guides.visible = false;
    const id = this.selected;
    const transform = this.currentTransform();
    this.snapStart = null;
    this.snapTargets = [];
    const base = this.base;
    const stored = this.baseRecord;
    this.base = null;
    this.baseRecord = null;
    if (!id || !transform) return;
    this.ctx.callbacks.onTransform(id, transform.position, transform.rotation);
    this.ctx.callbacks.onDragPreview?.(null);
    const unchanged =
      stored !== null &&
      stored.position.every((v, i) => Math.abs(v - transform.position[i]) < 1e-9) &&
      (this.ctx.entry(id) ? stored.rotation.every((v, i) => Math.abs(v - transform.rotation[i]) < 1e-9) : Math.abs(stored.rotation[1] - transform.rotation[1]) < 1e-9);
    if (unchanged && base) {
      // nothing will change in the store: the drawing goes back to the stored show
      this.ctx.objects.setObjects(base.objects ?? []);
      for (const f of base.fixtures) this.ctx.placeFixture(f.id, f);
      this.apply();
    }
  }

  // ------------------------------------------------------------ disposal

  dispose(): void {
    const { canvas, host } = this.ctx;
    host.removeEventListener("pointerdown", this.onHostDown, true);
    canvas.removeEventListener("pointerdown", this.onDown);
    canvas.removeEventListener("pointerup", this.onUp);
    canvas.removeEventListener("pointermove", this.onMove, true);
    canvas.removeEventListener("pointerleave", this.onLeave);
    canvas.removeEventListener("pointercancel", this.onCancel);
    canvas.removeEventListener("contextmenu", this.onContextMenuEvent);
    window.removeEventListener("keydown", this.onKey, true);
    window.removeEventListener("keyup", this.onKey, true);
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.gizmo.removeEventListener("dragging-changed", this.onDraggingChanged);
    this.gizmo.removeEventListener("objectChange", this.onObjectChange);
    this.gizmo.detach();
    this.gizmo.dispose();
    this.gizmo.getHelper().removeFromParent();
    this.proxy.removeFromParent();
    this.selectionBox.dispose();
    for (const b of [...this.alsoBoxes, ...this.previewBoxes]) b.dispose();
    this.frontMark.dispose();
    this.placeMark.geometry.dispose();
    (this.placeMark.material as THREE.Material).dispose();
    this.placeMark.removeFromParent();
    this.guides.geometry.dispose();
    (this.guides.material as THREE.Material).dispose();
    this.guides.removeFromParent();
    this.marquee.remove();
  }
}

export type { ShowFixture, StageObject };
