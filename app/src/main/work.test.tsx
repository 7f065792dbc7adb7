// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useWork } from "./work";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// frames the test gives one at a time
let frames: FrameRequestCallback[] = [];
vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
const frame = () =>
  act(() => {
    const now = frames;
    frames = [];
    now.forEach((f) => f(0));
  });

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  frames = [];
});

/** The hook in a mounted component; answers its latest answer. */
function mountWork(): ReturnType<typeof useWork> {
  let latest: ReturnType<typeof useWork> | null = null;
  function Probe() {
    latest = useWork();
    return null;
  }
  root = createRoot(document.createElement("div"));
  act(() => root!.render(<Probe />));
  return {
    get working() {
      return latest!.working;
    },
    work: (text, job) => latest!.work(text, job),
  };
}

describe("work the user waits for", () => {
  it("is said before it runs, runs once that has painted, and the line goes once the result has drawn", () => {
    const hook = mountWork();
    const job = vi.fn();
    act(() => hook.work("Adding 12 fixtures…", job));
    expect(hook.working).toBe("Adding 12 fixtures…");
    frame();
    expect(job).not.toHaveBeenCalled();
    frame();
    expect(job).toHaveBeenCalledTimes(1);
    frame();
    expect(hook.working).toBe("Adding 12 fixtures…");
    frame();
    expect(hook.working).toBeNull();
  });

  it("takes the line away also when the work fails", () => {
    const hook = mountWork();
    act(() => hook.work("Adding Par…", () => {
      throw new Error("no room");
    }));
    frame();
    expect(() => frame()).toThrow("no room");
    frame();
    frame();
    expect(hook.working).toBeNull();
  });

  it("goes on in a window that paints no frames", () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      const hook = mountWork();
      const job = vi.fn();
      act(() => hook.work("Adding Par…", job));
      act(() => void vi.advanceTimersByTime(500));
      expect(job).toHaveBeenCalledTimes(1);
      act(() => void vi.advanceTimersByTime(500));
      expect(hook.working).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
