// What the step view and the effect dialog say about an effect: its shown
// name, the fixtures it acts on as a short who-text, the one-sentence
// description, the summary line of the step's effect list, and the length
// texts ("4 bars", "1/4") of steps and options.
import { effectTargets, type CategoryMap } from "../effects/engine";
import { translate } from "../shell/i18n";
import {
  effectKinds,
  effectName,
  effectPalettes,
  headsOnlyKind,
  isEffectKind,
  lightCategoryLabels,
  RANDOM_PALETTE,
  type EffectCategory,
  type EffectOptions,
  type LightCategory,
} from "../show/effectKinds";
import { isHead, newEffect, type AutoloopEffect, type AutoloopStep } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import type { EditorLibrary } from "./model";

// ------------------------------------------------------------------ lengths

/** A number with at most two decimals. */
export const twoDecimals = (v: number): string => String(Math.round(v * 100) / 100);

/** "1 bar", "{0} bars" for whole bars, else "1 beat", "{0} beats". */
export function lengthText(beats: number): string {
  if (beats > 0 && beats % 4 === 0) return beats === 4 ? translate("1 bar") : translate("{0} bars", { 0: beats / 4 });
  return beats === 1 ? translate("1 beat") : translate("{0} beats", { 0: twoDecimals(beats) });
}

/** A length in bars: a number from 1 up, else "1/" and the nearest whole divisor. */
export const barFraction = (bars: number): string => (bars >= 1 ? twoDecimals(bars) : `1/${Math.round(1 / bars)}`);

// ------------------------------------------------------------------ names and labels

/** The name an effect is shown by, in the UI language (a movement's shape name as stored). */
export function effectShownName(effect: Pick<AutoloopEffect, "kind"> & Record<string, unknown>): string {
  const name = effectName(effect);
  return effect.kind === "movement" && name !== "Movement" ? name : translate(name);
}

/** A menu category's label. */
export const effectCategoryLabel = (category: EffectCategory): string => translate(category);

/** A SoundSwitch light category's label; "default" reads "No category". */
export const lightCategoryText = (category: LightCategory): string =>
  category === "default" ? translate("effect lights\u0004No category") : translate(lightCategoryLabels[category]);

/** A palette id's name: "Random Colors" for the random palette, the id itself for one no palette has. */
export function paletteName(palette: string): string {
  if (palette === RANDOM_PALETTE) return translate("Random Colors");
  const known = effectPalettes.find((p) => p.id === palette);
  return known ? translate(known.name) : palette;
}

export const ORDER_TEXTS: Readonly<Record<string, { label: string; lower: string }>> = {
  "left-to-right": { label: "Left to right", lower: "left to right" },
  "right-to-left": { label: "Right to left", lower: "right to left" },
  "center-out": { label: "Center out", lower: "center out" },
  "outside-in": { label: "Outside in", lower: "outside in" },
};

// ------------------------------------------------------------------ fixtures an effect acts on

/** What the texts need of the show: its fixtures in order, which are heads, and their SoundSwitch categories. */
export interface EffectScope {
  fixtures: readonly Pick<ShowFixture, "id">[];
  heads: ReadonlySet<string>;
  /** Fixture id → SoundSwitch light category of its paired light (empty without a link). */
  categories: CategoryMap;
}

export function effectScope(fixtures: readonly ShowFixture[], library: Pick<EditorLibrary, "get">, categories: CategoryMap = new Map()): EffectScope {
  return { fixtures, heads: new Set(fixtures.filter((f) => isHead(library.get(f.fixtureId)?.category)).map((f) => f.id)), categories };
}

type Targeted = Pick<AutoloopEffect, "kind" | "fixtureIds" | "categories">;

/** Whether any show fixture has a light in the step. */
const stepHasShowLight = (step: Pick<AutoloopStep, "lights">, fixtures: EffectScope["fixtures"]) => {
  const all = new Set(fixtures.map((f) => f.id));
  return step.lights.some((l) => all.has(l.fixtureId));
};

/** The ids of the fixtures the effect acts on in the step, and whether that is the whole step. */
export function effectFixtures(effect: Targeted, step: Pick<AutoloopStep, "lights">, scope: EffectScope): { ids: Set<string>; whole: boolean } {
  const all = new Set(scope.fixtures.map((f) => f.id));
  const stepIds = [...new Set(step.lights.map((l) => l.fixtureId).filter((id) => all.has(id)))];
  const show = { all, heads: scope.heads };
  const ids = effectTargets(effect, stepIds, scope.categories, show);
  // the whole step: no list of its own, and its categories take none of the step's away
  const whole = effect.fixtureIds === null && ids.size === effectTargets({ kind: effect.kind, fixtureIds: null }, stepIds, scope.categories, show).size;
  return { ids, whole };
}

/** "the step’s 4 fixtures", "2 heads" …, or null when the effect acts on no fixture. */
export function effectWho(effect: Targeted, step: Pick<AutoloopStep, "lights">, scope: EffectScope): string | null {
  const { ids, whole } = effectFixtures(effect, step, scope);
  const n = ids.size;
  if (n === 0) return null;
  const heads = headsOnlyKind(effect.kind);
  if (whole) {
    if (heads) return n === 1 ? translate("the step’s head") : translate("the step’s {0} heads", { 0: n });
    return n === 1 ? translate("the step’s fixture") : translate("the step’s {0} fixtures", { 0: n });
  }
  if (heads) return n === 1 ? translate("1 head") : translate("{0} heads", { 0: n });
  return n === 1 ? translate("1 fixture") : translate("{0} fixtures", { 0: n });
}

