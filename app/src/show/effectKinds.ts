// The vocabulary of autoloop effects: the 30 kinds with their names, menu
// categories, the cues each makes and their options (value sets and
// defaults); the rule that brings a stored or patched effect into shape; the
// SoundSwitch light categories an effect can be narrowed to; the colour
// palettes; the entries of the effect chooser; and an effect's display name.
//
// Lengths (`beatLength`, `duration`, `spacing`) are in bars; `pulse`, `size`
// and `speed` are fractions 0..1; colours are [r, g, b] integers 0..255.

import { MOVEMENT_SHAPES } from "../decode/movement";
import type { Rgb } from "./colors";
import { cutName, isFiniteNumber, isObject, readPositionRef, type IdSet, type PositionRef } from "./util";

/**
 * One effect of a step: its `id`, its `kind`, the kind's options as members
 * of the same object, the fixtures it acts on (null: the step's) and the
 * SoundSwitch categories that narrow it (left out when none).
 */
export interface AutoloopEffect {
  id: string;
  kind: string;
  fixtureIds: string[] | null;
  categories?: string[];
  [option: string]: unknown;
}

export type EffectKind =
  | "random-intensity"
  | "fade-in"
  | "fade-out"
  | "flash-pulse"
  | "flash-and-fade"
  | "reverse-pulse"
  | "smooth-pulse"
  | "random-color"
  | "color-chase"
  | "forward-chase"
  | "reverse-chase"
  | "random-chase-1"
  | "random-chase-2"
  | "bounce-chase"
  | "follow-chase"
  | "alternating-chase"
  | "multiple-pulse-chase"
  | "palette"
  | "periodic-strobe"
  | "strobe-chase"
  | "random-strobe"
  | "strobe-generator"
  | "random-position"
  | "change-and-hold"
  | "position-chase"
  | "color-drop"
  | "rainbow-drop"
  | "build-up"
  | "break-down"
  | "movement";

export type EffectCategory =
  | "Intensity"
  | "Color"
  | "Chase"
  | "Palettes"
  | "Strobe"
  | "Position"
  | "Drops"
  | "Build Ups"
  | "Break Downs"
  | "Movement";

/** The kinds of cue an effect makes. */
export type CueKind = "intensity" | "color" | "strobe" | "position" | "movement";

/** A kind's options, `kind` included (what `newEffect` copies). */
export type EffectOptions = { kind: EffectKind } & Record<string, unknown>;

export interface EffectKindInfo {
  name: string;
  category: EffectCategory;
  cues: readonly CueKind[];
  options: Readonly<EffectOptions>;
}

/** A SoundSwitch light category, as a venue's lights carry them. */
export type SoundSwitchCategory =
  | "wash-primary"
  | "wash-secondary"
  | "wash-tertiary"
  | "mover-primary"
  | "mover-secondary"
  | "mover-tertiary"
  | "spot-primary"
  | "spot-secondary"
  | "spot-tertiary"
  | "multi-cell-primary"
  | "multi-cell-secondary"
  | "strobe";

export type LightCategory = "default" | SoundSwitchCategory;

const PULSE = { pulse: 1, beatLength: 1 / 4 };
const CHASE = { pulse: 1, beatLength: 1 / 4, order: "left-to-right" };

const kind = (
  k: EffectKind,
  name: string,
  category: EffectCategory,
  cues: readonly CueKind[],
  options: Record<string, unknown> = {},
): [EffectKind, EffectKindInfo] => [k, { name, category, cues, options: { kind: k, ...options } }];

