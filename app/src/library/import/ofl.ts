// Open Fixture Library records into fixture profiles. Most fixtures the
// program offers come from records in that schema: the open library's own
// records, QLC+ definitions turned into the schema, imported files and what
// the GDTF and QLC+ converters produce. `draftFromOpenFixture` maps channels
// to attributes, splits modes into blocks, picks a category and builds the
// tables a person would review; `convertOpenFixture` finishes that draft into
// a profile that validates, or says why the fixture can't be shown. Records
// come from outside: nothing here trusts their shape, and the input is never
// changed.

import { fillPhysicalDefaults, fillUnitDefaults } from "../compile/defaults";
import { profileRevision } from "../compile/revision";
import type {
  Category,
  ChannelBlock,
  FixtureProfile,
  FixtureUnit,
  PhysicalData,
  ProfileMode,
  RangeTable,
  TableMap,
  ValueRange,
  Wheel,
  WheelMap,
  WheelSlot,
} from "../profile/types";
import { isDerbyColor, isValidStrobeHz, isValidStrobeOffMax, validateProfile } from "../profile/validate";

// ---- the record, as far as it is read

// Records come from outside and are read defensively, field by field.
type Json = any;

export interface OflCapability {
  dmxRange?: [number, number];
  type?: string;
  color?: string;
  comment?: string;
  effectName?: string;
  effectPreset?: string;
  shutterEffect?: string;
  soundControlled?: boolean;
  randomTiming?: boolean;
  speed?: string | number;
  speedStart?: string | number;
  speedEnd?: string | number;
  angle?: string | number;
  angleStart?: string | number;
  angleEnd?: string | number;
  wheel?: string | string[];
  slotNumber?: number;
  slotNumberStart?: number;
  colors?: string[];
  switchChannels?: Record<string, string>;
  helpWanted?: string;
  [key: string]: unknown;
}

export interface OflChannel {
  name?: string;
  capability?: OflCapability;
  capabilities?: OflCapability[];
  fineChannelAliases?: string[];
  dmxValueResolution?: string;
  [key: string]: unknown;
}

export interface OflMode {
  name?: string;
  shortName?: string;
  channels?: (string | null | Record<string, unknown>)[];
  channelPixels?: (string | null)[];
  [key: string]: unknown;
}

export interface OflRecord {
  name?: string;
  categories?: string[];
  meta?: { authors?: string[]; lastModifyDate?: string; [key: string]: unknown };
  comment?: string;
  links?: { manual?: string[]; [key: string]: unknown };
  oflURL?: string;
  physical?: Record<string, Json>;
  availableChannels?: Record<string, OflChannel>;
  templateChannels?: Record<string, OflChannel>;
  matrix?: { pixelKeys?: (string | null)[][][]; pixelCount?: [number, number, number]; pixelGroups?: Record<string, Json> };
  wheels?: Record<string, { slots?: { type?: string; name?: string; colors?: string[]; [key: string]: unknown }[] }>;
  modes?: OflMode[];
  [key: string]: unknown;
}

export type OpenLibraryName = "ofl" | "qlcplus" | "gdtf" | "manual";

export interface OpenFixtureContext {
  library: OpenLibraryName | string;
  key: string;
  manufacturer: string;
  id?: string;
  version?: string;
  url?: string;
  authors?: string[];
  license?: string;
  uploader?: string;
}

export type OpenFixtureResult = { def: FixtureProfile } | { skip: string };

// ---- constants

export const SKIPPED_OFL_CATEGORIES: readonly string[] = ["Smoke", "Hazer", "Fan"];

export const OFL_COLOR_ATTRIBUTES: Readonly<Record<string, string>> = {
  Red: "red",
  Green: "green",
  Blue: "blue",
  White: "white",
  "Warm White": "white",
  "Cold White": "white",
  Amber: "amber",
  UV: "uv",
  Lime: "lime",
  Cyan: "cyan",
  Magenta: "magenta",
  Yellow: "yellow",
};

export const EMITTER_ATTRIBUTES: readonly string[] = [
  "red", "green", "blue", "white", "amber", "uv", "lime", "cyan", "magenta", "yellow",
];

export const RING_ATTRIBUTES: readonly string[] = [
  ...EMITTER_ATTRIBUTES, "dimmer", "strobe", "program", "programSpeed", "effectSpeed",
];

/** Whole words that name a colour, in the order they are looked for. */
export const COLOR_WORDS: readonly [readonly string[], string][] = [
  [["red"], "#ff0000"],
  [["green"], "#00ff00"],
  [["blue"], "#0000ff"],
  [["yellow"], "#ffff00"],
  [["white"], "#ffffff"],
  [["cyan"], "#00ffff"],
  [["magenta", "pink"], "#ff00ff"],
  [["purple", "violet"], "#8000ff"],
  [["orange"], "#ff8000"],
  [["amber"], "#ffbf00"],
];

export const CONVERTED_GOBO_PICTURES: readonly string[] = [
  "dotCloud", "pebbles", "pinwheel", "snowflake", "ovalRings", "commas", "teardrops", "beamSwirl",
];

export const CONVERTED_LASER_PICTURES: readonly string[] = [
  "circle", "triangle", "square", "star", "spiral", "zigzag", "cross", "dots", "meander", "plus",
];

const ROTATION_SPEED_DEFAULT: [number, number] = [5, 60];
const WHEEL_SPEED_DEFAULT: [number, number] = [2, 30];
const STROBE_RATE_DEFAULT: [number, number] = [1, 20];

export const LIBRARY_NAMES: Readonly<Record<string, string>> = {
  ofl: "Open Fixture Library",
  qlcplus: "QLC+",
  gdtf: "the GDTF file",
  manual: "the manual",
};

export const LICENSES: Readonly<Record<string, string>> = {
  ofl: "MIT License, Copyright (c) 2017 Florian & Felix Edelmann and the Open Fixture Library contributors",
  qlcplus: "Apache License 2.0, Copyright (c) Heikki Junnila, Massimo Callegari and the QLC+ contributors",
  gdtf: "GDTF file (DIN SPEC 15800); its author keeps its rights",
  manual: "",
};

export const OFL_SITE = "https://open-fixture-library.org/";

// ---- small helpers

const isObj = (v: unknown): v is Record<string, Json> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const list = <T = Json>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const texts = (v: unknown): string[] => list(v).filter(isText);
const distinct = <T>(values: T[]): T[] => [...new Set(values)];
const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const replacePixelKey = (text: string, pixel: string) => text.split("$pixelKey").join(pixel);

/** Lower case; runs of other characters than a–z and 0–9 become "-", none at the ends. */
export function slug(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
}

/** "Warm White" → warmWhite, "Program Speed" → programSpeed. */
export function camelName(text: string): string {
  const words = text
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim()
    .split(" ")
    .filter((w) => w !== "");
  return words
    .map((w, i) => (i === 0 ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()))
    .join("");
}

