// The scene and autoloop members of a show: their records, their readers
// (what loads is brought into shape, bad entries are dropped, bad values fall
// back to their defaults; nothing here fails) and the small pure operations
// the editors use to make and change scenes, steps and effects. Effects are
// brought into shape by the rules of their kinds (./effectKinds).

import { MOVEMENT_SHAPES } from "../decode/movement";
import { normalizeEffect, type AutoloopEffect } from "./effectKinds";
import { clamp, cleanName, cutName, isFiniteNumber, isObject, NAME_MAX, newId, readPositionRef, type IdSet, type PositionRef, type Vec3 } from "./util";

export { cleanName, cutName, NAME_MAX };
export type { AutoloopEffect, IdSet, PositionRef };

/** A movement pattern of a head: `shape` 0..9 (`MOVEMENT_SHAPES`), `size` and `speed` 0..1. */
export interface SceneMovement {
  shape: number;
  size: number;
  speed: number;
}

export interface SceneAttributes {
  gobo?: number;
  rotatingGobo?: number;
  prism?: number;
}

/**
 * One fixture's part of a scene or of an autoloop step. A null value is left
 * to SoundSwitch ("Thru"); only heads carry `point`, `position`, `movement`
 * and `attributes`, and `position` is null whenever `point` is set.
 */
export interface SceneLight {
  fixtureId: string;
  intensity: number | null;
  color: [number, number, number] | null;
  strobe: number | null;
  point: Vec3 | null;
  position: PositionRef | null;
  movement: SceneMovement | null;
  attributes: SceneAttributes | null;
}

/** Where and how a scene or autoloop was sent to SoundSwitch. */
export interface SentMark {
  project: string;
  venue: string;
  slot: number;
  bank?: string;
  bankNumber?: number;
  place?: number;
  fingerprint?: string;
  undone?: true;
}

export interface Scene {
  id: string;
  name: string;
  lights: SceneLight[];
  fadeIn: number;
  fadeOut: number;
  sent?: SentMark;
}

export interface AutoloopStep {
  id: string;
  name: string;
  /** The name of the scene the step was made from; left out when empty. */
  from?: string;
  lights: SceneLight[];
  beats: number;
  effects: AutoloopEffect[];
}

export interface Autoloop {
  id: string;
  name: string;
  bars: number;
  steps: AutoloopStep[];
  sent?: SentMark;
}

/** What the user changed of a ready-made scene; kept while it has an edit, a mark or the hidden flag. */
export interface ReadyMadeSceneEntry {
  id: string;
  edit?: { lights: SceneLight[]; fadeIn: number; fadeOut: number };
  sent?: SentMark;
  hidden?: true;
}

export interface ReadyMadeLoopEntry {
  id: string;
  edit?: { bars: number; steps: AutoloopStep[] };
  sent?: SentMark;
  hidden?: true;
}

/** The movement patterns a head can run, by `SceneMovement.shape` (the decoder draws the same ones). */
export const movementShapes: readonly string[] = MOVEMENT_SHAPES;

const HEAD_CATEGORIES: readonly string[] = ["moving-head-spot", "moving-head-wash"];

/** Whether a profile category is a moving head's (only heads take points, Positions, movements and attributes). */
export const isHead = (category: string | undefined): boolean => category !== undefined && HEAD_CATEGORIES.includes(category);

const FINGERPRINT = /^[0-9a-f]{16}$/;
export const LOOP_BARS: readonly number[] = [8, 16, 32, 64, 128];

const cut = (text: string) => cleanName(text);
const isInt = (v: unknown, min: number, max: number): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;
const unit = (v: unknown): number | null => (isFiniteNumber(v) && v >= 0 && v <= 1 ? v : null);
const fade = (v: unknown): number => (isFiniteNumber(v) && v >= 0 && v <= 30 ? v : 0);

export function readSentMark(value: unknown): SentMark | undefined {
  if (!isObject(value)) return undefined;
  const { project, venue, slot } = value;
  if (typeof project !== "string" || typeof venue !== "string" || typeof slot !== "number" || !Number.isInteger(slot))
    return undefined;
  const mark: SentMark = { project, venue, slot };
  if (typeof value.bank === "string" && value.bank !== "") mark.bank = cut(value.bank);
  if (isInt(value.bankNumber, 1, 4) && isInt(value.place, 1, 32)) {
    mark.bankNumber = value.bankNumber;
    mark.place = value.place;
  }
  if (typeof value.fingerprint === "string" && FINGERPRINT.test(value.fingerprint)) mark.fingerprint = value.fingerprint;
  if (value.undone === true) mark.undone = true;
  return mark;
}

