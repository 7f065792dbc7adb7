import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createShowStore, type ShowStore } from "./store";
import { makeLibrary, userProfile } from "./testing/fixtures";
import type { ShowDocument } from "./types";

const stored = (extra: Partial<ShowDocument> = {}) => ({ version: 15, fixtures: [], haze: 0.35, updatedAt: "2026-01-01T00:00:00.000Z", ...extra });
const setHaze = (haze: number) => (show: ShowDocument) => ({ ...show, haze });

function setUp(shows: Record<string, unknown> = { a: stored(), b: stored({ haze: 0.5 }) }) {
  const library = makeLibrary();
  const saves: [string, ShowDocument][] = [];
  let failSaves: string | null = null;
  const loads = new Map<string, (value: unknown) => void>();
  let deferLoads = false;
  const store = createShowStore({
    library,
    now: () => Date.now(),
    loadShow: (id) =>
      deferLoads ? new Promise((resolve) => loads.set(id, resolve)) : Promise.resolve(structuredClone(shows[id] ?? null)),
    saveShow: (id, show) => {
      if (failSaves !== null) return Promise.reject(failSaves);
      saves.push([id, show as ShowDocument]);
      return Promise.resolve(null);
    },
  });
  return {
    store,
    library,
    saves,
    loads,
    failWith: (text: string | null) => (failSaves = text),
    defer: () => (deferLoads = true),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const loaded = async (store: ShowStore, id: string) => {
  store.setActive(id);
  await settle();
  expect(store.getSnapshot().loadedFor).toBe(id);
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 0, 1, 12));
});
afterEach(() => vi.useRealTimers());

describe("autosave", () => {
  it("saves 400 ms after the last change; every change restarts the wait", async () => {
    const { store, saves } = setUp();
    await loaded(store, "a");
    expect(store.getSnapshot().loaded).toBe(true);
    store.commit(setHaze(0.4), "haze");
    await vi.advanceTimersByTimeAsync(300);
    store.commit(setHaze(0.45), "haze");
    await vi.advanceTimersByTimeAsync(399);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves.map(([id, s]) => [id, s.haze])).toEqual([["a", 0.45]]);
    // nothing new: nothing more is saved
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves).toHaveLength(1);
  });

  it("saves at once when the page is hidden within the 400 ms", async () => {
    const { store, saves } = setUp();
    const page = new EventTarget();
    const detach = store.attachPage(page as unknown as Document);
    await loaded(store, "a");
    store.commit(setHaze(0.6));
    await vi.advanceTimersByTimeAsync(100);
    page.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(saves.map(([, s]) => s.haze)).toEqual([0.6]);
    detach();
  });

  it("switching shows while a save is pending saves the old show under its own id", async () => {
    const { store, saves } = setUp();
    await loaded(store, "a");
    store.commit(setHaze(0.7));
    store.setActive("b");
    await settle();
    expect(saves.map(([id, s]) => [id, s.haze])).toEqual([["a", 0.7]]);
    expect(store.getSnapshot().show.haze).toBe(0.5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(1);
  });

  it("a failed save shows its error and is tried again, not dropped", async () => {
    const { store, saves, failWith } = setUp();
    await loaded(store, "a");
    failWith("disk full");
    store.commit(setHaze(0.8));
    await vi.advanceTimersByTimeAsync(400);
    expect(store.getSnapshot().saveError).toBe("Couldn't save the stage: disk full");
    failWith(null);
    await store.saveNow();
    expect(saves.map(([, s]) => s.haze)).toEqual([0.8]);
    expect(store.getSnapshot().saveError).toBeNull();
  });

  it("a failed save is saved again with the next change", async () => {
    const { store, saves, failWith } = setUp();
    await loaded(store, "a");
    failWith("disk full");
    store.commit(setHaze(0.8));
    await vi.advanceTimersByTimeAsync(400);
    failWith(null);
    store.commit(setHaze(0.9));
    await vi.advanceTimersByTimeAsync(400);
    expect(saves.map(([, s]) => s.haze)).toEqual([0.9]);
  });

  it("a trial change is not saved until it is applied", async () => {
    const { store, saves } = setUp();
    await loaded(store, "a");
    store.tryChange(setHaze(0.1));
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
    expect(store.getSnapshot().trying).toBe(true);
    store.apply();
    await vi.advanceTimersByTimeAsync(400);
    expect(saves.map(([, s]) => s.haze)).toEqual([0.1]);
  });

  it("an undo back to the saved document cancels the pending save", async () => {
    const { store, saves } = setUp();
    await loaded(store, "a");
    store.commit(setHaze(0.2));
    store.undo();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
    expect(store.getSnapshot().canRedo).toBe(true);
  });
});

