// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { followStored, readStored, removeStored, writeStored } from "./storage";

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const refuse = () => {
  throw new DOMException("refused", "SecurityError");
};

describe("storage", () => {
  it("reads, writes and removes", () => {
    expect(writeStored("lumiko-x", "1")).toBe(true);
    expect(readStored("lumiko-x")).toBe("1");
    expect(removeStored("lumiko-x")).toBe(true);
    expect(readStored("lumiko-x")).toBeNull();
  });

  it.each([
    ["getItem", () => readStored("lumiko-x"), null],
    ["setItem", () => writeStored("lumiko-x", "1"), false],
    ["removeItem", () => removeStored("lumiko-x"), false],
  ] as const)("a failing %s doesn't throw", (method, use, result) => {
    vi.spyOn(Storage.prototype, method).mockImplementation(refuse);
    expect(use()).toBe(result);
  });

  it("a storage that can't even be reached doesn't throw", () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(refuse);
    expect(readStored("lumiko-x")).toBeNull();
    expect(writeStored("lumiko-x", "1")).toBe(false);
    expect(removeStored("lumiko-x")).toBe(false);
  });

  it("follows its key and a cleared storage, not other keys", () => {
    const handler = vi.fn();
    const stop = followStored("lumiko-units", handler);
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-units" }));
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-panels" }));
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    expect(handler).toHaveBeenCalledTimes(2);
    stop();
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-units" }));
    expect(handler).toHaveBeenCalledTimes(2);
  });
});