export function readSceneLight(value: unknown, fixtures: IdSet, heads: IdSet): SceneLight | undefined {
  if (!isObject(value) || typeof value.fixtureId !== "string" || !fixtures.has(value.fixtureId)) return undefined;
  const color =
    Array.isArray(value.color) && value.color.length === 3 && value.color.every((c) => isInt(c, 0, 255))
      ? ([...value.color] as [number, number, number])
      : null;
  const light: SceneLight = {
    fixtureId: value.fixtureId,
    intensity: unit(value.intensity),
    color,
    strobe: unit(value.strobe),
    point: null,
    position: null,
    movement: null,
    attributes: null,
  };
  if (!heads.has(value.fixtureId)) return light;
  const point = value.point;
  if (Array.isArray(point) && point.length === 3 && point.every(isFiniteNumber)) light.point = [...point] as Vec3;
  else light.position = readPositionRef(value.position) ?? null;
  const m = value.movement;
  if (isObject(m) && isInt(m.shape, 0, 9) && unit(m.size) !== null && unit(m.speed) !== null)
    light.movement = { shape: m.shape, size: m.size as number, speed: m.speed as number };
  const a = value.attributes;
  if (isObject(a)) {
    const kept: SceneAttributes = {};
    for (const key of ["gobo", "rotatingGobo", "prism"] as const) if (isInt(a[key], 0, 255)) kept[key] = a[key];
    if (Object.keys(kept).length > 0) light.attributes = kept;
  }
  return light;
}

function readLights(value: unknown, fixtures: IdSet, heads: IdSet): SceneLight[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: SceneLight[] = [];
  for (const entry of value) {
    const light = readSceneLight(entry, fixtures, heads);
    if (!light || seen.has(light.fixtureId)) continue;
    seen.add(light.fixtureId);
    out.push(light);
  }
  return out;
}

/** An id not yet in `seen` (a fresh one when it is), added to `seen`. */
function ownId(id: string, seen: Set<string>, fresh: () => string): string {
  let kept = id;
  while (seen.has(kept)) kept = fresh();
  seen.add(kept);
  return kept;
}

/**
 * The user's scenes. Every entry is kept; a later entry sharing an id with an
 * earlier one gets a fresh id, so edits, marks and deletes by id reach only one.
 */
export function readScenes(value: unknown, fixtures: IdSet, heads: IdSet, fresh: () => string = newId): Scene[] {
  if (!Array.isArray(value)) return [];
  const out: Scene[] = [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || typeof entry.name !== "string" || !Array.isArray(entry.lights))
      continue;
    const scene: Scene = {
      id: ownId(entry.id, seen, fresh),
      name: cut(entry.name),
      lights: readLights(entry.lights, fixtures, heads),
      fadeIn: fade(entry.fadeIn),
      fadeOut: fade(entry.fadeOut),
    };
    const sent = readSentMark(entry.sent);
    if (sent) scene.sent = sent;
    out.push(scene);
  }
  return out;
}

/** Entries that change ready-made scenes; an entry lives while it has an edit, a mark or the hidden flag. */
export function readReadyMade(value: unknown, fixtures: IdSet, heads: IdSet): ReadyMadeSceneEntry[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: ReadyMadeSceneEntry[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const kept: ReadyMadeSceneEntry = { id: entry.id };
    const edit = entry.edit;
    if (isObject(edit) && Array.isArray(edit.lights)) {
      const lights = readLights(edit.lights, fixtures, heads);
      if (lights.length > 0 || edit.lights.length === 0)
        kept.edit = { lights, fadeIn: fade(edit.fadeIn), fadeOut: fade(edit.fadeOut) };
    }
    const sent = readSentMark(entry.sent);
    if (sent) kept.sent = sent;
    if (entry.hidden === true) kept.hidden = true;
    if (kept.edit || kept.sent || kept.hidden) out.push(kept);
  }
  return out;
}

function readSteps(value: unknown, fixtures: IdSet, heads: IdSet): AutoloopStep[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: AutoloopStep[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const effectIds = new Set<string>();
    const effects: AutoloopEffect[] = [];
    for (const e of Array.isArray(entry.effects) ? entry.effects : []) {
      const effect = normalizeEffect(e, fixtures);
      if (!effect || effectIds.has(effect.id)) continue;
      effectIds.add(effect.id);
      effects.push(effect);
    }
    const step: AutoloopStep = {
      id: entry.id,
      name: typeof entry.name === "string" ? cut(entry.name) : "",
      lights: readLights(entry.lights, fixtures, heads).map((l) => ({ ...l, attributes: null })),
      beats: isInt(entry.beats, 1, 512) ? entry.beats : 16,
      effects,
    };
    if (typeof entry.from === "string" && entry.from !== "") step.from = cut(entry.from);
    out.push(step);
  }
  return out;
}

