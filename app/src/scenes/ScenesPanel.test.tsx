// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildReadyMadeScenes } from "../effects/readyMade";
import { FOLDED_KEY } from "../shell/lists";
import { mount } from "../shell/testing";
import { emptyLight, type Autoloop, type Scene } from "../show/scenes";
import { mergeReadyLoops, mergeReadyScenes, type MergedReadyScene } from "../show/sentMarks";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import { AutoloopsPanel, loopMarkLabel, sceneMarkLabel, ScenesPanel, type ScenesPanelProps } from "./ScenesPanel";
import {
  copyName,
  deleteLoop,
  deleteScene,
  duplicateLoop,
  duplicateScene,
  loopMenu,
  loopsToSend,
  readyChange,
  renameLoop,
  renameScene,
  sceneMenu,
  scenesToSend,
  waitingFor,
} from "./scenesTab";

const library = makeLibrary();
const up = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch", position: [0, 0, 1] });
const fixtures = [up];
const own = (id: string, name: string): Scene => ({ id, name, lights: [{ ...emptyLight(up.id), intensity: 1, color: [255, 0, 0] }], fadeIn: 0, fadeOut: 0 });
const built = buildReadyMadeScenes({ fixtures }, { categoryOf: (id) => library.get(id)?.category, translate: (t) => t });
const show = (extra: Partial<ShowDocument> = {}): ShowDocument => ({ fixtures, ...extra }) as ShowDocument;

beforeEach(() => localStorage.clear());
afterEach(() => document.body.replaceChildren());

function panel(props: Partial<ScenesPanelProps> = {}) {
  const calls = { open: vi.fn(), rename: vi.fn(), del: vi.fn(), menu: vi.fn(), add: vi.fn() };
  const all: ScenesPanelProps = {
    scenes: [own("a", "Red wash"), own("b", "Blue hour")],
    readyMade: mergeReadyScenes(built, show({ readyMade: [{ id: "ready/dinner", hidden: true }] })),
    waiting: null,
    onAddLights: calls.add,
    fixtures,
    openId: null,
    filter: "",
    onOpen: calls.open,
    onRename: calls.rename,
    onContextMenu: calls.menu,
    onDelete: calls.del,
    ...props,
  };
  return { ...mount(<ScenesPanel {...all} />), calls, props: all };
}

const names = (m: ReturnType<typeof mount>, selector = ".scene-row .name") => m.all(selector).map((e) => e.textContent);