export function openFixtureId(library: string, key: string): string {
  const [first = "", ...rest] = key.split("/");
  const maker = slug(first);
  let model = slug(rest.join("-"));
  if (model.startsWith(`${maker}-`) && model.length > maker.length + 1) model = model.slice(maker.length + 1);
  return `${library}/${maker}/${model}`;
}

/** A number followed by a unit word ("10Hz", "10 hz"); anything else gives nothing. */
export function parseUnitNumber(text: unknown, unit: string): number | undefined {
  if (!isText(text)) return undefined;
  const m = new RegExp(`^(-?[0-9.]+)\\s*${escapeRegExp(unit)}$`, "i").exec(text.trim());
  if (!m) return undefined;
  const n = Number(m[1]);
  return Number.isFinite(n) ? n : undefined;
}

/** The colours whose word occurs in the text, by where they first occur. */
export function colorsFromName(text: string): string[] {
  const lower = text.toLowerCase();
  const found: [number, string][] = [];
  for (const [words, hex] of COLOR_WORDS) {
    let at = -1;
    for (const word of words) {
      const m = new RegExp(`\\b${word}\\b`).exec(lower);
      if (m && (at < 0 || m.index < at)) at = m.index;
    }
    if (at >= 0) found.push([at, hex]);
  }
  return found.sort((a, b) => a[0] - b[0]).map(([, hex]) => hex);
}

function rangeOf(cap: OflCapability): [number, number] {
  const r = cap.dmxRange;
  if (Array.isArray(r) && r.length === 2 && typeof r[0] === "number" && typeof r[1] === "number") return [r[0], r[1]];
  return [0, 255];
}

/** A channel's capabilities, a single capability spanning the whole range. */
export function capabilitiesOf(channel: OflChannel | undefined): OflCapability[] {
  if (!isObj(channel)) return [];
  if (Array.isArray(channel.capabilities)) return channel.capabilities.filter(isObj) as OflCapability[];
  if (isObj(channel.capability)) {
    const whole: [number, number] = channel.dmxValueResolution === "16bit" ? [0, 65535] : [0, 255];
    return [{ dmxRange: whole, ...channel.capability }];
  }
  return [];
}

/** The wheels a capability names: its `wheel` (one name or a list), else the channel's name. */
function wheelNames(cap: OflCapability, channelName: string): string[] {
  if (isText(cap.wheel)) return [cap.wheel];
  const named = texts(cap.wheel);
  return named.length > 0 ? named : [channelName];
}

function wheelSlots(record: OflRecord, wheel: string): Json[] {
  const wheels = isObj(record.wheels) ? record.wheels : {};
  const w = Object.hasOwn(wheels, wheel) ? wheels[wheel] : undefined;
  return isObj(w) ? list(w.slots).filter(isObj) : [];
}

// ---- the channel map

export interface ChannelEntry {
  key: string;
  ofl?: OflChannel;
  fineOf?: string;
  pixel?: string;
  template?: string;
  switching?: string[];
}

/** The matrix's pixel keys as layers of rows, and flattened in matrix order. */
function pixelLayers(record: OflRecord): (string | null)[][][] {
  const matrix = record.matrix;
  if (!isObj(matrix)) return [];
  if (Array.isArray(matrix.pixelKeys))
    return list(matrix.pixelKeys).map((layer) => list(layer).map((row) => list(row).map((k) => (isText(k) ? k : null))));
  const count = list<number>(matrix.pixelCount);
  if (count.length !== 3 || !count.every((n) => Number.isInteger(n) && n >= 1 && n <= 4096)) return [];
  const [X, Y, Z] = count;
  const oneAxis = count.filter((n) => n > 1).length <= 1;
  const layers: string[][][] = [];
  for (let z = 1; z <= Z; z++) {
    const rows: string[][] = [];
    for (let y = 1; y <= Y; y++) {
      const row: string[] = [];
      for (let x = 1; x <= X; x++) row.push(oneAxis ? String(Math.max(x, y, z)) : `(${x}, ${y}, ${z})`);
      rows.push(row);
    }
    layers.push(rows);
  }
  return layers;
}

export function pixelKeys(record: OflRecord): string[] {
  return pixelLayers(record).flat(2).filter(isText);
}

/** Group name → its pixel keys (a group that is not a list stands for every pixel). */
function pixelGroups(record: OflRecord, keys: string[]): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  const raw = isObj(record.matrix) && isObj(record.matrix.pixelGroups) ? record.matrix.pixelGroups : {};
  for (const [name, value] of Object.entries(raw)) groups.set(name, Array.isArray(value) ? texts(value) : keys);
  return groups;
}

export function oflChannelMap(record: OflRecord): Map<string, ChannelEntry> {
  const map = new Map<string, ChannelEntry>();
  const keys = pixelKeys(record);
  const names = [...keys, ...pixelGroups(record, keys).keys()];
  const add = (entry: ChannelEntry) => {
    map.set(entry.key, entry);
    for (const alias of texts(entry.ofl?.fineChannelAliases)) {
      const key = entry.pixel !== undefined && entry.template !== undefined ? replacePixelKey(alias, entry.pixel) : alias;
      const fine: ChannelEntry = { key, fineOf: entry.key };
      if (entry.pixel !== undefined) fine.pixel = entry.pixel;
      if (entry.template !== undefined) fine.template = entry.template;
      map.set(key, fine);
    }
  };
  const templates = isObj(record.templateChannels) ? record.templateChannels : {};
  for (const [template, channel] of Object.entries(templates)) {
    if (!isObj(channel)) continue;
    for (const name of names) add({ key: replacePixelKey(template, name), ofl: channel, pixel: name, template });
  }
  const available = isObj(record.availableChannels) ? record.availableChannels : {};
  for (const [name, channel] of Object.entries(available)) if (isObj(channel)) add({ key: name, ofl: channel });

  // Switching channels: an alias stands for one of several channels,
  // chosen by another channel's value; it reads as its first target.
  const targets = new Map<string, string[]>();
  for (const entry of [...map.values()]) {
    const substitute = (text: string) =>
      entry.template !== undefined && entry.pixel !== undefined ? replacePixelKey(text, entry.pixel) : text;
    for (const cap of capabilitiesOf(entry.ofl)) {
      if (!isObj(cap.switchChannels)) continue;
      for (const [alias, target] of Object.entries(cap.switchChannels)) {
        if (!isText(target)) continue;
        const key = substitute(alias);
        const found = targets.get(key) ?? [];
        const name = substitute(target);
        if (!found.includes(name)) found.push(name);
        targets.set(key, found);
      }
    }
  }
  for (const [alias, names] of targets) {
    const first = map.get(names[0]);
    if (first) map.set(alias, { ...first, key: alias, switching: names });
  }
  return map;
}

function naturalCompare(a: string, b: string): number {
  return a.localeCompare(b, "en", { numeric: true });
}

