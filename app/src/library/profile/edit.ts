// The rules of the fixture editor as pure operations on profiles: which
// attributes a channel may take, how the stage reads a channel, the problems
// the editor shows, and every edit of modes, channels, blocks, units, range
// tables and wheels. Each operation answers a new value and leaves its input
// unchanged; when nothing changes it answers the very object it was given, so
// the editor's undo history only grows on real changes.

import { translate } from "../../shell/i18n";
import { unitProfile } from "../compile/compile";
import { canonicalJson } from "../compile/revision";
import type {
  ChannelBlock,
  FixtureProfile,
  FixtureUnit,
  Part,
  PhysicalData,
  ProfileMode,
  RangeTable,
  TableMap,
  UnitKind,
  ValueRange,
  Wheel,
  WheelMap,
} from "./types";
import { CATEGORIES, isDerbyColor, MAX_CHANNELS, validateProfile } from "./validate";

// ------------------------------------------------------------------ attribute lists

export interface AttributeChoice {
  name: string;
  label: string;
  /** The number of a numbered colour-preset channel (derbyColor2 → 2). */
  index?: number;
}

export const COLOR_ATTRIBUTES: readonly AttributeChoice[] = [
  { name: "red", label: "Red" },
  { name: "green", label: "Green" },
  { name: "blue", label: "Blue" },
  { name: "white", label: "White" },
  { name: "warmWhite", label: "Warm white" },
  { name: "amber", label: "Amber" },
  { name: "lime", label: "Lime" },
  { name: "uv", label: "UV" },
];

export const MOVEMENT_ATTRIBUTES: readonly AttributeChoice[] = [
  { name: "pan", label: "Pan" },
  { name: "panFine", label: "Pan (fine)" },
  { name: "tilt", label: "Tilt" },
  { name: "tiltFine", label: "Tilt (fine)" },
  { name: "panTiltSpeed", label: "Pan/tilt speed" },
];

const PROGRAM: AttributeChoice = { name: "program", label: "Built-in programs" };

export function isMovingHead(kind: string): boolean {
  return kind === "moving-head-wash" || kind === "moving-head-spot";
}

export function isKnownCategory(profile: { category?: unknown }): boolean {
  return (CATEGORIES as readonly unknown[]).includes(profile.category);
}

/** The attributes offered for a channel of that part and kind, in order. */
export function attributeChoices(part: Part, kind: string, used: readonly string[] = []): AttributeChoice[] {
  const dimmer: AttributeChoice = { name: "dimmer", label: part === "ring" ? "Ring dimmer" : "Master dimmer" };
  if (part === "cells") return [...COLOR_ATTRIBUTES, { name: "dimmer", label: "Pixel dimmer" }];
  if (kind === "derby") {
    const numbered: AttributeChoice[] = [];
    for (const name of used) {
      const m = /^derbyColor([0-9]+)$/.exec(name);
      if (m && !numbered.some((c) => c.name === name))
        numbered.push({ name, label: "Color presets", index: Number(m[1]) });
    }
    return [
      dimmer,
      ...COLOR_ATTRIBUTES,
      { name: "strobe", label: "Strobe" },
      { name: "rotation", label: "Rotation" },
      { name: "derbyColor", label: "Color presets" },
      ...numbered,
      PROGRAM,
    ];
  }
  if (kind === "laser")
    return [
      { name: "laserColor", label: "Laser color" },
      { name: "laserPattern", label: "Laser pattern" },
      { name: "red", label: "Red laser" },
      { name: "green", label: "Green laser" },
      { name: "blue", label: "Blue laser" },
      { name: "strobe", label: "Strobe" },
      { name: "rotation", label: "Rotation" },
      PROGRAM,
    ];
  if (part === "ring" || !isMovingHead(kind))
    return [dimmer, ...COLOR_ATTRIBUTES, { name: "strobe", label: "Strobe" }, PROGRAM];
  const shutter: AttributeChoice = { name: "strobe", label: "Shutter / strobe" };
  if (kind === "moving-head-wash")
    return [
      ...MOVEMENT_ATTRIBUTES,
      dimmer,
      shutter,
      ...COLOR_ATTRIBUTES,
      { name: "colorTemp", label: "Color temperature" },
      { name: "zoom", label: "Zoom" },
      { name: "mirror", label: "Lens rotation" },
      PROGRAM,
    ];
  return [
    ...MOVEMENT_ATTRIBUTES,
    dimmer,
    shutter,
    { name: "colorWheel", label: "Color wheel" },
    { name: "gobo", label: "Gobo wheel (fixed)" },
    { name: "rotatingGobo", label: "Gobo wheel (rotating)" },
    { name: "goboRotation", label: "Gobo rotation" },
    { name: "prism", label: "Prism" },
    { name: "focus", label: "Focus" },
    PROGRAM,
  ];
}

export function attributeChoice(part: Part, kind: string, name: string): AttributeChoice | undefined {
  return attributeChoices(part, kind, [name]).find((c) => c.name === name);
}

export function isDrawnAttribute(part: Part, name: string, kind: string): boolean {
  return attributeChoice(part, kind, name) !== undefined;
}

function unitNames(block: ChannelBlock): string[] {
  if (typeof block.unit === "string") return [block.unit];
  return Array.isArray(block.unit) ? block.unit : [];
}

function firstUnit(profile: FixtureProfile, block: ChannelBlock): FixtureUnit | undefined {
  const name = unitNames(block)[0];
  return name === undefined ? undefined : profile.units?.find((u) => u.id === name);
}

