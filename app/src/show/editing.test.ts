import { describe, expect, it } from "vitest";
import { newShow } from "./document";
import { HISTORY_LIMIT, initialEditingState, showReducer, trialEdited, type EditingAction, type EditingState } from "./editing";
import { makeLibrary } from "./testing/fixtures";
import type { ShowDocument } from "./types";

const library = makeLibrary();
const reduce = (state: EditingState, action: EditingAction) => showReducer(state, action, library);
const T0 = Date.UTC(2026, 0, 1);

const setHaze = (haze: number) => (show: ShowDocument) => (show.haze === haze ? show : { ...show, haze });
const commit = (haze: number, now: number, key?: string, gesture?: boolean): EditingAction => ({
  type: "commit",
  change: setHaze(haze),
  key,
  gesture,
  now,
});
const run = (actions: EditingAction[], state = initialEditingState(newShow())) => actions.reduce(reduce, state);
const hazes = (state: EditingState) => ({
  past: state.past.map((s) => s.haze),
  present: state.present.haze,
  future: state.future.map((s) => s.haze),
});

describe("coalescing", () => {
  it("a 3 s slider drag under one key with commits every 16 ms is one undo step", () => {
    const actions = Array.from({ length: 188 }, (_, i) => commit(0.5 + i / 1000, T0 + i * 16, "haze"));
    const state = run(actions);
    expect(state.past).toHaveLength(1);
    expect(state.present.haze).toBeCloseTo(0.687);
    expect(state.present.updatedAt).toBe(new Date(T0 + 187 * 16).toISOString());
    expect(hazes(reduce(state, { type: "undo" })).present).toBe(0.35);
  });

  it.each([
    ["a pause of 1.3 s between two drags gives two steps", [commit(0.5, T0, "haze"), commit(0.6, T0 + 1300, "haze")], 2],
    ["a pause of 1.1 s joins", [commit(0.5, T0, "haze"), commit(0.6, T0 + 1100, "haze")], 1],
    ["a gesture joins after any pause", [commit(0.5, T0, "haze"), commit(0.6, T0 + 9000, "haze", true)], 1],
    ["another key is another step", [commit(0.5, T0, "haze"), commit(0.6, T0 + 10, "room-light")], 2],
    ["commits without a key never join", [commit(0.5, T0), commit(0.6, T0 + 10)], 2],
    ["an undo in between breaks the run", [commit(0.5, T0, "haze"), { type: "undo" }, commit(0.6, T0 + 10, "haze")], 1],
  ] as [string, EditingAction[], number][])("%s", (_, actions, steps) => {
    expect(run(actions).past).toHaveLength(steps);
  });

  it("a change that answers the same document leaves the state alone", () => {
    const state = run([commit(0.5, T0, "haze")]);
    expect(reduce(state, commit(0.5, T0 + 5000))).toBe(state);
    expect(reduce(state, { type: "redo" })).toBe(state);
    const fresh = initialEditingState();
    expect(reduce(fresh, { type: "undo" })).toBe(fresh);
  });

  it("keeps the last 100 of 101 separate commits", () => {
    const state = run(Array.from({ length: 101 }, (_, i) => commit((i + 1) / 1000, T0 + i * 2000)));
    expect(state.past).toHaveLength(HISTORY_LIMIT);
    expect(state.past[0].haze).toBe(0.001);
    let undone = state;
    for (let i = 0; i < 100; i++) undone = reduce(undone, { type: "undo" });
    expect(undone.present.haze).toBe(0.001);
    expect(reduce(undone, { type: "undo" })).toBe(undone);
  });
});

