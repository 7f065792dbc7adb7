// Box selection: a press with Shift, Ctrl or Cmd on the empty stage draws a
// marquee once the pointer leaves the click distance; the release selects the
// fixtures and objects wholly inside it. A release within the click distance
// leaves the press to the click that selects.

import type { StageContext } from "../context";
import { beyondClick, idsInBox } from "./picking";

type BoxState =
  | { kind: "idle" }
  /** Pressed, not yet beyond the click distance: no marquee yet. */
  | { kind: "pressed"; x: number; y: number; pointer: number }
  | { kind: "drawing"; x: number; y: number; pointer: number };

export class BoxSelect {
  private state: BoxState = { kind: "idle" };
  private readonly marquee: HTMLDivElement;

  constructor(
    private readonly ctx: StageContext,
    /** Whether the gizmo drags now (the orbit then stays off at the end). */
    private readonly gizmoDragging: () => boolean,
  ) {
    this.marquee = document.createElement("div");
    this.marquee.className = "stage-marquee";
    this.marquee.hidden = true;
    ctx.host.appendChild(this.marquee);
  }

  /** A box is pressed or drawn. */
  get active(): boolean {
    return this.state.kind !== "idle";
  }

  /** Whether the marquee is drawn now. */
  get shown(): boolean {
    return !this.marquee.hidden;
  }

  press(e: PointerEvent): void {
    this.state = { kind: "pressed", x: e.clientX, y: e.clientY, pointer: e.pointerId };
    this.ctx.controls.enabled = false;
    this.ctx.canvas.setPointerCapture?.(e.pointerId);
  }

  move(e: PointerEvent): void {
    const s = this.state;
    if (s.kind === "idle") return;
    if (s.kind === "pressed") {
      if (!beyondClick(s, e)) return;
      this.state = { ...s, kind: "drawing" };
    }
    const host = this.ctx.host.getBoundingClientRect();
    const m = this.marquee;
    m.hidden = false;
    m.style.left = `${Math.min(s.x, e.clientX) - host.left}px`;
    m.style.top = `${Math.min(s.y, e.clientY) - host.top}px`;
    m.style.width = `${Math.abs(e.clientX - s.x)}px`;
    m.style.height = `${Math.abs(e.clientY - s.y)}px`;
  }

  /** Ends the box at the release; true when it selected (the release was beyond the click distance). */
  release(e: PointerEvent): boolean {
    const s = this.state;
    if (s.kind === "idle") return false;
    this.end(e.pointerId);
    if (!beyondClick(s, e)) return false;
    this.ctx.callbacks.onBoxSelect?.(idsInBox(this.ctx, s.x, s.y, e.clientX, e.clientY));
    return true;
  }

  cancel(pointer: number): void {
    if (this.state.kind !== "idle") this.end(pointer);
  }

  private end(pointer: number): void {
    this.state = { kind: "idle" };
    this.marquee.hidden = true;
    if (!this.gizmoDragging()) this.ctx.controls.enabled = true;
    if (this.ctx.canvas.hasPointerCapture?.(pointer)) this.ctx.canvas.releasePointerCapture(pointer);
  }

  dispose(): void {
    this.marquee.remove();
  }
}