/** The kind a block is drawn as: the category, or in a multi fixture its first unit's kind. */
export function blockKind(profile: FixtureProfile, block: ChannelBlock): string {
  if (profile.category !== "multi") return profile.category;
  return firstUnit(profile, block)?.kind ?? "uplight";
}

/** A free attribute name made from a label ("Strobe Speed" → strobeSpeed; "Red" on a par → redOther). */
export function otherAttributeName(label: string, part: Part, kind: string): string {
  const words = label
    .trim()
    .replace(/[^\p{L}\p{N} ]/gu, " ")
    .split(" ")
    .filter((w) => w !== "");
  const name =
    words.length === 0
      ? "other"
      : words.map((w, i) => (i === 0 ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1).toLowerCase())).join("");
  return isDrawnAttribute(part, name, kind) ? `${name}Other` : name;
}

/** The first attribute of the block's part and kind that the block doesn't have yet. */
export function nextAttribute(profile: FixtureProfile, block: ChannelBlock): string {
  const kind = blockKind(profile, block);
  const free = attributeChoices(block.part, kind, block.channels).find((c) => !block.channels.includes(c.name));
  return free?.name ?? otherAttributeName("Other", block.part, kind);
}

export interface TableRef {
  group: "shutter" | "rotations" | "wheels";
  key: string;
  /** The unit whose own table it is (absent when the profile's). */
  unit?: string;
}

/** The value table a channel reads, looked up in the unit's drawn profile when a unit is given. */
export function tableFor(profile: FixtureProfile, part: Part, attribute: string, unit?: FixtureUnit): TableRef | undefined {
  const key = `${part === "ring" ? "ring" : "head"}.${attribute}`;
  const source = unit ? unitProfile(profile, unit) : profile;
  const own = (group: "shutter" | "rotations" | "wheels", k: string): TableRef => {
    const ref: TableRef = { group, key: k };
    if (unit && unit[group] !== undefined && Object.hasOwn(unit[group] as object, k)) ref.unit = unit.id;
    return ref;
  };
  if (source.shutter && Object.hasOwn(source.shutter, key)) return own("shutter", key);
  if (source.rotations && Object.hasOwn(source.rotations, key)) return own("rotations", key);
  if (part !== "ring" && source.wheels && Object.hasOwn(source.wheels, attribute)) return own("wheels", attribute);
  return undefined;
}

export type ChannelRole =
  | { kind: "not-drawn" }
  | { kind: "fixed" }
  | { kind: "table"; table: TableRef }
  | { kind: "strobe"; own?: { offMax?: number; hz?: [number, number] } }
  | { kind: "program" }
  | { kind: "level" }
  | { kind: "movement" }
  | { kind: "drawn" };

/** How the stage reads a channel of that attribute in the block. */
export function channelRole(profile: FixtureProfile, block: ChannelBlock, attribute: string): ChannelRole {
  if (!isDrawnAttribute(block.part, attribute, blockKind(profile, block))) return { kind: "not-drawn" };
  if (block.shutter && Object.hasOwn(block.shutter, attribute)) return { kind: "fixed" };
  const unit = profile.category === "multi" ? firstUnit(profile, block) : undefined;
  const table = tableFor(profile, block.part, attribute, unit);
  if (table) return { kind: "table", table };
  if (attribute === "strobe") {
    if (unit && (unit.strobeOffMax !== undefined || unit.strobeHz !== undefined))
      return { kind: "strobe", own: { offMax: unit.strobeOffMax, hz: unit.strobeHz } };
    return { kind: "strobe" };
  }
  if (attribute === "program") return { kind: "program" };
  if (attribute === "dimmer" || COLOR_ATTRIBUTES.some((c) => c.name === attribute)) return { kind: "level" };
  if (["pan", "panFine", "tilt", "tiltFine"].includes(attribute)) return { kind: "movement" };
  return { kind: "drawn" };
}

// ------------------------------------------------------------------ channels of a mode

/** A channel of a mode: its block and its place in the block, both from 0. */
export interface ChannelRef {
  block: number;
  index: number;
}

function blockChannelCount(block: ChannelBlock): number {
  return block.part === "cells" ? block.channels.length * (block.repeat ?? 1) : block.channels.length;
}

export function modeChannelCount(mode: Pick<ProfileMode, "blocks">): number {
  return mode.blocks.reduce((sum, b) => sum + blockChannelCount(b), 0);
}

export function channelCountName(mode: Pick<ProfileMode, "blocks">): string {
  const n = modeChannelCount(mode);
  return n === 1 ? "1 channel" : `${n} channels`;
}

/** A mode's name as the user reads it: a name that only counts channels ("7 channels") in the user's language. */
export function shownModeName(name: string): string {
  const count = /^([0-9]+) channels?( [0-9]+)?$/.exec(name.trim());
  if (!count) return name;
  const n = Number(count[1]);
  return (n === 1 ? translate("1 channel") : translate("{0} channels", { 0: n })) + (count[2] ?? "");
}

export function isCountName(mode: Pick<ProfileMode, "name">): boolean {
  return /^[0-9]+ channels?( [0-9]+)?$/.test(mode.name.trim());
}

function offsetBefore(mode: Pick<ProfileMode, "blocks">, block: number): number {
  return mode.blocks.slice(0, block).reduce((sum, b) => sum + blockChannelCount(b), 0);
}

export function channelNumber(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef): number {
  return 1 + ref.index + offsetBefore(mode, ref.block);
}

export function displayChannelNumber(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef): number {
  return mode.blocks[ref.block]?.part === "cells" ? ref.index + 1 : channelNumber(mode, ref);
}

