// @vitest-environment jsdom
import { act, Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PlayedStep } from "../effects/tracks";
import { fixtureLibrary } from "../library/shared";
import { newStep, type Autoloop, type AutoloopStep, type Scene } from "../show/scenes";
import { mount } from "../shell/testing";
import { AutoloopEditor, type AutoloopEditorProps } from "./AutoloopEditor";
import type { TransportPlayer } from "./AutoloopTransport";
import { light, testPar } from "./testing";

const step = (id: string, beats: number, extra: Partial<AutoloopStep> = {}): AutoloopStep => ({ ...newStep(id), beats, ...extra });

/** A player that stands where the test puts it. */
class FakePlayer implements TransportPlayer {
  at = 0;
  loopBeats = 64;
  span: PlayedStep | null = null;
  running = false;
  blocks: PlayedStep[] = [];
  seeks: number[] = [];
  private listeners = new Set<() => void>();
  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  // methods, as the page's player has them: the transports must call them on the player
  playing() {
    return this.running;
  }
  stepSpan() {
    return this.span;
  }
  beats() {
    return this.loopBeats;
  }
  position() {
    return this.at;
  }
  playingStep() {
    return this.blocks.find((b) => b.end > this.at) ?? null;
  }
  play() {
    this.running = true;
    this.listeners.forEach((l) => l());
  }
  pause() {
    this.running = false;
    this.listeners.forEach((l) => l());
  }
  seek(beats: number) {
    this.seeks.push(beats);
  }
}

// display frames run when the test says
let frames: FrameRequestCallback[] = [];
const runFrame = () => {
  const now = frames;
  frames = [];
  now.forEach((f) => f(0));
};
beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
});

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  vi.unstubAllGlobals();
});

const fixtures = [testPar("a", "Par A", -1), testPar("b", "Par B", 1)];

function setup(start: Autoloop, extra: Partial<AutoloopEditorProps> = {}) {
  let loop = start;
  const player = new FakePlayer();
  const calls = { keys: [] as (string | undefined)[], steps: [] as (string | null)[], dialog: [] as boolean[], renders: 0 };
  const props = (): AutoloopEditorProps => ({
    loop,
    fixtures,
    scenes: [{ id: "sc", name: "Blue wash", lights: [], fadeIn: 0, fadeOut: 0 } satisfies Scene],
    readyScenes: [],
    stepId: null,
    onStep: (id) => calls.steps.push(id),
    onChange: (change, key) => {
      loop = change(loop);
      calls.keys.push(key);
      page.rerender(element());
    },
    lights: setupLights(),
    categories: new Map(),
    onDialog: (open) => calls.dialog.push(open),
    onClose: () => undefined,
    player,
    ...extra,
  });
  const element = () => (
    <Profiler id="editor" onRender={() => calls.renders++}>
      <AutoloopEditor {...props()} />
    </Profiler>
  );
  const page = mount(element());
  cleanup = page.unmount;
  return { page, player, calls, loop: () => loop, rerender: () => page.rerender(element()) };
}

const pointer = (el: Element, type: string, init: MouseEventInit = {}) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  });

/** Lays the step rows out 40 px high from the top of the page. */
function layRows(rows: HTMLElement[]) {
  rows.forEach((row, i) => {
    row.getBoundingClientRect = () => ({ top: i * 40, height: 40, bottom: i * 40 + 40, left: 0, right: 200, width: 200, x: 0, y: i * 40, toJSON: () => null });
  });
}