export function expandModeChannels(record: OflRecord, mode: OflMode): (string | null)[] {
  const keys = pixelKeys(record);
  const out: (string | null)[] = [];
  for (const entry of list(mode?.channels)) {
    if (entry === null || isText(entry)) {
      out.push(entry);
      continue;
    }
    if (!isObj(entry)) {
      out.push(null);
      continue;
    }
    const repeatFor = entry.repeatFor;
    const pixels = Array.isArray(repeatFor)
      ? texts(repeatFor)
      : repeatFor === "eachPixelGroup"
        ? [...pixelGroups(record, keys).keys()]
        : repeatFor === "eachPixelABC"
          ? [...keys].sort(naturalCompare)
          : keys;
    const templates = texts(entry.templateChannels);
    if (entry.channelOrder === "perChannel") {
      for (const t of templates) for (const p of pixels) out.push(replacePixelKey(t, p));
    } else {
      for (const p of pixels) for (const t of templates) out.push(replacePixelKey(t, p));
    }
  }
  return out;
}

// ---- naming channels

export interface AttributeName {
  name: string;
  recognised: boolean;
  mixed: boolean;
}

const WHEEL_TYPES = ["WheelSlot", "WheelShake", "WheelRotation", "WheelSlotRotation"];

function capabilityKind(cap: OflCapability): string {
  if (cap.type === "ColorIntensity") return `ColorIntensity:${String(cap.color)}`;
  if (cap.type === "Effect" && cap.effectPreset === "ColorJump") return "ColorPreset";
  return String(cap.type);
}

const SIMPLE_ATTRIBUTES: Readonly<Record<string, string>> = {
  Pan: "pan",
  PanContinuous: "pan",
  Tilt: "tilt",
  TiltContinuous: "tilt",
  PanTiltSpeed: "panTiltSpeed",
  Intensity: "dimmer",
  ColorTemperature: "colorTemp",
  StrobeSpeed: "strobe",
  StrobeDuration: "strobe",
  Prism: "prism",
  PrismRotation: "prismRotation",
  Zoom: "zoom",
  Focus: "focus",
  Iris: "iris",
  IrisEffect: "iris",
  Frost: "frost",
  FrostEffect: "frost",
  Effect: "program",
  EffectParameter: "program",
  EffectSpeed: "programSpeed",
  EffectDuration: "programSpeed",
  Maintenance: "reset",
  Fog: "fog",
  FogOutput: "fog",
  FogType: "fog",
};

/**
 * The attribute a channel drives, from its capabilities. `wheelDefault` is
 * the wheel a capability without its own `wheel` belongs to: the channel's
 * name (which is its key unless it has a `name`).
 */
export function attributeFromCapabilities(
  channelName: string,
  capabilities: readonly OflCapability[],
  record: OflRecord,
  hint?: string,
  wheelDefault: string = channelName,
): AttributeName {
  const search = `${hint ?? ""} ${channelName.toLowerCase()}`;
  const caps = capabilities.filter((c) => c.type !== "NoFunction");
  const kinds = distinct(caps.map(capabilityKind));
  const mixed = kinds.length > 1 && !caps.every((c) => WHEEL_TYPES.includes(String(c.type)));
  const unrecognised = (): AttributeName => ({ name: camelName(channelName) || "unknown", recognised: false, mixed });
  if (caps.length === 0) return unrecognised();
  const named = (name: string): AttributeName => ({ name, recognised: true, mixed });
  const first = caps[0];
  if (
    first.type === "Intensity" &&
    isText(first.comment) &&
    first.comment.trim().toLowerCase() === "no function" &&
    caps.length > 1 &&
    caps.slice(1).every((c) => c.type === "ShutterStrobe" || c.type === "StrobeSpeed")
  )
    return named("strobe");
  const type = String(first.type);
  if (Object.hasOwn(SIMPLE_ATTRIBUTES, type)) return named(SIMPLE_ATTRIBUTES[type]);
  switch (type) {
    case "ColorIntensity": {
      const color = String(first.color ?? "");
      if (Object.hasOwn(OFL_COLOR_ATTRIBUTES, color)) return named(OFL_COLOR_ATTRIBUTES[color]);
      return { name: camelName(color) || camelName(channelName) || "unknown", recognised: false, mixed };
    }
    case "ColorPreset":
      if (search.includes("laser")) return named("laserColor");
      if (/derby|moonflower|flower/.test(search)) return named("derbyColor");
      if (search.includes("wheel")) return named("colorWheel");
      return named("colorMacro");
    case "ShutterStrobe": {
      const programLike = caps.filter((c) =>
        /program|pattern|chase|auto|show/i.test(`${isText(c.comment) ? c.comment : ""} ${isText(c.effectName) ? c.effectName : ""}`),
      ).length;
      return named(programLike * 2 > caps.length ? "program" : "strobe");
    }
    case "WheelSlot":
    case "WheelShake":
    case "WheelRotation":
    case "WheelSlotRotation": {
      const wheels = wheelNames(first, wheelDefault);
      const hasGobo = wheels.some((w) => wheelSlots(record, w).some((s) => s.type === "Gobo"));
      if (search.includes("laser")) return named(hasGobo ? "laserPattern" : "laserColor");
      if (type === "WheelRotation" || type === "WheelSlotRotation") return named("goboRotation");
      const goboWheel = hasGobo || wheels.some((w) => /gobo/i.test(w));
      if (goboWheel) {
        const rotating = caps.some((c) => c.type === "WheelSlotRotation") || wheels.some((w) => /rot/i.test(w));
        return named(rotating ? "rotatingGobo" : "gobo");
      }
      return named("colorWheel");
    }
    case "Rotation":
      return named(search.includes("mirror") ? "mirror" : "rotation");
    default:
      return unrecognised();
  }
}

// ---- value tables

/** Repairs a range table in place so that its rows cover 0–255 without gaps or overlaps. */
export function normalizeRanges(rows: ValueRange[], fillKind: string, fill: Record<string, unknown> = {}): ValueRange[] {
  if (rows.some((r) => typeof r.to === "number" && r.to > 255))
    for (const r of rows) {
      if (typeof r.from === "number") r.from = Math.floor(r.from / 256);
      if (typeof r.to === "number") r.to = Math.floor(r.to / 256);
    }
  const usable = rows
    .filter((r) => Number.isInteger(r.from) && Number.isInteger(r.to) && r.to >= r.from)
    .sort((a, b) => a.from - b.from || a.to - b.to);
  const kept: ValueRange[] = [];
  for (const row of usable) {
    const prev = kept[kept.length - 1];
    if (prev) {
      if (row.to <= prev.to) continue;
      if (row.from <= prev.to) row.from = prev.to + 1;
      else if (row.from > prev.to + 1) prev.to = row.from - 1;
    }
    kept.push(row);
  }
  if (kept.length === 0) kept.push({ from: 0, to: 255, kind: fillKind, ...structuredClone(fill) });
  kept[0].from = 0;
  kept[kept.length - 1].to = 255;
  rows.splice(0, rows.length, ...kept);
  return rows;
}

const FLASHING = ["strobe", "pulse", "burst", "random"];