export function channelOffsets(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef): number[] {
  const block = mode.blocks[ref.block];
  const base = offsetBefore(mode, ref.block);
  if (block?.part !== "cells") return [base + ref.index];
  const out: number[] = [];
  for (let r = 0; r < (block.repeat ?? 1); r++) out.push(base + r * block.channels.length + ref.index);
  return out;
}

export function channelRefs(mode: Pick<ProfileMode, "blocks">): ChannelRef[] {
  return mode.blocks.flatMap((b, block) => b.channels.map((_, index) => ({ block, index })));
}

export function channelIndex(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef): number {
  return channelRefs(mode).findIndex((r) => r.block === ref.block && r.index === ref.index);
}

function isChannel(blocks: readonly ChannelBlock[], ref: ChannelRef): boolean {
  const block = blocks[ref.block];
  return block !== undefined && Number.isInteger(ref.index) && ref.index >= 0 && ref.index < block.channels.length;
}

export interface DuplicateChannel {
  attr: string;
  rows: ChannelRef[];
}

const byRef = (a: ChannelRef, b: ChannelRef) => a.block - b.block || a.index - b.index;

/**
 * The last answer for a mode, with what it depended on beyond the mode: the
 * category and, for a bar, its lights' kinds. Modes are never changed in
 * place, so an edit of one mode leaves the others' answers valid.
 */
const duplicateCache = new WeakMap<ProfileMode, { context: string; value: DuplicateChannel[] }>();

/** Attributes drawn more than once for the same unit, part and cell. */
export function duplicateChannels(profile: FixtureProfile, mode: ProfileMode): DuplicateChannel[] {
  const context = profile.category === "multi" ? JSON.stringify((profile.units ?? []).map((u) => [u.id, u.kind])) : profile.category;
  const cached = duplicateCache.get(mode);
  if (cached && cached.context === context) return cached.value;
  const value = findDuplicateChannels(profile, mode);
  duplicateCache.set(mode, { context, value });
  return value;
}

function findDuplicateChannels(profile: FixtureProfile, mode: ProfileMode): DuplicateChannel[] {
  const nextFree = new Map<string, number>();
  const seen = new Map<string, ChannelRef[]>();
  const attrOf = new Map<string, string>();
  mode.blocks.forEach((block, b) => {
    const units = unitNames(block).length > 0 ? unitNames(block) : [""];
    let cells = [-1];
    if (block.part === "cells") {
      const repeat = block.repeat ?? 1;
      const start = block.cellStart ?? nextFree.get(units[0]) ?? 0;
      cells = Array.from({ length: repeat }, (_, k) => start + k);
      for (const u of units) nextFree.set(u, Math.max(nextFree.get(u) ?? 0, start + repeat));
    }
    const kind = blockKind(profile, block);
    const drawn = new Set(attributeChoices(block.part, kind, block.channels).map((c) => c.name));
    block.channels.forEach((attr, index) => {
      if (!drawn.has(attr)) return;
      for (const u of units)
        for (const cell of cells) {
          // the unit as JSON text ends at its closing quote; part and cell hold no "|"
          const key = `${JSON.stringify(u)}${block.part}|${cell}|${attr}`;
          attrOf.set(key, attr);
          const list = seen.get(key) ?? [];
          list.push({ block: b, index });
          seen.set(key, list);
        }
    });
  });
  const byAttr = new Map<string, ChannelRef[]>();
  for (const [key, refs] of seen) {
    if (refs.length < 2) continue;
    const attr = attrOf.get(key)!;
    const rows = byAttr.get(attr) ?? [];
    for (const r of refs) if (!rows.some((x) => x.block === r.block && x.index === r.index)) rows.push(r);
    byAttr.set(attr, rows);
  }
  return [...byAttr]
    .map(([attr, rows]) => ({ attr, rows: rows.sort(byRef) }))
    .sort((a, b) => byRef(a.rows[0], b.rows[0]));
}

// ------------------------------------------------------------------ editor problems

export type EditorProblem =
  | { code: "no-channels"; mode: number; block?: number }
  | { code: "no-light"; mode: number; block: number }
  | { code: "too-many-channels"; mode: number; count: number }
  | { code: "same-channel"; mode: number; attr: string; rows: ChannelRef[] }
  | { code: "same-mode-name"; mode: number }
  | { code: "no-unit-name"; unit: number }
  | { code: "no-slot-name"; wheel: string; slot: number }
  | { code: "other"; text: string }
  | { code: "no-manufacturer" }
  | { code: "no-model" };

const modeLabel = (mode: ProfileMode) => (mode.name.trim() === "" ? channelCountName(mode) : mode.name.trim());

const SHOWN_ELSEWHERE: readonly ((text: string) => boolean)[] = [
  (t) => t === "no manufacturer" || t === "no model",
  (t) => t.endsWith(": no channels"),
  (t) => t.includes("more than a universe"),
  (t) => t.endsWith(": names no unit"),
  (t) => t.startsWith("unit ") && t.endsWith(": no name"),
  (t) => t.startsWith("wheel ") && /, slot [0-9]+: no name$/.test(t),
];

/** Every problem the editor shows for a profile, in the editor's order. */
export function editorProblems(profile: FixtureProfile): EditorProblem[] {
  return [...structureProblems(profile), ...nameProblems(profile)];
}