/** Every effect kind, in menu order within its category. */
export const effectKinds: Readonly<Record<EffectKind, EffectKindInfo>> = Object.freeze(
  Object.fromEntries([
    kind("random-intensity", "Random Intensity", "Intensity", ["intensity"]),
    kind("fade-in", "Fade In", "Intensity", ["intensity"]),
    kind("fade-out", "Fade Out", "Intensity", ["intensity"]),
    kind("flash-pulse", "Flash Pulse", "Intensity", ["intensity"], PULSE),
    kind("flash-and-fade", "Flash and Fade", "Intensity", ["intensity"], PULSE),
    kind("reverse-pulse", "Reverse Pulse", "Intensity", ["intensity"], PULSE),
    kind("smooth-pulse", "Smooth Pulse", "Intensity", ["intensity"], PULSE),
    kind("random-color", "Random Color", "Color", ["color"], { beatLength: 1 / 4 }),
    kind("color-chase", "Color Chase", "Color", ["color"], {
      color: [255, 255, 255],
      background: [0, 60, 255],
      beatLength: 1 / 4,
      direction: "forward",
      order: "left-to-right",
    }),
    kind("forward-chase", "Forward Chase", "Chase", ["intensity"], CHASE),
    kind("reverse-chase", "Reverse Chase", "Chase", ["intensity"], CHASE),
    kind("random-chase-1", "Random Chase 1", "Chase", ["intensity"], CHASE),
    kind("random-chase-2", "Random Chase 2", "Chase", ["intensity"], CHASE),
    kind("bounce-chase", "Bounce Chase", "Chase", ["intensity"], CHASE),
    kind("follow-chase", "Follow Chase", "Chase", ["intensity"], { ...CHASE, wrap: true, lightCount: 2 }),
    kind("alternating-chase", "Alternating Chase", "Chase", ["intensity"], {
      ...CHASE,
      direction: "forward",
      pattern: "diagonal",
      lightCount: 3,
    }),
    kind("multiple-pulse-chase", "Multiple Pulse Chase", "Chase", ["intensity"], { ...CHASE, direction: "forward", pulseCount: 3 }),
    kind("palette", "Color Palette", "Palettes", ["color"], { palette: "rainbow", beatLength: 1 / 4 }),
    kind("periodic-strobe", "Periodic Strobe 4", "Strobe", ["strobe"]),
    kind("strobe-chase", "Strobe Chase", "Strobe", ["strobe"], { beatLength: 1 / 4, direction: "forward", order: "left-to-right" }),
    kind("random-strobe", "Random Strobe", "Strobe", ["strobe"]),
    kind("strobe-generator", "Strobe Generator", "Strobe", ["strobe"], { duration: 1 / 4, spacing: 4 }),
    kind("random-position", "Random Position", "Position", ["position"], { spacing: 4, positions: [] }),
    kind("change-and-hold", "Change and Hold", "Position", ["position"], { spacing: 4, positions: [] }),
    kind("position-chase", "Position Chase", "Position", ["position"], { beatLength: 1, positions: [] }),
    kind("color-drop", "Color Drop", "Drops", ["intensity", "color", "strobe"], { color: [0, 60, 255] }),
    kind("rainbow-drop", "Rainbow Drop", "Drops", ["intensity", "color", "strobe"]),
    kind("build-up", "Build Up", "Build Ups", ["intensity", "color"], { palette: "blue-purple" }),
    kind("break-down", "Break Down", "Break Downs", ["intensity", "color"], { palette: "blue-purple", pulsing: false }),
    kind("movement", "Movement", "Movement", ["movement"], { shape: 0, size: 0.5, speed: 0.5 }),
  ]) as Record<EffectKind, EffectKindInfo>,
);

/** Whether the text names a kind of the table (an own key, not an inherited one). */
export const isEffectKind = (value: unknown): value is EffectKind => typeof value === "string" && Object.hasOwn(effectKinds, value);

/** Kinds that only aim or move, and so act on heads only. */
export const headsOnlyKind = (k: string): boolean =>
  k === "random-position" || k === "change-and-hold" || k === "position-chase" || k === "movement";