function speedPair(cap: OflCapability, unit: string): [number, number] | undefined {
  const start = parseUnitNumber(cap.speedStart ?? cap.speed, unit);
  const end = parseUnitNumber(cap.speedEnd ?? cap.speed, unit);
  return start !== undefined && end !== undefined ? [start, end] : undefined;
}

export function shutterRanges(capabilities: readonly OflCapability[], notes: string[] = []): RangeTable {
  return capabilities.map((cap) => {
    const [from, to] = rangeOf(cap);
    let kind: string;
    if (cap.type === "NoFunction") kind = "open";
    else if (cap.type === "Intensity") {
      kind = "open";
      notes.push(`The shutter can't dim: values ${from}–${to} are drawn open.`);
    } else if (cap.shutterEffect === "Open") kind = "open";
    else if (cap.shutterEffect === "Closed") kind = "closed";
    else if (cap.randomTiming) kind = "random";
    else if (["Pulse", "RampUp", "RampDown", "RampUpDown"].includes(String(cap.shutterEffect))) kind = "pulse";
    else if (cap.shutterEffect === "Burst") kind = "burst";
    else kind = "strobe";
    const row: ValueRange = { from, to, kind };
    if (FLASHING.includes(kind)) {
      const hz = speedPair(cap, "Hz");
      if (hz) row.hz = hz;
    }
    return row;
  });
}

export function strobeParams(capabilities: readonly OflCapability[]): { strobeOffMax?: number; strobeHz?: [number, number] } {
  const out: { strobeOffMax?: number; strobeHz?: [number, number] } = {};
  const first = capabilities[0];
  if (first) {
    const [from, to] = rangeOf(first);
    if (from === 0 && (first.type === "NoFunction" || first.shutterEffect === "Open")) out.strobeOffMax = to;
  }
  const strobe = capabilities.find((c) => c.type === "ShutterStrobe" && c.shutterEffect === "Strobe" && !c.soundControlled);
  if (strobe) {
    const hz = speedPair(strobe, "Hz");
    if (hz) out.strobeHz = hz;
  }
  return out;
}

function speedText(v: unknown): string {
  return isText(v) ? v : typeof v === "number" ? String(v) : "";
}

function readDegrees(v: unknown): number {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  return parseUnitNumber(v, "deg") ?? 0;
}

export function rotationRanges(capabilities: readonly OflCapability[], label: string): RangeTable {
  const prismLabel = /prism/i.test(label);
  return capabilities.map((cap) => {
    const [from, to] = rangeOf(cap);
    if (cap.type === "NoFunction") return { from, to, kind: prismLabel ? "out" : "stop" };
    const stopped = cap.speed === "stop" || cap.speed === "0" || cap.speed === 0;
    const still =
      cap.type === "Prism" &&
      cap.speed === undefined &&
      cap.speedStart === undefined &&
      cap.angle === undefined &&
      cap.angleStart === undefined;
    if (stopped || still) return { from, to, kind: "stop" };
    if (cap.angle !== undefined || cap.angleStart !== undefined) {
      const start = readDegrees(cap.angleStart ?? cap.angle);
      const end = readDegrees(cap.angleEnd ?? cap.angle);
      return { from, to, kind: "index", deg: [start, end] };
    }
    const startText = speedText(cap.speedStart ?? cap.speed);
    const endText = speedText(cap.speedEnd ?? cap.speed);
    const direction = /ccw/i.test(`${startText} ${endText}`) ? -1 : 1;
    const strip = (t: string) => t.replace(/\s*c?cw$/i, "");
    const start = parseUnitNumber(strip(startText), "rpm");
    const end = parseUnitNumber(strip(endText), "rpm");
    const row: ValueRange = { from, to, kind: "spin" };
    if (start !== undefined && end !== undefined) row.rpm = [direction * start, direction * end];
    return row;
  });
}

function colorSlot(name: string, colors: string[], black: boolean): WheelSlot {
  if (colors.length === 1) return { name, hex: colors[0] };
  if (colors.length > 1 || black) return { name, mix: colors };
  return { name };
}

export function wheelFromCapabilities(
  capabilities: readonly OflCapability[],
  record: OflRecord,
  channelName: string,
  derbyColors: boolean,
  notes: string[] = [],
): Wheel {
  const slots: WheelSlot[] = [];
  const ranges: RangeTable = [];
  const slotIndex = (slot: WheelSlot): number => {
    const at = slots.findIndex((s) => s.name === slot.name);
    if (at >= 0) return at;
    slots.push(slot);
    return slots.length - 1;
  };
  for (const cap of capabilities) {
    const [from, to] = rangeOf(cap);
    const type = cap.type;
    if (type === "ColorPreset") {
      const listed = texts(cap.colors);
      const black = listed.some((c) => c.toLowerCase() === "#000000");
      let colors = listed.filter((c) => c.toLowerCase() !== "#000000");
      if (colors.length === 0 && !black && isText(cap.comment)) colors = colorsFromName(cap.comment);
      const name = isText(cap.comment) && cap.comment.trim() !== "" ? cap.comment : colors.length > 0 ? colors.join(" + ") : "Off";
      ranges.push({ from, to, kind: "slot", slot: slotIndex(colorSlot(name, colors, black && colors.length === 0)) });
    } else if (type === "WheelSlot" || type === "WheelShake") {
      const wheel = wheelNames(cap, channelName)[0];
      const count = wheelSlots(record, wheel).length;
      const number = cap.slotNumber;
      const counts =
        type === "WheelSlot"
          ? number !== undefined || cap.slotNumberStart !== undefined
          : Number.isInteger(number) && (number as number) >= 1 && (number as number) <= count;
      if (!counts) continue;
      if (cap.slotNumberStart !== undefined || !Number.isInteger(number)) {
        notes.push(`Values ${from}–${to} of ${channelName} show parts of two slots: add a "splits" range.`);
        continue;
      }
      const d = number as number;
      const source = wheelSlots(record, wheel)[d - 1];
      const name = isObj(source) && isText(source.name) && source.name !== ""
        ? source.name
        : isObj(source) && source.type === "Open"
          ? "Open"
          : `${isObj(source) && isText(source.type) ? source.type : "Slot"} ${d}`;
      let colors = isObj(source) ? texts(source.colors) : [];
      if (colors.length === 0 && derbyColors) colors = colorsFromName(name);
      const index = slotIndex(colorSlot(name, colors, false));
      if (type === "WheelShake") ranges.push({ from, to, kind: "shakes", width: to - from + 1, first: index });
      else ranges.push({ from, to, kind: "slot", slot: index });
    } else if (type === "WheelRotation" || type === "WheelSlotRotation") {
      ranges.push(...rotationRanges([cap], channelName));
    } else if (type === "NoFunction") {
      const name = isText(cap.comment) && cap.comment.trim() !== "" ? cap.comment : "Open";
      ranges.push({ from, to, kind: "slot", slot: slotIndex({ name }) });
    } else if (type === "Effect" && cap.effectPreset === "ColorJump") {
      ranges.push({ from, to, kind: "spin" });
    }
  }
  return { slots, ranges };
}