describe("the scenes list", () => {
  it("lists own scenes, then the shown ready-made ones; hidden ones on request", () => {
    const m = panel();
    expect(names(m).slice(0, 3)).toEqual(["Red wash", "Blue hour", "Ceremony"]);
    expect(names(m)).toHaveLength(2 + 12);
    expect(m.find(".group-heading.plain").textContent).toContain("Your scenes");
    expect(m.all(".scene-thumb svg")).toHaveLength(12);
    m.click(m.button("Show hidden (1)"));
    expect(names(m).at(-1)).toBe("Dinner");
    expect(m.find(".hidden-list .scene-row").className).toContain("dimmed");
  });

  it("filters every section, showing hidden matches without being asked", () => {
    const m = panel({ filter: " DIN" });
    expect(names(m)).toEqual(["Dinner"]);
    m.rerender(<ScenesPanel {...m.props} filter="nothing like it" />);
    expect(m.find(".empty").textContent).toBe("No matches.");
  });

  it("opens by click unless open, renames own scenes only, and deletes by key", () => {
    const m = panel({ openId: "b" });
    const rows = m.all(".scene-row");
    m.click(rows[0]);
    expect(m.calls.open).toHaveBeenCalledWith("a");
    m.click(rows[1]);
    expect(m.calls.open).toHaveBeenCalledTimes(1);
    rows[2].dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(m.all(".rename-field")).toHaveLength(0);
    m.key(rows[1], "Enter");
    m.type(".rename-field", "  Blue night ");
    m.key(".rename-field", "Enter");
    expect(m.calls.rename).toHaveBeenCalledWith("b", "Blue night");
    m.key(m.all(".scene-row")[1], "Delete");
    expect(m.calls.del).toHaveBeenCalledWith("b");
    // the next row opens
    expect(m.calls.open).toHaveBeenLastCalledWith("ready/ceremony");
  });

  it("keeps ready-made rows from renaming and deleting", () => {
    const m = panel({ openId: "ready/ceremony" });
    const row = m.all(".scene-row")[2];
    m.key(row, "Enter");
    m.key(row, "Delete");
    expect(m.all(".rename-field")).toHaveLength(0);
    expect(m.calls.del).not.toHaveBeenCalled();
  });

  it("hands the context menu a way to start renaming", () => {
    const m = panel();
    m.all(".scene-row")[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(m.calls.menu).toHaveBeenCalledWith("a", expect.any(Function));
    const [, rename] = m.calls.menu.mock.calls[0];
    act(() => (rename as () => void)());
    expect(m.all(".rename-field")).toHaveLength(1);
  });

  it("folds the ready-made group, and unfolds it for an open ready-made scene", () => {
    localStorage.setItem(FOLDED_KEY, JSON.stringify(["scenes:ready-made"]));
    const m = panel();
    expect(names(m)).toEqual(["Red wash", "Blue hour"]);
    m.rerender(<ScenesPanel {...m.props} openId="ready/toasts" />);
    expect(names(m)).toContain("Toasts");
  });

  it.each([
    ["lights", "Built for your fixtures once the show has some.", true],
    ["roles", "Built for uplights, tubes, washes and moving heads.", false],
  ] as const)("waits for %s with the recipes' names as disabled rows", (waiting, note, add) => {
    const m = panel({ scenes: [], readyMade: [], waiting });
    expect(m.find(".scenes-note").textContent).toBe(note);
    expect(m.all(".scene-row.disabled")).toHaveLength(13);
    expect(m.find(".scene-row.disabled").title).toBe("Add fixtures to build this scene");
    expect(m.find(".group-heading").textContent).toContain("13");
    if (add) {
      m.click(m.button("Add Fixtures…"));
      expect(m.calls.add).toHaveBeenCalled();
    } else expect(() => m.button("Add Fixtures…")).toThrow();
  });

  it("says when there is nothing at all, and shows a sent scene's slot and an edited ready-made one", () => {
    expect(panel({ scenes: [], readyMade: [] }).find(".empty").textContent).toBe("No scenes yet.");
    document.body.replaceChildren();
    const sent = { ...own("a", "Sent one"), sent: { project: "p", venue: "v", slot: 35 } };
    const edited: MergedReadyScene = { ...mergeReadyScenes(built, show())[0], edited: true };
    const m = panel({ scenes: [sent], readyMade: [edited] });
    expect(m.find(".scene-line").textContent).toBe("Bank 2 · 3");
    expect(m.find(".row-flag").textContent).toBe("Edited");
  });
});

describe("the autoloops list", () => {
  const loop: Autoloop = { id: "l", name: "My loop", bars: 16, steps: [], sent: { project: "p", venue: "v", slot: 40, bankNumber: 2, place: 8 } };
  it("shows strips, bars and the slot of a mark with a place", () => {
    const readyLoops = mergeReadyLoops([{ id: "ready-loop/x", name: "Ready", bars: 8, steps: [] }], show());
    const m = mount(
      <AutoloopsPanel
        loops={[loop]}
        readyMade={readyLoops}
        colorsOf={() => [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10, 11, 12]]}
        waiting={null}
        onAddLights={() => undefined}
        fixtures={fixtures}
        openId={null}
        filter=""
        onOpen={() => undefined}
        onRename={() => undefined}
        onContextMenu={() => undefined}
        onDelete={() => undefined}
      />,
    );
    expect(m.find(".scene-line").textContent).toBe("Bank 2 · 8 · 16 bars");
    expect(m.all(".color-strip")[0].children).toHaveLength(4);
    expect(m.find(".bars-badge").textContent).toBe("8");
    expect(m.find(".group-heading.plain").textContent).toContain("Your autoloops");
  });

  it.each([
    [{ project: "p", venue: "v", slot: 40 }, null],
    [{ project: "p", venue: "v", slot: 40, bankNumber: 2, place: 8, bank: "Party" }, "Party · 8"],
    [{ project: "p", venue: "v", slot: 40, bankNumber: 2, place: 8, undone: true as const }, null],
  ])("labels the mark %j as %s", (mark, label) => expect(loopMarkLabel(mark)).toBe(label));

  it("labels a scene's mark unless undone", () => {
    expect(sceneMarkLabel({ project: "p", venue: "v", slot: 33, bank: "Wedding" })).toBe("Wedding · 1");
    expect(sceneMarkLabel({ project: "p", venue: "v", slot: 33, undone: true })).toBeNull();
  });
});

