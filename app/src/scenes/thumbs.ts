// The small pictures of the scene and autoloop lists: a scene's thumbnail (a
// gradient from its colours, or a fixed picture for the ready-made ones), the
// two colours of a step and the four colours of an autoloop.

import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile, Wheel } from "../library/profile/types";
import type { Rgb } from "../show/colors";
import { paletteColors, effectPalettes } from "../show/effectKinds";
import { isHead, type AutoloopEffect, type AutoloopStep, type Scene } from "../show/scenes";
import { READY_SCENE } from "../show/sentMarks";
import type { ShowFixture } from "../show/types";
import { nearestWheelSlot, wheelSlotColor } from "../venue/channelValues";

export type Picture = "rings" | "sparkle" | "cutlery" | "glasses" | "heart" | "spotlight" | "disco" | "moon" | "sun" | "power";

export interface Thumb {
  stops: Rgb[];
  picture: Picture | null;
  ink: "light" | "dark";
}

/** A colour taken toward black by a fraction. */
const darker = (c: Rgb, by: number): Rgb => c.map((v) => Math.round(v * (1 - by))) as Rgb;

const thumb = (stops: Rgb[], picture: Picture, ink: "light" | "dark" = "light"): Thumb => ({ stops, picture, ink });

/** The fixed thumbnails of the ready-made scenes, by recipe id. */
export const READY_THUMBS: Readonly<Record<string, Thumb>> = {
  ceremony: thumb([[150, 110, 70], [70, 50, 35]], "rings"),
  "grand-entrance": thumb([[120, 125, 140], [40, 42, 55]], "sparkle"),
  dinner: thumb([[150, 80, 20], [60, 30, 8]], "cutlery"),
  toasts: thumb([[160, 110, 60], [70, 45, 25]], "glasses"),
  "first-dance": thumb([[120, 80, 180], [150, 70, 130]], "heart"),
  spotlight: thumb([[45, 48, 58], [12, 13, 18]], "spotlight"),
  "party-blue-purple": thumb([[0, 50, 220], [120, 0, 210]], "disco"),
  "party-red-gold": thumb([darker([255, 0, 0], 0.18), [220, 140, 0]], "disco"),
  "party-rainbow": thumb([[217, 26, 26], [217, 170, 0], [0, 196, 102], [0, 119, 217], [162, 34, 217]], "disco"),
  "party-ice": thumb([darker([0, 220, 255], 0.2), [170, 230, 245]], "disco"),
  "last-dance": thumb([darker([255, 140, 40], 0.4), [60, 35, 10]], "moon"),
  "full-white": thumb([[225, 230, 240], [160, 170, 190]], "sun", "dark"),
  blackout: thumb([[20, 22, 28], [10, 11, 14]], "power", "dark"),
};

export const BACKGROUND: Rgb = [24, 30, 44];
const HEAD_WHITE: Rgb = [236, 242, 255];

/** What the thumbnails need of the fixture library. */
export interface ThumbLibrary {
  get(id: string): FixtureProfile | undefined;
  mode(id: string, modeId: string): CompiledMode | undefined;
}

/**
 * The colour wheel a fixture colours with: its profile has a `colorWheel` and
 * its mode a head slot for it and no head red, green or blue.
 */
export function fixtureColorWheel(library: ThumbLibrary, fixture: Pick<ShowFixture, "fixtureId" | "modeId">): Wheel | undefined {
  const wheel = library.get(fixture.fixtureId)?.wheels?.colorWheel;
  const mode = library.mode(fixture.fixtureId, fixture.modeId);
  if (!wheel || !mode) return undefined;
  const head = mode.slots.filter((s) => s.part === "head");
  if (!head.some((s) => s.attr === "colorWheel")) return undefined;
  if (head.some((s) => s.attr === "red" || s.attr === "green" || s.attr === "blue")) return undefined;
  return wheel;
}

