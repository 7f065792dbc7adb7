// Moving and turning the selection with the gizmo: at the start the show as
// it stands and the boxes of everything else; while moving, the dragged box
// snaps to the others (Alt drags freely) with guides drawn, and the rest of
// the selection, with what stands on it, is shown where the drag would put
// it; at the end the transform goes to the owner, and a drag that changed
// nothing puts the drawing back to the stored show.

import * as THREE from "three";
import type { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
import { effectCategories } from "../../../library/profile/validate";
import { fixtureLibrary } from "../../../library/shared";
import { effectivePlacement, moveFixture, moveSelection, positionFor } from "../../../show/placement";
import { SHOW_VERSION, type ShowDocument, type Vec3 } from "../../../show/types";
import type { StageContext } from "../context";
import { draggedRotation, roundStep, snapBox, type Axis, type Box, type Guide } from "../gizmoMath";
import { itemBox } from "./picking";

export type Tool = "translate" | "rotate";

const DEG = Math.PI / 180;

export const isUplight = (category: string) => category === "uplight";
export const isEffect = (category: string) => effectCategories.includes(category as never);

/** What the drag works on, from the interaction that owns the gizmo. */
export interface DragHost {
  readonly selected: string | null;
  readonly also: readonly string[];
  readonly tool: Tool;
  /** Alt is held: no snapping. */
  readonly alt: boolean;
  /** The stand-in the gizmo moves for an object. */
  readonly proxy: THREE.Object3D;
  /** The dragged item moved: its selection boxes follow. */
  fitSelection(id: string): void;
  /** The selection is drawn again from the show. */
  redraw(): void;
}

interface DragStart {
  /** The show as it stood when the drag began. */
  base: ShowDocument;
  /** The dragged item's stored transform. */
  record: { position: Vec3; rotation: Vec3 } | null;
  box: Box;
  position: THREE.Vector3;
  /** The boxes of everything else, to snap to. */
  targets: Box[];
}

type DragState = { kind: "idle" } | { kind: "dragging"; start: DragStart | null };

export class GizmoDrag {
  private state: DragState = { kind: "idle" };
  readonly guides: THREE.LineSegments;

  constructor(
    private readonly ctx: StageContext,
    private readonly gizmo: TransformControls,
    private readonly host: DragHost,
  ) {
    const guideGeometry = new THREE.BufferGeometry();
    guideGeometry.setAttribute("position", new THREE.Float32BufferAttribute(new Array(18).fill(0), 3));
    this.guides = new THREE.LineSegments(guideGeometry, new THREE.LineBasicMaterial({ color: "#e1b75b", depthTest: false, transparent: true }));
    this.guides.renderOrder = 10;
    this.guides.visible = false;
    this.guides.frustumCulled = false;
    this.guides.name = "snap-guides";
    ctx.scene.add(this.guides);
  }

  get dragging(): boolean {
    return this.state.kind === "dragging";
  }

  begin(): void {
    this.state = { kind: "dragging", start: null };
    const id = this.host.selected;
    if (!id) return;
    const base = this.showDocument();
    const box = boxOfItem(this.ctx, id);
    const targets: Box[] = [];
    const others = new Set([id]);
    for (const e of this.ctx.shownEntries()) if (!others.has(e.fixture.id)) targets.push(boxOfItem(this.ctx, e.fixture.id));
    for (const o of this.ctx.objects.shown()) if (!others.has(o.id)) targets.push(boxOfItem(this.ctx, o.id));
    const stored = base.fixtures.find((f) => f.id === id) ?? base.objects!.find((o) => o.id === id);
    this.state.start = {
      base,
      record: stored ? { position: [...stored.position] as Vec3, rotation: [...stored.rotation] as Vec3 } : null,
      box,
      position: this.gizmo.object!.position.clone(),
      targets: targets.filter((b) => b.min.every(Number.isFinite)),
    };
  }

  /** The gizmo moved its object. */
  change(): void {
    const id = this.host.selected;
    const target = this.gizmo.object;
    const start = this.state.kind === "dragging" ? this.state.start : null;
    if (!id || !target || !start) return;
    this.guides.visible = false;
    if (this.host.tool === "translate" && !this.host.alt) {
      const d = target.position.clone().sub(start.position);
      const moved: Box = {
        min: [start.box.min[0] + d.x, start.box.min[1] + d.y, start.box.min[2] + d.z],
        max: [start.box.max[0] + d.x, start.box.max[1] + d.y, start.box.max[2] + d.z],
      };
      const axis = this.gizmo.axis ?? "";
      const axes = (["X", "Y", "Z"] as const).flatMap((a, i) => (axis.includes(a) ? [i as Axis] : []));
      const { shift, guides } = snapBox(moved, start.targets, axes);
      target.position.x += shift[0];
      target.position.y += shift[1];
      target.position.z += shift[2];
      this.drawGuides(guides);
    }
    target.updateMatrixWorld(true);
    const transform = this.currentTransform();
    if (!transform) return;
    this.previewGroup(start.base, transform.position, transform.rotation);
    this.host.fitSelection(id);
    this.ctx.callbacks.onDragPreview?.({ id, position: transform.position, rotation: transform.rotation });
    this.ctx.markDirty();
  }

  end(): void {
    this.guides.visible = false;
    const id = this.host.selected;
    const transform = this.currentTransform();
    const start = this.state.kind === "dragging" ? this.state.start : null;
    this.state = { kind: "idle" };
    if (!id || !transform) return;
    this.ctx.callbacks.onTransform(id, transform.position, transform.rotation);
    this.ctx.callbacks.onDragPreview?.(null);
    const stored = start?.record ?? null;
    const unchanged =
      stored !== null &&
      stored.position.every((v, i) => Math.abs(v - transform.position[i]) < 1e-9) &&
      (this.ctx.entry(id) ? stored.rotation.every((v, i) => Math.abs(v - transform.rotation[i]) < 1e-9) : Math.abs(stored.rotation[1] - transform.rotation[1]) < 1e-9);
    if (unchanged && start) {
      // nothing will change in the store: the drawing goes back to the stored show
      this.ctx.objects.setObjects(start.base.objects ?? []);
      for (const f of start.base.fixtures) this.ctx.placeFixture(f.id, f);
      this.host.redraw();
    }
  }

  /** The dragged item's transform as it would be stored. */
  private currentTransform(): { position: Vec3; rotation: Vec3 } | null {
    const id = this.host.selected;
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
    const p = this.host.proxy.position;
    const turn = roundStep(this.host.proxy.rotation.y / DEG, 0.5);
    return { position: [roundStep(p.x, 0.01), Math.max(0, roundStep(p.y, 0.01)), roundStep(p.z, 0.01)], rotation: [0, turn, 0] };
  }

  private showDocument(): ShowDocument {
    return { version: SHOW_VERSION, fixtures: [...this.ctx.fixtureRecords()], objects: [...this.ctx.objects.all()], haze: 0, updatedAt: "" };
  }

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
  private previewGroup(base: ShowDocument, position: Vec3, rotation: Vec3): void {
    const id = this.host.selected!;
    const ids = [id, ...this.host.also];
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

  dispose(): void {
    this.guides.geometry.dispose();
    (this.guides.material as THREE.Material).dispose();
    this.guides.removeFromParent();
  }
}

/** An item's box as plain numbers (infinite when it has none). */
function boxOfItem(ctx: StageContext, id: string): Box {
  const b = new THREE.Box3();
  itemBox(ctx, id, b);
  return { min: b.min.toArray() as Vec3, max: b.max.toArray() as Vec3 };
}
