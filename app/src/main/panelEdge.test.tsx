// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PanelEdge } from "./PanelEdge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom has no pointer capture
HTMLElement.prototype.setPointerCapture = () => {};
HTMLElement.prototype.releasePointerCapture = () => {};

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

/** A panel's edge beside a stage `stage` px wide; answers the edge and the widths it reported. */
function edgeOf(which: "sidebar" | "inspector", width: number, stage = 800) {
  document.body.innerHTML = `<div class="workspace"><div class="panel"></div><div class="centre"></div></div>`;
  Object.defineProperty(document.querySelector(".centre")!, "clientWidth", { get: () => stage });
  const onWidth = vi.fn();
  const onDone = vi.fn();
  root = createRoot(document.querySelector(".panel")!);
  act(() => root!.render(<PanelEdge which={which} width={width} onWidth={onWidth} onDone={onDone} />));
  return { edge: document.querySelector<HTMLElement>(".panel-edge")!, onWidth, onDone };
}

const pointer = (el: HTMLElement, type: string, clientX: number) =>
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 })));

describe("a side panel's edge", () => {
  it.each([
    // which, start width, drag from → to, width while dragging, kept width
    ["sidebar", 240, [240, 330], 330, 330],
    ["inspector", 260, [1000, 900], 360, 360],
    ["sidebar", 240, [240, 100], 200, 200],
    // the stage keeps its least width: 240 + 400 of room, less 360
    ["sidebar", 240, [240, 900], 280, 280, 400],
  ] as [("sidebar" | "inspector"), number, [number, number], number, number, number?][])("%s at %i dragged %j: %i, kept %i", (which, width, [from, to], during, kept, stage = 800) => {
    const { edge, onWidth, onDone } = edgeOf(which, width, stage);
    pointer(edge, "pointerdown", from);
    pointer(edge, "pointermove", to);
    expect(onWidth).toHaveBeenLastCalledWith(during);
    expect(onDone).not.toHaveBeenCalled();
    pointer(edge, "pointerup", to);
    expect(onDone).toHaveBeenCalledWith(kept);
  });

  it("takes its press for itself, so the stage under it does not turn", () => {
    const { edge } = edgeOf("sidebar", 240);
    const stage = vi.fn();
    document.body.addEventListener("pointerdown", stage);
    pointer(edge, "pointerdown", 240);
    expect(stage).not.toHaveBeenCalled();
  });

  it("steps with the arrow keys", () => {
    const { edge, onDone } = edgeOf("inspector", 260);
    act(() => void edge.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    expect(onDone).toHaveBeenLastCalledWith(276);
  });
});
