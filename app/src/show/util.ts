// Small helpers shared by the show modules.

export type JsonObject = Record<string, unknown>;

/** A plain JSON object (not null, not a list). */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A list of exactly `n` finite numbers. */
export function isNumberList(value: unknown, n: number): value is number[] {
  return Array.isArray(value) && value.length === n && value.every(isFiniteNumber);
}

/** Rounds to a multiple of `step` (0.0001 gives four decimals); -0 becomes 0. */
export function roundTo(value: number, step: number): number {
  // enough decimals for the step itself (0.5 needs one; rounding to none would turn 100.5 into 101)
  const decimals = Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
  const r = Number((Math.round(value / step) * step).toFixed(decimals));
  return r === 0 ? 0 : r;
}

export const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** Equal as JSON text (member order counts, as in the stored file). */
export function jsonEqual(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

/** A fresh random id: a UUID, or "fx-" + time in base 36 + six random base-36 characters without one. */
export function newId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("");
  return `fx-${Date.now().toString(36)}-${random}`;
}

/** Now as ISO 8601 in UTC with milliseconds. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** "{label} {n}" with the first n from 1 that no name in `taken` has. */
export function firstFreeName(label: string, taken: ReadonlySet<string>): string {
  for (let n = 1; ; n++) {
    const name = `${label} ${n}`;
    if (!taken.has(name)) return name;
  }
}

/**
 * A name cut to 300 UTF-16 units; one less when the cut would end on the
 * first half of a surrogate pair, since a lone half is not valid text and the
 * back end refuses a call that carries one.
 */
/** The longest name, in UTF-16 units, that SoundSwitch and the show file take. */
export const NAME_MAX = 300;

export function cutName(text: string, limit = NAME_MAX): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

// Control characters (C0, DEL and C1), the two noncharacters U+FFFE and
// U+FFFF, and halves of surrogate pairs that stand alone: SoundSwitch refuses
// a name with any of them.
const NOT_IN_NAMES = /[\u0000-\u001f\u007f-\u009f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/**
 * A name as it may be stored and sent: every character SoundSwitch refuses
 * becomes a space (a pasted line break keeps the words apart), then it is cut
 * to 300 UTF-16 units. Every place that makes a scene, autoloop or step name
 * runs it.
 */
export function cleanName(text: string): string {
  return cutName(text.replace(NOT_IN_NAMES, " "));
}

const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** A SoundSwitch Position a head takes: its GUID text (lower case) and name. */
export interface PositionRef {
  id: string;
  name: string;
}

export type IdSet = ReadonlySet<string>;

/** A point or direction in the stage frame, in metres. */
export type Vec3 = [number, number, number];

/** A stored reference to a SoundSwitch Position: lower-case GUID text `id` and a text `name` (cut to 300). */
export function readPositionRef(value: unknown): PositionRef | undefined {
  if (!isObject(value) || typeof value.id !== "string" || !GUID.test(value.id) || typeof value.name !== "string") return undefined;
  return { id: value.id, name: cutName(value.name) };
}
