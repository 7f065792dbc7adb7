// Length units: metric or imperial, chosen by the user or by region, and the
// writing and reading of lengths. Lengths are metres everywhere else.
import { useSyncExternalStore } from "react";
import { preferredLanguages } from "./i18n";
import { followStored, readStored, writeStored } from "./storage";
import { createListeners } from "./listeners";

export type Units = "metric" | "imperial";

export const INCH = 0.0254;
export const FOOT = 12 * INCH;

const UNITS_KEY = "lumiko-units";
const IMPERIAL_REGIONS = new Set(["US", "LR", "MM"]);

function isUnits(value: unknown): value is Units {
  return value === "metric" || value === "imperial";
}

/** The region's default: imperial for the United States, Liberia and Myanmar, else (or when unknown) metric. */
export function regionalUnits(preferred: readonly string[]): Units {
  const first = preferred[0];
  if (!first) return "metric";
  try {
    const region = new Intl.Locale(first).maximize().region;
    return region && IMPERIAL_REGIONS.has(region) ? "imperial" : "metric";
  } catch {
    return "metric";
  }
}

// A value kept for this window after the storage refused it wins over the stored one.
let unitsInMemory: Units | null = null;
let units: Units = readUnits();
const listeners = createListeners();

function readUnits(): Units {
  if (unitsInMemory) return unitsInMemory;
  const stored = readStored(UNITS_KEY);
  return isUnits(stored) ? stored : regionalUnits(preferredLanguages());
}

function refresh(): void {
  units = readUnits();
  listeners.notify();
}

const subscribe = listeners.subscribe;

export function currentUnits(): Units {
  return units;
}

export function setUnits(next: Units): void {
  unitsInMemory = writeStored(UNITS_KEY, next) ? null : next;
  refresh();
}

let unitsFollowed = false;

/** Follows changes of the units made in another window. Once per window. */
export function setupUnits(): void {
  if (unitsFollowed) return;
  unitsFollowed = true;
  followStored(UNITS_KEY, refresh);
}

export function useUnits(): Units {
  return useSyncExternalStore(subscribe, currentUnits);
}

// ------------------------------------------------------------------ writing

/** At most `digits` decimals, without trailing zeros or point. */
function trimmed(value: number, digits: number): string {
  const text = value.toFixed(digits);
  const plain = text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
  return plain === "-0" ? "0" : plain;
}

/** Feet (') and inches ("), to half inches, or to whole inches and without the space when coarse. */
export function formatFeetInches(metres: number, coarse = false): string {
  const exact = Math.abs(metres) / INCH;
  const inches = coarse ? Math.round(exact) : Math.round(exact * 2) / 2;
  if (inches === 0) return '0"';
  const sign = metres < 0 ? "-" : "";
  const feet = Math.floor(inches / 12);
  const rest = inches - feet * 12;
  if (rest === 0) return `${sign}${feet}'`;
  if (feet === 0) return `${sign}${rest}"`;
  return `${sign}${feet}'${coarse ? "" : " "}${rest}"`;
}

export function formatLength(metres: number, units: Units, digits = 2): string {
  if (units === "imperial") return formatFeetInches(metres);
  return `${trimmed(metres, digits)} m`;
}

/** Sizes such as "20 × 30 × 15 cm", "1.2 × 12 m" or "3' 4\" × 1'". */
export function formatDimensions(values: number | readonly number[], units: Units): string {
  const list = typeof values === "number" ? [values] : values;
  if (units === "imperial") {
    return list.map((m) => formatFeetInches(Math.round(m / INCH) * INCH)).join(" × ");
  }
  const centimetres = list.map((m) => Math.round(m * 100));
  if (centimetres.every((cm) => cm < 100)) return `${centimetres.join(" × ")} cm`;
  const metres = centimetres.map((cm) => {
    const m = cm / 100;
    return m < 9.95 ? trimmed(m, 1) : String(Math.round(m));
  });
  return `${metres.join(" × ")} m`;
}

/** A point on the floor: "1.5, -2.0 m" (to `digits` decimals), or feet and inches in imperial. */
export function formatFloorPoint(x: number, z: number, units: Units, unit = "m", digits = 1): string {
  if (units === "imperial") return `${formatFeetInches(x)}, ${formatFeetInches(z)}`;
  return `${x.toFixed(digits)}, ${z.toFixed(digits)} ${unit}`;
}

/** A room's size: "8 × 3.25 m" or whole feet "26' × 11'". */
export function formatRoomSize(values: readonly number[], units: Units): string {
  if (units === "imperial") return values.map((m) => `${Math.round(m / FOOT)}'`).join(" × ");
  return `${values.map((m) => trimmed(m, 2)).join(" × ")} m`;
}

// ------------------------------------------------------------------ reading

const NUMBER = String.raw`(\d+(?:\.\d*)?|\.\d+)`;
const FEET = String.raw`(?:'|’|ft|feet|foot)`;
const INCHES = String.raw`(?:"|”|''|inches|inch|in)`;
const FEET_AND_INCHES = new RegExp(String.raw`^${NUMBER}\s*${FEET}(?:\s*${NUMBER}(?:\s*${INCHES})?)?$`);
const INCHES_ONLY = new RegExp(String.raw`^${NUMBER}\s*${INCHES}$`);
const METRIC = new RegExp(String.raw`^${NUMBER}\s*(m|cm|mm)$`);
const BARE = new RegExp(String.raw`^${NUMBER}$`);
const METRIC_FACTOR: Record<string, number> = { m: 1, cm: 0.01, mm: 0.001 };

/**
 * Reads a length typed by the user, in metres: 5' 6", 5ft 6in, 66 in, 1.7 m,
 * 170cm; a bare number is feet in imperial and metres in metric. Null when
 * the text isn't a length.
 */
export function parseLength(text: string, units: Units): number | null {
  let rest = text.trim().toLowerCase();
  if (rest === "") return null;
  let sign = 1;
  if (rest.startsWith("-") || rest.startsWith("−")) {
    sign = -1;
    rest = rest.slice(1);
  }
  let metres: number | null = null;
  let m: RegExpExecArray | null;
  if ((m = FEET_AND_INCHES.exec(rest))) {
    metres = Number(m[1]) * FOOT + (m[2] === undefined ? 0 : Number(m[2]) * INCH);
  } else if ((m = INCHES_ONLY.exec(rest))) {
    metres = Number(m[1]) * INCH;
  } else if ((m = METRIC.exec(rest))) {
    metres = Number(m[1]) * METRIC_FACTOR[m[2]];
  } else if ((m = BARE.exec(rest))) {
    metres = Number(m[1]) * (units === "imperial" ? FOOT : 1);
  }
  if (metres === null || !Number.isFinite(metres)) return null;
  return sign * metres;
}

/** Half an inch and a hair, in metres. */
const CLAMP_TOLERANCE = 0.012700001;

/**
 * Keeps a typed length inside [min, max]: a value within half an inch of the
 * range is moved into it (rounding of feet and inches), one further out is refused.
 */
export function clampLength(value: number, min: number, max: number): number | null {
  if (value < min - CLAMP_TOLERANCE || value > max + CLAMP_TOLERANCE) return null;
  return Math.min(max, Math.max(min, value));
}

/** The steps of the arrow keys in length fields, in metres. */
export function nudgeSteps(units: Units): { small: number; large: number } {
  return units === "imperial" ? { small: INCH, large: FOOT } : { small: 0.05, large: 0.5 };
}
