// How long a scene's fixtures take to reach it and to leave it: the fade
// presets, the texts that describe a fade, the changes the fades editor makes
// and the geometry of its drawn curve.
import { FADE_MAX_S, fadeCurveBox, fadeRampWidth } from "../effects/fades";
import type { Scene } from "../show/scenes";
import { roundTo } from "./valueField";

type Translate = (text: string, values?: Record<string, unknown>) => string;

export interface FadePreset {
  seconds: number;
  /** The button's text, with its translation context. */
  label: string;
}

export const fadePresets: readonly FadePreset[] = [
  { seconds: 0, label: "scene fade\u0004Cut" },
  { seconds: 1, label: "Quick" },
  { seconds: 2, label: "Smooth" },
  { seconds: 4, label: "Slow" },
];

/** Seconds as this editor keeps them: one decimal, 0..30. */
export const fadeSeconds = (seconds: number): number => Math.min(FADE_MAX_S, Math.max(0, roundTo(seconds, 1)));

const same = (a: number, b: number) => roundTo(a, 1) === roundTo(b, 1);

type Fades = Pick<Scene, "fadeIn" | "fadeOut">;

/** The preset both fades equal, if any. */
export const matchingPreset = (fade: Fades): FadePreset | undefined =>
  fadePresets.find((p) => same(fade.fadeIn, p.seconds) && same(fade.fadeOut, p.seconds));

/** "Cut" for no fade, else the seconds and " s". */
export function fadeDuration(seconds: number, translate: Translate): string {
  const s = roundTo(seconds, 1);
  return s === 0 ? translate("scene fade\u0004Cut") : `${s} s`;
}

/** The fade's state: the preset's name (with its duration), one duration, or both. */
export function fadeStateText(fade: Fades, translate: Translate): string {
  const preset = matchingPreset(fade);
  if (preset) return preset.seconds === 0 ? translate(preset.label) : `${translate(preset.label)} · ${fadeDuration(preset.seconds, translate)}`;
  if (same(fade.fadeIn, fade.fadeOut)) return fadeDuration(fade.fadeIn, translate);
  return translate("In {0} · Out {1}", { 0: fadeDuration(fade.fadeIn, translate), 1: fadeDuration(fade.fadeOut, translate) });
}

/** The small text of the Custom button. */
export function customNote(fade: Fades): string {
  if (matchingPreset(fade)) return " …";
  const fadeIn = roundTo(fade.fadeIn, 1);
  const fadeOut = roundTo(fade.fadeOut, 1);
  return fadeIn === fadeOut ? `${fadeIn} s` : `${fadeIn}/${fadeOut} s`;
}

/** The editor's own state: custom mode, and whether a change of one fade changes both. */
export interface FadeMode {
  custom: boolean;
  same: boolean;
}

export const FADE_MODE_START: FadeMode = { custom: false, same: true };

export interface FadeStep {
  mode: FadeMode;
  /** The new fades, or null when they stay. */
  fade: Fades | null;
  key?: string;
}

/** Whether "Same in and out" is ticked. */
export const sameTicked = (mode: FadeMode, fade: Fades): boolean => mode.same && same(fade.fadeIn, fade.fadeOut);

/** Whether the curve and the two rows show. */
export const customShown = (mode: FadeMode, fade: Fades): boolean => mode.custom || matchingPreset(fade) === undefined;

/** A preset: custom mode off, the same-flag on, and both fades its seconds. */
export function choosePreset(preset: FadePreset, fade: Fades): FadeStep {
  const changes = !same(fade.fadeIn, preset.seconds) || !same(fade.fadeOut, preset.seconds);
  return { mode: { custom: false, same: true }, fade: changes ? { fadeIn: preset.seconds, fadeOut: preset.seconds } : null };
}

/** Ticking sets fade out to fade in; unticking only turns the flag off. */
export function tickSame(on: boolean, mode: FadeMode, fade: Fades): FadeStep {
  if (!on) return { mode: { ...mode, same: false }, fade: null };
  return { mode: { ...mode, same: true }, fade: same(fade.fadeIn, fade.fadeOut) ? null : { fadeIn: fade.fadeIn, fadeOut: fade.fadeIn } };
}

/** A slider or typed change of one row. */
export function changeRow(row: "in" | "out", seconds: number, mode: FadeMode, fade: Fades, sceneId: string): FadeStep {
  const v = fadeSeconds(seconds);
  const ticked = sameTicked(mode, fade);
  const next = ticked ? { fadeIn: v, fadeOut: v } : row === "in" ? { fadeIn: v, fadeOut: fade.fadeOut } : { fadeIn: fade.fadeIn, fadeOut: v };
  return { mode: { custom: true, same: ticked }, fade: next, key: `scene:${sceneId}:${row === "in" ? "fade-in" : "fade-out"}` };
}

// ------------------------------------------------------------------ the curve

export const FADE_CURVE_HEIGHT = 54;
const TOP = 12;
const BASE = 46;

export interface FadeCurveShape {
  /** The fade's line, from the base up to the top and down again. */
  line: string;
  /** The line closed along the base: the filled area. */
  area: string;
  base: string;
  /** Where the labels are centred. */
  inLabelX: number;
  outLabelX: number;
}

export function fadeCurveShape(fadeIn: number, fadeOut: number): FadeCurveShape {
  const { rampLeft: left, rampRight: right } = fadeCurveBox;
  const wIn = fadeRampWidth(fadeIn);
  const wOut = fadeRampWidth(fadeOut);
  const line = `M ${left} ${BASE} L ${left + wIn} ${TOP} L ${right - wOut} ${TOP} L ${right} ${BASE}`;
  return {
    line,
    area: `${line} Z`,
    base: `M ${left} ${BASE} L ${right} ${BASE}`,
    inLabelX: Math.max(38, left + wIn / 2),
    outLabelX: Math.min(262, right - wOut / 2),
  };
}
