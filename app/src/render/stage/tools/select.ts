// Selecting by pointing: a left press released within the click distance is
// a click (the owner decides what it does: select, place or aim), a right
// press released so opens the context menu of what lies under it, and while
// the owner wants it the item under the pointer is reported, at most once
// every 50 ms, and not while a press, a drag or a placing mode runs.

import type { StageContext } from "../context";
import { beyondClick, pickAt } from "./picking";

const HOVER_MS = 50;

type Point = { clientX: number; clientY: number };

export class SelectTool {
  /** The left press that may become a click (not when it took a gizmo handle). */
  private press: { x: number; y: number; onGizmo: boolean } | null = null;
  /** The right press that may open the context menu. */
  private rightPress: { x: number; y: number } | null = null;

  private hoverWanted = false;
  private hovered: string | null = null;
  private lastHover = -Infinity;
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  private lastPointer: Point | null = null;

  constructor(
    private readonly ctx: StageContext,
    /** Whether something else holds the pointer now (a drag, a box, a placing mode): nothing is hovered then. */
    private readonly busy: () => boolean,
  ) {}

  pressed(e: PointerEvent, onGizmo: boolean): void {
    if (e.button === 2) this.rightPress = { x: e.clientX, y: e.clientY };
    if (e.button === 0) this.press = { x: e.clientX, y: e.clientY, onGizmo };
  }

  /** Another tool took the left press. */
  forget(): void {
    this.press = null;
  }

  /** The right button came up: the context menu of what is under it when it was a click and menus are allowed. */
  rightReleased(e: PointerEvent, allowed: boolean): void {
    const r = this.rightPress;
    this.rightPress = null;
    const onContextMenu = this.ctx.callbacks.onContextMenu;
    if (onContextMenu && r && allowed && !beyondClick(r, e)) onContextMenu(pickAt(this.ctx, e));
  }

  /** The left button came up: whether it was a click. */
  released(e: PointerEvent): boolean {
    const p = this.press;
    this.press = null;
    return p !== null && !p.onGizmo && !beyondClick(p, e);
  }

  /** A click that selects: the item under it, added to or taken from the selection with Shift, Ctrl or Cmd. */
  select(e: PointerEvent, selection: { id: string | null; also: readonly string[] }): void {
    const cb = this.ctx.callbacks;
    const id = pickAt(this.ctx, e);
    if (id && (e.shiftKey || e.ctrlKey || e.metaKey)) cb.onToggleSelect(id);
    else if (id || selection.id !== null || selection.also.length > 0) cb.onSelect(id);
  }

  setHoverWanted(on: boolean): void {
    this.hoverWanted = on;
    this.hovered = null;
    if (on && this.lastPointer) this.hover(this.lastPointer);
  }

  moved(e: Point): void {
    this.lastPointer = { clientX: e.clientX, clientY: e.clientY };
    if (this.hoverWanted) this.hover(e);
  }

  left(): void {
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    if (this.hovered !== null) {
      this.hovered = null;
      this.ctx.callbacks.onHover(null);
    }
  }

  private hover(e: Point): void {
    const now = performance.now();
    if (now - this.lastHover < HOVER_MS) {
      if (!this.hoverTimer)
        this.hoverTimer = setTimeout(() => {
          this.hoverTimer = null;
          if (this.hoverWanted && this.lastPointer) this.hover(this.lastPointer);
        }, HOVER_MS - (now - this.lastHover));
      return;
    }
    this.lastHover = now;
    const blocked = this.busy() || this.press !== null || this.rightPress !== null;
    const id = blocked ? null : pickAt(this.ctx, e);
    if (id !== this.hovered) {
      this.hovered = id;
      this.ctx.callbacks.onHover(id);
    }
  }

  dispose(): void {
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
  }
}
