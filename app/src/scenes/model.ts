// What the lights editor shows for the picked fixtures: field summaries
// ("Mixed", "Thru"), the fixture groups and who-texts, the picker's click
// rules, the colour wheels fixtures use, and the state of every value card.
// Pure functions over the scene, the show's fixtures and the library.

import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile, RangeTable, Wheel } from "../library/profile/types";
import { pointingSummary, type PlaceTarget, type PointingSummary } from "../plan/pointing";
import type { Rgb } from "../show/colors";
import { isHead, type Scene, type SceneLight, type SceneMovement, emptyLight } from "../show/scenes";
import type { ShowFixture, Vec3 } from "../show/types";
import { namedColorOf, nearestWheelSlot, sameColor, wheelSlotColor, wheelSlotValue } from "../venue/channelValues";
import { prismChoices } from "../fixtures/tester";

export interface EditorLibrary {
  get(id: string): FixtureProfile | undefined;
  mode(id: string, modeId: string): CompiledMode | undefined;
}

export type Of = "scene" | "step";

// ------------------------------------------------------------------ summaries

/** One field over the picked lights: the shared value, or mixed. */
export interface Summary<T> {
  value: T | null;
  mixed: boolean;
}

export function summarize<T>(values: readonly (T | null)[], equal: (a: T, b: T) => boolean = (a, b) => a === b): Summary<T> {
  if (values.length === 0) return { value: null, mixed: false };
  const first = values[0];
  const mixed = values.some((v) => (v === null || first === null ? v !== first : !equal(first, v)));
  return { value: mixed ? null : first, mixed };
}

export const isThru = (s: Summary<unknown>): boolean => !s.mixed && s.value === null;

/** "Mixed", "Thru" or the field's own text. */
export function summaryText<T>(s: Summary<T>, text: (value: T) => string, translate: (t: string) => string): string {
  if (s.mixed) return translate("Mixed");
  if (s.value === null) return translate("Thru");
  return text(s.value);
}

/** The first value that is set. */
export const restOf = <T,>(values: readonly (T | null)[]): T | null => values.find((v) => v !== null) ?? null;

export const sameMovement = (a: SceneMovement, b: SceneMovement): boolean => a.shape === b.shape && a.size === b.size && a.speed === b.speed;

export const percent = (v: number): string => `${Math.round(v * 100)}%`;
export const intensityText = (v: number, translate: (t: string) => string): string => (v === 0 ? translate("Off") : percent(v));
export const strobeText = (v: number, translate: (t: string) => string): string =>
  v === 0 ? translate("Off") : `${translate(v <= 0.5 ? "Slow" : "Fast")} · ${percent(v)}`;

// ------------------------------------------------------------------ fixtures and groups

export interface FixtureGroup {
  profileId: string;
  model: string;
  fixtures: ShowFixture[];
}

/** The show's fixtures by profile, in the order of each group's first fixture. */
export function fixtureGroups(fixtures: readonly ShowFixture[], library: EditorLibrary): FixtureGroup[] {
  const groups = new Map<string, FixtureGroup>();
  for (const f of fixtures) {
    let g = groups.get(f.fixtureId);
    if (!g) {
      g = { profileId: f.fixtureId, model: library.get(f.fixtureId)?.model ?? f.fixtureId, fixtures: [] };
      groups.set(f.fixtureId, g);
    }
    g.fixtures.push(f);
  }
  return [...groups.values()];
}

/** The fixture's name without a leading model name and blank, when there is more to it. */
export function chipLabel(name: string, model: string): string {
  const prefix = `${model} `;
  return name.length > prefix.length && name.startsWith(prefix) ? name.slice(prefix.length) : name;
}

/** "Model × n" for a whole group of more than one, else the names; groups joined by ", ". */
export function whoText(ids: Iterable<string>, groups: readonly FixtureGroup[]): string {
  const set = new Set(ids);
  const parts: string[] = [];
  for (const g of groups) {
    const inSet = g.fixtures.filter((f) => set.has(f.id));
    if (inSet.length === 0) continue;
    if (inSet.length === g.fixtures.length && g.fixtures.length > 1) parts.push(`${g.model}\u00a0×\u00a0${g.fixtures.length}`);
    else parts.push(inSet.map((f) => f.name).join(", "));
  }
  return parts.join(", ");
}

