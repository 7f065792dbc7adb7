// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { newShow } from "../show/document";
import { spaceRegistry } from "../show/spaces";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import type { ShowDocument, Vec3 } from "../show/types";
import { PlanView, type PlanViewProps } from "./PlanView";
import { DEFAULT_PLAN_SETTINGS } from "./settings";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const library = makeLibrary();
const par = fixture({ name: "Par", position: [0, 0, 1] });
const show: ShowDocument = { ...newShow(), fixtures: [par] };
const moved = (id: string, position: Vec3, rotation: Vec3): ShowDocument => ({
  ...show,
  fixtures: show.fixtures.map((f) => (f.id === id ? { ...f, position, rotation } : f)),
});

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

function renderPlan() {
  const calls = { preview: vi.fn(moved), onTransform: vi.fn(), onContextMenu: vi.fn() };
  const props: PlanViewProps = {
    show,
    space: spaceRegistry.drawn("generic-stage"),
    settings: DEFAULT_PLAN_SETTINGS,
    selectedId: null,
    alsoIds: [],
    placing: false,
    measuring: false,
    units: "metric",
    snap: { step: 0, angle: 15 },
    profileOf: (id) => library.get(id),
    onSelect: () => {},
    onToggleSelect: () => {},
    onBoxSelect: () => {},
    onPlace: () => {},
    onDistribute: () => {},
    onPickChange: () => {},
    ...calls,
  };
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  act(() => root!.render(<PlanView {...props} />));
  const svg = host.querySelector("svg")!;
  const symbol = () => host.querySelector(`.plan-fixture[data-id="${par.id}"]`)!;
  /** Where the plan draws the fixture: across, in px. */
  const drawnAt = () => symbol().querySelector(".plan-live")!.getAttribute("cx");
  const pointer = (target: Element, type: string, x: number, button = 0) =>
    act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button, clientX: x, clientY: 100 })));
  /** A left drag of the fixture's symbol, past the click distance (which makes it a move), and on: its preview drawn. */
  const drag = () => {
    pointer(symbol().firstElementChild!, "pointerdown", 100);
    pointer(svg, "pointermove", 110);
    pointer(svg, "pointermove", 140);
  };
  return { calls, svg, symbol, drawnAt, pointer, drag };
}

describe("a plan gesture whose release never comes", () => {
  it.each([
    ["the pointer is cancelled", (svg: Element) => svg.dispatchEvent(new MouseEvent("pointercancel", { bubbles: true }))],
    ["the capture is lost", (svg: Element) => svg.dispatchEvent(new MouseEvent("lostpointercapture", { bubbles: true }))],
    ["the window loses the focus", () => window.dispatchEvent(new FocusEvent("blur"))],
  ])("ends without effect when %s: no preview left, no move at the release", (_, interrupt) => {
    const { calls, svg, drawnAt, pointer, drag } = renderPlan();
    const drawn = drawnAt();
    drag();
    expect(calls.preview).toHaveBeenCalled();
    expect(drawnAt()).not.toBe(drawn);

    act(() => void interrupt(svg));
    expect(drawnAt()).toBe(drawn);
    calls.preview.mockClear();
    pointer(svg, "pointermove", 180);
    pointer(svg, "pointerup", 180);
    expect(calls.preview).not.toHaveBeenCalled();
    expect(calls.onTransform).not.toHaveBeenCalled();
  });

  it("leaves nothing behind at the next press: a right-click there opens the item's menu over the item's own place", () => {
    const { calls, symbol, drawnAt, pointer, drag } = renderPlan();
    const drawn = drawnAt();
    drag();
    expect(drawnAt()).not.toBe(drawn);
    // the left release went elsewhere; the right button comes
    pointer(symbol().firstElementChild!, "pointerdown", 140, 2);
    expect(drawnAt()).toBe(drawn);
    pointer(symbol().firstElementChild!, "pointerup", 140, 2);
    expect(calls.onContextMenu.mock.calls).toEqual([[par.id]]);
    expect(calls.onTransform).not.toHaveBeenCalled();
  });
});