describe("undo and redo", () => {
  it("moves documents between past, present and future", () => {
    const state = run([commit(0.1, T0), commit(0.2, T0 + 2000), { type: "undo" }, { type: "undo" }, { type: "redo" }]);
    expect(hazes(state)).toEqual({ past: [0.35], present: 0.1, future: [0.2] });
    expect(state.lastKey).toBeNull();
    expect(state.lastAt).toBe(0);
    expect(hazes(reduce(state, commit(0.9, T0 + 5000))).future).toEqual([]);
  });

  it("record changes every document of the history and keeps the coalescing", () => {
    const state = run([commit(0.1, T0, "haze"), commit(0.2, T0 + 2000, "haze"), { type: "undo" }]);
    const mark = (show: ShowDocument) => (show.roomLight === 0.9 ? show : { ...show, roomLight: 0.9 });
    const recorded = reduce(state, { type: "record", change: mark, now: T0 + 3000 });
    expect([...recorded.past, recorded.present, ...recorded.future].map((s) => s.roomLight)).toEqual([0.9, 0.9, 0.9]);
    expect(recorded.present.updatedAt).toBe(new Date(T0 + 3000).toISOString());
    expect(reduce(recorded, { type: "record", change: mark, now: T0 + 4000 })).toBe(recorded);
  });
});

describe("trial changes", () => {
  const tryHaze = (haze: number, now = T0): EditingAction => ({ type: "try", change: setHaze(haze), now });

  it("try, nudge twice, apply: one undo returns to the state before the try", () => {
    const state = run([commit(0.2, T0), tryHaze(0.3, T0 + 2000), commit(0.31, T0 + 3000), commit(0.32, T0 + 6000), { type: "apply" }]);
    expect(state.trial).toBeUndefined();
    expect(hazes(state)).toEqual({ past: [0.35, 0.2], present: 0.32, future: [] });
    expect(reduce(state, { type: "undo" }).present.haze).toBe(0.2);
  });

  it("try then undo discards the trial", () => {
    const tried = run([commit(0.2, T0), tryHaze(0.3, T0 + 2000)]);
    expect(tried.trial).toBeDefined();
    expect(trialEdited(tried)).toBe(false);
    const undone = reduce(tried, { type: "undo" });
    expect(undone.trial).toBeUndefined();
    expect(hazes(undone)).toEqual({ past: [0.35], present: 0.2, future: [] });
  });

  it("an undo inside a trial that doesn't reach its start keeps the trial open", () => {
    const state = run([tryHaze(0.3), commit(0.4, T0 + 2000)]);
    expect(trialEdited(state)).toBe(true);
    const undone = reduce(state, { type: "undo" });
    expect(undone.trial).toBeDefined();
    expect(undone.present.haze).toBe(0.3);
    expect(reduce(undone, { type: "redo" }).trial).toBeDefined();
  });

  it("discard drops everything done in the trial; a new try replaces the open one", () => {
    const state = run([commit(0.2, T0), tryHaze(0.3, T0 + 2000), commit(0.4, T0 + 3000)]);
    expect(hazes(reduce(state, { type: "discard" }))).toEqual({ past: [0.35], present: 0.2, future: [] });
    const again = reduce(state, tryHaze(0.5, T0 + 4000));
    expect(hazes(again)).toEqual({ past: [0.35, 0.2], present: 0.5, future: [] });
    expect(again.trial!.before.haze).toBe(0.2);
  });

  it("a try that changes nothing opens no trial; apply and discard without one do nothing", () => {
    const state = run([commit(0.2, T0)]);
    expect(reduce(state, tryHaze(0.2))).toBe(state);
    expect(reduce(state, { type: "apply" })).toBe(state);
    expect(reduce(state, { type: "discard" })).toBe(state);
  });

  it("keeps more than 100 steps inside a trial and cuts them when applied", () => {
    const before = run(Array.from({ length: 100 }, (_, i) => commit((i + 1) / 1000, T0 + i * 2000)));
    let state = reduce(before, tryHaze(0.5, T0 + 300000));
    for (let i = 0; i < 5; i++) state = reduce(state, commit(0.6 + i / 100, T0 + 400000 + i * 2000));
    expect(state.past).toHaveLength(106);
    const applied = reduce(state, { type: "apply" });
    expect(applied.past).toHaveLength(100);
    expect(applied.past[99].haze).toBe(0.1);
  });
});