/**
 * The effect a step gets from the dialog's options and chosen categories:
 * it acts on the step's fixtures, or on every show fixture when the step has
 * no light of any of them.
 */
export function effectToAdd(
  id: string,
  options: EffectOptions,
  categories: readonly LightCategory[],
  step: Pick<AutoloopStep, "lights">,
  scope: Pick<EffectScope, "fixtures">,
): AutoloopEffect {
  const effect = newEffect(id, options);
  if (!stepHasShowLight(step, scope.fixtures)) effect.fixtureIds = scope.fixtures.map((f) => f.id);
  if (categories.length > 0) effect.categories = [...categories];
  return effect;
}

/** The dialog's who-text for options and chosen categories: of the effect being edited, or of the one it would add. */
export function dialogWho(
  step: Pick<AutoloopStep, "lights">,
  scope: EffectScope,
  editing?: Pick<AutoloopEffect, "fixtureIds">,
): (options: EffectOptions, categories: readonly LightCategory[]) => string | null {
  return (options, categories) => {
    const fixtureIds = editing ? editing.fixtureIds : effectToAdd("", options, [], step, scope).fixtureIds;
    return effectWho({ kind: options.kind, fixtureIds, categories: [...categories] }, step, scope);
  };
}

// ------------------------------------------------------------------ description and summary

const DESCRIPTIONS: Readonly<Record<string, string>> = {
  "random-intensity": "Random levels flicker on {0}.",
  "fade-in": "Fades {0} in over the step.",
  "fade-out": "Fades {0} out over the step.",
  "flash-pulse": "Flashes {0} on and off.",
  "flash-and-fade": "A flash that fades out, on {0}.",
  "reverse-pulse": "A rise that cuts off, on {0}.",
  "smooth-pulse": "A smooth rise and fall, on {0}.",
  "random-color": "A random color each time, on {0}.",
  "color-chase": "A color runs across {0}, over another.",
  "forward-chase": "A pulse runs across {0}.",
  "reverse-chase": "A pulse runs back across {0}.",
  "bounce-chase": "A pulse runs across {0} and back.",
  "random-chase-1": "A pulse jumps through {0}, each once a round.",
  "random-chase-2": "A pulse jumps at random among {0}.",
  "follow-chase": "A few neighbours together run across {0}.",
  "alternating-chase": "A pattern of pulses steps across {0}.",
  "multiple-pulse-chase": "Several pulses on each, across {0}.",
  palette: "The palette’s colors in turn, on {0}.",
  "periodic-strobe": "A beat of strobe at the start of each bar, on {0}.",
  "strobe-chase": "A strobe runs across {0}.",
  "random-strobe": "A beat of strobe now and then, on {0}.",
  "strobe-generator": "A burst of strobe again and again, on {0}.",
  "random-position": "Sends {0} to a Position at random.",
  "change-and-hold": "Sends {0} to another Position, and holds it.",
  "position-chase": "Takes {0} through the Positions in order.",
  "color-drop": "One color at full with a strobe, on {0}.",
  "rainbow-drop": "Fast rainbow colors at full with a strobe, on {0}.",
  "build-up": "The level rises under changing colors, on {0}.",
  "break-down": "Changing colors at half level, on {0}.",
  movement: "Moves {0} along the shape.",
};
export const EFFECT_DESCRIPTIONS = DESCRIPTIONS;

/** What the effect does on whom, in one sentence; `who` null says the step has nothing it could act on. */
export function effectDescription(kind: string, who: string | null): string {
  if (who === null) return headsOnlyKind(kind) ? translate("This step has no moving heads.") : translate("This step has no fixtures.");
  const sentence = DESCRIPTIONS[kind];
  return sentence ? translate(sentence, { 0: who }) : who;
}

const has = (effect: object, option: string) => Object.hasOwn(effect, option);

/** The second line of an effect in the step's list: category, lengths, order, palette and whom, joined by " · ". */
export function effectSummary(effect: AutoloopEffect, step: Pick<AutoloopStep, "lights">, scope: EffectScope): string {
  const parts: string[] = [];
  if (isEffectKind(effect.kind)) parts.push(effectCategoryLabel(effectKinds[effect.kind].category));
  for (const option of ["beatLength", "duration"])
    if (has(effect, option) && typeof effect[option] === "number") parts.push(barFraction(effect[option] as number));
  if (has(effect, "spacing") && typeof effect.spacing === "number") parts.push(translate("every {0}", { 0: lengthText(effect.spacing * 4) }));
  if (has(effect, "order") && typeof effect.order === "string" && ORDER_TEXTS[effect.order]) parts.push(translate(ORDER_TEXTS[effect.order].lower));
  if ((effect.kind === "build-up" || effect.kind === "break-down") && typeof effect.palette === "string") parts.push(paletteName(effect.palette));
  const { ids, whole } = effectFixtures(effect, step, scope);
  const n = ids.size;
  if (headsOnlyKind(effect.kind)) parts.push(n === 1 ? translate("1 head") : translate("the {0} heads", { 0: n }));
  else if (!whole || n === 0) parts.push(n === 1 ? translate("1 fixture") : translate("{0} fixtures", { 0: n }));
  return parts.join(" · ");
}
