// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NOTHING_SELECTED } from "../show/selection";
import type { StageObject } from "../show/types";
import { ObjectsList } from "./ObjectsList";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const riser = { id: "r1", kind: "riser", name: "Riser A", position: [0, 0, 0], rotation: [0, 0, 0] } as unknown as StageObject;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

describe("renaming in the Objects list", () => {
  it.each([
    ["Enter keeps the typed name", "Enter", [["r1", "Stage left"]]],
    ["Escape cancels", "Escape", []],
  ])("%s", (_, key, renamed) => {
    const onRename = vi.fn();
    const host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() =>
      root!.render(<ObjectsList objects={[riser]} selection={NOTHING_SELECTED} onSelect={() => {}} onToggle={() => {}} onRename={onRename} onContextMenu={() => {}} />),
    );
    const row = host.querySelector('li[role="option"]')!;
    act(() => void row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const field = host.querySelector<HTMLInputElement>('li input[aria-label="Name"]')!;
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(field, "Stage left");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
    // leaving the field afterwards (the list takes the focus back) saves nothing more
    act(() => field.blur());
    expect(onRename.mock.calls).toEqual(renamed);
    expect(host.querySelector("li input")).toBeNull();
  });
});