describe("the loop view's transport", () => {
  it("follows the player on every display frame without drawing the editor again", () => {
    const { page, player, calls } = setup({ id: "l", name: "Loop", bars: 16, steps: [step("s1", 16), step("s2", 8)] });
    player.blocks = [
      { index: 0, start: 0, end: 16 },
      { index: 1, start: 16, end: 24 },
      { index: 0, start: 24, end: 40 },
    ];
    const track = page.find<HTMLElement>(".loop-track");
    Object.defineProperty(track, "clientWidth", { value: 320 });
    runFrame();
    const rendersBefore = calls.renders;
    const counter = page.find(".transport-counter");
    const label = page.find(".transport-step");
    const head = page.find<HTMLElement>(".loop-track .playhead");
    const rows = page.all(".step-row");
    const seen: [string, string, string, number][] = [];
    for (let frame = 0; frame < 120; frame++) {
      player.at = frame * 0.25;
      runFrame();
      seen.push([counter.textContent!, label.textContent!, head.style.transform, rows.findIndex((r) => r.hasAttribute("data-playing"))]);
    }
    expect(calls.renders).toBe(rendersBefore);
    expect(seen[0]).toEqual(["Bar 1 of 16", "Step 1", "translateX(0px)", 0]);
    // beat 17.5: bar 5, the second step's block, 17.5/64 of 320 px
    expect(seen[70]).toEqual(["Bar 5 of 16", "Step 2", "translateX(87.5px)", 1]);
    expect(seen[119][3]).toBe(0);
    expect(head.getAttribute("aria-valuetext")).toBe("Bar 8 of 16");
    expect(rows.filter((r) => r.hasAttribute("data-playing"))).toHaveLength(1);
    cleanup!();
    cleanup = null;
    expect(rows.some((r) => r.hasAttribute("data-playing"))).toBe(false);
  });

  it("seeks by bars with the playhead's keys and to the pointer on the track", () => {
    const { page, player } = setup({ id: "l", name: "Loop", bars: 32, steps: [step("s1", 16)] });
    player.loopBeats = 128;
    player.at = 13;
    const head = page.find(".loop-track .playhead");
    for (const key of ["End", "Home", "ArrowRight", "ArrowLeft", "Tab"]) page.key(head, key);
    expect(player.seeks).toEqual([124, 0, 16, 8]);
    const track = page.find(".loop-track");
    track.getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, height: 20, right: 500, bottom: 20, x: 100, y: 0, toJSON: () => null });
    pointer(track, "pointerdown", { clientX: 500 });
    expect(player.seeks.at(-1)).toBe(127.984375);
    pointer(track, "pointerdown", { clientX: 300 });
    expect(player.seeks.at(-1)).toBe(64);
  });

  it("plays and pauses, and has nothing to play without steps", () => {
    const { page, player } = setup({ id: "l", name: "Loop", bars: 16, steps: [step("s1", 16)] });
    const play = page.find<HTMLButtonElement>(".loop-transport .transport-play");
    expect(play.title).toBe("Play the autoloop on the stage");
    page.click(play);
    expect(player.running).toBe(true);
    expect(play.title).toBe("Pause the preview");
    cleanup!();
    const empty = setup({ id: "e", name: "Empty", bars: 16, steps: [] });
    expect(empty.page.find<HTMLButtonElement>(".loop-transport .transport-play").disabled).toBe(true);
  });
});