/** The problems of a profile's maker and model: only whether they are blank. */
export function nameProblems(profile: Pick<FixtureProfile, "manufacturer" | "model">): EditorProblem[] {
  const out: EditorProblem[] = [];
  if (typeof profile.manufacturer !== "string" || profile.manufacturer.trim() === "") out.push({ code: "no-manufacturer" });
  if (typeof profile.model !== "string" || profile.model.trim() === "") out.push({ code: "no-model" });
  return out;
}

/** The editor's problems of a profile but those of its maker and model, which its texts don't change. */
export function structureProblems(profile: FixtureProfile): EditorProblem[] {
  const out: EditorProblem[] = [];
  const names: string[] = [];
  profile.modes.forEach((mode, m) => {
    if (mode.blocks.length === 0) out.push({ code: "no-channels", mode: m });
    mode.blocks.forEach((block, b) => {
      if (block.channels.length === 0) out.push({ code: "no-channels", mode: m, block: b });
    });
    if (profile.category === "multi")
      mode.blocks.forEach((block, b) => {
        if (unitNames(block).length === 0) out.push({ code: "no-light", mode: m, block: b });
      });
    const count = modeChannelCount(mode);
    if (count > MAX_CHANNELS) out.push({ code: "too-many-channels", mode: m, count });
    for (const d of duplicateChannels(profile, mode)) out.push({ code: "same-channel", mode: m, ...d });
    const name = modeLabel(mode).toLowerCase();
    if (names.includes(name)) out.push({ code: "same-mode-name", mode: m });
    names.push(name);
  });
  (profile.units ?? []).forEach((unit, u) => {
    if (typeof unit.name !== "string" || unit.name.trim() === "") out.push({ code: "no-unit-name", unit: u });
  });
  for (const [wheel, value] of Object.entries(profile.wheels ?? {}))
    value.slots.forEach((slot, s) => {
      if (typeof slot.name !== "string" || slot.name.trim() === "") out.push({ code: "no-slot-name", wheel, slot: s });
    });
  const named = { ...profile, modes: profile.modes.map((m) => (m.name.trim() === "" ? { ...m, name: channelCountName(m) } : m)) };
  for (const text of validateProfile(named))
    if (!SHOWN_ELSEWHERE.some((shown) => shown(text))) out.push({ code: "other", text });
  return out;
}

/** Whether a problem keeps the profile from being saved. */
export function isBlockingProblem(problem: EditorProblem): boolean {
  return problem.code !== "same-channel";
}

// ------------------------------------------------------------------ default tables and units

export const DEFAULT_STROBE_TABLE: RangeTable = [
  { from: 0, to: 7, kind: "closed" },
  { from: 8, to: 15, kind: "open" },
  { from: 16, to: 239, kind: "strobe", hz: [1, 20] },
  { from: 240, to: 255, kind: "open" },
];

export const DEFAULT_COLOR_WHEEL: Wheel = {
  slots: [{ name: "Open", hex: "#ffffff" }],
  ranges: [{ from: 0, to: 255, kind: "slot", slot: 0 }],
};

export const DEFAULT_GOBO_WHEEL: Wheel = {
  slots: [{ name: "Open" }],
  ranges: [{ from: 0, to: 255, kind: "slot", slot: 0 }],
};

export const DEFAULT_ROTATIONS: TableMap = {
  "head.goboRotation": [{ from: 0, to: 255, kind: "index", deg: [0, 360] }],
  "head.prism": [
    { from: 0, to: 127, kind: "out" },
    { from: 128, to: 255, kind: "spin", rpm: [1, 20] },
  ],
  "head.mirror": [{ from: 0, to: 255, kind: "index", deg: [0, 360] }],
};

export const DERBY_ROTATION: RangeTable = [
  { from: 0, to: 9, kind: "stop" },
  { from: 10, to: 255, kind: "spin", rpm: [1, 30] },
];

export const DERBY_COLOR_WHEEL: Wheel = {
  slots: [
    { name: "Off", mix: [] },
    { name: "Red", hex: "#ff0000" },
  ],
  ranges: [
    { from: 0, to: 127, kind: "slot", slot: 0 },
    { from: 128, to: 255, kind: "slot", slot: 1 },
  ],
};

export const RING_STROBE_TABLE: RangeTable = [{ from: 0, to: 255, kind: "open" }];

export const HOUSING_CHOICES = [
  { id: "black", label: "Black", hex: "#1b1c20" },
  { id: "white", label: "White", hex: "#e9e9e6" },
] as const;

export interface UnitKindChoice {
  kind: UnitKind;
  label: string;
  short: string;
}

/** The kinds offered for a new unit of a multi fixture. */
export const UNIT_KINDS: readonly UnitKindChoice[] = [
  { kind: "uplight", label: "Par", short: "par" },
  { kind: "derby", label: "Derby", short: "derby" },
  { kind: "flash", label: "Strobe", short: "strobe" },
  { kind: "moving-head-wash", label: "Moving head wash", short: "wash" },
  { kind: "moving-head-spot", label: "Moving head spot", short: "spot" },
];

export function unitKindLabel(kind: string): string {
  if (kind === "laser") return "Laser";
  return UNIT_KINDS.find((k) => k.kind === kind)?.label ?? kind;
}

