// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  onAppearance: vi.fn<(h: (a: unknown) => void) => Promise<() => void>>(),
  getAppearance: vi.fn<() => Promise<unknown>>(),
}));
vi.mock("../api", () => ({ api }));

import { watchAppearance } from "./appearance";

describe("watchAppearance", () => {
  it("applies the defaults, then the current value, then each change", async () => {
    let changed!: (a: unknown) => void;
    api.onAppearance.mockImplementation(async (h) => {
      changed = h;
      return () => {};
    });
    let answer!: (a: unknown) => void;
    api.getAppearance.mockReturnValue(new Promise((r) => (answer = r)));
    const root = document.documentElement;
    root.setAttribute("data-macos", "13");

    watchAppearance();
    expect(root.getAttribute("data-glass")).toBe("tinted");
    expect(root.hasAttribute("data-macos")).toBe(false);

    answer({ reduceTransparency: true, macos: 15 });
    await Promise.resolve();
    expect(root.getAttribute("data-glass")).toBe("solid");
    expect(root.getAttribute("data-macos")).toBe("15");

    changed({ reduceTransparency: false, macos: null });
    expect(root.getAttribute("data-glass")).toBe("tinted");
    expect(root.hasAttribute("data-macos")).toBe(false);
  });
});
