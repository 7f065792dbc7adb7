// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

let stop: (() => void) | undefined;

afterEach(() => {
  stop?.();
  stop = undefined;
  vi.restoreAllMocks();
  localStorage.clear();
  vi.resetModules();
});

// A fresh module reads the stored size as a newly loaded page does.
async function load(stored?: string) {
  if (stored !== undefined) localStorage.setItem("lumiko-ui-zoom", stored);
  return import("./zoom");
}

function press(key: string, init: KeyboardEventInit = { ctrlKey: true }): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
}

describe("interface size", () => {
  it.each([
    [1.3, 1.25],
    [0.85, 0.8],
    [1.05, 1],
    [5, 2],
    [0.1, 0.8],
    [Number.NaN, 1],
  ])("%s snaps to %s", async (value, step) => {
    const { snapZoom } = await load();
    expect(snapZoom(value)).toBe(step);
  });

  it.each([
    ["1.3", 1.25],
    ["abc", 1],
    ["", 1],
    [undefined, 1],
    ["2", 2],
  ])("a stored %j reads as %s", async (stored, size) => {
    const { currentZoom } = await load(stored);
    expect(currentZoom()).toBe(size);
  });

  it("applies the size to the root and stops at the ends of the steps", async () => {
    const { setupZoom, setZoom, zoomIn, zoomOut, currentZoom } = await load("1.75");
    stop = setupZoom(false);
    const root = document.documentElement;
    expect(root.style.getPropertyValue("--ui-zoom")).toBe("1.75");
    expect(root.getAttribute("data-zoomed")).toBe("true");
    zoomIn();
    zoomIn();
    expect(currentZoom()).toBe(2);
    expect(localStorage.getItem("lumiko-ui-zoom")).toBe("2");
    setZoom(0.8);
    zoomOut();
    expect(currentZoom()).toBe(0.8);
    expect(root.hasAttribute("data-zoomed")).toBe(false);
  });

  it("keys zoom in, out and back with Control or Command but not with Alt", async () => {
    const { setupZoom, currentZoom } = await load();
    stop = setupZoom(true);
    expect(press("=").defaultPrevented).toBe(true);
    expect(currentZoom()).toBe(1.1);
    press("+", { metaKey: true });
    expect(currentZoom()).toBe(1.25);
    press("_");
    expect(currentZoom()).toBe(1.1);
    expect(press("-", { ctrlKey: true, altKey: true }).defaultPrevented).toBe(false);
    press("=", {});
    expect(currentZoom()).toBe(1.1);
    press("0");
    expect(currentZoom()).toBe(1);
  });

  it("leaves the keys to the native menu when it owns them", async () => {
    const { setupZoom, currentZoom } = await load();
    stop = setupZoom(false);
    expect(press("=").defaultPrevented).toBe(false);
    expect(currentZoom()).toBe(1);
  });

  it("follows another window and keeps the size in memory when the storage refuses it", async () => {
    const { setupZoom, setZoom, currentZoom } = await load();
    stop = setupZoom(false);
    localStorage.setItem("lumiko-ui-zoom", "1.5");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-ui-zoom" }));
    expect(currentZoom()).toBe(1.5);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    setZoom(0.9);
    expect(currentZoom()).toBe(0.9);
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    expect(currentZoom()).toBe(0.9);
  });
});