const bars = (v: unknown) => (typeof v === "number" && LOOP_BARS.includes(v) ? v : 16);

/**
 * The user's autoloops. Every entry is kept; a later entry sharing an id
 * with an earlier one gets a fresh id (dropping it would lose it at the next
 * save).
 */
export function readAutoloops(value: unknown, fixtures: IdSet, heads: IdSet, fresh: () => string = newId): Autoloop[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: Autoloop[] = [];
  for (const entry of value) {
    if (!isObject(entry) || !Array.isArray(entry.steps) || typeof entry.id !== "string" || typeof entry.name !== "string")
      continue;
    const loop: Autoloop = {
      id: ownId(entry.id, seen, fresh),
      name: cut(entry.name),
      bars: bars(entry.bars),
      steps: readSteps(entry.steps, fixtures, heads),
    };
    const sent = readSentMark(entry.sent);
    if (sent) loop.sent = sent;
    out.push(loop);
  }
  return out;
}

/** Entries that change ready-made autoloops. */
export function readReadyMadeLoops(value: unknown, fixtures: IdSet, heads: IdSet): ReadyMadeLoopEntry[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: ReadyMadeLoopEntry[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const kept: ReadyMadeLoopEntry = { id: entry.id };
    const edit = entry.edit;
    if (isObject(edit) && Array.isArray(edit.steps))
      kept.edit = { bars: bars(edit.bars), steps: readSteps(edit.steps, fixtures, heads) };
    const sent = readSentMark(entry.sent);
    if (sent) kept.sent = sent;
    if (entry.hidden === true) kept.hidden = true;
    if (kept.edit || kept.sent || kept.hidden) out.push(kept);
  }
  return out;
}

// ------------------------------------------------------------------ making

const copy = <T,>(value: T): T => structuredClone(value);

const VALUE_KEYS = ["intensity", "color", "strobe", "point", "position", "movement", "attributes"] as const;

export const emptyLight = (fixtureId: string): SceneLight => ({
  fixtureId,
  intensity: null,
  color: null,
  strobe: null,
  point: null,
  position: null,
  movement: null,
  attributes: null,
});

const allNull = (light: SceneLight) => VALUE_KEYS.every((k) => light[k] === null);

/** A scene with every given fixture at full white. */
export function newScene(id: string, name: string, fixtureIds: readonly string[]): Scene {
  return {
    id,
    name: cut(name),
    lights: fixtureIds.map((fixtureId) => ({ ...emptyLight(fixtureId), intensity: 1, color: [255, 255, 255] })),
    fadeIn: 0,
    fadeOut: 0,
  };
}

export const newAutoloop = (id: string, name: string): Autoloop => ({ id, name: cut(name), bars: 16, steps: [] });

export const newStep = (id: string): AutoloopStep => ({ id, name: "", lights: [], beats: 16, effects: [] });

/** A step made from a scene: its name, its lights without attributes, 16 beats. */
export function stepFromScene(id: string, scene: Pick<Scene, "name" | "lights">): AutoloopStep {
  const step: AutoloopStep = {
    id,
    name: scene.name,
    lights: copy(scene.lights).map((l) => ({ ...l, attributes: null })),
    beats: 16,
    effects: [],
  };
  if (scene.name !== "") step.from = scene.name;
  return step;
}

/** A new effect from a kind's options (which hold `kind`), acting on the step's fixtures. */
export function newEffect(id: string, options: { kind: string } & Record<string, unknown>): AutoloopEffect {
  return { ...copy(options), id, fixtureIds: null } as AutoloopEffect;
}

/** A step seen as a scene, so scene operations and the scene preview work on it. */
export const stepAsScene = (step: AutoloopStep): Scene => ({ id: step.id, name: step.name, lights: step.lights, fadeIn: 0, fadeOut: 0 });

// ------------------------------------------------------------------ changing

export type LightChange = (light: SceneLight) => Partial<Omit<SceneLight, "fixtureId">>;

/**
 * The scene with the lights of the listed fixtures changed. A listed fixture
 * without a light gets one when the change sets something (at intensity 1
 * unless the change set an intensity). Unless `keepEmpty`, lights left with
 * nothing set are dropped.
 */
