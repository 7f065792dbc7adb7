// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fixtureLibrary } from "../library/shared";
import type { Scene, SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { mount } from "../shell/testing";
import type { SoundSwitchRead } from "./cards";
import { SceneLightsEditor } from "./SceneLightsEditor";
import { light, testPar, testSpot } from "./testing";

// gobo pictures are drawn on 2D canvases, which the test document lacks
vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);

const pars = [testPar("a", "Par A", -1), testPar("b", "Par B", 0), testPar("c", "Par C", 1)];
const spots = [testSpot("s1", "Spot 1", -2), testSpot("s2", "Spot 2", 2)];
const NO_SS: SoundSwitchRead = { read: null, reading: false };

interface Harness {
  scene: Scene;
  picked: string[];
  changes: { scene: Scene; key?: string; more?: boolean }[];
  points: boolean[];
  setSoundSwitch: (read: SoundSwitchRead) => void;
}

function setup(start: { scene: Scene; picked: string[]; fixtures?: ShowFixture[]; of?: "scene" | "step"; soundSwitch?: SoundSwitchRead }) {
  const h: Harness = { scene: start.scene, picked: start.picked, changes: [], points: [], setSoundSwitch: () => undefined };
  function Host() {
    const [scene, setScene] = useState(start.scene);
    const [picked, setPicked] = useState(start.picked);
    const [soundSwitch, setSoundSwitch] = useState(start.soundSwitch ?? NO_SS);
    h.scene = scene;
    h.picked = picked;
    h.setSoundSwitch = setSoundSwitch;
    return (
      <SceneLightsEditor
        scene={scene}
        of={start.of ?? "scene"}
        fixtures={start.fixtures ?? [...pars, ...spots]}
        library={fixtureLibrary}
        onAddFixtures={() => undefined}
        picked={picked}
        onPick={setPicked}
        warnings={{ unreachable: [], pastRange: [] }}
        places={[]}
        arrangement="same"
        onArrangement={() => undefined}
        soundSwitch={soundSwitch}
        onChange={(next, key, more) => {
          h.changes.push({ scene: next, key, more });
          setScene(next);
        }}
        onPoint={(on) => h.points.push(on)}
        onFitMovement={() => undefined}
      />
    );
  }
  const page = mount(<Host />);
  return { ...page, h };
}

const scene = (lights: SceneLight[]): Scene => ({ id: "sc", name: "Scene", lights, fadeIn: 0, fadeOut: 0 });
const card = (page: ReturnType<typeof mount>, title: string) => page.find(`section.scene-card[aria-label="${title}"]`);

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

describe("the intensity card", () => {
  it("shows Mixed with the slider at the set value, and typing 50 sets both", () => {
    const page = setup({ scene: scene([light("a", { intensity: 0.5, color: [255, 0, 0] }), light("b", { color: [255, 0, 0] })]), picked: ["a", "b"] });
    cleanup = page.unmount;
    const intensity = card(page, "Intensity");
    const field = intensity.querySelector<HTMLButtonElement>(".value-field")!;
    expect(field.textContent).toBe("Mixed");
    expect(intensity.querySelector<HTMLInputElement>('input[type="range"]')!.value).toBe("50");
    page.click(field);
    const input = intensity.querySelector<HTMLInputElement>("input.value-field-input")!;
    expect(input.placeholder).toBe("Mixed");
    page.type(input, "50");
    page.key(input, "Enter");
    expect(page.h.changes).toHaveLength(1);
    expect(page.h.changes[0].key).toBe("scene:sc:intensity");
    expect(page.h.scene.lights.map((l) => l.intensity)).toEqual([0.5, 0.5]);
  });

  it.each([
    ["45,5%", 0.46],
    ["150", 1],
    ["0", 0],
    ["letters", undefined],
  ])("typing %j commits %j", (text, expected) => {
    const page = setup({ scene: scene([light("a", { intensity: 0.3 })]), picked: ["a"] });
    cleanup = page.unmount;
    page.click(card(page, "Intensity").querySelector(".value-field")!);
    const input = card(page, "Intensity").querySelector<HTMLInputElement>("input.value-field-input")!;
    page.type(input, text);
    act(() => input.blur());
    expect(page.h.changes.map((c) => c.scene.lights[0].intensity)).toEqual(expected === undefined ? [] : [expected]);
    expect(card(page, "Intensity").querySelector(".value-field")!.textContent).toBe(expected === undefined ? "30%" : expected === 0 ? "Off" : `${Math.round(expected * 100)}%`);
  });

  it("commits once per edit and drops the text on Escape", () => {
    const page = setup({ scene: scene([light("a", { intensity: 0.3 })]), picked: ["a"] });
    cleanup = page.unmount;
    page.click(card(page, "Intensity").querySelector(".value-field")!);
    const input = card(page, "Intensity").querySelector<HTMLInputElement>("input.value-field-input")!;
    page.key(input, "ArrowUp", { shiftKey: true });
    expect(input.value).toBe("40");
    page.key(input, "Escape");
    expect(page.h.changes).toHaveLength(0);
    page.click(card(page, "Intensity").querySelector(".value-field")!);
    const again = card(page, "Intensity").querySelector<HTMLInputElement>("input.value-field-input")!;
    page.type(again, "70");
    page.key(again, "Enter");
    expect(page.h.changes).toHaveLength(1);
  });
});