const sameSet = (a: readonly string[], b: readonly string[]) => {
  if (new Set(a).size !== new Set(b).size) return false;
  const sb = new Set(b);
  return a.every((id) => sb.has(id));
};

export interface Click {
  alt: boolean;
  shift: boolean;
  meta: boolean;
  ctrl: boolean;
}

/**
 * The selection after a click on a group or chip: exactly its ids with Alt, or with a plain click while the
 * selection is whole (the scene's fixtures or the whole show); else they are taken out when all picked, or the
 * missing ones appended.
 */
export function pickClick(picked: readonly string[], targets: readonly string[], click: Click, sceneIds: readonly string[], allIds: readonly string[]): string[] {
  const whole = sameSet(picked, sceneIds) || sameSet(picked, allIds);
  if (click.alt || (whole && !click.shift && !click.meta && !click.ctrl)) return [...targets];
  const held = new Set(picked);
  if (targets.every((id) => held.has(id))) {
    const out = new Set(targets);
    return picked.filter((id) => !out.has(id));
  }
  return [...picked, ...targets.filter((id) => !held.has(id))];
}

export type EditingLine =
  | { kind: "none" }
  | { kind: "all"; count: number }
  | { kind: "own"; count: number }
  | { kind: "who"; text: string };

/** The line under the picker. `picked` holds show fixtures only. */
export function editingLine(picked: readonly string[], allIds: readonly string[], sceneIds: readonly string[], groups: readonly FixtureGroup[]): EditingLine {
  if (picked.length === 0) return { kind: "none" };
  if (picked.length > 1 && sameSet(picked, allIds)) return { kind: "all", count: picked.length };
  if (picked.length > 1 && sameSet(picked, sceneIds)) return { kind: "own", count: picked.length };
  return { kind: "who", text: whoText(picked, groups) };
}

/** Every picked fixture's light, or an empty one when the scene has none. */
export function pickedLights(scene: Pick<Scene, "lights">, picked: readonly string[]): SceneLight[] {
  const byId = new Map(scene.lights.map((l) => [l.fixtureId, l]));
  return picked.map((id) => byId.get(id) ?? emptyLight(id));
}

// ------------------------------------------------------------------ colour wheels

export interface Swatch {
  slot: number;
  name: string;
  color: Rgb;
}

const headSlot = (mode: CompiledMode, attr: string) => mode.slots.some((s) => s.part === "head" && s.attr === attr);

/** The colour wheel a fixture uses here: a wheel "colorWheel", a head slot for it and no head red, green or blue. */
export function colorWheelOf(profile: FixtureProfile | undefined, mode: CompiledMode | undefined): Wheel | null {
  const wheel = profile?.wheels?.colorWheel;
  if (!wheel || !mode) return null;
  if (!headSlot(mode, "colorWheel") || ["red", "green", "blue"].some((a) => headSlot(mode, a))) return null;
  return wheel;
}

export function wheelSwatches(wheel: Wheel): Swatch[] {
  return wheel.slots.flatMap((s, slot) => {
    const color = wheelSlotColor(s);
    return color ? [{ slot, name: s.name, color }] : [];
  });
}

const modeOf = (f: ShowFixture, library: EditorLibrary) => library.mode(f.fixtureId, f.modeId);

/** The wheel all the fixtures share (one profile, each using its wheel), or null. */
export function sharedWheel(fixtures: readonly ShowFixture[], library: EditorLibrary): Wheel | null {
  if (fixtures.length === 0 || fixtures.some((f) => f.fixtureId !== fixtures[0].fixtureId)) return null;
  const wheels = fixtures.map((f) => colorWheelOf(library.get(f.fixtureId), modeOf(f, library)));
  return wheels.every((w) => w !== null) ? wheels[0] : null;
}

export type Dot = { kind: "off" } | { kind: "thru" } | { kind: "color"; color: Rgb; swatch?: string; named?: string };

/** The dot of a chip: off, Thru, or the colour it shows (the nearest swatch on a wheel). */
export function chipDot(light: SceneLight | undefined, wheel: Wheel | null): Dot | null {
  if (!light) return null;
  if (light.intensity === 0) return { kind: "off" };
  if (light.color === null) return { kind: "thru" };
  if (wheel) {
    const slot = nearestWheelSlot(wheel, light.color);
    const swatch = slot === undefined ? undefined : wheelSwatches(wheel).find((s) => s.slot === slot);
    if (swatch) return { kind: "color", color: swatch.color, swatch: swatch.name };
  }
  return { kind: "color", color: light.color, named: namedColorOf(light.color)?.name };
}