describe("the tab's operations", () => {
  const readyScenes = mergeReadyScenes(built, show({ readyMade: [{ id: "ready/dinner", hidden: true, edit: { lights: [], fadeIn: 1, fadeOut: 1 } }] }));

  it("waits for fixtures, then for fixtures with a part to play", () => {
    expect(waitingFor([], [])).toBe("lights");
    expect(waitingFor(fixtures, [])).toBe("roles");
    expect(waitingFor(fixtures, built)).toBeNull();
  });

  it("offers own scenes rename and delete, ready-made ones restore and hide", () => {
    const ids = (entries: ReturnType<typeof sceneMenu>) => entries.map((e) => ("id" in e ? `${e.id}${e.enabled === false ? "(off)" : ""}` : "-"));
    expect(ids(sceneMenu("a", [own("a", "A")], readyScenes, fixtures))).toEqual(["send", "-", "rename", "duplicate", "-", "delete"]);
    // its edit left it without lights: nothing to send
    expect(ids(sceneMenu("ready/dinner", [], readyScenes, fixtures))).toEqual(["send(off)", "-", "duplicate", "restore", "unhide"]);
    expect(ids(sceneMenu("ready/toasts", [], readyScenes, fixtures))).toEqual(["send", "-", "duplicate", "restore(off)", "hide"]);
    expect(ids(sceneMenu("a", [{ ...own("a", "A"), lights: [] }], [], fixtures))[0]).toBe("send(off)");
    expect(ids(loopMenu("x", [{ id: "x", name: "X", bars: 8, steps: [] }], []))).toEqual(["send(off)", "-", "rename", "duplicate", "-", "delete"]);
    expect(sceneMenu("gone", [], readyScenes, fixtures)).toEqual([]);
  });

  it("renames, deletes and duplicates own items, and leaves ready-made ones to their overrides", () => {
    const doc = show({ scenes: [own("a", "A")], autoloops: [{ id: "l", name: "L", bars: 8, steps: [{ id: "s", name: "", lights: [], beats: 4, effects: [] }] }] });
    expect(renameScene(doc, "a", "B").scenes![0].name).toBe("B");
    expect(renameScene(doc, "ready/dinner", "B")).toBe(doc);
    expect(renameLoop(doc, "l", "M").autoloops![0].name).toBe("M");
    expect(deleteScene(doc, "a").scenes).toBeUndefined();
    expect(deleteScene(doc, "ready/dinner")).toBe(doc);
    expect(deleteLoop(doc, "l").autoloops).toBeUndefined();
    const twice = duplicateScene(duplicateScene(doc, own("a", "A"), "c1"), own("a", "A"), "c2");
    expect(twice.scenes!.map((s) => [s.id, s.name])).toEqual([["a", "A"], ["c1", "A copy"], ["c2", "A copy 2"]]);
    let n = 0;
    const copied = duplicateLoop(doc, doc.autoloops![0], "l2", () => `id${++n}`).autoloops![1];
    expect(copied).toMatchObject({ id: "l2", name: "L copy", bars: 8 });
    expect(copied.steps[0].id).toBe("id1");
    expect(copyName("A", [])).toBe("A copy");
  });

  // SoundSwitch's rule for a name: 1 to 300 UTF-16 units, no control character, no U+FFFE or U+FFFF
  const sendable = (name: string) => name.length >= 1 && name.length <= 300 && !/[\u0000-\u001f\u007f-\u009f\ufffe\uffff]/.test(name);
  const long = "L".repeat(300);
  it.each([
    ["a rename with a line break and a tab", (doc: ShowDocument) => renameScene(doc, "a", "Line\none\tend").scenes![0].name, "Line one end"],
    ["a rename past 300 units", (doc: ShowDocument) => renameScene(doc, "a", long + "tail").scenes![0].name, long],
    ["an autoloop rename with C1 controls", (doc: ShowDocument) => renameLoop(doc, "l", "a\u0085b\u009f").autoloops![0].name, "a b"],
    ["a duplicate of a 300-unit name", (doc: ShowDocument) => duplicateScene(doc, own("x", long), "c").scenes![1].name, "L".repeat(295) + " copy"],
    ["a duplicate of a name with a control character", (doc: ShowDocument) => duplicateScene(doc, own("x", "A\u0007"), "c").scenes![1].name, "A  copy"],
    ["a duplicate of an autoloop with a long name", (doc: ShowDocument) => duplicateLoop(doc, { ...doc.autoloops![0], name: long }, "c", () => "n").autoloops![1].name, "L".repeat(295) + " copy"],
  ])("makes names SoundSwitch takes: %s", (_, make, expected) => {
    const doc = show({ scenes: [own("a", "A")], autoloops: [{ id: "l", name: "L", bars: 8, steps: [] }] });
    const name = make(doc);
    expect(name).toBe(expected);
    expect(sendable(name)).toBe(true);
  });

  it("keeps the second copy of a long name apart from the first, and leaves a name of only controls unchanged", () => {
    const first = copyName(long, []);
    const second = copyName(long, [first]);
    expect(second).toBe("L".repeat(293) + " copy 2");
    expect([first, second].every(sendable)).toBe(true);
    const doc = show({ scenes: [own("a", "A")] });
    expect(renameScene(doc, "a", "\u0001\n")).toBe(doc);
  });

  it("restores, hides and unhides ready-made items through their overrides", () => {
    const doc = show({ readyMade: [{ id: "ready/dinner", hidden: true, edit: { lights: [], fadeIn: 1, fadeOut: 1 } }] });
    const restored = readyChange("scenes", "restore", "ready/dinner")(doc);
    expect(restored.readyMade).toEqual([{ id: "ready/dinner", hidden: true }]);
    expect(readyChange("scenes", "unhide", "ready/dinner")(restored).readyMade).toBeUndefined();
    expect(readyChange("autoloops", "hide", "ready-loop/x")(show()).readyMadeLoops).toEqual([{ id: "ready-loop/x", hidden: true }]);
  });

  it("sends own and shown scenes, and a hidden one only when opened for it", () => {
    const list = (only: string | null) => scenesToSend([own("a", "A")], readyScenes, only).map((s) => s.id);
    expect(list(null)).not.toContain("ready/dinner");
    expect(list(null)).toHaveLength(13);
    expect(list("ready/dinner")).toContain("ready/dinner");
    const loops = mergeReadyLoops([{ id: "ready-loop/x", name: "X", bars: 8, steps: [] }], show({ readyMadeLoops: [{ id: "ready-loop/x", hidden: true }] }));
    expect(loopsToSend([], loops, null)).toEqual([]);
    expect(loopsToSend([], loops, "ready-loop/x").map((l) => l.id)).toEqual(["ready-loop/x"]);
  });
});