describe("loading", () => {
  it("a show that can't be read is edited in memory and never saved", async () => {
    const { store, saves, library } = setUp({ a: { version: 16, fixtures: [] } });
    library.setShow([userProfile("user/left-over")]);
    store.setActive("a");
    await settle();
    const snap = store.getSnapshot();
    expect(snap.loaded).toBe(true);
    expect(snap.loadedFor).toBeNull();
    expect(snap.saveError).toBe(
      "Couldn't read the saved stage, so changes won't be saved: show.json is from a newer lumiko (stage version 16, this one reads up to 15)",
    );
    expect(library.inLayer("show", "user/left-over")).toBeUndefined();
    store.commit(setHaze(0.9));
    await store.saveNow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
  });

  it("takes no edit and saves nothing until the active show is read; the saved show then comes as it was", async () => {
    const { store, saves, loads, defer } = setUp();
    defer();
    const page = new EventTarget();
    const detach = store.attachPage(page as unknown as Document);
    store.setActive("a");
    const stand = store.getSnapshot().show;
    expect(store.getSnapshot()).toMatchObject({ loaded: false, readFor: null });
    // every editing action a key, a menu or a tool can reach, while the read is under way
    const fixture = { id: "f1", name: "Par", fixtureId: "generic/par", modeId: "m", universe: 0, address: 1, position: [0, 0, 0], rotation: [0, 0, 0] };
    store.commit((show) => ({ ...show, fixtures: [fixture as ShowDocument["fixtures"][number]] }));
    store.commit(setHaze(0.1), "haze");
    store.record(setHaze(0.2));
    store.tryChange(setHaze(0.3));
    store.apply();
    store.undo();
    store.redo();
    const snap = store.getSnapshot();
    expect(snap.show).toBe(stand);
    expect([snap.canUndo, snap.canRedo, snap.trying]).toEqual([false, false, false]);
    page.dispatchEvent(new Event("visibilitychange"));
    await store.saveNow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);

    loads.get("a")!(stored({ haze: 0.6 }));
    await settle();
    expect(store.getSnapshot()).toMatchObject({ loaded: true, loadedFor: "a", readFor: "a", canUndo: false });
    expect(store.getSnapshot().show).toMatchObject({ haze: 0.6, fixtures: [] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
    // from now on it is the user's show that is edited and saved
    store.commit(setHaze(0.7), "haze");
    await vi.advanceTimersByTimeAsync(400);
    expect(saves.map(([id, s]) => [id, s.haze])).toEqual([["a", 0.7]]);
    detach();
  });

  it("drops a load answer that arrives after the show changed again", async () => {
    const { store, loads, defer } = setUp();
    defer();
    store.setActive("a");
    store.setActive("b");
    loads.get("b")!(stored({ haze: 0.5 }));
    await settle();
    loads.get("a")!(stored({ haze: 0.9 }));
    await settle();
    expect(store.getSnapshot().loadedFor).toBe("b");
    expect(store.getSnapshot().show.haze).toBe(0.5);
  });

  it("a new show (no stored document) is not saved until it is edited", async () => {
    const { store, saves } = setUp({});
    await loaded(store, "fresh");
    expect(store.getSnapshot().show.objects?.[0].kind).toBe("booth");
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(0);
  });
});

describe("kept profiles", () => {
  it("puts the show's kept profiles into the library and takes silent updates in one step", async () => {
    const old = userProfile("user/par", {}, [3]);
    const newer = userProfile("user/par", { user: { revision: 2, updated: "2026-01-01T00:00:00.000Z" }, model: "Par two" }, [3]);
    const show = stored({
      fixtures: [{ id: "f1", name: "Par 1", fixtureId: "user/par", modeId: "3ch", universe: 0, address: 1, position: [0, 0, 1], rotation: [0, 0, 0] }],
      customFixtures: [old],
    });
    const { store, library, saves } = setUp({ a: show });
    const detach = store.attachPage(new EventTarget() as unknown as Document);
    await loaded(store, "a");
    expect(library.inLayer("show", "user/par")).toEqual(old);
    library.setUser([newer]);
    const snap = store.getSnapshot();
    expect(snap.show.customFixtures).toEqual([newer]);
    expect(snap.editing.lastKey).toBe("fixture-updates");
    expect(library.inLayer("show", "user/par")).toEqual(newer);
    // undoing the update doesn't take it in again
    store.undo();
    library.setUser([newer]);
    expect(store.getSnapshot().show.customFixtures).toEqual([old]);
    await vi.advanceTimersByTimeAsync(400);
    expect(saves).toHaveLength(0);
    detach();
  });
});