// ---- blocks

/** Splits one mode's attribute names into head, ring and one repeating cells block. */
export function splitBlocks(names: readonly string[], movingHead: boolean): ChannelBlock[] {
  const parts: ("head" | "ring" | "cells")[] = names.map(() => "head");
  let best: { start: number; period: number; count: number } | undefined;
  for (let n = 1; n <= 12; n++)
    for (let r = 0; r + 2 * n <= names.length; r++) {
      const window = names.slice(r, r + n);
      if (!window.some((a) => EMITTER_ATTRIBUTES.includes(a))) continue;
      if (window.some((a) => a.startsWith("pan") || a.startsWith("tilt"))) continue;
      let count = 1;
      while (r + (count + 1) * n <= names.length && window.every((a, i) => names[r + count * n + i] === a)) count++;
      if (count < 2) continue;
      if (!best || n * count > best.period * best.count) best = { start: r, period: n, count };
    }
  if (best) for (let i = best.start; i < best.start + best.period * best.count; i++) parts[i] = "cells";

  if (movingHead) {
    const dimmers = names.map((a, i) => (a === "dimmer" && parts[i] === "head" ? i : -1)).filter((i) => i >= 0);
    if (dimmers.length >= 2) {
      let start = dimmers[1];
      const before = start - 1;
      if (before > dimmers[0] && parts[before] === "head" && names[before] === "strobe") start = before;
      for (let i = start; i < names.length && parts[i] === "head" && RING_ATTRIBUTES.includes(names[i]); i++) parts[i] = "ring";
    }
  }

  const blocks: ChannelBlock[] = [];
  for (let i = 0; i < names.length; ) {
    if (best && i === best.start) {
      blocks.push({ part: "cells", repeat: best.count, channels: names.slice(i, i + best.period) });
      i += best.period * best.count;
      continue;
    }
    let j = i;
    while (j < names.length && parts[j] === parts[i] && !(best && j === best.start)) j++;
    blocks.push({ part: parts[i], channels: names.slice(i, j) });
    i = j;
  }
  return blocks;
}

export interface PlacedChannel {
  attr: string;
  units: string[];
  pixel?: string;
}

export function multiBlocks(channels: readonly PlacedChannel[]): ChannelBlock[] {
  const blocks: ChannelBlock[] = [];
  const sameUnits = (a: PlacedChannel, b: PlacedChannel) => a.units.join("\u0000") === b.units.join("\u0000");
  for (let i = 0; i < channels.length; ) {
    let j = i;
    while (j < channels.length && sameUnits(channels[j], channels[i])) j++;
    const run = channels.slice(i, j);
    i = j;
    const flash = run[0].units.length === 1 && run[0].units[0] === "flash" && run.every((c) => c.pixel !== undefined);
    if (flash) {
      const pixels = distinct(run.map((c) => c.pixel));
      if (pixels.length > 1 && run.length % pixels.length === 0) {
        const per = run.length / pixels.length;
        blocks.push({ part: "cells", unit: "flash", repeat: pixels.length, channels: run.slice(0, per).map((c) => c.attr) });
        continue;
      }
    }
    const block: ChannelBlock = { part: "head", channels: run.map((c) => c.attr) };
    if (run[0].units.length === 1) block.unit = run[0].units[0];
    else if (run[0].units.length > 1) block.unit = [...run[0].units];
    blocks.push(block);
  }
  return blocks;
}

export function pixelBlocks(channels: readonly { attr: string; pixel?: string }[]): ChannelBlock[] {
  const numbers = new Map<string, number>();
  for (const c of channels) if (c.pixel !== undefined && !numbers.has(c.pixel)) numbers.set(c.pixel, numbers.size);
  const blocks: ChannelBlock[] = [];
  for (let i = 0; i < channels.length; ) {
    let j = i;
    while (j < channels.length && channels[j].pixel === channels[i].pixel) j++;
    const names = channels.slice(i, j).map((c) => c.attr);
    const pixel = channels[i].pixel;
    i = j;
    if (pixel === undefined) {
      blocks.push({ part: "head", channels: names });
      continue;
    }
    const n = numbers.get(pixel)!;
    const prev = blocks[blocks.length - 1];
    if (
      prev?.part === "cells" &&
      prev.channels.join("\u0000") === names.join("\u0000") &&
      (prev.cellStart as number) + (prev.repeat ?? 1) === n
    ) {
      prev.repeat = (prev.repeat ?? 1) + 1;
      continue;
    }
    blocks.push({ part: "cells", repeat: 1, cellStart: n, channels: names });
  }
  let reached = 0;
  for (const block of blocks) {
    if (block.part !== "cells") continue;
    const start = block.cellStart as number;
    if (start === reached) delete block.cellStart;
    reached = Math.max(reached, start + (block.repeat ?? 1));
  }
  return blocks;
}

export function unitKindFromName(name: string, attrs: ReadonlySet<string>): string | undefined {
  if (attrs.has("pan") && attrs.has("tilt"))
    return attrs.has("gobo") || attrs.has("colorWheel") ? "moving-head-spot" : "moving-head-wash";
  const lower = name.toLowerCase();
  if (/derby|moonflower|flower/.test(lower)) return "derby";
  if (lower.includes("laser")) return "laser";
  if (/strobe|flash/.test(lower)) return "flash";
  if (/par|wash|spot/.test(lower)) return "uplight";
  return undefined;
}

// ---- the draft

export interface DraftChannel {
  key: string;
  attr: string;
  /** The name the channel would have without the effect hint. */
  plain?: string;
  recognised: boolean;
  mixed: boolean;
  pixel?: string;
  units: string[];
  capabilities: OflCapability[];
}

export interface DraftInfo {
  note: string;
  source: Record<string, unknown>;
  notes: string[];
  channels: string[];
}

export type DraftProfile = FixtureProfile & { draft: DraftInfo };

const MOVING_HEAD_CATEGORIES = ["moving-head-spot", "moving-head-wash"];
const isMovingHeadKind = (kind: string | undefined) => kind !== undefined && MOVING_HEAD_CATEGORIES.includes(kind);
const isCountName = (name: string, count: number) => {
  const m = /^(\d+)(?:[- ]?)(?:channels?|chs?)$/i.exec(name);
  return m !== null && Number(m[1]) === count;
};

