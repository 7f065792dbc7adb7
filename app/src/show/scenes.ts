// The scene and autoloop members of a show, and their readers: what loads is
// brought into shape, bad entries are dropped, bad values fall back to their
// defaults. Nothing here fails. The editors of these records come later; the
// options of each effect kind are kept as stored until the effects engine
// checks them.

import type { Vec3 } from "./types";
import { isFiniteNumber, isObject, type JsonObject } from "./util";

/** A SoundSwitch Position a head takes: its GUID text (lower case) and name. */
export interface PositionRef {
  id: string;
  name: string;
}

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

export type IdSet = ReadonlySet<string>;

const NAME_LIMIT = 300;
const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const FINGERPRINT = /^[0-9a-f]{16}$/;
export const LOOP_BARS: readonly number[] = [8, 16, 32, 64, 128];

const cut = (text: string) => text.slice(0, NAME_LIMIT);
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
  else {
    const p = value.position;
    if (isObject(p) && typeof p.id === "string" && GUID.test(p.id) && typeof p.name === "string")
      light.position = { id: p.id, name: cut(p.name) };
  }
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

/** The user's scenes; entries sharing an id are all kept. */
export function readScenes(value: unknown, fixtures: IdSet, heads: IdSet): Scene[] {
  if (!Array.isArray(value)) return [];
  const out: Scene[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || typeof entry.name !== "string" || !Array.isArray(entry.lights))
      continue;
    const scene: Scene = {
      id: entry.id,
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
export function readReadyMade(value: unknown, fixtures: IdSet, heads: IdSet): JsonObject[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: JsonObject[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const kept: JsonObject = { id: entry.id };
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

/**
 * An effect of a step: text `id` and `kind`; `fixtureIds` a list of the
 * show's fixtures or null (an effect whose listed fixtures all left the show
 * is dropped); `categories` kept when it is a non-empty list. Other options
 * are kept as stored.
 */
function readEffect(value: unknown, fixtures: IdSet): JsonObject | undefined {
  if (!isObject(value) || typeof value.id !== "string" || typeof value.kind !== "string") return undefined;
  const effect: JsonObject = { ...value };
  if (Array.isArray(value.fixtureIds)) {
    const ids = value.fixtureIds.filter((id): id is string => typeof id === "string" && fixtures.has(id));
    if (ids.length === 0) return undefined;
    effect.fixtureIds = [...new Set(ids)];
  } else effect.fixtureIds = null;
  if (!Array.isArray(value.categories) || value.categories.length === 0) delete effect.categories;
  return effect;
}

function readSteps(value: unknown, fixtures: IdSet, heads: IdSet): JsonObject[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: JsonObject[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const effectIds = new Set<string>();
    const effects: JsonObject[] = [];
    for (const e of Array.isArray(entry.effects) ? entry.effects : []) {
      const effect = readEffect(e, fixtures);
      if (!effect || effectIds.has(effect.id as string)) continue;
      effectIds.add(effect.id as string);
      effects.push(effect);
    }
    const step: JsonObject = {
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

/** The user's autoloops; of entries sharing an id only the first is kept. */
export function readAutoloops(value: unknown, fixtures: IdSet, heads: IdSet): JsonObject[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: JsonObject[] = [];
  for (const entry of value) {
    if (!isObject(entry) || !Array.isArray(entry.steps) || typeof entry.id !== "string" || typeof entry.name !== "string")
      continue;
    if (seen.has(entry.id)) continue;
    seen.add(entry.id);
    const loop: JsonObject = {
      id: entry.id,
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
export function readReadyMadeLoops(value: unknown, fixtures: IdSet, heads: IdSet): JsonObject[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: JsonObject[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const kept: JsonObject = { id: entry.id };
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