/** The menu's categories, in menu order. */
export const effectCategories: readonly EffectCategory[] = [
  "Intensity",
  "Color",
  "Chase",
  "Palettes",
  "Strobe",
  "Position",
  "Drops",
  "Build Ups",
  "Break Downs",
  "Movement",
];

/** The SoundSwitch light categories in their fixed order, with their labels. */
export const lightCategoryLabels: Readonly<Record<LightCategory, string>> = {
  default: "Default",
  "wash-primary": "Wash (Primary)",
  "wash-secondary": "Wash (Secondary)",
  "wash-tertiary": "Wash (Tertiary)",
  "spot-primary": "Spot (Primary)",
  "spot-secondary": "Spot (Secondary)",
  "spot-tertiary": "Spot (Tertiary)",
  strobe: "Strobe/Blinder",
  "multi-cell-primary": "Multi Cell (Primary)",
  "multi-cell-secondary": "Multi Cell (Secondary)",
  "mover-primary": "Mover (Primary)",
  "mover-secondary": "Mover (Secondary)",
  "mover-tertiary": "Mover (Tertiary)",
};
export const lightCategories = Object.keys(lightCategoryLabels) as LightCategory[];

export const primaryCategories: readonly LightCategory[] = ["wash-primary", "spot-primary", "multi-cell-primary"];

// ------------------------------------------------------------------ palettes

export interface EffectPalette {
  id: string;
  name: string;
  colors: readonly Rgb[];
}

const WHITE: Rgb = [255, 255, 255];
const WARM_WHITE: Rgb = [255, 180, 110];
const AMBER: Rgb = [255, 140, 40];
const RED: Rgb = [255, 0, 0];
const MAGENTA: Rgb = [255, 0, 255];
const PURPLE: Rgb = [150, 0, 255];
const BLUE: Rgb = [0, 60, 255];
const CYAN: Rgb = [0, 220, 255];
const GREEN: Rgb = [0, 255, 0];
const GOLD: Rgb = [255, 170, 0];

export const effectPalettes: readonly EffectPalette[] = [
  {
    id: "rainbow",
    name: "Rainbow",
    // full-saturation hues 0, 45 ... 315 degrees
    colors: [[255, 0, 0], [255, 191, 0], [128, 255, 0], [0, 255, 64], [0, 255, 255], [0, 64, 255], [128, 0, 255], [255, 0, 191]],
  },
  { id: "blue-purple", name: "Blue and Purple", colors: [BLUE, PURPLE] },
  { id: "red-gold", name: "Red and Gold", colors: [RED, GOLD] },
  { id: "ice", name: "Ice", colors: [CYAN, WHITE, [90, 150, 255]] },
  { id: "warm-glow", name: "Warm Glow", colors: [AMBER, WARM_WHITE, GOLD] },
  { id: "sunrise", name: "Sunrise", colors: [[255, 70, 0], [255, 60, 130], AMBER, [255, 205, 60]] },
  { id: "sea", name: "Sea", colors: [BLUE, CYAN, [0, 255, 160], [50, 0, 210]] },
  { id: "forest", name: "Forest", colors: [GREEN, [130, 255, 0], [0, 200, 90], [225, 255, 0]] },
  { id: "pink-purple", name: "Pink and Purple", colors: [MAGENTA, PURPLE, [255, 0, 95], [95, 0, 170]] },
  { id: "soft", name: "Soft", colors: [[255, 175, 200], [175, 215, 255], [200, 255, 205], [255, 235, 175]] },
];

/** The palette "random": a random colour at every change. */
export const RANDOM_PALETTE = "random";

/** The colours of a palette id: none for "random", the rainbow's for an id the table doesn't have. */
export function paletteColors(palette: string): readonly Rgb[] | null {
  if (palette === RANDOM_PALETTE) return null;
  return (effectPalettes.find((p) => p.id === palette) ?? effectPalettes[0]).colors;
}

// ------------------------------------------------------------------ option value sets