export const UNIT_DEFAULTS: Readonly<Record<string, { rotationDeg?: [number, number, number]; physical: PhysicalData }>> = {
  uplight: {
    rotationDeg: [90, 0, 0],
    physical: { sizeMm: [120, 120, 80], beamAngleDeg: 25, shape: "round", ledCount: 3, ledLayout: "ring" },
  },
  derby: {
    rotationDeg: [-90, 180, 0],
    physical: { sizeMm: [185, 155, 180], beamAngleDeg: 110, yokeMm: 108, lensMm: 100, facets: [7, 1] },
  },
  flash: { rotationDeg: [90, 0, 0], physical: { sizeMm: [600, 8, 40], zones: 4 } },
  "moving-head-wash": { physical: { sizeMm: [160, 220, 140], panDeg: 540, tiltDeg: 180, zoomDeg: [10, 40] } },
  "moving-head-spot": { physical: { sizeMm: [160, 220, 140], panDeg: 540, tiltDeg: 180, beamAngleDeg: 15 } },
};

/** The channels a new mode starts with, by kind. */
export function starterChannels(kind: string): string[] {
  switch (kind) {
    case "derby":
      return ["red", "green", "blue", "rotation"];
    case "flash":
      return ["white", "strobe"];
    case "moving-head-wash":
      return ["pan", "tilt", "dimmer", "red", "green", "blue", "white"];
    case "moving-head-spot":
      return ["pan", "tilt", "dimmer", "strobe", "colorWheel"];
    default:
      return ["red", "green", "blue"];
  }
}

/** A copy with nothing shared. */
export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/** A unit to add to a multi fixture: the first free number of its kind, 250 mm beyond the last unit. */
export function newUnit(profile: FixtureProfile, kind: UnitKind): FixtureUnit {
  const choice = UNIT_KINDS.find((k) => k.kind === kind);
  const label = choice?.label ?? unitKindLabel(kind);
  const short = choice?.short ?? kind;
  const units = profile.units ?? [];
  let n = 1;
  while (units.some((u) => u.id === `${short}${n}`)) n++;
  const xs = units.map((u) => (Array.isArray(u.positionMm) ? u.positionMm[0] : 0));
  const x = xs.length === 0 ? 0 : Math.max(...xs) + 250;
  const defaults = UNIT_DEFAULTS[kind];
  const unit: FixtureUnit = { id: `${short}${n}`, name: `${label} ${n}`, kind, positionMm: [x, 0, 0] };
  if (defaults) {
    const copy = deepCopy(defaults);
    if (copy.rotationDeg) unit.rotationDeg = copy.rotationDeg;
    unit.physical = copy.physical;
  }
  return unit;
}

/** The profile without a unit: blocks lose it, a block left without units goes. */
export function removeUnit(profile: FixtureProfile, unitId: string): FixtureProfile {
  if (!(profile.units ?? []).some((u) => u.id === unitId)) return profile;
  const modes = profile.modes.map((mode) => {
    if (!mode.blocks.some((b) => unitNames(b).includes(unitId))) return mode;
    const blocks: ChannelBlock[] = [];
    for (const block of mode.blocks) {
      const names = unitNames(block);
      if (!names.includes(unitId)) {
        blocks.push(block);
        continue;
      }
      const left = names.filter((n) => n !== unitId);
      if (left.length === 0) continue;
      blocks.push({ ...block, unit: left.length === 1 ? left[0] : left });
    }
    return { ...mode, blocks };
  });
  return { ...profile, modes, units: (profile.units ?? []).filter((u) => u.id !== unitId) };
}

// ------------------------------------------------------------------ modes

function sameValues(a: unknown, b: unknown): boolean {
  return a === b || canonicalJson(a) === canonicalJson(b);
}

