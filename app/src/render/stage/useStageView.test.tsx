// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  getStageVisible: vi.fn<() => Promise<boolean>>(),
  onStageVisible: vi.fn<(handler: (v: boolean) => void) => Promise<() => void>>(),
}));
vi.mock("../../api", () => ({ api: fake }));

import { useStageView, useStageVisible } from "./useStageView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let push: (v: boolean) => void;
let answer: (v: boolean) => void;
let fail: (e: unknown) => void;
let visible: boolean;

function Probe() {
  visible = useStageVisible();
  return null;
}

async function mount(node: React.ReactNode) {
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => root.render(node));
  return root;
}

beforeEach(() => {
  fake.getStageVisible.mockImplementation(() => new Promise((r, j) => ((answer = r), (fail = j))));
  fake.onStageVisible.mockImplementation(async (handler) => {
    push = handler;
    return () => {};
  });
});
afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("useStageVisible", () => {
  it("takes the answer to the question, unless an event came while it was open", async () => {
    const root = await mount(<Probe />);
    expect(visible).toBe(false);
    await act(async () => push(true));
    await act(async () => answer(false));
    expect(visible).toBe(true);
    await act(async () => push(false));
    expect(visible).toBe(false);
    await act(async () => root.unmount());
  });

  it("follows the answer when no event came", async () => {
    const root = await mount(<Probe />);
    await act(async () => answer(true));
    expect(visible).toBe(true);
    await act(async () => root.unmount());
  });

  it("is hidden while the document is hidden", async () => {
    const root = await mount(<Probe />);
    await act(async () => answer(true));
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    expect(visible).toBe(false);
    hidden.mockRestore();
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    expect(visible).toBe(true);
    await act(async () => root.unmount());
  });

  it("follows the page when the back end can't tell", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const root = await mount(<Probe />);
    await act(async () => fail("unknown command get_stage_visible"));
    expect(visible).toBe(true);
    warn.mockRestore();
    await act(async () => root.unmount());
  });
});

describe("useStageView", () => {
  it("reports a renderer that can't start (no WebGL here) and makes nothing else", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const onFailure = vi.fn();
    const onReady = vi.fn();
    let state: ReturnType<typeof useStageView> | null = null;
    function Stage() {
      state = useStageView(null, { onFailure, onReady });
      return <div ref={state.hostRef} />;
    }
    const root = await mount(<Stage />);
    expect(state!.failed).toMatch(/WebGL/);
    expect(onFailure).toHaveBeenCalledTimes(1);
    expect(onReady).not.toHaveBeenCalled();
    expect(state!.viewRef.current).toBeNull();
    await act(async () => root.unmount());
  });

  it("asks whether the stage shows before it builds the view, so the answer comes in while the view is built", async () => {
    const order: string[] = [];
    fake.getStageVisible.mockImplementation(() => (order.push("asked"), new Promise(() => {})));
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => (order.push("view built"), null));
    function Stage() {
      const state = useStageView(null, { onFailure: () => {} });
      return <div ref={state.hostRef} />;
    }
    const root = await mount(<Stage />);
    expect(order).toEqual(["asked", "view built"]);
    await act(async () => root.unmount());
  });
});