// ------------------------------------------------------------------ colour card

export interface ColorCardState {
  wheel: Wheel | null;
  swatches: Swatch[];
  colors: Summary<Rgb>;
  /** The nearest swatch of each light, when the fixtures share a wheel. */
  slots: Summary<number> | null;
  mixed: boolean;
  thru: boolean;
}

export function colorCard(lights: readonly SceneLight[], fixtures: readonly ShowFixture[], library: EditorLibrary): ColorCardState {
  const wheel = sharedWheel(fixtures, library);
  const colors = summarize(lights.map((l) => l.color), sameColor);
  const slots = wheel ? summarize(lights.map((l) => (l.color === null ? null : (nearestWheelSlot(wheel, l.color) ?? null)))) : null;
  return { wheel, swatches: wheel ? wheelSwatches(wheel) : [], colors, slots, mixed: (slots ?? colors).mixed, thru: isThru(colors) };
}

/** The state's text: the swatch's name, the named colour's or "Custom". */
export function colorText(state: ColorCardState, translate: (t: string) => string): string {
  if (state.slots) return summaryText(state.slots, (slot) => state.swatches.find((s) => s.slot === slot)?.name ?? translate("Custom"), translate);
  return summaryText(state.colors, (c) => {
    const named = namedColorOf(c);
    return named ? translate(named.name) : translate("Custom");
  }, translate);
}

/** The colours the fixtures show ordered left to right, for the first two recent colours. */
export function colorsByX(lights: readonly SceneLight[], fixtures: readonly ShowFixture[]): (Rgb | null)[] {
  const byId = new Map(fixtures.map((f) => [f.id, f]));
  return lights
    .map((l, i) => ({ l, i, x: byId.get(l.fixtureId)?.position[0] ?? 0 }))
    .sort((a, b) => a.x - b.x || a.i - b.i)
    .map(({ l }) => l.color);
}

// ------------------------------------------------------------------ gobos and prism

const GOBO_ATTRS = ["gobo", "rotatingGobo"] as const;
export type GoboAttr = (typeof GOBO_ATTRS)[number];

const headOf = (f: ShowFixture, library: EditorLibrary) => isHead(library.get(f.fixtureId)?.category);

/** The picked heads with a gobo wheel channel. */
export function goboFixtures(fixtures: readonly ShowFixture[], library: EditorLibrary): ShowFixture[] {
  return fixtures.filter((f) => {
    const mode = modeOf(f, library);
    return headOf(f, library) && mode !== undefined && GOBO_ATTRS.some((a) => headSlot(mode, a));
  });
}

/** The gobo wheels a fixture's mode drives and its profile defines, fixed wheel first. */
export function goboWheels(f: ShowFixture, library: EditorLibrary): { attr: GoboAttr; wheel: Wheel }[] {
  const profile = library.get(f.fixtureId);
  const mode = modeOf(f, library);
  if (!profile || !mode) return [];
  return GOBO_ATTRS.flatMap((attr) => {
    const wheel = profile.wheels?.[attr];
    return wheel && headSlot(mode, attr) ? [{ attr, wheel }] : [];
  });
}

/** What "Set" gives a gobo fixture: slot 1 (else slot 0) of its first gobo wheel; null when none has a value. */
export function goboDefault(f: ShowFixture, library: EditorLibrary): { attr: GoboAttr; value: number } | null {
  for (const { attr, wheel } of goboWheels(f, library)) {
    const value = wheelSlotValue(wheel, "slot", 1) ?? wheelSlotValue(wheel, "slot", 0);
    if (value !== undefined) return { attr, value };
    return null;
  }
  return null;
}

export const prismRanges = (profile: FixtureProfile | undefined): RangeTable | undefined => profile?.rotations?.["head.prism"];

/** The picked heads with a prism channel that does more than one of out, in and spin. */
export function prismFixtures(fixtures: readonly ShowFixture[], library: EditorLibrary): ShowFixture[] {
  return fixtures.filter((f) => {
    const mode = modeOf(f, library);
    const ranges = prismRanges(library.get(f.fixtureId));
    return headOf(f, library) && mode !== undefined && headSlot(mode, "prism") && ranges !== undefined && prismChoices(ranges).length > 1;
  });
}