describe("the step list", () => {
  const loop: Autoloop = { id: "l", name: "Loop", bars: 16, steps: [step("s1", 16, { name: "Intro" }), step("s2", 8), step("s3", 4, { name: "Drop" })] };
  const order = (l: Autoloop) => l.steps.map((s) => s.id);

  it("moves a dragged step before the row it is dropped on, and leaves it where it was dropped on itself", () => {
    const { page, loop: now, calls } = setup(loop);
    layRows(page.all(".step-row"));
    const grip = page.all(".step-grip")[0];
    pointer(grip, "pointerdown", { clientY: 20 });
    pointer(grip, "pointermove", { clientY: 70 });
    expect(page.all(".step-row").map((r) => r.className)).toEqual(["step-row dragged", "step-row", "step-row drop-before"]);
    pointer(grip, "pointerup", { clientY: 70 });
    expect(order(now())).toEqual(["s2", "s1", "s3"]);
    expect(calls.keys).toEqual([undefined]);

    layRows(page.all(".step-row"));
    const again = page.all(".step-grip")[1];
    pointer(again, "pointerdown", { clientY: 60 });
    pointer(again, "pointermove", { clientY: 75 });
    expect(page.all(".drop-before, .drop-after")).toHaveLength(0);
    pointer(again, "pointerup", { clientY: 75 });
    expect(order(now())).toEqual(["s2", "s1", "s3"]);

    // to the end of the list, marked after the last row; a cancelled drag moves nothing
    pointer(page.all(".step-grip")[0], "pointerdown", { clientY: 20 });
    pointer(page.all(".step-grip")[0], "pointermove", { clientY: 200 });
    expect(page.all(".step-row")[2].classList.contains("drop-after")).toBe(true);
    pointer(page.all(".step-grip")[0], "pointercancel");
    expect(page.all(".drop-after, .dragged")).toHaveLength(0);
    expect(order(now())).toEqual(["s2", "s1", "s3"]);
  });

  it("moves the focused grip's step with Arrow Up and Down while there is a place", () => {
    const { page, loop: now } = setup(loop);
    page.key(page.all(".step-grip")[0], "ArrowUp");
    expect(order(now())).toEqual(["s1", "s2", "s3"]);
    page.key(page.all(".step-grip")[0], "ArrowDown");
    expect(order(now())).toEqual(["s2", "s1", "s3"]);
    page.key(page.all(".step-grip")[2], "ArrowDown");
    page.key(page.all(".step-grip")[2], "ArrowUp");
    expect(order(now())).toEqual(["s2", "s3", "s1"]);
  });

  it("names the rows, says how the steps fill the loop and opens a step", () => {
    const { page, calls } = setup(loop);
    expect(page.all(".step-name").map((n) => n.textContent)).toEqual(["1 · Intro", "Step 2", "3 · Drop"]);
    expect(page.all(".step-sub").map((n) => n.textContent)).toEqual(["4 bars", "2 bars", "1 bar"]);
    expect(page.all(".step-grip").map((g) => g.getAttribute("aria-label"))).toEqual(["Move 1 · Intro", "Move Step 2", "Move 3 · Drop"]);
    expect(page.find(".fill-text").textContent).toBe("7 of 16 bars · they repeat");
    page.click(page.all(".step-open")[1]);
    expect(calls.steps).toEqual(["s2"]);
  });

  it("adds steps from the menu, which counts as a dialog while open", () => {
    const { page, loop: now, calls } = setup({ id: "l", name: "Loop", bars: 16, steps: [] });
    page.click(page.button("+ Add Step"));
    expect(calls.dialog.at(-1)).toBe(true);
    expect(page.all(".menu-heading").map((h) => h.textContent)).toEqual(["Your scenes"]);
    page.click(page.button("Blue wash"));
    expect(calls.dialog.at(-1)).toBe(false);
    page.click(page.button("+ Add Step"));
    page.click(page.button("Empty Step"));
    expect(now().steps.map((s) => [s.name, s.from, s.beats])).toEqual([
      ["Blue wash", "Blue wash", 16],
      ["", undefined, 16],
    ]);
    page.click(page.button("+ Add Step"));
    page.key(document.activeElement!, "Escape");
    expect(page.all(".add-step-menu")).toHaveLength(0);
    expect(calls.dialog.at(-1)).toBe(false);
  });

  it("sets the loop's bars and its name, never a blank one", () => {
    const { page, loop: now, calls } = setup({ id: "l", name: "Loop", bars: 16, steps: [] });
    page.click(page.button("32"));
    page.type(page.find(".scene-name input"), "Night");
    page.type(page.find(".scene-name input"), " ");
    expect([now().bars, now().name]).toEqual([32, "Night"]);
    expect(calls.keys).toEqual([undefined, "autoloop:l:name"]);
  });
});

