import { describe, expect, it } from "vitest";
import { hueColor } from "./colors";
import {
  effectCategories,
  effectKinds,
  effectMenu,
  effectName,
  effectPalettes,
  headsOnlyKind,
  lightCategories,
  normalizeEffect,
  offeredCategories,
  paletteColors,
  toggleCategory,
  type EffectKind,
  type LightCategory,
} from "./effectKinds";

const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const GUID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

describe("effect kinds", () => {
  it("has the 30 kinds, each in a menu category, each options object naming its kind", () => {
    const kinds = Object.keys(effectKinds) as EffectKind[];
    expect(kinds).toHaveLength(30);
    for (const k of kinds) {
      expect(effectCategories).toContain(effectKinds[k].category);
      expect(effectKinds[k].options.kind).toBe(k);
    }
    expect(kinds.filter(headsOnlyKind)).toEqual(["random-position", "change-and-hold", "position-chase", "movement"]);
  });

  it("keeps the rainbow palette on the hue circle", () => {
    expect(paletteColors("rainbow")).toEqual([0, 45, 90, 135, 180, 225, 270, 315].map(hueColor));
    expect(paletteColors("random")).toBeNull();
    expect(paletteColors("no-such")).toBe(paletteColors("rainbow"));
    expect(paletteColors("red-gold")).toEqual([
      [255, 0, 0],
      [255, 170, 0],
    ]);
    expect(effectPalettes).toHaveLength(10);
  });
});

describe("normalizeEffect", () => {
  const fixtures = new Set(["a", "b"]);
  it.each([
    ["unknown kind", { id: "e", kind: "chase" }],
    ["inherited key as kind", { id: "e", kind: "toString" }],
    ["no id", { kind: "fade-in" }],
    ["not an object", ["fade-in"]],
    ["fixtures all gone", { id: "e", kind: "fade-in", fixtureIds: ["gone"] }],
  ])("drops an effect: %s", (_, value) => {
    expect(normalizeEffect(value, fixtures)).toBeUndefined();
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["beatLength 1/3 to the default", { kind: "flash-pulse", beatLength: 1 / 3 }, { beatLength: 1 / 4 }],
    ["beatLength 2 on a pulse to the default", { kind: "flash-pulse", beatLength: 2 }, { beatLength: 1 / 4 }],
    ["beatLength 2 on a position chase kept", { kind: "position-chase", beatLength: 2 }, { beatLength: 2 }],
    ["beatLength 1/32 on a position chase to its default", { kind: "position-chase", beatLength: 1 / 32 }, { beatLength: 1 }],
    ["pulse too low", { kind: "smooth-pulse", pulse: 0.05 }, { pulse: 1 }],
    ["pulse too high", { kind: "smooth-pulse", pulse: 1.2 }, { pulse: 1 }],
    ["pulse in range", { kind: "smooth-pulse", pulse: 0.1 }, { pulse: 0.1 }],
    ["bounce on a colour chase", { kind: "color-chase", direction: "bounce" }, { direction: "bounce" }],
    ["bounce on an alternating chase", { kind: "alternating-chase", direction: "bounce" }, { direction: "forward" }],
    ["strobe spacing 1/2", { kind: "strobe-generator", spacing: 1 / 2 }, { spacing: 1 / 2 }],
    ["position spacing 1/2", { kind: "change-and-hold", spacing: 1 / 2 }, { spacing: 4 }],
    ["colour with a fraction", { kind: "color-drop", color: [0, 0, 1.5] }, { color: [0, 60, 255] }],
    ["unknown palette kept", { kind: "palette", palette: "mine" }, { palette: "mine" }],
    ["empty palette", { kind: "palette", palette: "" }, { palette: "rainbow" }],
    ["long palette cut", { kind: "build-up", palette: "p".repeat(400) }, { palette: "p".repeat(300) }],
    ["shape 10", { kind: "movement", shape: 10, size: 0, speed: 1 }, { shape: 0, size: 0, speed: 1 }],
    ["wrap not boolean", { kind: "follow-chase", wrap: "yes", lightCount: 4 }, { wrap: true, lightCount: 4 }],
    ["pattern and count", { kind: "alternating-chase", pattern: "inline", lightCount: 5 }, { pattern: "inline", lightCount: 3 }],
  ])("option: %s", (_, stored, expected) => {
    expect(normalizeEffect({ id: "e", ...stored })).toMatchObject(expected);
  });

  it("keeps exactly the kind's options and copies colours", () => {
    const color = [1, 2, 3];
    const stored = { id: "e", kind: "color-drop", color, beatLength: 1, stray: true, fixtureIds: ["a", "a", 3, "gone"] };
    const effect = normalizeEffect(stored, fixtures)!;
    expect(effect).toEqual({ id: "e", fixtureIds: ["a"], kind: "color-drop", color: [1, 2, 3] });
    expect(effect.color).not.toBe(color);
    // without a fixture set (an edit) the list is only cleaned, and may name fixtures that left
    expect(normalizeEffect({ ...stored, fixtureIds: ["gone"] })!.fixtureIds).toEqual(["gone"]);
    expect(normalizeEffect({ ...stored, fixtureIds: "a" })!.fixtureIds).toBeNull();
  });

  it("keeps categories of the table in table order, and leaves an empty list out", () => {
    expect(normalizeEffect({ id: "e", kind: "fade-in", categories: ["strobe", "wash-primary", "lasers"] })!.categories).toEqual([
      "wash-primary",
      "strobe",
    ]);
    expect(normalizeEffect({ id: "e", kind: "fade-in", categories: ["lasers"] })).not.toHaveProperty("categories");
  });

  it("keeps valid Positions once each", () => {
    const positions = [{ id: GUID_A, name: "Booth" }, { id: GUID_A, name: "Again" }, { id: "nope", name: "X" }, { id: GUID_B, name: "Floor" }, 7];
    expect(normalizeEffect({ id: "e", kind: "random-position", positions })!.positions).toEqual([
      { id: GUID_A, name: "Booth" },
      { id: GUID_B, name: "Floor" },
    ]);
    expect(normalizeEffect({ id: "e", kind: "random-position", positions: "x" })!.positions).toEqual([]);
  });

  it("gives every kind its defaults for an empty stored effect", () => {
    for (const k of Object.keys(effectKinds) as EffectKind[]) {
      const { kind, ...options } = effectKinds[k].options;
      expect(normalizeEffect({ id: "e", kind })).toEqual({ id: "e", fixtureIds: null, kind, ...options });
    }
  });
});

