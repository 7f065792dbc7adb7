// The pointer side of the stage view: it dispatches the pointer and keys to
// the tools (clicking and hovering to select, box selection, the transform
// gizmo's drags, placing a new item or an aim, dragging aim spots) and draws
// the selection: its boxes, the gizmo's handles, the front mark of a fixture
// being turned and the blink of an identified fixture. It only reports what
// the user did through the view's callbacks; the show comes back changed
// through the view's show input.

import * as THREE from "three";
import type { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
import { kindOf } from "../../show/objects/kinds";
import { effectivePlacement } from "../../show/placement";
import type { ShowFixture, StageObject } from "../../show/types";
import type { StageContext } from "./context";
import { FrontMark, type FrontMarkState } from "./frontMark";
import { createGizmo, handlePagePosition, shownHandles } from "./gizmo";
import type { StageMarks } from "./marks";
import { BoxSelect } from "./tools/boxSelect";
import { GizmoDrag, isEffect, isUplight, type Tool } from "./tools/gizmoDrag";
import { fixtureBox, idsInBox, itemBox, pickAt } from "./tools/picking";
import { PlaceTool, type Placing } from "./tools/placing";
import { SelectTool } from "./tools/select";
import { SpotDrag } from "./tools/spotDrag";

export type { Placing, Tool };

const SELECTED = "#15b8e8";
const PREVIEW = "#52d9bd";
const IDENTIFY = "#e1b75b";
const IDENTIFY_MS = 1600;
const BOX_MARGIN = 0.04;
const PREVIEW_MARGIN = 0.06;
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

const tmpBox = new THREE.Box3();
const tmpVec = new THREE.Vector3();

export class StageInteraction {
  readonly gizmo: TransformControls;
  private readonly proxy = new THREE.Object3D();
  private readonly selectionBox = new WireBox(SELECTED);
  private alsoBoxes: WireBox[] = [];
  private previewBoxes: WireBox[] = [];
  readonly frontMark = new FrontMark();

  // the tools
  private readonly drag: GizmoDrag;
  private readonly placer: PlaceTool;
  private readonly boxSelect: BoxSelect;
  private readonly spotDrag: SpotDrag;
  private readonly select: SelectTool;

  private selected: string | null = null;
  private also: string[] = [];
  private previewIds: string[] = [];
  private tool: Tool = "translate";
  private handles = true;
  private step = 0.05;
  private alt = false;
  private identifying: { id: string; until: number } | null = null;
  private identifyStart = false;

  constructor(
    private readonly ctx: StageContext,
    marks: StageMarks,
  ) {
    const { scene, camera, canvas, host } = ctx;
    this.gizmo = createGizmo(camera, canvas);
    this.gizmo.getHelper().name = "gizmo";
    scene.add(this.gizmo.getHelper(), this.proxy, this.selectionBox.lines, this.frontMark.group);
    this.proxy.name = "gizmo-proxy";

    const self = this;
    this.drag = new GizmoDrag(ctx, this.gizmo, {
      get selected() {
        return self.selected;
      },
      get also() {
        return self.also;
      },
      get tool() {
        return self.tool;
      },
      get alt() {
        return self.alt;
      },
      proxy: this.proxy,
      fitSelection: (id) => {
        if (this.ctx.entry(id)) this.selectionBox.fit(fixtureBox(this.ctx, id, tmpBox), BOX_MARGIN);
        else if (this.ctx.objects.boxOf(id, tmpBox)) this.selectionBox.fit(tmpBox, BOX_MARGIN);
        this.fitAlsoBoxes();
      },
      redraw: () => this.apply(),
    });
    const gizmoDragging = () => this.drag.dragging;
    this.placer = new PlaceTool(ctx, marks);
    this.boxSelect = new BoxSelect(ctx, gizmoDragging);
    this.spotDrag = new SpotDrag(ctx, marks, this.placer, gizmoDragging);
    this.select = new SelectTool(ctx, () => this.gizmo.dragging || this.ctx.orbitDragging() || this.boxSelect.active || this.placer.mode !== null);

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
    return [this.gizmo.getHelper(), this.frontMark.group, this.placer.mark];
  }

  /** The user drags the gizmo or a spot, or draws a box. */
  get busy(): boolean {
    return this.drag.dragging || this.boxSelect.active || this.spotDrag.dragged;
  }

  /** The fixture whose visual the gizmo drags now (not to be put back by the show input meanwhile). */
  get draggingId(): string | null {
    return this.drag.dragging ? this.selected : null;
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
    if (mode !== "aim") this.spotDrag.end();
    this.placer.setMode(mode);
    this.gizmo.enabled = mode === null;
    this.apply();
    this.updateCursor();
  }

  setHoverWanted(on: boolean): void {
    this.select.setHoverWanted(on);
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
    return pickAt(this.ctx, event);
  }

  /** The shown fixtures and objects whose whole box lies inside a page rectangle; fixtures first. */
  idsInBox(x1: number, y1: number, x2: number, y2: number): string[] {
    return idsInBox(this.ctx, x1, y1, x2, y2);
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
    return fixtureBox(this.ctx, id, out);
  }

  /** Whether the marquee is drawn now. */
  get marqueeShown(): boolean {
    return this.boxSelect.shown;
  }

  // ------------------------------------------------------------ selection display

  private apply(): void {
    const id = this.selected;
    const entry = id ? this.ctx.entry(id) : undefined;
    const object = id && !entry ? this.ctx.objects.objectOf(id) : undefined;
    let attach: THREE.Object3D | null = null;
    this.frontMark.hide();
    if (entry) {
      this.selectionBox.fit(fixtureBox(this.ctx, entry.fixture.id, tmpBox), BOX_MARGIN);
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
        if (!this.drag.dragging) {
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
    if (attach && this.handles && this.placer.mode === null) {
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
      if (itemBox(this.ctx, id, tmpBox)) boxes[i].fit(tmpBox, margin);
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
        this.selectionBox.fit(fixtureBox(this.ctx, which, tmpBox), BOX_MARGIN);
        this.selectionBox.color.set(IDENTIFY);
        this.selectionBox.lines.visible = Math.floor(now / 160) % 2 === 0;
      }
    }
  }

  /** A blink runs, so the next frame differs. */
  get animating(): boolean {
    return this.identifying !== null;
  }

  // ------------------------------------------------------------ pointer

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

  // a press reaches the host first: a spot in aim mode, the gizmo, or a box takes it before the orbit can
  private onHostDown = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    if (e.target !== this.ctx.canvas || e.button !== 0) return;
    const toggle = e.shiftKey || e.ctrlKey || e.metaKey;
    if (this.placer.mode === "aim" && this.spotDrag.press(e, toggle)) return;
    const onGizmo = this.gizmoAxisAt(e);
    if (onGizmo) {
      // the gizmo takes this press: the orbit must not start under it
      this.ctx.controls.enabled = false;
      return;
    }
    if (this.ctx.callbacks.onBoxSelect && toggle && this.placer.mode === null && !this.drag.dragging) this.boxSelect.press(e);
  };

  private onDown = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    this.ctx.endReveal();
    this.select.pressed(e, this.gizmo.axis !== null && this.gizmo.object !== undefined);
    this.updateCursor();
  };

  private onUp = (e: PointerEvent) => {
    const cb = this.ctx.callbacks;
    if (this.spotDrag.pressed && e.button === 0) {
      const click = this.spotDrag.end();
      this.updateCursor();
      if (click) cb.onSpotClick(click.id, click.toggle);
      this.select.forget();
      return;
    }
    if (e.button === 2) {
      this.select.rightReleased(e, this.placer.mode === null && !this.drag.dragging);
      return;
    }
    if (e.button !== 0) return;
    if (this.boxSelect.release(e)) {
      this.select.forget();
      return;
    }
    const click = this.select.released(e);
    if (!this.drag.dragging && !this.gizmo.dragging) this.ctx.controls.enabled = true;
    if (!click || this.drag.dragging) return;
    const placing = this.placer.mode;
    if (placing) {
      const spot = this.placer.spotAt(e);
      if (!spot) return;
      if (placing === "aim") cb.onPointAt(spot.point, spot.normal);
      else cb.onPlace(spot.point[0], spot.point[2], spot.objectId, spot.point[1]);
      return;
    }
    this.select.select(e, { id: this.selected, also: this.also });
  };

  private onMove = (e: PointerEvent) => {
    this.setAlt(e.altKey);
    this.boxSelect.move(e);
    this.spotDrag.move(e);
    this.select.moved(e);
    this.placer.follow(e, this.spotDrag.pressed, this.spotDrag.dragged);
    this.updateCursor();
  };

  private onLeave = () => {
    if (!this.gizmo.dragging) (this.gizmo as { axis: string | null }).axis = null;
    this.select.left();
    this.placer.leave(this.spotDrag.pressed);
  };

  private onCancel = (e: PointerEvent) => {
    this.boxSelect.cancel(e.pointerId);
    if (this.spotDrag.pressed) {
      this.spotDrag.end();
      this.updateCursor();
    }
    this.select.forget();
  };

  private onContextMenuEvent = (e: Event) => {
    e.preventDefault();
  };

  private updateCursor(): void {
    const c = this.ctx.canvas.style;
    if (this.spotDrag.dragged || this.gizmo.dragging) c.cursor = "grabbing";
    else if (this.placer.overSpot || (this.gizmo.axis !== null && this.gizmo.object !== undefined && this.gizmo.enabled)) c.cursor = "grab";
    else if (this.placer.mode) c.cursor = "crosshair";
    else c.cursor = "";
  }

  // ------------------------------------------------------------ gizmo drags

  private onDraggingChanged = (e: { value: unknown }) => {
    const on = e.value === true;
    this.ctx.controls.enabled = !on;
    if (on) this.drag.begin();
    else this.drag.end();
    this.updateCursor();
  };

  private onObjectChange = () => this.drag.change();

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
    this.select.dispose();
    this.gizmo.removeEventListener("dragging-changed", this.onDraggingChanged);
    this.gizmo.removeEventListener("objectChange", this.onObjectChange);
    this.gizmo.detach();
    this.gizmo.dispose();
    this.gizmo.getHelper().removeFromParent();
    this.proxy.removeFromParent();
    this.selectionBox.dispose();
    for (const b of [...this.alsoBoxes, ...this.previewBoxes]) b.dispose();
    this.frontMark.dispose();
    this.placer.dispose();
    this.drag.dispose();
    this.boxSelect.dispose();
  }
}

export type { ShowFixture, StageObject };