const FRACTIONS = [1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1];
const ORDERS = ["left-to-right", "right-to-left", "center-out", "outside-in"];
const oneOf =
  (values: readonly unknown[]) =>
  (v: unknown): unknown =>
    values.includes(v) ? v : undefined;
const isByte = (c: unknown) => typeof c === "number" && Number.isInteger(c) && c >= 0 && c <= 255;
const unit = (v: unknown) => (isFiniteNumber(v) && v >= 0 && v <= 1 ? v : undefined);

/** Readers of an option: the value brought into its set, or undefined when it lies outside. */
type OptionReader = (value: unknown) => unknown;

const OPTION_READERS: Readonly<Record<string, OptionReader>> = {
  beatLength: oneOf(FRACTIONS),
  pulse: (v) => (isFiniteNumber(v) && v >= 0.1 && v <= 1 ? v : undefined),
  order: oneOf(ORDERS),
  direction: oneOf(["forward", "backward", "bounce", "random"]),
  pattern: oneOf(["inline", "diagonal"]),
  lightCount: oneOf([2, 3, 4]),
  pulseCount: oneOf([2, 3, 4]),
  wrap: (v) => (typeof v === "boolean" ? v : undefined),
  pulsing: (v) => (typeof v === "boolean" ? v : undefined),
  color: (v) => (Array.isArray(v) && v.length === 3 && v.every(isByte) ? [...v] : undefined),
  background: (v) => (Array.isArray(v) && v.length === 3 && v.every(isByte) ? [...v] : undefined),
  palette: (v) => (typeof v === "string" && v !== "" ? cutName(v) : undefined),
  duration: oneOf(FRACTIONS),
  spacing: oneOf([1, 2, 4, 8, 16]),
  positions: (v) => {
    if (!Array.isArray(v)) return undefined;
    const seen = new Set<string>();
    const out: PositionRef[] = [];
    for (const p of v) {
      const ref = readPositionRef(p);
      if (!ref || seen.has(ref.id)) continue;
      seen.add(ref.id);
      out.push(ref);
    }
    return out;
  },
  shape: (v) => (typeof v === "number" && Number.isInteger(v) && v >= 0 && v < MOVEMENT_SHAPES.length ? v : undefined),
  size: unit,
  speed: unit,
};

/** Where one kind's option takes another set than the option's usual one. */
const KIND_READERS: Partial<Record<EffectKind, Readonly<Record<string, OptionReader>>>> = {
  "position-chase": { beatLength: oneOf([1 / 4, 1 / 2, 1, 2, 4]) },
  "alternating-chase": { direction: oneOf(["forward", "backward"]) },
  "multiple-pulse-chase": { direction: oneOf(["forward", "backward"]) },
  "strobe-generator": { spacing: oneOf([1 / 2, 1, 2, 4, 8, 16]) },
};

const copyDefault = (v: unknown) => (Array.isArray(v) ? structuredClone(v) : v);

/**
 * A stored or patched effect brought into shape, or undefined when it has no
 * text `id` or no known `kind`. With a fixture set (loading a show) the
 * listed fixtures are narrowed to the show's and an effect whose fixtures have
 * all left is dropped; without one (an edit) the list is only cleaned.
 * Exactly the kind's options are kept, each in its value set or at its
 * default; anything else is dropped.
 */