describe("slider drags", () => {
  it("mark the later moves of one press as part of its first", () => {
    const page = setup({ scene: scene([light("a", { intensity: 0.3 })]), picked: ["a"] });
    cleanup = page.unmount;
    const slider = card(page, "Intensity").querySelector<HTMLInputElement>('input[type="range"]')!;
    act(() => slider.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    for (const v of ["40", "50", "60"]) page.type(slider, v);
    act(() => slider.dispatchEvent(new Event("pointerup", { bubbles: true })));
    page.type(slider, "70");
    expect(page.h.changes.map((c) => [c.scene.lights[0].intensity, c.key, c.more])).toEqual([
      [0.4, "scene:sc:intensity", false],
      [0.5, "scene:sc:intensity", true],
      [0.6, "scene:sc:intensity", true],
      [0.7, "scene:sc:intensity", false],
    ]);
  });
});

describe("Set and Thru", () => {
  it("adds a light at intensity 1 when a colour goes to a fixture without one; Thru adds nothing", () => {
    const page = setup({ scene: scene([light("a", { intensity: 1, color: [255, 255, 255] })]), picked: ["b"] });
    cleanup = page.unmount;
    const strobeSwitch = card(page, "Strobe").querySelector<HTMLInputElement>('input[role="switch"]')!;
    expect(strobeSwitch.checked).toBe(false);
    page.click(card(page, "Color").querySelector('button[aria-label="Blue"]')!);
    expect(page.h.scene.lights.find((l) => l.fixtureId === "b")).toMatchObject({ intensity: 1, color: [0, 60, 255] });
    expect(page.h.changes.at(-1)?.key).toBeUndefined();
  });

  it.each([
    ["scene", false],
    ["step", true],
  ] as const)("in a %s the last value made Thru removes the light: %j keeps it", (of, kept) => {
    const page = setup({ scene: scene([light("a", { intensity: 1 })]), picked: ["a"], of });
    cleanup = page.unmount;
    page.click(card(page, "Intensity").querySelector('input[role="switch"]')!);
    expect(page.h.scene.lights.some((l) => l.fixtureId === "a")).toBe(kept);
  });
});

describe("colours", () => {
  it("keeps the colour before a picker drag and the drag's last colour as the recent ones", () => {
    const page = setup({ scene: scene([light("a", { color: [255, 255, 255] }), light("b", { color: [255, 255, 255] })]), picked: ["a", "b"] });
    cleanup = page.unmount;
    page.click(card(page, "Color").querySelector('button[aria-label="Red"]')!);
    const picker = card(page, "Color").querySelector<HTMLInputElement>('input[type="color"]')!;
    for (const hex of ["#ff8000", "#ffff00"]) page.type(picker, hex);
    expect(page.h.changes.slice(1).map((c) => c.key)).toEqual(["scene:sc:color", "scene:sc:color"]);
    const alternate = [...card(page, "Color").querySelectorAll<HTMLElement>(".spread")].find((b) => b.textContent?.includes("Alternate"))!;
    const strip = alternate.querySelector<HTMLElement>(".spread-strip")!.style.background;
    expect(strip).toMatch(/255, 0, 0|#ff0000/);
    expect(strip).toMatch(/255, 255, 0|#ffff00/);
    expect(strip).not.toMatch(/255, 128, 0|#ff8000/);
  });

  it("spreads a gradient left to right", () => {
    const page = setup({ scene: scene([light("a", { color: [255, 0, 0] }), light("c", { color: [0, 0, 255] })]), picked: ["c", "b", "a"] });
    cleanup = page.unmount;
    page.click([...card(page, "Color").querySelectorAll<HTMLButtonElement>(".spread")].find((b) => b.textContent?.includes("Gradient"))!);
    const colors = Object.fromEntries(page.h.scene.lights.map((l) => [l.fixtureId, l.color]));
    expect(colors).toEqual({ a: [255, 0, 0], b: [128, 0, 128], c: [0, 0, 255] });
  });
});

describe("the picker", () => {
  it("takes a plain click as 'only this' while the whole show is picked, else as a toggle", () => {
    const page = setup({ scene: scene([light("a", { intensity: 1 })]), picked: ["a", "b", "c", "s1", "s2"] });
    cleanup = page.unmount;
    const chip = (name: string) => [...page.host.querySelectorAll<HTMLButtonElement>(".chip-pick")].find((b) => b.textContent?.includes(name))!;
    expect(page.find(".editing-line").textContent).toBe("Editing all 5 fixtures");
    page.click(chip("Par B"));
    expect(page.h.picked).toEqual(["b"]);
    page.click(chip("Par C"));
    expect(page.h.picked).toEqual(["b", "c"]);
    expect(page.find(".editing-line").textContent).toBe("Editing Par B, Par C");
    act(() => chip("Spot 1").dispatchEvent(new MouseEvent("click", { bubbles: true, altKey: true })));
    expect(page.h.picked).toEqual(["s1"]);
  });

  it("shows the gobo card's note for two models and still sets them all", () => {
    const other = { ...spots[1], id: "s3", name: "Other spot", modeId: fixtureLibrary.get("generic/spot")!.modes[1].id };
    const page = setup({ scene: scene([]), picked: ["s1", "s3"], fixtures: [...spots, other] });
    cleanup = page.unmount;
    const gobo = card(page, "Gobo");
    expect(gobo.textContent).toContain("Pick fixtures of one model to choose their gobos.");
    page.click(gobo.querySelector('input[role="switch"]')!);
    expect(page.h.scene.lights.map((l) => [l.fixtureId, typeof l.attributes?.gobo])).toEqual([
      ["s1", "number"],
      ["s3", "number"],
    ]);
  });

  it("offers the heads note without heads, and Point on Stage with them", () => {
    const page = setup({ scene: scene([]), picked: ["a"] });
    cleanup = page.unmount;
    const model = fixtureLibrary.get("generic/spot")!.model;
    expect(page.host.textContent).toContain(`Position and Movement are for moving heads: add a ${model} to the selection.`);
    page.click([...page.host.querySelectorAll<HTMLButtonElement>(".chip-pick")].find((b) => b.textContent?.includes("Spot 1"))!);
    page.click(page.button("Point on Stage"));
    expect(page.h.points).toEqual([true]);
  });
});

describe("SoundSwitch Positions", () => {
  const positions = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `00000000-0000-0000-0000-${String(i).padStart(12, "0")}`,
      name: `Pos ${i}`,
      color: [200, 100, 0] as [number, number, number],
      venues: new Map(),
    }));
  const read = (n: number): SoundSwitchRead => ({
    read: { project: "/home/dj/Club.ssproj", file: { venues: [], profiles: new Map(), positions: positions(n) }, venue: { id: "v", name: "Main", lights: [], branches: [] } },
    reading: false,
  });
  it.each([
    [8, false],
    [9, true],
  ])("%j Positions: filter field %j", (n, shown) => {
    const page = setup({ scene: scene([]), picked: ["s1"], soundSwitch: read(n) });
    cleanup = page.unmount;
    const position = card(page, "Position");
    expect(position.querySelector(".link-hint")?.textContent).toBe("Club · Main");
    expect(position.querySelector('input[type="search"]') !== null).toBe(shown);
    expect(position.querySelectorAll(".positions-list button")).toHaveLength(n);
  });

  it.each([
    ["the venue file still being read", { read: null, reading: true }, "Reading the project…"],
    ["no project", { read: null, reading: false }, "No SoundSwitch project found."],
    ["a file without Positions", { ...read(0), reading: false }, "No Positions in this SoundSwitch project."],
  ] as const)("with %s the Position card says so", (_, soundSwitch, note) => {
    const page = setup({ scene: scene([]), picked: ["s1"], soundSwitch: soundSwitch as SoundSwitchRead });
    cleanup = page.unmount;
    expect(card(page, "Position").querySelector(".note")?.textContent).toBe(note);
  });

  // The list's layout as a browser lays it out: at 100 px, 180 px high, rows of 24 px every 26 px.
  function layOutList() {
    const inList = (el: Element) => el.parentElement?.classList.contains("positions-list") === true;
    const row = (el: Element) => [...el.parentElement!.children].indexOf(el);
    const isList = (el: Element) => el.classList.contains("positions-list");
    const spies = [
      vi.spyOn(HTMLElement.prototype, "offsetTop", "get").mockImplementation(function (this: HTMLElement) {
        return isList(this) ? 100 : inList(this) ? 100 + 26 * row(this) : 0;
      }),
      vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
        return isList(this) ? 180 : inList(this) ? 24 : 0;
      }),
      vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
        return isList(this) ? 180 : 0;
      }),
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        const top = isList(this) ? 100 : inList(this) ? 100 + 26 * row(this) - this.parentElement!.scrollTop : 0;
        const height = isList(this) ? 180 : inList(this) ? 24 : 0;
        return DOMRect.fromRect({ x: 0, y: top, width: 200, height });
      }),
    ];
    return () => spies.forEach((spy) => spy.mockRestore());
  }
  const at = (i: number) => ({ id: positions(9)[i].id, name: `Pos ${i}` });

  it.each([
    ["the card opens on heads at a Position", "opened", 8],
    ["the venues file is read after the card opened", "read", 8],
    ["other heads are picked", "picked", 5],
  ] as const)("when %s, the list has the pressed Position in its middle", (_, then, pressed) => {
    const restore = layOutList();
    const reading = then === "read";
    const page = setup({
      scene: scene([light("s1", { position: at(8) }), light("s2", { position: at(5) })]),
      picked: ["s1"],
      soundSwitch: reading ? { read: null, reading: true } : read(9),
    });
    cleanup = () => {
      page.unmount();
      restore();
    };
    if (reading) act(() => page.h.setSoundSwitch(read(9)));
    if (then === "picked") {
      const chip = [...page.host.querySelectorAll<HTMLButtonElement>(".chip-pick")].find((b) => b.textContent?.includes("Spot 2"))!;
      act(() => chip.dispatchEvent(new MouseEvent("click", { bubbles: true, altKey: true })));
    }
    const list = card(page, "Position").querySelector<HTMLElement>(".positions-list")!;
    expect(list.querySelector('[aria-pressed="true"]')?.textContent).toBe(`Pos ${pressed}`);
    // the row's middle (100 + 26·i + 12, less the scroll) at the list's middle (100 + 90)
    expect(list.scrollTop).toBe(26 * pressed + 12 - 90);
  });

  it("sets a Position without key and clears the point, and the pressed one back to Thru", () => {
    const page = setup({ scene: scene([light("s1", { point: [0, 0, 1] })]), picked: ["s1"], soundSwitch: read(3) });
    cleanup = page.unmount;
    const button = () => [...card(page, "Position").querySelectorAll<HTMLButtonElement>(".positions-list button")][1];
    page.click(button());
    expect(page.h.scene.lights[0]).toMatchObject({ point: null, position: { name: "Pos 1" } });
    expect(button().getAttribute("aria-pressed")).toBe("true");
    expect(card(page, "Position").textContent).toContain("Not in this Position: Spot 1.");
    page.click(button());
    expect(page.h.scene.lights).toEqual([]);
  });
});
