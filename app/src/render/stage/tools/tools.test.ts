// @vitest-environment jsdom
import * as THREE from "three";
import { describe, expect, it, vi } from "vitest";
import type { Vec3 } from "../../../show/types";
import type { StageContext } from "../context";
import type { StageMarks } from "../marks";
import { BoxSelect } from "./boxSelect";
import type { PlaceTool } from "./placing";
import { SelectTool } from "./select";
import { SpotDrag } from "./spotDrag";

/** A stage of nothing on a 400 × 300 canvas at the page's corner, with the callbacks the tools call. */
function stage() {
  const host = document.createElement("div");
  const canvas = document.createElement("canvas");
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 300, right: 400, bottom: 300, x: 0, y: 0, toJSON: () => ({}) });
  host.getBoundingClientRect = canvas.getBoundingClientRect;
  host.appendChild(canvas);
  const callbacks = { onBoxSelect: vi.fn(), onSpotClick: vi.fn(), onSpotDrag: vi.fn(), onContextMenu: vi.fn() };
  const ctx = {
    host,
    canvas,
    camera: new THREE.PerspectiveCamera(),
    controls: { enabled: true },
    callbacks,
    shownEntries: () => [],
    objects: { shown: () => [], instancedPickables: () => [] },
    entry: () => undefined,
  } as unknown as StageContext;
  return { ctx, callbacks, controls: ctx.controls };
}

const at = (x: number, y: number, button = 0) => ({ clientX: x, clientY: y, pointerId: 1, button }) as PointerEvent;

describe("box selection", () => {
  it.each([
    // a press that never leaves the click distance is a click: no marquee, no box selection
    { moves: [[102, 101]], release: [102, 101], marquee: false, selects: false },
    { moves: [[150, 140]], release: [150, 140], marquee: true, selects: true },
    // the release decides: back within the click distance it is still a click
    { moves: [[150, 140]], release: [101, 101], marquee: true, selects: false },
  ])("pressed at 100,100, moved through $moves, released at $release", ({ moves, release, marquee, selects }) => {
    const { ctx, callbacks, controls } = stage();
    const box = new BoxSelect(ctx, () => false);
    box.press(at(100, 100));
    expect([box.active, controls.enabled]).toEqual([true, false]);
    for (const [x, y] of moves) box.move(at(x, y));
    expect(box.shown).toBe(marquee);
    expect(box.release(at(release[0], release[1]))).toBe(selects);
    expect(callbacks.onBoxSelect).toHaveBeenCalledTimes(selects ? 1 : 0);
    expect([box.active, box.shown, controls.enabled]).toEqual([false, false, true]);
  });

  it("leaves the orbit off at its end while the gizmo drags", () => {
    const { ctx, controls } = stage();
    const box = new BoxSelect(ctx, () => true);
    box.press(at(100, 100));
    box.cancel(1);
    expect([box.active, controls.enabled]).toEqual([false, false]);
  });
});

describe("aim spot drags", () => {
  /** Spots a (selected), b (selected) and c; the pointer over the room lands at x metres for page x. */
  function spots(grabbedSelected: boolean) {
    const shown = [
      { id: "a", point: [0, 0, 0], selected: grabbedSelected },
      { id: "b", point: [1, 0, 0], selected: true },
      { id: "c", point: [2, 0, 0], selected: false },
    ];
    const marks = { spots: { hit: () => "a", shown, move: vi.fn() }, movePointThrows: vi.fn(), setTagFocus: vi.fn() } as unknown as StageMarks;
    const placing = { mark: { visible: true }, hoveredSpot: null, spotAt: (e: { clientX: number }) => ({ point: [e.clientX / 100, 0, 0], normal: [0, 1, 0], objectId: null }) };
    return { marks, placing: placing as unknown as PlaceTool };
  }

  it.each([
    // a press that stays within the click distance ends as a click on the spot
    { grabbedSelected: false, to: 102, click: true, clickedFirst: false, moved: null },
    // a drag of an unselected spot selects it first and moves it alone
    { grabbedSelected: false, to: 300, click: false, clickedFirst: true, moved: { a: [3, 0, 0] } },
    // a selected spot takes the other selected ones with it
    { grabbedSelected: true, to: 300, click: false, clickedFirst: false, moved: { a: [3, 0, 0], b: [4, 0, 0] } },
  ])("a press on a spot (selected: $grabbedSelected) released at x $to", ({ grabbedSelected, to, click, clickedFirst, moved }) => {
    const { ctx, callbacks, controls } = stage();
    const { marks, placing } = spots(grabbedSelected);
    const drag = new SpotDrag(ctx, marks, placing, () => false);
    expect(drag.press(at(100, 100), false)).toBe(true);
    expect(controls.enabled).toBe(false);
    drag.move(at(to, 100));
    expect(drag.dragged).toBe(moved !== null);
    expect(callbacks.onSpotClick).toHaveBeenCalledTimes(clickedFirst ? 1 : 0);
    if (moved) {
      const [points, number] = callbacks.onSpotDrag.mock.calls[0] as [Map<string, Vec3>, number];
      expect([Object.fromEntries(points), number]).toEqual([moved, 1]);
      expect(placing.mark.visible).toBe(false);
    } else expect(callbacks.onSpotDrag).not.toHaveBeenCalled();
    expect(drag.end()).toEqual(click ? { id: "a", toggle: false } : null);
    expect([drag.pressed, controls.enabled]).toEqual([false, true]);
  });

  it("numbers each drag, so the owner tells one drag's moves from the next", () => {
    const { ctx, callbacks } = stage();
    const { marks, placing } = spots(false);
    const drag = new SpotDrag(ctx, marks, placing, () => false);
    for (let i = 0; i < 2; i++) {
      drag.press(at(100, 100), false);
      drag.move(at(300, 100));
      drag.move(at(310, 100));
      drag.end();
    }
    expect(callbacks.onSpotDrag.mock.calls.map((c) => c[1])).toEqual([1, 1, 2, 2]);
  });
});

describe("clicks", () => {
  it.each([
    { button: 0, onGizmo: false, to: 103, allowed: true, click: true, menu: false },
    { button: 0, onGizmo: false, to: 110, allowed: true, click: false, menu: false },
    // a press that took a gizmo handle is the gizmo's, never a click
    { button: 0, onGizmo: true, to: 100, allowed: true, click: false, menu: false },
    { button: 2, onGizmo: false, to: 103, allowed: true, click: false, menu: true },
    { button: 2, onGizmo: false, to: 110, allowed: true, click: false, menu: false },
    // no menu while placing or dragging
    { button: 2, onGizmo: false, to: 100, allowed: false, click: false, menu: false },
  ])("button $button pressed at x 100 (on the gizmo: $onGizmo), released at x $to", ({ button, onGizmo, to, allowed, click, menu }) => {
    const { ctx, callbacks } = stage();
    const select = new SelectTool(ctx, () => false);
    select.pressed(at(100, 100, button), onGizmo);
    if (button === 2) select.rightReleased(at(to, 100, 2), allowed);
    else expect(select.released(at(to, 100))).toBe(click);
    expect(callbacks.onContextMenu.mock.calls).toEqual(menu ? [[null]] : []);
  });
});
