import { describe, expect, it } from "vitest";
import { fixtureLibrary } from "../library/shared";
import { TRANSLATIONS } from "../shell/i18n";
import { effectKinds, effectMenu, effectPalettes, lightCategoryLabels, type EffectKind, type EffectOptions } from "../show/effectKinds";
import { emptyLight, newEffect, type AutoloopEffect, type AutoloopStep } from "../show/scenes";
import {
  barFraction,
  dialogWho,
  EFFECT_DESCRIPTIONS,
  effectDescription,
  effectScope,
  effectShownName,
  effectSummary,
  effectToAdd,
  effectWho,
  lengthText,
  ORDER_TEXTS,
} from "./effectTexts";
import { testPar, testSpot } from "./testing";

const pars = [testPar("a", "Par A", -1), testPar("b", "Par B", 0), testPar("c", "Par C", 1)];
const spots = [testSpot("s1", "Spot 1", -2), testSpot("s2", "Spot 2", 2)];
const show = [...pars, ...spots];
const step = (ids: string[]): AutoloopStep => ({ id: "st", name: "", lights: ids.map(emptyLight), beats: 16, effects: [] });
const defaults = (kind: EffectKind, over: Record<string, unknown> = {}): AutoloopEffect => ({ ...newEffect("e", effectKinds[kind].options), ...over });

