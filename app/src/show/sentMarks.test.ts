import { describe, expect, it } from "vitest";
import { emptyLight, type Scene, type SentMark } from "./scenes";
import {
  applySentLoops,
  applySentScenes,
  applyUndoneLoops,
  applyUndoneScenes,
  cleanLoopEffects,
  copyLoopAs,
  hideReadyScene,
  mergeReadyScenes,
  removeAutoloop,
  resetReadyScene,
  setSceneMark,
  updateScene,
} from "./sentMarks";
import type { ShowDocument } from "./types";

const light = (fixtureId: string, intensity = 1) => ({ ...emptyLight(fixtureId), intensity });
const fixture = (id: string) => ({ id, fixtureId: "p", modeId: "m", universe: 0, address: 1, position: [0, 0, 0], rotation: [0, 0, 0] }) as never;
const scene = (id: string, sent?: SentMark): Scene => ({ id, name: id, lights: [light("a")], fadeIn: 0, fadeOut: 0, ...(sent ? { sent } : {}) });
const show = (extra: Partial<ShowDocument> = {}): ShowDocument => ({ version: 15, fixtures: [fixture("a"), fixture("b")], haze: 0, updatedAt: "", ...extra });
const mark = (slot: number, venue = "V", fingerprint = "0123456789abcdef"): SentMark => ({ project: "/p", venue, slot, fingerprint });

describe("sent marks", () => {
  it("a send to the slot another scene's mark names moves the mark", () => {
    const before = show({ scenes: [scene("A", mark(7)), scene("B")], readyMade: [{ id: "ready/x", sent: mark(7) }] });
    const after = applySentScenes(before, new Map([["B", mark(7, "V", "fedcba9876543210")]]));
    expect(after.scenes!.map((s) => s.sent?.fingerprint ?? null)).toEqual([null, "fedcba9876543210"]);
    expect(after.readyMade).toBeUndefined();
    expect(applySentScenes(after, new Map([["B", mark(7, "V", "fedcba9876543210")]]))).toBe(after);
  });

  it.each([
    ["another venue's mark on slot 12 stays for scenes", applySentScenes, 1],
    ["another venue's mark on slot 12 goes for autoloops", applySentLoops, 0],
  ])("%s", (_, apply, kept) => {
    const loop = (id: string, sent?: SentMark) => ({ id, name: id, bars: 16, steps: [], ...(sent ? { sent } : {}) });
    const before = show({ scenes: [scene("A", mark(12, "W")), scene("B")], autoloops: [loop("A", mark(12, "W")), loop("B")] });
    const after = apply(before, new Map([["B", mark(12, "V")]]));
    const list = apply === applySentScenes ? after.scenes! : after.autoloops!;
    expect(list.filter((i) => i.sent).length).toBe(1 + kept);
  });

  it("an undo marks the sent slots undone and drops their fingerprints, once", () => {
    const before = show({ scenes: [scene("A", mark(3)), scene("B", mark(4)), scene("C", { ...mark(5), undone: true })] });
    const after = applyUndoneScenes(before, "/p", [{ venue: "V", slot: 3 }, { venue: "V", slot: 5 }]);
    expect(after.scenes!.map((s) => s.sent)).toEqual([{ project: "/p", venue: "V", slot: 3, undone: true }, mark(4), { ...mark(5), undone: true }]);
    expect(applyUndoneScenes(after, "/p", [{ venue: "V", slot: 3 }])).toBe(after);
    expect(applyUndoneLoops(after, "/other", [{ slot: 4 }])).toBe(after);
  });

  it("leaves the show alone for a missing scene or an equal mark", () => {
    const before = show({ scenes: [scene("A", mark(1))] });
    expect(setSceneMark(before, "A", mark(1))).toBe(before);
    expect(setSceneMark(before, "nope", mark(2))).toBe(before);
  });
});

describe("ready-made overrides", () => {
  const built = [scene("ready/warm")];

  it("an edit equal to the built lights still counts; only a reset removes it", () => {
    const merged = mergeReadyScenes(built, show());
    const dimmed = updateScene(show(), "ready/warm", (s) => ({ ...s, lights: [light("a", 0.5)] }), merged);
    const back = updateScene(dimmed, "ready/warm", (s) => ({ ...s, lights: [light("a")] }), mergeReadyScenes(built, dimmed));
    expect(mergeReadyScenes(built, back)[0]).toMatchObject({ edited: true, lights: [light("a")] });
    const reset = resetReadyScene(back, "ready/warm");
    expect(reset.readyMade).toBeUndefined();
    expect(mergeReadyScenes(built, reset)[0].edited).toBe(false);
  });

  it("an edit whose fixtures all left shows the built lights", () => {
    const doc = show({ readyMade: [{ id: "ready/warm", edit: { lights: [light("gone")], fadeIn: 1, fadeOut: 1 } }] });
    expect(mergeReadyScenes(built, doc)[0]).toMatchObject({ edited: false, lights: [light("a")], fadeIn: 0, builtFor: 1 });
  });

  it("hiding keeps the override only while hidden", () => {
    const hidden = hideReadyScene(show(), "ready/warm", true);
    expect(hidden.readyMade).toEqual([{ id: "ready/warm", hidden: true }]);
    expect(hideReadyScene(hidden, "ready/warm", true)).toBe(hidden);
    expect(hideReadyScene(hidden, "ready/warm", false).readyMade).toBeUndefined();
  });
});

describe("autoloops", () => {
  it("cleans effects to the show's fixtures and keeps a list that fits", () => {
    const fits = [{ id: "e", kind: "chase", fixtureIds: null }];
    expect(cleanLoopEffects(fits, new Set(["a"]))).toBe(fits);
    expect(
      cleanLoopEffects(
        [
          { id: "e1", kind: "chase", fixtureIds: ["a", "gone"] },
          { id: "e2", kind: "chase", fixtureIds: ["gone"] },
        ],
        new Set(["a"]),
      ),
    ).toEqual([{ id: "e1", kind: "chase", fixtureIds: ["a"] }]);
  });

  it("copies with fresh ids and removes the last one with its key", () => {
    let n = 0;
    const loop = { id: "l", name: "L", bars: 8, steps: [{ id: "s", name: "", lights: [], beats: 4, effects: [{ id: "e", kind: "k", fixtureIds: null }] }] };
    const copied = copyLoopAs(loop, "l2", "Copy", () => `n${++n}`);
    expect([copied.steps[0].id, copied.steps[0].effects[0].id]).toEqual(["n1", "n2"]);
    expect(loop.steps[0].id).toBe("s");
    expect(removeAutoloop(show({ autoloops: [loop] }), "l")).not.toHaveProperty("autoloops");
  });
});