describe("effect names and the chooser", () => {
  it.each<[Record<string, unknown>, string]>([
    [{ kind: "palette", palette: "random" }, "Random Colors"],
    [{ kind: "palette", palette: "sea" }, "Sea"],
    [{ kind: "palette", palette: "mine" }, "Color Palette"],
    [{ kind: "movement", shape: 5 }, "Figure 8 Horizontal"],
    [{ kind: "movement", shape: 12 }, "Movement"],
    [{ kind: "build-up", palette: "random" }, "Random Build Up"],
    [{ kind: "build-up", palette: "sea" }, "Build Up"],
    [{ kind: "break-down", pulsing: true }, "Pulsing Break Down"],
    [{ kind: "break-down", pulsing: false }, "Break Down"],
    [{ kind: "periodic-strobe" }, "Periodic Strobe 4"],
  ])("%o is shown as %s", (effect, name) => {
    expect(effectName(effect as never)).toBe(name);
  });

  it("lists the categories in menu order with their entries", () => {
    const menu = effectMenu();
    expect(menu.map((m) => m.category)).toEqual(effectCategories);
    const names = Object.fromEntries(menu.map((m) => [m.category, m.entries.map((e) => e.name)]));
    expect(names.Intensity).toEqual(["Random Intensity", "Fade In", "Fade Out", "Flash Pulse", "Flash and Fade", "Reverse Pulse", "Smooth Pulse"]);
    expect(names.Palettes).toHaveLength(10);
    expect(names["Break Downs"]).toEqual(["Break Down", "Pulsing Break Down"]);
    expect(names.Movement).toHaveLength(10);
    const pulsing = menu.find((m) => m.category === "Break Downs")!.entries[1].options;
    expect(pulsing).toEqual({ kind: "break-down", palette: "blue-purple", pulsing: true });
    expect(menu.find((m) => m.category === "Movement")!.entries[3].options).toEqual({ kind: "movement", shape: 3, size: 0.5, speed: 0.5 });
    // entries are copies: changing one leaves the table alone
    (menu.find((m) => m.category === "Drops")!.entries[0].options.color as number[])[0] = 9;
    expect(effectKinds["color-drop"].options.color).toEqual([0, 60, 255]);
  });
});

describe("categories of the show's fixtures", () => {
  it.each<[string, [string, LightCategory][], string[], LightCategory[]]>([
    ["a fixture without a category adds default", [["f1", "wash-primary"]], ["f1", "f2"], ["wash-primary", "default"]],
    ["every fixture with one", [["f1", "wash-primary"]], ["f1"], ["wash-primary"]],
    ["table order", [["f1", "strobe"], ["f2", "wash-secondary"]], ["f1", "f2"], ["wash-secondary", "strobe"]],
    ["nothing linked", [], ["f1"], []],
  ])("offers: %s", (_, map, fixtures, expected) => {
    expect(offeredCategories(new Map(map), fixtures.map((id) => ({ id })))).toEqual(expected);
  });

  it("toggles in table order", () => {
    expect(toggleCategory(["strobe"], "wash-primary")).toEqual(["wash-primary", "strobe"]);
    expect(toggleCategory(["wash-primary", "strobe"], "strobe")).toEqual(["wash-primary"]);
    expect(lightCategories[0]).toBe("default");
    expect(lightCategories).toHaveLength(13);
  });
});
