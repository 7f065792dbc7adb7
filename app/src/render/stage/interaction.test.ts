// @vitest-environment jsdom
import * as THREE from "three";
import { describe, expect, it, vi } from "vitest";
import type { StageContext } from "./context";
import { StageInteraction, type Placing } from "./interaction";
import type { StageMarks } from "./marks";

/**
 * An empty stage on a 400 × 300 canvas, its camera 10 m up and back looking at the middle of the floor, so the
 * canvas's centre lies on the floor's origin.
 */
function emptyStage() {
  const host = document.createElement("div");
  const canvas = document.createElement("canvas");
  const rect = { left: 0, top: 0, width: 400, height: 300, right: 400, bottom: 300, x: 0, y: 0, toJSON: () => ({}) };
  canvas.getBoundingClientRect = () => rect;
  host.getBoundingClientRect = () => rect;
  // the gizmo's own controls capture the pointer as in a browser
  Object.assign(canvas, { setPointerCapture: () => {}, releasePointerCapture: () => {}, hasPointerCapture: () => false });
  host.appendChild(canvas);
  document.body.appendChild(host);
  const camera = new THREE.PerspectiveCamera(50, 4 / 3, 0.1, 100);
  camera.position.set(0, 10, 10);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld(true);
  const callbacks = {
    onSelect: vi.fn(),
    onToggleSelect: vi.fn(),
    onBoxSelect: vi.fn(),
    onContextMenu: vi.fn(),
    onPlace: vi.fn(),
    onPointAt: vi.fn(),
    onHover: vi.fn(),
  };
  const ctx = {
    scene: new THREE.Scene(),
    camera,
    controls: { enabled: true, target: new THREE.Vector3() },
    host,
    canvas,
    callbacks,
    objects: { has: () => false, shown: () => [], pickables: () => [], instancedPickables: () => [], objectOf: () => undefined, boxOf: () => false },
    entry: () => undefined,
    shownEntries: () => [],
    endReveal: () => {},
    orbitDragging: () => false,
  } as unknown as StageContext;
  const marks = { setTagFocus: () => {}, spots: { hit: () => null } } as unknown as StageMarks;
  return { interaction: new StageInteraction(ctx, marks), canvas, callbacks, controls: ctx.controls };
}

/** A pointer event on the canvas (the host sees it first, as in the page). */
function pointer(canvas: HTMLCanvasElement, type: string, x: number, y: number, init: { button?: number; shiftKey?: boolean } = {}) {
  const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, button: init.button ?? 0, shiftKey: init.shiftKey ?? false });
  Object.defineProperty(e, "pointerId", { value: 1 });
  canvas.dispatchEvent(e);
}

/** A press at one point and a release at another, with a move between. */
function press(canvas: HTMLCanvasElement, from: [number, number], to: [number, number], init: { button?: number; shiftKey?: boolean } = {}) {
  pointer(canvas, "pointerdown", ...from, init);
  pointer(canvas, "pointermove", ...to, init);
  pointer(canvas, "pointerup", ...to, init);
}

describe("the stage's pointer dispatch", () => {
  it.each<{ what: string; placing: Placing; selected: boolean; from: [number, number]; to: [number, number]; init?: { button?: number; shiftKey?: boolean }; calls: Record<string, unknown[][]> }>([
    { what: "a click on the empty floor clears the selection", placing: null, selected: true, from: [200, 150], to: [202, 151], calls: { onSelect: [[null]] } },
    { what: "a click on the empty floor with nothing selected asks nothing", placing: null, selected: false, from: [200, 150], to: [202, 151], calls: {} },
    { what: "a press that moves away orbits: no click", placing: null, selected: true, from: [200, 150], to: [260, 150], calls: {} },
    { what: "Shift and a drag select in a box, not by click", placing: null, selected: true, from: [100, 100], to: [300, 200], init: { shiftKey: true }, calls: { onBoxSelect: [[[]]] } },
    { what: "a right click opens the context menu", placing: null, selected: false, from: [200, 150], to: [201, 150], init: { button: 2 }, calls: { onContextMenu: [[null]] } },
    { what: "no context menu while placing", placing: "place", selected: false, from: [200, 150], to: [201, 150], init: { button: 2 }, calls: {} },
    { what: "a click while placing places on the floor", placing: "place", selected: false, from: [200, 150], to: [200, 150], calls: { onPlace: [[0, 0, null, 0]] } },
  ])("$what", ({ placing, selected, from, to, init, calls }) => {
    const { interaction, canvas, callbacks, controls } = emptyStage();
    try {
      if (selected) interaction.setSelected("gone", []);
      interaction.setPlacing(placing);
      press(canvas, from, to, init);
      const made = Object.fromEntries(
        Object.entries(callbacks)
          .filter(([, f]) => f.mock.calls.length > 0)
          .map(([name, f]) => [name, f.mock.calls.map((args) => args.map((a) => (typeof a === "number" ? Math.round(a * 1000) / 1000 + 0 : a)))]),
      );
      expect(made).toEqual(calls);
      expect([interaction.busy, controls.enabled, interaction.marqueeShown]).toEqual([false, true, false]);
    } finally {
      interaction.dispose();
    }
  });
});