describe("lengths", () => {
  it("reads beats as bars when whole, and bar fractions as numbers from 1 up, else as 1/n", () => {
    expect([1, 2, 4, 6, 8, 2.5, 1 / 3, 64].map(lengthText)).toEqual(["1 beat", "2 beats", "1 bar", "6 beats", "2 bars", "2.5 beats", "0.33 beats", "16 bars"]);
    expect([1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 1.5, 16].map(barFraction)).toEqual(["1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "1.5", "16"]);
  });
});

describe("who-texts and descriptions", () => {
  const scope = effectScope(show, fixtureLibrary);
  const categorised = effectScope(show, fixtureLibrary, new Map([["a", "wash-primary"], ["b", "wash-primary"], ["s1", "mover-primary"]]));
  it("name the whole step, a part of it, or nobody", () => {
    // [case, effect, step fixtures, scope, who]
    const cases: [string, AutoloopEffect, string[], typeof scope, string | null][] = [
      ["whole step", defaults("flash-pulse"), ["a", "b", "s1"], scope, "the step’s 3 fixtures"],
      ["one fixture step", defaults("flash-pulse"), ["a"], scope, "the step’s fixture"],
      ["heads of the step", defaults("movement"), ["a", "s1", "s2"], scope, "the step’s 2 heads"],
      ["one head", defaults("random-position"), ["a", "s1"], scope, "the step’s head"],
      ["movement without heads", defaults("movement"), ["a", "b"], scope, null],
      ["empty step", defaults("fade-in"), [], scope, null],
      ["own list", defaults("fade-in", { fixtureIds: ["a", "c"] }), ["a", "b"], scope, "2 fixtures"],
      ["own list of one", defaults("fade-in", { fixtureIds: ["c"] }), ["a", "b"], scope, "1 fixture"],
      ["own list of heads", defaults("movement", { fixtureIds: ["s1", "s2", "a"] }), ["s1"], scope, "2 heads"],
      ["narrowed by category", defaults("fade-in", { categories: ["wash-primary"] }), ["a", "b", "c"], categorised, "2 fixtures"],
      ["a category taking none away", defaults("fade-in", { categories: ["wash-primary"] }), ["a", "b"], categorised, "the step’s 2 fixtures"],
      ["a category nobody has", defaults("fade-in", { categories: ["strobe"] }), ["a", "b"], categorised, "the step’s 2 fixtures"],
      ["a fixture gone from the show", defaults("fade-in"), ["a", "gone"], scope, "the step’s fixture"],
      ["own list of every step fixture", defaults("fade-in", { fixtureIds: ["a", "b"] }), ["a", "b"], scope, "2 fixtures"],
    ];
    for (const [what, effect, ids, s, who] of cases) expect([what, effectWho(effect, step(ids), s)]).toEqual([what, who]);
  });

  it("while adding to a step without any show light, count every show fixture", () => {
    const empty: AutoloopStep = { ...step([]), lights: [emptyLight("gone")] };
    const who = dialogWho(empty, scope);
    const flash = effectKinds["flash-pulse"].options as EffectOptions;
    expect(who(flash, [])).toBe("5 fixtures");
    expect(effectDescription("flash-pulse", who(flash, []))).toBe("Flashes 5 fixtures on and off.");
    expect(effectToAdd("n1", flash, [], empty, scope)).toMatchObject({ id: "n1", fixtureIds: ["a", "b", "c", "s1", "s2"] });
    expect(dialogWho(empty, effectScope([], fixtureLibrary))(flash, [])).toBeNull();
    expect(effectDescription("flash-pulse", null)).toBe("This step has no fixtures.");
    // a step with lights: the effect follows the step's fixtures
    const lit = step(["a", "b"]);
    expect(dialogWho(lit, scope)(flash, [])).toBe("the step’s 2 fixtures");
    expect(effectToAdd("n2", flash, ["wash-primary"], lit, scope)).toMatchObject({ fixtureIds: null, categories: ["wash-primary"] });
    expect(dialogWho(lit, categorised)(flash, ["wash-primary"])).toBe("the step’s 2 fixtures");
    expect(dialogWho(step(["a", "c"]), categorised)(flash, ["wash-primary"])).toBe("1 fixture");
    // editing keeps the effect's own list
    expect(dialogWho(lit, scope, { fixtureIds: ["c"] })(flash, [])).toBe("1 fixture");
    // a movement in a step without heads
    const move = effectKinds.movement.options as EffectOptions;
    expect(effectDescription("movement", dialogWho(lit, scope)(move, []))).toBe("This step has no moving heads.");
  });

  it("have a sentence for every kind, and every text is in the translation tables", () => {
    expect(Object.keys(EFFECT_DESCRIPTIONS).sort()).toEqual(Object.keys(effectKinds).sort());
    const texts = [
      ...Object.values(EFFECT_DESCRIPTIONS),
      ...Object.values(effectKinds).map((k) => k.name),
      ...effectMenu().flatMap((s) => [s.category, ...s.entries.filter((e) => e.options.kind !== "movement").map((e) => e.name)]),
      ...effectPalettes.map((p) => p.name),
      ...Object.values(lightCategoryLabels),
      ...Object.values(ORDER_TEXTS).flatMap((t) => [t.label, t.lower]),
      "Light count",
      "Pulse count",
      "Inline",
      "Diagonal",
      ...["Forward", "Backward", "Bounce", "Random"].map((d) => `chase direction\u0004${d}`),
    ];
    expect(texts.filter((t) => !Object.hasOwn(TRANSLATIONS.de, t))).toEqual([]);
  });

  it("show a movement by its shape as stored, other effects by their translated name", () => {
    expect(effectShownName(defaults("movement", { shape: 5 }))).toBe("Figure 8 Horizontal");
    expect(effectShownName(defaults("break-down", { pulsing: true }))).toBe("Pulsing Break Down");
    expect(effectShownName(defaults("palette", { palette: "nowhere" }))).toBe("Color Palette");
  });
});

describe("summaries", () => {
  const scope = effectScope(show, fixtureLibrary);
  it("join category, lengths, spacing, order, palette and whom", () => {
    const s = step(["a", "b", "c", "s1"]);
    const cases: [AutoloopEffect, string][] = [
      [defaults("flash-pulse"), "Intensity · 1/4"],
      [defaults("forward-chase", { order: "center-out", beatLength: 1 / 8 }), "Chase · 1/8 · center out"],
      [defaults("strobe-generator", { spacing: 1 / 2, duration: 1 }), "Strobe · 1 · every 2 beats"],
      [defaults("strobe-generator"), "Strobe · 1/4 · every 4 bars"],
      [defaults("build-up", { palette: "random" }), "Build Ups · Random Colors"],
      [defaults("break-down", { palette: "sea" }), "Break Downs · Sea"],
      [defaults("break-down", { palette: "nowhere" }), "Break Downs · nowhere"],
      [defaults("change-and-hold"), "Position · every 4 bars · 1 head"],
      [defaults("position-chase", { fixtureIds: ["s1", "s2"] }), "Position · 1 · the 2 heads"],
      [defaults("fade-in", { fixtureIds: ["a"] }), "Intensity · 1 fixture"],
      [defaults("color-drop", { fixtureIds: ["a", "c", "s2"] }), "Drops · 3 fixtures"],
      [defaults("movement"), "Movement · 1 head"],
    ];
    for (const [effect, text] of cases) expect(effectSummary(effect, s, scope)).toBe(text);
    expect(effectSummary(defaults("fade-in"), step([]), scope)).toBe("Intensity · 0 fixtures");
    expect(effectSummary(defaults("movement"), step(["a"]), scope)).toBe("Movement · the 0 heads");
  });
});