export function normalizeEffect(value: unknown, fixtures?: IdSet): AutoloopEffect | undefined {
  if (!isObject(value) || typeof value.id !== "string" || !isEffectKind(value.kind)) return undefined;
  const info = effectKinds[value.kind];
  let fixtureIds: string[] | null = null;
  if (Array.isArray(value.fixtureIds)) {
    fixtureIds = [...new Set(value.fixtureIds.filter((id): id is string => typeof id === "string" && (!fixtures || fixtures.has(id))))];
    if (fixtures && fixtureIds.length === 0) return undefined;
  }
  const effect: AutoloopEffect = { id: value.id, fixtureIds, kind: value.kind };
  if (Array.isArray(value.categories)) {
    const listed = value.categories;
    const categories = lightCategories.filter((c) => listed.includes(c));
    if (categories.length > 0) effect.categories = categories;
  }
  for (const [option, fallback] of Object.entries(info.options)) {
    if (option === "kind") continue;
    const read = KIND_READERS[value.kind]?.[option] ?? OPTION_READERS[option];
    const kept = Object.hasOwn(value, option) ? read(value[option]) : undefined;
    effect[option] = kept === undefined ? copyDefault(fallback) : kept;
  }
  return effect;
}

// ------------------------------------------------------------------ names and the chooser

/** The name an effect is shown by. */
export function effectName(effect: Pick<AutoloopEffect, "kind"> & Record<string, unknown>): string {
  switch (effect.kind) {
    case "palette":
      if (effect.palette === RANDOM_PALETTE) return "Random Colors";
      return effectPalettes.find((p) => p.id === effect.palette)?.name ?? "Color Palette";
    case "movement":
      return (typeof effect.shape === "number" && MOVEMENT_SHAPES[effect.shape]) || "Movement";
    case "build-up":
      return effect.palette === RANDOM_PALETTE ? "Random Build Up" : "Build Up";
    case "break-down":
      return effect.pulsing === true ? "Pulsing Break Down" : "Break Down";
    default:
      return isEffectKind(effect.kind) ? effectKinds[effect.kind].name : effect.kind;
  }
}

export interface EffectMenuEntry {
  name: string;
  options: EffectOptions;
}
export interface EffectMenuSection {
  category: EffectCategory;
  entries: EffectMenuEntry[];
}

const defaults = (k: EffectKind, over: Record<string, unknown> = {}): EffectOptions =>
  ({ ...structuredClone(effectKinds[k].options), ...over }) as EffectOptions;

/** The effect chooser: per category in menu order, its entries with the options a new effect copies. */
export function effectMenu(): EffectMenuSection[] {
  return effectCategories.map((category) => {
    let entries: EffectMenuEntry[];
    if (category === "Palettes") entries = effectPalettes.map((p) => ({ name: p.name, options: defaults("palette", { palette: p.id }) }));
    else if (category === "Build Ups")
      entries = [
        { name: "Build Up", options: defaults("build-up") },
        { name: "Random Build Up", options: defaults("build-up", { palette: RANDOM_PALETTE }) },
      ];
    else if (category === "Break Downs")
      entries = [
        { name: "Break Down", options: defaults("break-down") },
        { name: "Pulsing Break Down", options: defaults("break-down", { pulsing: true }) },
      ];
    else if (category === "Movement") entries = MOVEMENT_SHAPES.map((name, shape) => ({ name, options: defaults("movement", { shape }) }));
    else
      entries = (Object.keys(effectKinds) as EffectKind[])
        .filter((k) => effectKinds[k].category === category)
        .map((k) => ({ name: effectKinds[k].name, options: defaults(k) }));
    return { category, entries };
  });
}

// ------------------------------------------------------------------ categories of the show's fixtures

/**
 * The categories to offer for narrowing effects: those of the map, in table
 * order, and "default" after them when some show fixture has none.
 */
export function offeredCategories(
  map: ReadonlyMap<string, LightCategory>,
  fixtures: readonly { id: string }[],
): LightCategory[] {
  const present = new Set(map.values());
  const out = lightCategories.filter((c) => c !== "default" && present.has(c));
  if (out.length > 0 && fixtures.some((f) => !map.has(f.id))) out.push("default");
  return out;
}

/** The list with the category taken out when present and added otherwise, in table order. */
export function toggleCategory(list: readonly string[], category: LightCategory): LightCategory[] {
  const has = list.includes(category);
  return lightCategories.filter((c) => (c === category ? !has : list.includes(c)));
}