const sameRgb = (a: Rgb, b: Rgb) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** The gradient stops of a scene's lit colours: up to three groups, the brightest first. */
function computedStops(lights: Scene["lights"], fixtures: readonly ShowFixture[], library: ThumbLibrary): Rgb[] {
  const byId = new Map(fixtures.map((f, i) => [f.id, { f, i }]));
  const lit: { color: Rgb; intensity: number; x: number; i: number }[] = [];
  for (const l of lights) {
    const at = byId.get(l.fixtureId);
    if (!at || l.intensity === null || l.intensity === 0) continue;
    let color: Rgb | null = l.color ? [...l.color] : null;
    if (color) {
      const wheel = fixtureColorWheel(library, at.f);
      const slot = wheel ? nearestWheelSlot(wheel, color) : undefined;
      if (wheel && slot !== undefined) color = wheelSlotColor(wheel.slots[slot]) ?? color;
    } else if (isHead(library.get(at.f.fixtureId)?.category)) color = HEAD_WHITE;
    if (!color) continue;
    lit.push({ color, intensity: l.intensity, x: at.f.position[0], i: at.i });
  }
  lit.sort((a, b) => a.x - b.x || a.i - b.i);
  const groups: { color: Rgb; sum: number; count: number }[] = [];
  for (const l of lit) {
    const g = groups.find((x) => sameRgb(x.color, l.color));
    if (g) {
      g.sum += l.intensity;
      g.count += 1;
    } else groups.push({ color: l.color, sum: l.intensity, count: 1 });
  }
  groups.sort((a, b) => b.sum - a.sum);
  return groups.slice(0, 3).map((g) => {
    const t = 0.35 + 0.65 * (g.sum / g.count);
    return BACKGROUND.map((b, k) => Math.round(b + (g.color[k] - b) * t)) as Rgb;
  });
}

/** A scene's thumbnail: the fixed one of a ready-made scene, else a gradient from its colours. */
export function thumbStops(scene: Pick<Scene, "id" | "lights">, fixtures: readonly ShowFixture[], library: ThumbLibrary): Thumb {
  if (scene.id.startsWith(READY_SCENE)) {
    const fixed = READY_THUMBS[scene.id.slice(READY_SCENE.length)];
    if (fixed) return fixed;
  }
  const stops = computedStops(scene.lights, fixtures, library);
  if (stops.length === 0) return { stops: [BACKGROUND, BACKGROUND], picture: null, ink: "light" };
  if (stops.length === 1) return { stops: [stops[0], darker(stops[0], 0.45)], picture: null, ink: "light" };
  return { stops, picture: null, ink: "light" };
}

/** The CSS gradient of a thumbnail's stops, at 135°. */
export function thumbGradient(stops: readonly Rgb[]): string {
  const n = stops.length;
  const parts = stops.map((c, k) => `rgb(${c[0]}, ${c[1]}, ${c[2]}) ${n === 1 ? 0 : Math.round((k / (n - 1)) * 100)}%`);
  return `linear-gradient(135deg, ${parts.join(", ")})`;
}

// ------------------------------------------------------------------ steps and loops

const isRgb = (v: unknown): v is Rgb => Array.isArray(v) && v.length === 3 && v.every((c) => typeof c === "number");

/** The colours an effect paints with, or none. */
export function effectColors(effect: Pick<AutoloopEffect, "kind"> & Record<string, unknown>): Rgb[] {
  switch (effect.kind) {
    case "color-chase":
      return [effect.background, effect.color].filter(isRgb);
    case "color-drop":
      return isRgb(effect.color) ? [effect.color] : [];
    case "rainbow-drop":
      return [...effectPalettes[0].colors];
    case "palette":
    case "build-up":
    case "break-down":
      return typeof effect.palette === "string" ? [...(paletteColors(effect.palette) ?? [])] : [];
    default:
      return [];
  }
}

/** A step's two colours: those of its last effect that has colours, else its lights' first two gradient stops. */
export function stepColors(step: Pick<AutoloopStep, "id" | "lights" | "effects">, fixtures: readonly ShowFixture[], library: ThumbLibrary): Rgb[] {
  for (let i = step.effects.length - 1; i >= 0; i--) {
    const colors = effectColors(step.effects[i]);
    if (colors.length > 0) return colors.slice(0, 2);
  }
  return thumbStops({ id: step.id, lights: step.lights }, fixtures, library).stops.slice(0, 2);
}

/**
 * An autoloop's four colours from the first four blocks of its layout (the
 * step index of each block): one colour per block when there are four, else
 * every colour of the blocks in turn.
 */
export function loopColors(blocks: readonly { index: number }[], stepColorsOf: (index: number) => Rgb[]): Rgb[] {
  const first = blocks.slice(0, 4);
  if (first.length === 0) return [BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND];
  const all = first.length === 4 ? first.map((b) => stepColorsOf(b.index)[0]).filter(isRgb) : first.flatMap((b) => stepColorsOf(b.index));
  if (all.length === 0) return [BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND];
  return [0, 1, 2, 3].map((k) => all[k % all.length]);
}