describe("the step view", () => {
  const open = (beats: number, extra: Partial<AutoloopEditorProps> = {}) =>
    setup({ id: "l", name: "Loop", bars: 16, steps: [step("s1", 16), step("s2", beats, { name: "Build" })] }, { stepId: "s2", ...extra });

  it.each([
    // beats, shown length, pressed choice
    [16, "4 bars", "4"],
    [4, "1 bar", "1"],
    [6, "6 beats", "Custom"],
    [1, "1 beat", "Custom"],
    [12, "12 beats", "Custom"],
  ])("a step of %s beats reads %s with %s pressed", (beats, text, pressed) => {
    const { page } = open(beats);
    expect(page.find(".step-length .section-state").textContent).toBe(text);
    expect(page.all(".step-length [aria-pressed=true]").map((b) => b.textContent)).toEqual([pressed]);
    expect(page.all(".step-length .value-field")).toHaveLength(pressed === "Custom" ? 1 : 0);
  });

  it("sets the length from the choice and the typed field", () => {
    const { page, loop: now } = open(6);
    page.click(page.button("2"));
    expect(now().steps[1].beats).toBe(8);
    page.click(page.button("Custom"));
    page.click(page.find(".step-length .value-field"));
    page.type(page.find(".step-length .value-field-input"), "600");
    page.key(page.find(".step-length .value-field-input"), "Enter");
    expect(now().steps[1].beats).toBe(512);
  });

  it("stores a cleared name empty, listed as 'Step n'", () => {
    const { page, loop: now, calls } = open(16);
    page.type(page.find(".step-name-field input"), "");
    expect(now().steps[1].name).toBe("");
    expect(calls.keys).toEqual(["step:s2:name"]);
    expect(page.find(".step-place").textContent).toBe("Step 2 ·");
  });

  it("says where the step lies, deletes it and goes back", () => {
    const { page, loop: now, calls } = open(8);
    expect(page.find(".step-where").textContent).toBe("Bars 5–6");
    expect(page.find(".step-back").textContent).toBe("Loop");
    page.click(page.button("Delete Step"));
    expect(now().steps.map((s) => s.id)).toEqual(["s1"]);
    expect(calls.steps).toEqual([null]);
  });

  it("edits the step's lights with the lights editor's key and keeps emptied lights", () => {
    const { page, loop: now, calls } = setup(
      { id: "l", name: "Loop", bars: 16, steps: [step("s1", 16, { lights: [light("a", { intensity: 1 })] })] },
      { stepId: "s1", lights: { ...setupLights(), picked: ["a"] } },
    );
    const intensity = () => page.find(".scene-card[aria-label=Intensity]");
    page.click(intensity().querySelector(".value-field")!);
    page.type(page.find(".value-field-input"), "40");
    page.key(page.find(".value-field-input"), "Enter");
    expect(now().steps[0].lights.map((l) => [l.fixtureId, l.intensity])).toEqual([["a", 0.4]]);
    expect(calls.keys.at(-1)).toBe("scene:s1:intensity");
    page.click(intensity().querySelector("input[role=switch]")!);
    expect(now().steps[0].lights.map((l) => [l.fixtureId, l.intensity])).toEqual([["a", null]]);
  });

  /** Adds a Forward Chase through the effect dialog. */
  function addChase({ page, calls }: ReturnType<typeof setup>, where: string) {
    page.click(page.button("Add Effect…"));
    expect(calls.dialog.at(-1)).toBe(true);
    expect(page.find(".effect-where").textContent).toBe(where);
    page.click(page.all(".effect-category").find((b) => b.textContent!.startsWith("Chase"))!);
    page.click(page.all(".effect-tile").find((b) => b.textContent!.includes("Forward Chase"))!);
    page.click(page.button("Add to Step"));
    expect(calls.dialog.at(-1)).toBe(false);
  }
  const lit = (): Autoloop => ({ id: "l", name: "Loop", bars: 16, steps: [step("s1", 16, { lights: [light("a", { intensity: 1 })] }), step("s2", 16)] });

  it("adds a chase from the effect dialog, opens it again and removes it", () => {
    const editor = setup(lit(), { stepId: "s1" });
    const { page, loop: now, calls } = editor;
    addChase(editor, "Step 1 · bars 1–4");
    expect(now().steps[0].effects.map((e) => [e.kind, e.fixtureIds])).toEqual([["forward-chase", null]]);
    expect(page.find(".effect-name").textContent).toBe("Forward Chase");
    expect(page.find(".effect-summary").textContent).not.toBe("");
    expect(page.find(".step-effects .section-count").textContent).toBe("1");

    // edit mode commits each option change under the effect's key
    page.click(page.find(".effect-open"));
    expect(page.all(".effect-dialog:not(.adding)")).toHaveLength(1);
    const id = now().steps[0].effects[0].id;
    page.click(page.find(".effect-dialog .value-field"));
    page.type(page.find(".effect-dialog .value-field-input"), "50");
    page.key(page.find(".effect-dialog .value-field-input"), "Enter");
    expect(now().steps[0].effects[0].pulse).toBe(0.5);
    expect(calls.keys.at(-1)).toBe(`effect:${id}:effect-option:pulse`);
    page.click(page.button("Remove Effect"));
    expect(now().steps[0].effects).toEqual([]);
    expect(page.all(".effect-dialog")).toHaveLength(0);
  });

  it("acts on every show fixture from a step without a light of any, and removes it with ×", () => {
    const editor = setup(lit(), { stepId: "s2" });
    addChase(editor, "Step 2 · bars 5–8");
    expect(editor.loop().steps[1].effects.map((e) => e.fixtureIds)).toEqual([["a", "b"]]);
    editor.page.click(editor.page.button("×"));
    expect(editor.loop().steps[1].effects).toEqual([]);
  });

  it.each([
    ["no project read", null, "No SoundSwitch project found."],
    ["the venue file still being read", "reading", "Reading the project…"],
    ["a venue file without a Positions list", { project: "/home/dj/Club.ssproj", file: { venues: [], profiles: new Map(), positions: null }, venue: { id: "v", name: "Main", lights: [], branches: [] } }, "No Positions in this SoundSwitch project."],
  ] as const)("with %s the Position effects say so", (_, read, note) => {
    const soundSwitch = read === "reading" ? { read: null, reading: true } : { read, reading: false };
    const lights = { ...setupLights(), soundSwitch } as AutoloopEditorProps["lights"];
    const { page } = setup(lit(), { stepId: "s1", lights });
    page.click(page.button("Add Effect…"));
    page.click(page.all(".effect-category").find((b) => b.textContent!.startsWith("Position"))!);
    expect(page.find(".effect-dialog").textContent).toContain(note);
  });

  it("has its transport enabled only while the player has the step's block", () => {
    const { page, player, rerender } = open(16);
    const play = page.find<HTMLButtonElement>(".step-transport .transport-play");
    expect(play.disabled).toBe(true);
    act(() => {
      player.span = { index: 1, start: 16, end: 32 };
      player.play();
    });
    rerender();
    expect(play.disabled).toBe(false);
    expect(page.all(".step-line")).toHaveLength(3);
  });

  it("shows the loop view for a step the loop does not hold", () => {
    const { page } = open(16, { stepId: "gone" });
    expect(page.all(".step-list")).toHaveLength(1);
  });
});

function setupLights(): AutoloopEditorProps["lights"] {
  return {
    library: fixtureLibrary,
    onAddFixtures: () => undefined,
    picked: [],
    onPick: () => undefined,
    warnings: { unreachable: [], pastRange: [] },
    places: [],
    soundSwitch: { read: null, reading: false },
    arrangement: "same",
    onArrangement: () => undefined,
    onFitMovement: () => undefined,
    onPoint: () => undefined,
  };
}