export function editLights<S extends Pick<Scene, "lights">>(scene: S, fixtureIds: readonly string[], change: LightChange, keepEmpty = false): S {
  const listed = new Set(fixtureIds);
  const lights = scene.lights.map((l) => (listed.has(l.fixtureId) ? { ...l, ...change(l), fixtureId: l.fixtureId } : l));
  const have = new Set(scene.lights.map((l) => l.fixtureId));
  for (const id of fixtureIds) {
    if (have.has(id)) continue;
    have.add(id);
    const blank = emptyLight(id);
    const changes = change(blank);
    const light: SceneLight = { ...blank, ...changes, fixtureId: id };
    if (allNull(light)) continue;
    if (!("intensity" in changes) || changes.intensity === undefined) light.intensity = 1;
    lights.push(light);
  }
  return { ...scene, lights: keepEmpty ? lights : lights.filter((l) => !allNull(l)) };
}

const cm = (v: number) => Math.round(v * 100) / 100;

/** Aims each fixture of the map at its point (rounded to the centimetre), dropping its Position. */
export function setPoints<S extends Pick<Scene, "lights">>(scene: S, points: ReadonlyMap<string, Vec3>): S {
  let out = scene;
  for (const [id, p] of points) out = editLights(out, [id], () => ({ point: [cm(p[0]), cm(p[1]), cm(p[2])] as Vec3, position: null }));
  return out;
}

/** The scene's fixtures, in light order, that the show still has. */
export function sceneFixtureIds(scene: Pick<Scene, "lights">, fixtures: readonly { id: string }[]): string[] {
  const show = new Set(fixtures.map((f) => f.id));
  return scene.lights.map((l) => l.fixtureId).filter((id) => show.has(id));
}

export function insertStep(loop: Autoloop, step: AutoloopStep, index = loop.steps.length): Autoloop {
  const at = clamp(Math.round(index), 0, loop.steps.length);
  return { ...loop, steps: [...loop.steps.slice(0, at), step, ...loop.steps.slice(at)] };
}

export function removeStep(loop: Autoloop, stepId: string): Autoloop {
  return loop.steps.some((s) => s.id === stepId) ? { ...loop, steps: loop.steps.filter((s) => s.id !== stepId) } : loop;
}

export function updateStep(loop: Autoloop, stepId: string, change: (step: AutoloopStep) => AutoloopStep): Autoloop {
  const index = loop.steps.findIndex((s) => s.id === stepId);
  if (index < 0) return loop;
  const next = change(loop.steps[index]);
  if (next === loop.steps[index]) return loop;
  const steps = [...loop.steps];
  steps[index] = next;
  return { ...loop, steps };
}

/** The step taken out and put back at the index (clamped to the remaining steps). */
export function moveStep(loop: Autoloop, stepId: string, index: number): Autoloop {
  const step = loop.steps.find((s) => s.id === stepId);
  if (!step) return loop;
  const rest = loop.steps.filter((s) => s !== step);
  const at = clamp(Math.round(index), 0, rest.length);
  return { ...loop, steps: [...rest.slice(0, at), step, ...rest.slice(at)] };
}

export function setStepBeats(step: AutoloopStep, beats: number): AutoloopStep {
  const whole = clamp(Math.round(Number.isFinite(beats) ? beats : 16), 1, 512);
  return whole === step.beats ? step : { ...step, beats: whole };
}

/**
 * A scene change run on the step. The step keeps every fixture it had, in
 * its order: a light the change dropped comes back with nothing set; lights
 * of fixtures new to the step follow in the change's order.
 */
export function editStepLights(step: AutoloopStep, change: (scene: Scene) => Scene): AutoloopStep {
  const edited = change(stepAsScene(step)).lights;
  const byFixture = new Map(edited.map((l) => [l.fixtureId, l]));
  const had = new Set(step.lights.map((l) => l.fixtureId));
  const lights = [
    ...step.lights.map((l) => byFixture.get(l.fixtureId) ?? emptyLight(l.fixtureId)),
    ...edited.filter((l) => !had.has(l.fixtureId)),
  ].map((l) => (l.attributes === null ? l : { ...l, attributes: null }));
  return { ...step, lights };
}

export const addEffect = (step: AutoloopStep, effect: AutoloopEffect): AutoloopStep => ({ ...step, effects: [...step.effects, effect] });

export function removeEffect(step: AutoloopStep, effectId: string): AutoloopStep {
  return step.effects.some((e) => e.id === effectId) ? { ...step, effects: step.effects.filter((e) => e.id !== effectId) } : step;
}

/** The effect with the patch merged in and checked again; an effect the patch would break stays as it was. */
export function updateEffect(step: AutoloopStep, effectId: string, patch: Partial<AutoloopEffect>): AutoloopStep {
  const index = step.effects.findIndex((e) => e.id === effectId);
  if (index < 0) return step;
  const next = normalizeEffect({ ...step.effects[index], ...patch, id: effectId });
  if (!next) return step;
  const effects = [...step.effects];
  effects[index] = next;
  return { ...step, effects };
}
