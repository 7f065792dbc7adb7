// Dragging aim spots in aim mode: a press on a spot takes it (the orbit
// stays still); past the click distance the spot, and the other selected
// spots with it, follow the pointer over the room, each stopping on the
// surface its light's ray meets first. A release within the click distance
// is a click on the spot.

import * as THREE from "three";
import { groupDragPoints } from "../../../plan";
import { rayDistance } from "../../../show/rays";
import type { Vec3 } from "../../../show/types";
import type { StageContext } from "../context";
import type { StageMarks } from "../marks";
import { beyondClick, rayAt } from "./picking";
import { REACH, type PlaceTool } from "./placing";

type SpotDragState =
  | { kind: "idle" }
  | { kind: "pressed"; id: string; x: number; y: number; pointer: number; toggle: boolean }
  /** Moving: the spots that move and where each started. */
  | { kind: "dragging"; id: string; pointer: number; toggle: boolean; starts: Map<string, Vec3> };

export class SpotDrag {
  private state: SpotDragState = { kind: "idle" };
  /** How many drags began; each move reports the number of its drag. */
  private drags = 0;

  constructor(
    private readonly ctx: StageContext,
    private readonly marks: StageMarks,
    private readonly placing: PlaceTool,
    /** Whether the gizmo drags now (the orbit then stays off at the end). */
    private readonly gizmoDragging: () => boolean,
  ) {}

  /** A spot is pressed or dragged. */
  get pressed(): boolean {
    return this.state.kind !== "idle";
  }

  /** A spot follows the pointer. */
  get dragged(): boolean {
    return this.state.kind === "dragging";
  }

  /** A press in aim mode: takes it when it lands on a spot. */
  press(e: PointerEvent, toggle: boolean): boolean {
    const id = this.marks.spots.hit(rayAt(this.ctx, e).ray);
    if (!id) return false;
    this.state = { kind: "pressed", id, x: e.clientX, y: e.clientY, pointer: e.pointerId, toggle };
    this.ctx.controls.enabled = false;
    this.ctx.canvas.setPointerCapture?.(e.pointerId);
    return true;
  }

  move(e: PointerEvent): void {
    const s = this.state;
    if (s.kind === "idle") return;
    if (s.kind === "pressed" && !beyondClick(s, e)) return;
    const drag = s.kind === "dragging" ? s : this.startDrag(s);
    const spot = this.placing.spotAt(e);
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
    this.ctx.callbacks.onSpotDrag(moved, this.drags);
  }

  /** The press becomes a drag: the grabbed spot, and the selected ones with it when it is selected or toggled. */
  private startDrag(s: Extract<SpotDragState, { kind: "pressed" }>): Extract<SpotDragState, { kind: "dragging" }> {
    const drag = { kind: "dragging" as const, id: s.id, pointer: s.pointer, toggle: s.toggle, starts: new Map<string, Vec3>() };
    this.state = drag;
    this.drags++;
    const shown = this.marks.spots.shown;
    const grabbed = shown.find((spot) => spot.id === drag.id);
    const together = grabbed?.selected || drag.toggle;
    for (const spot of shown) if (!spot.mark && (spot.id === drag.id || (together && spot.selected))) drag.starts.set(spot.id, [...spot.point] as Vec3);
    if (!grabbed?.selected) this.ctx.callbacks.onSpotClick(drag.id, drag.toggle);
    this.placing.mark.visible = false;
    this.marks.setTagFocus(drag.id, this.placing.hoveredSpot);
    return drag;
  }

  /** Ends the press or drag; the spot it clicked (released within the click distance), if any. */
  end(): { id: string; toggle: boolean } | null {
    const s = this.state;
    if (s.kind === "idle") return null;
    this.state = { kind: "idle" };
    if (s.kind === "dragging") this.marks.setTagFocus(null, this.placing.hoveredSpot);
    if (!this.gizmoDragging()) this.ctx.controls.enabled = true;
    if (this.ctx.canvas.hasPointerCapture?.(s.pointer)) this.ctx.canvas.releasePointerCapture(s.pointer);
    return s.kind === "pressed" ? { id: s.id, toggle: s.toggle } : null;
  }
}
