// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toast, useToast, type ShowToast } from "./toast";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let show: ShowToast;

function Harness() {
  const { toast, showToast, dismiss } = useToast();
  show = showToast;
  return <Toast toast={toast} onDismiss={dismiss} />;
}

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<Harness />));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const shown = () => host.querySelector("[role=alert]");

describe("the toast", () => {
  it.each([
    ["an ordinary toast", false, 6000],
    ["an error toast", true, 9000],
  ])("%s stays %d ms", (_, error, ms) => {
    act(() => show("Saved.", error));
    expect(shown()?.textContent).toBe("Saved.");
    expect(shown()?.classList.contains("toast-error")).toBe(error);
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(shown()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });

  it("is replaced by a new one, whose own time counts", () => {
    act(() => show("First", true));
    act(() => vi.advanceTimersByTime(5000));
    act(() => show("Second", false, true));
    expect(shown()?.textContent).toBe("Second");
    expect(shown()?.classList.contains("toast-done")).toBe(true);
    expect(shown()?.querySelector("svg")).not.toBeNull();
    // the first one's time running out does not hide the second
    act(() => vi.advanceTimersByTime(4500));
    expect(shown()?.textContent).toBe("Second");
    act(() => vi.advanceTimersByTime(1500));
    expect(shown()).toBeNull();
  });

  it("goes at once on a click", () => {
    act(() => show("Click me"));
    act(() => (shown() as HTMLElement).click());
    expect(shown()).toBeNull();
  });
});
