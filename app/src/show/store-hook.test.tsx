// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createShowStore, useShowStore, type UseShowStore } from "./store";
import { makeLibrary } from "./testing/fixtures";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("the hook follows the active show, edits it, and saves the pending change when it goes away", async () => {
  const saves: [string, number][] = [];
  const store = createShowStore({
    library: makeLibrary(),
    now: () => Date.now(),
    loadShow: async (id) => ({ version: 15, fixtures: [], haze: id === "a" ? 0.2 : 0.4, updatedAt: "2026-01-01T00:00:00.000Z" }),
    saveShow: async (id, show) => {
      saves.push([id, (show as { haze: number }).haze]);
      return null;
    },
  });
  let seen: UseShowStore | undefined;
  function Probe({ id }: { id: string | null }) {
    seen = useShowStore(id, store);
    return <p>{seen.loadedFor ?? "none"}</p>;
  }
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => root.render(<Probe id="a" />));
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(host.textContent).toBe("a");
  expect(seen!.show.haze).toBe(0.2);
  act(() => seen!.commit((s) => ({ ...s, haze: 0.9 }), "haze"));
  expect(seen!.canUndo).toBe(true);
  expect(seen!.show.haze).toBe(0.9);
  await act(async () => root.render(<Probe id="b" />));
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(saves).toEqual([["a", 0.9]]);
  expect(host.textContent).toBe("b");
  expect(seen!.canUndo).toBe(false);
  act(() => seen!.commit((s) => ({ ...s, haze: 0.5 })));
  await act(async () => root.unmount());
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(saves).toEqual([
    ["a", 0.9],
    ["b", 0.5],
  ]);
});