/** The prism's "in" value: the middle of the first index range, else of the first stop range. */
export function prismIn(ranges: RangeTable): number | undefined {
  return prismChoices(ranges).find((c) => c.state === "in")?.value;
}

/** Whether the fixtures share profile and mode. */
export const oneModel = (fixtures: readonly ShowFixture[]): boolean =>
  fixtures.length > 0 && fixtures.every((f) => f.fixtureId === fixtures[0].fixtureId && f.modeId === fixtures[0].modeId);

/** The gobo picture a wheel value selects, when it selects a slot rather than scrolling. */
export function goboPattern(wheel: Wheel, value: number | null): string | null {
  if (value === null) return null;
  const r = wheel.ranges.find((x) => value >= x.from && value <= x.to);
  if (!r) return null;
  const slot = r.kind === "slot" ? r.slot : r.kind === "slots" && r.width ? (r.first ?? 0) + Math.floor((value - r.from) / r.width) : undefined;
  if (typeof slot !== "number") return null;
  const s = wheel.slots[slot];
  return s ? (s.pattern ?? (/^open$/i.test(s.name) ? "open" : null)) : null;
}

export const isHeadFixture = headOf;

// ------------------------------------------------------------------ position and movement

/** The point summary of the heads: Thru when none has a point. */
export function pointSummaryOf(lights: readonly SceneLight[], heads: readonly ShowFixture[], places: readonly PlaceTarget[]): PointingSummary {
  const points = lights.map((l) => l.point);
  if (points.every((p) => p === null)) return { kind: "thru" };
  return pointingSummary(points, places, heads.map((h) => ({ id: h.id, position: h.position })));
}

export interface PositionCardState {
  summary: PointingSummary;
  /** The Position every head has, when they share one. */
  shared: { id: string; name: string } | null;
  mixed: boolean;
  thru: boolean;
  anyPoint: boolean;
}

export function positionCard(lights: readonly SceneLight[], heads: readonly ShowFixture[], places: readonly PlaceTarget[]): PositionCardState {
  const summary = pointSummaryOf(lights, heads, places);
  const first = lights[0]?.position ?? null;
  const shared = first !== null && lights.every((l) => l.position?.id === first.id) ? first : null;
  const anyPosition = lights.some((l) => l.position !== null);
  const anyPoint = lights.some((l) => l.point !== null);
  return {
    summary,
    shared,
    mixed: summary.kind === "mixed" || (anyPosition && shared === null),
    thru: !anyPoint && !anyPosition,
    anyPoint,
  };
}

/** The Positions whose name holds the trimmed filter, compared in lower case. */
export function filterPositions<P extends { name: string }>(positions: readonly P[], filter: string): P[] {
  const f = filter.trim().toLowerCase();
  return f === "" ? [...positions] : positions.filter((p) => p.name.toLowerCase().includes(f));
}

export const DEFAULT_MOVEMENT: SceneMovement = { shape: 0, size: 0.5, speed: 0.5 };

export interface MovementCardState {
  movement: Summary<SceneMovement>;
  shape: Summary<number>;
  size: Summary<number>;
  speed: Summary<number>;
  mixed: boolean;
  thru: boolean;
  /** The first head's movement, else the default: where the sliders rest. */
  rest: SceneMovement;
}

export function movementCard(lights: readonly SceneLight[]): MovementCardState {
  const movement = summarize(lights.map((l) => l.movement), sameMovement);
  const field = (k: keyof SceneMovement) => summarize(lights.map((l) => l.movement?.[k] ?? null));
  const shape = field("shape");
  const thru = isThru(movement);
  return {
    movement,
    shape,
    size: field("size"),
    speed: field("speed"),
    mixed: !thru && (lights.some((l) => l.movement === null) || shape.mixed),
    thru,
    rest: restOf(lights.map((l) => l.movement)) ?? DEFAULT_MOVEMENT,
  };
}

/** Each head's movement (or the default) with one field set. */
export const withMovementField = (light: SceneLight, field: keyof SceneMovement, value: number): SceneMovement => ({
  ...(light.movement ?? DEFAULT_MOVEMENT),
  [field]: value,
});

export type { Rgb, Vec3 };