/** The pixel key or group name that occurs first in the key as a whole word (the longer one on a tie). */
function pixelInKey(key: string, names: readonly string[]): string | undefined {
  let best: { at: number; name: string } | undefined;
  for (const name of names) {
    if (name === "") continue;
    const m = new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(name)}(?![\\p{L}\\p{N}])`, "u").exec(key);
    if (!m) continue;
    if (!best || m.index < best.at || (m.index === best.at && name.length > best.name.length)) best = { at: m.index, name };
  }
  return best?.name;
}

export function draftFromOpenFixture(
  record: OflRecord,
  options: { key: string; manufacturer: string; folder: string },
): DraftProfile {
  const notes: string[] = [];
  const name = isText(record.name) ? record.name : "";
  const categories = texts(record.categories);
  const layers = pixelLayers(record);
  const pixels = layers.flat(2).filter(isText);
  const groups = pixelGroups(record, pixels);
  const several = distinct(pixels.map((p) => p.replace(/\s*\d+$/, "").toLowerCase())).length > 1;
  const nameHint = /\blaser\b/i.test(name) ? "laser" : /derby|moonflower/i.test(name) ? "derby" : undefined;
  const hint = several
    ? undefined
    : categories.includes("Laser")
      ? "laser"
      : categories.includes("Flower")
        ? "derby"
        : pixels.length <= 1
          ? nameHint
          : undefined;
  const unitId = (pixel: string) => camelName(pixel) || "unit";
  const unitsOfPixel = (pixel: string): string[] =>
    groups.has(pixel) && !pixels.includes(pixel) ? distinct(groups.get(pixel)!.map(unitId)) : [unitId(pixel)];

  const map = oflChannelMap(record);
  const pixelNames = [...pixels, ...groups.keys()];

  // Modes and their channels.
  const idUses = new Map<string, number>();
  const draftModes = list<OflMode>(record.modes)
    .filter(isObj)
    .map((mode) => {
      const keys = expandModeChannels(record, mode);
      const count = keys.length;
      const short = isText(mode.shortName) ? mode.shortName : "";
      let id = /^\d+ch$/i.test(short) ? short.toLowerCase() : `${count}ch`;
      const uses = (idUses.get(id) ?? 0) + 1;
      idUses.set(id, uses);
      if (uses > 1) id = `${id}-${uses}`;
      const modeName = isText(mode.name) ? mode.name.trim() : "";
      const label = `${count} channels${modeName === "" || isCountName(modeName, count) ? "" : ` (${modeName})`}`;
      const channelPixels = Array.isArray(mode.channelPixels) ? mode.channelPixels : undefined;
      const channels = keys.map((key, position): DraftChannel => {
        if (key === null) return { key: "(unused)", attr: "unused", recognised: true, mixed: false, units: [], capabilities: [] };
        const entry = map.get(key);
        if (!entry) {
          notes.push(`Channel "${key}" is not described in the record.`);
          return { key, attr: camelName(key) || "unknown", recognised: false, mixed: false, units: [], capabilities: [] };
        }
        const coarse = entry.fineOf !== undefined ? (map.get(entry.fineOf) ?? entry) : entry;
        const caps = capabilitiesOf(coarse.ofl);
        const text =
          coarse.template !== undefined && coarse.pixel !== undefined ? replacePixelKey(coarse.template, coarse.pixel) : coarse.key;
        const ownName = isObj(coarse.ofl) && isText(coarse.ofl.name) ? coarse.ofl.name : text;
        const fine = entry.fineOf !== undefined ? "Fine" : "";
        const named = attributeFromCapabilities(text, caps, record, hint, ownName);
        const channel: DraftChannel = {
          key,
          attr: named.name + fine,
          recognised: named.recognised,
          mixed: named.mixed,
          units: [],
          capabilities: entry.fineOf !== undefined ? [] : caps,
        };
        if (hint !== undefined) channel.plain = attributeFromCapabilities(text, caps, record, undefined, ownName).name + fine;
        const listed = channelPixels?.[position];
        const pixel = isText(listed) ? listed : (entry.pixel ?? (several ? pixelInKey(key, pixelNames) : undefined));
        if (pixel !== undefined) channel.pixel = pixel;
        if (several && pixel !== undefined) channel.units = unitsOfPixel(pixel);
        if (!named.recognised) notes.push(`Channel "${key}" drives nothing lumiko draws (named ${channel.attr}).`);
        else if (named.mixed) notes.push(`Channel "${key}" does several things; it is read as ${channel.attr}.`);
        return channel;
      });
      return { id, name: label, channels, channelPixels: channelPixels !== undefined };
    });
  const allChannels = draftModes.flatMap((m) => m.channels);

  // Units of a fixture of several lights.
  const units: FixtureUnit[] = [];
  if (several) {
    const flashUnits = new Set<string>();
    const firstLayer = layers[0] ?? [];
    const columns = Math.max(0, ...firstLayer.map((row) => row.length));
    const dims = list<number>(record.physical?.dimensions);
    const [width, height] = dims.length === 3 && dims.every((d) => typeof d === "number" && Number.isFinite(d)) ? dims : [];
    for (const pixel of pixels) {
      const id = unitId(pixel);
      const attrs = new Set(allChannels.filter((c) => c.units.includes(id)).map((c) => c.attr));
      const kind = unitKindFromName(pixel, attrs);
      if (kind === "flash") {
        flashUnits.add(id);
        if (!units.some((u) => u.id === "flash"))
          units.push({ id: "flash", name: "Flash", kind: "flash", positionMm: [0, 0, 0], physical: {} });
        continue;
      }
      let x = 0;
      let y = 0;
      const s = firstLayer.findIndex((row) => row.includes(pixel));
      if (s >= 0 && width !== undefined && columns > 0) {
        const c = firstLayer[s].indexOf(pixel);
        x = Math.round((c - (columns - 1) / 2) * (width / columns));
        if (firstLayer.length > 1) y = Math.round(((firstLayer.length - 1) / 2 - s) * (height / firstLayer.length));
      }
      units.push({ id, name: pixel, kind: (kind ?? "unknown") as FixtureUnit["kind"], positionMm: [x, y, 0], physical: {} });
    }
    for (const c of allChannels) c.units = distinct(c.units.map((u) => (flashUnits.has(u) ? "flash" : u)));
  }

  // Category.
  const names = new Set(allChannels.map((c) => c.attr));
  const emitters = [...names].filter((n) => EMITTER_ATTRIBUTES.includes(n));
  let category: Category | "unsupported";
  if (several) category = "multi";
  else if (hint === "laser") category = "laser";
  else if (names.has("pan") && names.has("tilt"))
    category = names.has("gobo") || names.has("rotatingGobo") || names.has("colorWheel") ? "moving-head-spot" : "moving-head-wash";
  else if (hint === "derby" && pixels.length <= 1) category = "derby";
  else if (categories[0] === "Strobe" || (categories.includes("Strobe") && emitters.every((n) => n === "white")))
    category = "flash";
  else if (pixels.length > 1) category = "pixel-tube";
  else if (emitters.length > 0) category = "uplight";
  else category = "unsupported";
  if (hint !== undefined && category !== hint)
    for (const c of allChannels) if (c.plain !== undefined) c.attr = c.plain;

  if (category === "derby") {
    const renamed = new Map<string, string>();
    for (const c of allChannels)
      if (c.attr === "derbyColor") {
        if (!renamed.has(c.key)) renamed.set(c.key, renamed.size === 0 ? "derbyColor" : `derbyColor${renamed.size + 1}`);
        c.attr = renamed.get(c.key)!;
      }
  }
  const movingHead = isMovingHeadKind(category);
  if (movingHead)
    for (const c of allChannels)
      if (c.attr === "rotation" && /\blens\b/i.test(c.key) && !/offset/i.test(c.key)) c.attr = "mirror";

  // Blocks, with each channel's block remembered for the tables.
  const modes: ProfileMode[] = [];
  const blockOf: { mode: ProfileMode; block: ChannelBlock; channel: DraftChannel }[] = [];
  for (const dm of draftModes) {
    let blocks: ChannelBlock[];
    if (several) blocks = multiBlocks(dm.channels);
    else if (dm.channelPixels && !movingHead) blocks = pixelBlocks(dm.channels);
    else blocks = splitBlocks(dm.channels.map((c) => c.attr), movingHead);
    const mode: ProfileMode = { id: dm.id, name: dm.name, blocks };
    modes.push(mode);
    let at = 0;
    for (const block of blocks) {
      const size = block.channels.length * (block.part === "cells" ? (block.repeat ?? 1) : 1);
      for (let k = 0; k < size; k++) blockOf.push({ mode, block, channel: dm.channels[at + k] });
      at += size;
    }
  }

  // Tables.
  const shutter: TableMap = {};
  const rotations: TableMap = {};
  const wheels: WheelMap = {};
  const unitStrobe = new Map<string, { strobeOffMax?: number; strobeHz?: [number, number] }>();
  const modeStrobe = new Map<ProfileMode, { strobeOffMax?: number; strobeHz?: [number, number] }>();
  const unitKind = new Map(units.map((u) => [u.id, String(u.kind)]));
  const effectProfile = category === "derby" || category === "flash" || category === "laser";
  for (const { mode, block, channel } of blockOf) {
    const { attr, capabilities: caps } = channel;
    if (caps.length === 0) continue;
    const headChannel = movingHead || channel.units.some((u) => isMovingHeadKind(unitKind.get(u)));
    if (attr === "strobe") {
      if (headChannel) {
        shutter["head.strobe"] ??= shutterRanges(caps, notes);
      } else if (effectProfile) {
        block.shutter ??= {};
        block.shutter.strobe ??= shutterRanges(caps, notes);
      } else if (channel.units.length > 0) {
        for (const u of channel.units) if (!unitStrobe.has(u)) unitStrobe.set(u, strobeParams(caps));
      } else if (!modeStrobe.has(mode)) modeStrobe.set(mode, strobeParams(caps));
    } else if (["rotation", "mirror", "goboRotation", "prism"].includes(attr)) {
      const laserOnly = channel.units.length > 0 && channel.units.every((u) => unitKind.get(u) === "laser");
      if (!laserOnly) rotations[`head.${attr}`] ??= rotationRanges(caps, `head.${attr}`);
    } else if (["colorWheel", "gobo", "rotatingGobo", "laserColor", "laserPattern"].includes(attr) || isDerbyColor(attr)) {
      if (!Object.hasOwn(wheels, attr)) {
        const entry = map.get(channel.key);
        const coarse = entry?.fineOf !== undefined ? map.get(entry.fineOf) : entry;
        const wheelName = isObj(coarse?.ofl) && isText(coarse.ofl.name) ? coarse.ofl.name : (coarse?.key ?? channel.key);
        wheels[attr] = wheelFromCapabilities(caps, record, wheelName, isDerbyColor(attr), notes);
      }
    }
  }
  const applyStrobe = (target: { strobeOffMax?: number; strobeHz?: [number, number] }, s: typeof target) => {
    if (s.strobeOffMax !== undefined) target.strobeOffMax = s.strobeOffMax;
    if (s.strobeHz !== undefined) target.strobeHz = s.strobeHz;
  };
  for (const unit of units) {
    const s = unitStrobe.get(unit.id);
    if (s) applyStrobe(unit, s);
  }
  for (const [mode, s] of modeStrobe) applyStrobe(mode, s);

  // Physical data.
  const physical: PhysicalData = {};
  const ph = isObj(record.physical) ? record.physical : {};
  const dims = list(ph.dimensions);
  if (dims.length === 3 && dims.every((d) => typeof d === "number")) physical.sizeMm = [dims[0], dims[1], dims[2]];
  const lens = isObj(ph.lens) ? list(ph.lens.degreesMinMax) : [];
  if (!several && lens.length === 2 && lens.every((d) => typeof d === "number" && Number.isFinite(d))) {
    const [a, b] = lens as number[];
    if (a === b) physical.beamAngleDeg = a;
    else if (movingHead) physical.zoomDeg = [a, b];
    else physical.beamAngleDeg = b;
  }
  if (movingHead) {
    const focus = isObj(ph.focus) ? ph.focus : {};
    const largest = (types: string[]) => {
      let max: number | undefined;
      for (const c of allChannels)
        for (const cap of c.capabilities)
          if (types.includes(String(cap.type))) {
            const deg = parseUnitNumber(cap.angleEnd ?? cap.angle, "deg");
            if (deg !== undefined && (max === undefined || deg > max)) max = deg;
          }
      return max;
    };
    const pan = typeof focus.panMax === "number" ? focus.panMax : largest(["Pan"]);
    const tilt = typeof focus.tiltMax === "number" ? focus.tiltMax : largest(["Tilt"]);
    if (pan !== undefined) physical.panDeg = pan;
    if (tilt !== undefined) physical.tiltDeg = tilt;
  }

  const meta = isObj(record.meta) ? record.meta : {};
  const manuals = isObj(record.links) ? texts(record.links.manual) : [];
  const draft: DraftProfile = {
    id: `${options.folder}/${slug(name)}`,
    manufacturer: options.manufacturer,
    model: name,
    description: "",
    category: category as Category,
    mount: categories.includes("Stand") ? "stand" : movingHead ? "truss" : "floor",
    manual: manuals[0] ?? "",
    physical,
    estimates: "",
    soundswitch: [],
    modes,
    checks: [],
    draft: {
      note: "Converted from an Open Fixture Library record; review the channels, tables and physical data before use.",
      source: {
        key: options.key,
        url: isText(record.oflURL) ? record.oflURL : "",
        authors: texts(meta.authors),
        lastModifyDate: isText(meta.lastModifyDate) ? meta.lastModifyDate : "",
        categories,
        comment: isText(record.comment) ? record.comment : "",
        weight: ph.weight,
        power: ph.power,
      },
      notes,
      channels: [...map.keys()],
    },
  };
  if (Object.keys(shutter).length > 0) draft.shutter = shutter;
  if (Object.keys(rotations).length > 0) draft.rotations = rotations;
  if (Object.keys(wheels).length > 0) draft.wheels = wheels;
  if (units.length > 0) draft.units = units;
  // Keep the catalogue's key order: tables and units before the modes.
  const { modes: ordered, checks, draft: info, ...head } = draft;
  return { ...head, modes: ordered, checks, draft: info } as DraftProfile;
}

// ---- finishing

interface Counters {
  gobo: number;
  laser: number;
}

function repairTables(owner: { shutter?: TableMap; rotations?: TableMap; wheels?: WheelMap }, counters: Counters, guesses: string[]): void {
  for (const rows of Object.values(owner.shutter ?? {})) normalizeRanges(rows, "open");
  for (const [key, rows] of Object.entries(owner.rotations ?? {})) {
    normalizeRanges(rows, key === "head.prism" ? "out" : "stop");
    for (const row of rows)
      if (row.kind === "spin" && row.rpm === undefined) {
        row.rpm = [...ROTATION_SPEED_DEFAULT];
        guesses.push("rotation speeds");
      }
  }
  if (!owner.wheels) return;
  for (const [name, wheel] of Object.entries(owner.wheels)) {
    if (wheel.slots.length === 0) wheel.slots = [{ name: "Open" }];
    wheel.slots.forEach((slot, i) => {
      if (!isText(slot.name) || slot.name.trim() === "") slot.name = i === 0 ? "Open" : `Slot ${i}`;
      if (slot.hex !== undefined && !(isText(slot.hex) && /^#[0-9a-fA-F]{6}$/.test(slot.hex))) delete slot.hex;
      if (/gobo/i.test(name) && i > 0 && slot.pattern === undefined && !/open/i.test(slot.name)) {
        slot.pattern = CONVERTED_GOBO_PICTURES[counters.gobo++ % CONVERTED_GOBO_PICTURES.length];
        guesses.push("gobo pictures");
      }
      if (name === "laserPattern" && slot.pattern === undefined && !/off|blackout|open/i.test(slot.name)) {
        slot.pattern = CONVERTED_LASER_PICTURES[counters.laser++ % CONVERTED_LASER_PICTURES.length];
        guesses.push("laser pictures");
      }
    });
    const count = wheel.slots.length;
    const rows = wheel.ranges.filter((r) => r.kind !== "slot" || (Number.isInteger(r.slot) && (r.slot as number) >= 0 && (r.slot as number) < count));
    if (rows.length === 0) {
      delete owner.wheels[name];
      continue;
    }
    for (const row of rows)
      if (row.kind === "index") {
        row.kind = "stop";
        delete row.deg;
      }
    normalizeRanges(rows, "slot", { slot: 0 });
    for (const row of rows)
      if (row.kind === "spin" && row.rpm === undefined) {
        row.rpm = [...WHEEL_SPEED_DEFAULT];
        guesses.push("wheel speeds");
      }
    wheel.ranges = rows;
  }
  if (Object.keys(owner.wheels).length === 0) delete owner.wheels;
}

export function convertOpenFixture(record: unknown, context: OpenFixtureContext): OpenFixtureResult {
  if (!isObj(record)) return { skip: "it is not an Open Fixture Library record" };
  try {
    return convert(record as OflRecord, context);
  } catch (error) {
    // A record of a shape nobody foresaw must not take the caller down.
    return { skip: `its record can't be read (${error instanceof Error ? error.message : String(error)})` };
  }
}