/** The first of base, base-2, base-3 … that no mode has as its id. */
export function newModeId(profile: Pick<FixtureProfile, "modes">, base = "mode"): string {
  const taken = new Set(profile.modes.map((m) => m.id));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

/** The name, or the name with " 2", " 3" … appended, the first no mode has (case aside). */
export function uniqueModeName(name: string, modes: readonly ProfileMode[]): string {
  const taken = new Set(modes.map((m) => modeLabel(m).toLowerCase()));
  if (!taken.has(name.toLowerCase())) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} ${n}`.toLowerCase())) return `${name} ${n}`;
}

/** The name for a copy of a mode. */
export function copyModeName(profile: Pick<FixtureProfile, "modes">, mode: ProfileMode): string {
  return uniqueModeName(modeLabel(mode), [...profile.modes, mode]);
}

/** The mode with the changes; a mode named by its channel count keeps being named so. */
export function patchMode(mode: ProfileMode, changes: Partial<ProfileMode>, others: readonly ProfileMode[]): ProfileMode {
  const changed = Object.entries(changes).some(([k, v]) => !sameValues(mode[k], v));
  if (!changed) return mode;
  let next: ProfileMode = { ...mode, ...changes };
  for (const [k, v] of Object.entries(changes)) if (v === undefined) delete next[k];
  if (changes.name === undefined && isCountName(mode)) {
    const name = uniqueModeName(channelCountName(next), others);
    if (name !== next.name) next = { ...next, name };
  }
  return next;
}

// ------------------------------------------------------------------ channels and blocks

export function insertChannel(blocks: readonly ChannelBlock[], ref: ChannelRef, name: string): ChannelBlock[] {
  const block = blocks[ref.block];
  if (block === undefined || ref.index < 0 || ref.index > block.channels.length) return blocks as ChannelBlock[];
  const channels = [...block.channels];
  channels.splice(ref.index, 0, name);
  return blocks.map((b, i) => (i === ref.block ? { ...b, channels } : b));
}

export function removeChannel(blocks: readonly ChannelBlock[], ref: ChannelRef): ChannelBlock[] {
  if (!isChannel(blocks, ref)) return blocks as ChannelBlock[];
  return blocks.map((b, i) => (i === ref.block ? { ...b, channels: b.channels.filter((_, k) => k !== ref.index) } : b));
}

export interface MovedChannel {
  blocks: ChannelBlock[];
  ref: ChannelRef;
}

function withoutKey<T>(map: Record<string, T> | undefined, key: string): Record<string, T> | undefined {
  if (!map || !Object.hasOwn(map, key)) return map;
  const { [key]: _gone, ...rest } = map;
  return Object.keys(rest).length === 0 ? undefined : rest;
}

function setShutter(block: ChannelBlock, shutter: TableMap | undefined): ChannelBlock {
  const { shutter: _old, ...rest } = block;
  return shutter === undefined ? (rest as ChannelBlock) : { ...rest, shutter };
}

/**
 * One step of a channel up (−1) or down (+1): within its block, or, unless it
 * must stay there, into the neighbouring block of its part (or a new block
 * just beyond a neighbour of another part). Nothing when it can't move.
 */
export function moveChannel(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef, step: 1 | -1, stayInBlock: boolean): MovedChannel | undefined {
  const blocks = mode.blocks;
  if (!isChannel(blocks, ref)) return undefined;
  const source = blocks[ref.block];
  const target = ref.index + step;
  if (target >= 0 && target < source.channels.length) {
    const channels = [...source.channels];
    [channels[ref.index], channels[target]] = [channels[target], channels[ref.index]];
    return { blocks: blocks.map((b, i) => (i === ref.block ? { ...b, channels } : b)), ref: { block: ref.block, index: target } };
  }
  if (stayInBlock || source.part === "cells") return undefined;
  const neighbour = ref.block + step;
  if (blocks[neighbour] === undefined) return undefined;

  const attr = source.channels[ref.index];
  const carried = source.shutter?.[attr];
  const leftChannels = source.channels.filter((_, k) => k !== ref.index);
  let left: ChannelBlock = { ...source, channels: leftChannels };
  if (carried !== undefined && !leftChannels.includes(attr)) left = setShutter(left, withoutKey(source.shutter, attr));

  const list: ChannelBlock[] = blocks.map((b, i) => (i === ref.block ? left : b));
  let at: number;
  if (blocks[neighbour].part === source.part) at = neighbour;
  else if (blocks[neighbour + step]?.part === source.part) at = neighbour + step;
  else {
    at = step > 0 ? neighbour + 1 : neighbour;
    list.splice(at, 0, { part: source.part, channels: [] });
  }
  const receiver = list[at];
  let received: ChannelBlock = {
    ...receiver,
    channels: step > 0 ? [attr, ...receiver.channels] : [...receiver.channels, attr],
  };
  if (carried !== undefined && !(receiver.shutter && Object.hasOwn(receiver.shutter, attr)))
    received = setShutter(received, { ...(receiver.shutter ?? {}), [attr]: carried });
  list[at] = received;
  const out = left.channels.length === 0 ? list.filter((b) => b !== left) : list;
  return { blocks: out, ref: { block: out.indexOf(received), index: step > 0 ? 0 : received.channels.length - 1 } };
}

/** Steps a channel toward a flat position until it reaches or passes it, or can't move further. */
export function moveChannelTo(mode: Pick<ProfileMode, "blocks">, ref: ChannelRef, position: number, stayInBlock: boolean): MovedChannel | undefined {
  let current: MovedChannel | undefined;
  let blocks = mode.blocks;
  let at = ref;
  const limit = modeChannelCount(mode);
  for (let n = 0; n < limit; n++) {
    const from = channelIndex({ blocks }, at);
    if (from < 0 || from === position) break;
    const step = position > from ? 1 : -1;
    const moved = moveChannel({ blocks }, at, step, stayInBlock);
    if (!moved) break;
    current = moved;
    blocks = moved.blocks;
    at = moved.ref;
    const now = channelIndex({ blocks }, at);
    if (step > 0 ? now >= position : now <= position) break;
  }
  return current;
}

/** Swaps a block with its neighbour, then joins neighbouring plain blocks of one part. */
export function swapBlocks(blocks: readonly ChannelBlock[], index: number, step: number): ChannelBlock[] {
  const other = index + step;
  if (blocks[index] === undefined || blocks[other] === undefined || other === index) return blocks as ChannelBlock[];
  const swapped = [...blocks];
  [swapped[index], swapped[other]] = [swapped[other], swapped[index]];
  const joinable = (b: ChannelBlock) => b.part !== "cells" && b.unit === undefined;
  const out: ChannelBlock[] = [];
  for (const block of swapped) {
    const last = out[out.length - 1];
    if (last && joinable(last) && joinable(block) && last.part === block.part) {
      const shutter = last.shutter || block.shutter ? { ...(last.shutter ?? {}), ...(block.shutter ?? {}) } : undefined;
      out[out.length - 1] = setShutter({ ...last, channels: [...last.channels, ...block.channels] }, shutter);
    } else out.push(block);
  }
  return out;
}

// ------------------------------------------------------------------ range tables and wheels

/** Rows that cover 0 to 255 again, each starting where the one before ended. */
export function fitRanges(rows: readonly ValueRange[]): ValueRange[] {
  const out: ValueRange[] = [];
  let n = 0;
  for (let i = 0; i < rows.length && n <= 255; i++) {
    const row = rows[i];
    const last = i === rows.length - 1;
    const to = last ? 255 : Math.min(255, Math.max(n, Math.round(row.to)));
    out.push(row.from === n && row.to === to ? row : { ...row, from: n, to });
    n = to + 1;
  }
  if (out.length > 0 && out[out.length - 1].to !== 255) out[out.length - 1] = { ...out[out.length - 1], to: 255 };
  const same = out.length === rows.length && out.every((r, i) => r === rows[i]);
  return same ? (rows as ValueRange[]) : out;
}

export function splitRange(rows: readonly ValueRange[], index: number): ValueRange[] {
  const row = rows[index];
  if (row === undefined || row.to <= row.from) return rows as ValueRange[];
  const middle = Math.floor((row.from + row.to) / 2);
  const split = [...rows];
  split.splice(index, 1, { ...row, to: middle }, { ...row, from: middle + 1 });
  return fitRanges(split);
}

export function removeRange(rows: readonly ValueRange[], index: number): ValueRange[] {
  if (rows.length < 2 || rows[index] === undefined) return rows as ValueRange[];
  const out = rows.filter((_, i) => i !== index);
  if (index > 0) out[index - 1] = { ...out[index - 1], to: rows[index].to };
  return fitRanges(out);
}

/** One "slot" row per slot of that width from 0, and a "spin" row for the values left over. */
export function evenSlotRanges(slotCount: number, width: number): ValueRange[] {
  const w = Math.max(1, Math.round(width));
  const out: ValueRange[] = [];
  for (let k = 0; k < slotCount && k * w <= 255; k++)
    out.push({ from: k * w, to: Math.min(255, k * w + w - 1), kind: "slot", slot: k });
  const end = out.length === 0 ? -1 : out[out.length - 1].to;
  if (end < 255) out.push({ from: end + 1, to: 255, kind: "spin", rpm: [1, 30] });
  return out;
}

/** The slot width of a wheel laid out evenly, else 0. */
export function evenSlotWidth(wheel: Wheel): number {
  const first = wheel.ranges[0];
  if (first?.kind !== "slot") return 0;
  const width = first.to - first.from + 1;
  return canonicalJson(wheel.ranges) === canonicalJson(evenSlotRanges(wheel.slots.length, width)) ? width : 0;
}

/** The wheel with new slots: an even layout is laid out again, other rows keep pointing at slots that exist. */
export function resizeWheel(wheel: Wheel, slots: Wheel["slots"]): Wheel {
  const width = evenSlotWidth(wheel);
  let ranges: RangeTable;
  if (width > 0) {
    const w = Math.max(1, Math.min(width, Math.floor(128 / Math.max(1, slots.length))));
    ranges = evenSlotRanges(slots.length, w);
  } else {
    ranges = wheel.ranges.map((r) =>
      r.kind === "slot" && typeof r.slot === "number" && r.slot >= slots.length ? { ...r, slot: 0 } : r,
    );
  }
  if (slots === wheel.slots && sameValues(ranges, wheel.ranges)) return wheel;
  return { ...wheel, slots, ranges };
}

function blockAttributes(profile: FixtureProfile, test: (kind: string) => boolean): Set<string> {
  const out = new Set<string>();
  for (const mode of profile.modes)
    for (const block of mode.blocks)
      if (block.part !== "cells" && test(blockKind(profile, block))) for (const c of block.channels) out.add(c);
  return out;
}

/** Moving heads, multi and derby profiles with the default tables their channels need and they lack. */
export function addDefaultTables(profile: FixtureProfile): FixtureProfile {
  if (!isMovingHead(profile.category) && profile.category !== "multi" && profile.category !== "derby") return profile;
  const heads = blockAttributes(profile, isMovingHead);
  const derby = blockAttributes(profile, (k) => k === "derby");
  const shutter: TableMap = { ...(profile.shutter ?? {}) };
  const rotations: TableMap = { ...(profile.rotations ?? {}) };
  const wheels: WheelMap = { ...(profile.wheels ?? {}) };
  let added = false;
  const add = <T>(map: Record<string, T>, key: string, value: T) => {
    if (Object.hasOwn(map, key)) return;
    map[key] = deepCopy(value);
    added = true;
  };
  if (heads.has("strobe")) add(shutter, "head.strobe", DEFAULT_STROBE_TABLE);
  if (profile.modes.some((m) => m.blocks.some((b) => b.part === "ring" && b.channels.includes("strobe"))))
    add(shutter, "ring.strobe", RING_STROBE_TABLE);
  if (heads.has("colorWheel")) add(wheels, "colorWheel", DEFAULT_COLOR_WHEEL);
  for (const name of ["gobo", "rotatingGobo"]) if (heads.has(name)) add(wheels, name, DEFAULT_GOBO_WHEEL);
  for (const [key, table] of Object.entries(DEFAULT_ROTATIONS))
    if (heads.has(key.slice(key.indexOf(".") + 1))) add(rotations, key, table);
  if (derby.has("rotation")) add(rotations, "head.rotation", DERBY_ROTATION);
  for (const name of derby) if (isDerbyColor(name)) add(wheels, name, DERBY_COLOR_WHEEL);
  if (!added) return profile;
  const out = { ...profile };
  if (Object.keys(shutter).length > 0) out.shutter = shutter;
  if (Object.keys(rotations).length > 0) out.rotations = rotations;
  if (Object.keys(wheels).length > 0) out.wheels = wheels;
  return out;
}

/** `addDefaultTables`, and a strobe off range for head strobe channels that have no table. */
export function withDefaultTables(profile: FixtureProfile): FixtureProfile {
  const tabled = addDefaultTables(profile);
  const hasHeadTable = tabled.shutter !== undefined && Object.hasOwn(tabled.shutter, "head.strobe");
  let changed = false;
  const modes = tabled.modes.map((mode) => {
    const needs =
      !hasHeadTable &&
      mode.strobeOffMax === undefined &&
      mode.blocks.some((b) => b.part === "head" && b.channels.includes("strobe")) &&
      !mode.blocks.some((b) => b.shutter !== undefined && Object.hasOwn(b.shutter, "strobe"));
    if (!needs) return mode;
    changed = true;
    return { ...mode, strobeOffMax: 9 };
  });
  return changed ? { ...tabled, modes } : tabled;
}

/** The profile without shutter, rotation and wheel tables that no channel uses. */
export function pruneTables(profile: FixtureProfile): FixtureProfile {
  const keys = new Set<string>();
  const names = new Set<string>();
  for (const mode of profile.modes)
    for (const block of mode.blocks)
      for (const c of block.channels) {
        keys.add(`${block.part === "ring" ? "ring" : "head"}.${c}`);
        names.add(c);
      }
  let out = profile;
  for (const [group, used] of [
    ["shutter", keys],
    ["rotations", keys],
    ["wheels", names],
  ] as const) {
    const map = profile[group] as Record<string, unknown> | undefined;
    if (map === undefined) continue;
    const kept = Object.fromEntries(Object.entries(map).filter(([k]) => used.has(k)));
    if (Object.keys(kept).length === Object.keys(map).length) continue;
    if (out === profile) out = { ...profile };
    if (Object.keys(kept).length === 0) delete out[group];
    else (out as Record<string, unknown>)[group] = kept;
  }
  return out;
}

// ------------------------------------------------------------------ user fixtures

/** Lower-case ASCII of a text: accents dropped, runs of other characters as one "-", none at the ends. */
export function nameSlug(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/** Four characters of a random number in base 36. */
export function randomSuffix(random: () => number = Math.random): string {
  return random().toString(36).slice(2, 6).padEnd(4, "0");
}

/** How many random suffixes are tried before giving up on a free id. */
const SUFFIX_DRAWS = 1000;

/**
 * "user/", the slug of maker and model and the suffix. Without a suffix one
 * is drawn at random, again and again while the id is `taken`, so a new
 * fixture never lands on the id of one the user already has.
 */
export function userFixtureId(
  manufacturer: string,
  model: string,
  suffix?: string,
  taken: (id: string) => boolean = () => false,
  random: () => number = Math.random,
): string {
  const slug = nameSlug(`${manufacturer} ${model}`).slice(0, 80).replace(/-+$/, "");
  const make = (s: string) => `user/${slug === "" ? "" : `${slug}-`}${s}`;
  if (suffix !== undefined) return make(suffix);
  for (let n = 0; n < SUFFIX_DRAWS; n++) {
    const id = make(randomSuffix(random));
    if (!taken(id)) return id;
  }
  throw new Error(`no free fixture id for ${slug}`);
}

/** A new user fixture started from a library profile (a Generic one keeps only the chosen mode). */
export function copyAsDraft(profile: FixtureProfile, modeId?: string): FixtureProfile {
  const { checks: _c, soundswitch: _s, manual: _m, estimates: _e, retiredModes: _r, ...rest } = deepCopy(profile);
  const draft = rest as FixtureProfile;
  if (draft.source) {
    const { revision: _rev, declined: _dec, ...source } = draft.source;
    draft.source = source as FixtureProfile["source"];
  }
  const generic = profile.manufacturer === "Generic";
  if (generic && modeId !== undefined && draft.modes.some((m) => m.id === modeId))
    draft.modes = draft.modes.filter((m) => m.id === modeId);
  draft.id = "user/draft";
  draft.manufacturer = generic ? "" : profile.manufacturer;
  draft.model = generic ? "" : `${profile.model} (my copy)`;
  draft.description = generic ? profile.model : profile.description;
  draft.notes = "";
  draft.user = { template: profile.id, revision: 0 } as FixtureProfile["user"];
  return draft;
}

/**
 * The edited profile as it is saved: the next revision, mode ids and names
 * made tidy, a new id for a new fixture, unused tables dropped.
 */
export function finishUserProfile(
  edited: FixtureProfile,
  versions: readonly FixtureProfile[],
  now: Date,
  suffix?: string,
  taken: (id: string) => boolean = () => false,
): FixtureProfile {
  const isNew = versions.length === 0;
  const revision = 1 + Math.max(0, ...versions.map((v) => v.user?.revision ?? 0));
  const ids = new Set<string>();
  const modes = edited.modes.map((mode) => {
    let id = mode.id;
    if (isNew) {
      const base = `${modeChannelCount(mode)}ch`;
      id = base;
      for (let n = 2; ids.has(id); n++) id = `${base}-${n}`;
    }
    ids.add(id);
    const name = mode.name.trim() === "" ? channelCountName(mode) : mode.name.trim();
    return id === mode.id && name === mode.name ? mode : { ...mode, id, name };
  });
  const pruned = pruneTables(edited);
  const manufacturer = edited.manufacturer.trim();
  const model = edited.model.trim();
  const out: FixtureProfile = {
    ...pruned,
    id: isNew ? userFixtureId(manufacturer, model, suffix, taken) : edited.id,
    manufacturer,
    model,
    modes,
  };
  if (typeof edited.description === "string") out.description = edited.description.trim();
  if (typeof out.notes !== "string" || out.notes.trim() === "") delete out.notes;
  const { declinedRevision: _d, ...stamp } = edited.user ?? ({} as NonNullable<FixtureProfile["user"]>);
  out.user = { ...stamp, revision, updated: now.toISOString() };
  return out;
}