function convert(record: OflRecord, context: OpenFixtureContext): OpenFixtureResult {
  const categories = texts(record.categories);
  const skipped = categories.find((c) => SKIPPED_OFL_CATEGORIES.includes(c));
  if (skipped !== undefined && record.matrix === undefined) return { skip: `lumiko can't draw a ${skipped.toLowerCase()} yet` };

  const { draft: _info, estimates: _estimates, ...drafted } = draftFromOpenFixture(record, {
    key: context.key,
    manufacturer: context.manufacturer,
    folder: context.library,
  });
  if ((drafted.category as string) === "unsupported")
    return { skip: "it has no pan and tilt, pixels or color channels lumiko can draw" };

  const { soundswitch: _ss, checks: _checks, ...p } = drafted;
  const profile = p as FixtureProfile;
  // GDTF and hand-made sources bring their own id; the libraries' ids come
  // from the record's key unless the caller names one.
  const ownId = context.library === "gdtf" || context.library === "manual";
  profile.id = (ownId ? context.id : (context.id ?? openFixtureId(context.library, context.key))) ?? "";
  profile.manufacturer = context.manufacturer;
  if (profile.manual === "") delete profile.manual;

  const url = context.url ?? (context.library === "ofl" ? `${OFL_SITE}${context.key}` : "");
  const source: FixtureProfile["source"] = {
    library: context.library as NonNullable<FixtureProfile["source"]>["library"],
    key: context.key,
  } as NonNullable<FixtureProfile["source"]>;
  if (context.version !== undefined) source.version = context.version;
  if (url !== "") source.url = url;
  source.authors = context.authors ?? texts(isObj(record.meta) ? record.meta.authors : undefined);
  source.license = context.license ?? LICENSES[context.library] ?? "";
  if (context.uploader !== undefined) source.uploader = context.uploader;

  const guesses: string[] = [];
  profile.physical = fillPhysicalDefaults(profile, guesses);

  if (profile.units) {
    const seen = new Set<string>();
    const kept = profile.units.filter((u) => !seen.has(u.id) && seen.add(u.id));
    profile.units = kept.map((u, i) => fillUnitDefaults(u, i, kept.length, guesses));
  }

  for (const mode of profile.modes) {
    if (mode.strobeHz !== undefined && !isValidStrobeHz(mode.strobeHz)) delete mode.strobeHz;
    if (mode.strobeOffMax !== undefined && !isValidStrobeOffMax(mode.strobeOffMax)) delete mode.strobeOffMax;
  }
  for (const unit of profile.units ?? []) {
    if (unit.strobeHz !== undefined && !isValidStrobeHz(unit.strobeHz)) delete unit.strobeHz;
    if (unit.strobeOffMax !== undefined && !isValidStrobeOffMax(unit.strobeOffMax)) delete unit.strobeOffMax;
  }

  if (profile.category === "multi") {
    const all = (profile.units ?? []).map((u) => u.id);
    for (const mode of profile.modes) for (const block of mode.blocks) if (block.unit === undefined) block.unit = [...all];
  }

  const counters: Counters = { gobo: 0, laser: 0 };
  repairTables(profile, counters, guesses);
  for (const unit of profile.units ?? []) repairTables(unit, counters, guesses);
  for (const mode of profile.modes)
    for (const block of mode.blocks)
      for (const rows of Object.values(block.shutter ?? {})) {
        normalizeRanges(rows, "open");
        for (const row of rows)
          if (!["open", "closed", "dim"].includes(row.kind) && row.hz === undefined) {
            row.hz = [...STROBE_RATE_DEFAULT];
            guesses.push("strobe rates");
          }
      }

  const { modes, ...rest } = profile;
  const finished = { ...rest } as FixtureProfile;
  if (guesses.length > 0)
    finished.estimates = `Not in ${LIBRARY_NAMES[context.library] ?? context.library}, so typical values: ${distinct(guesses).join("; ")}.`;
  finished.modes = modes;
  finished.source = source;
  const problems = validateProfile(finished);
  if (problems.length > 0) return { skip: problems.join("; ") };
  finished.source = { ...source, revision: profileRevision(finished) };
  return { def: finished };
}
