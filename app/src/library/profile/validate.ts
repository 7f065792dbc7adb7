// Checks a JSON value against the fixture profile format. Every problem is
// one English text; an empty list means the value is a usable profile. The
// checks only read their input and never throw.

import type { Category, Housing, Mount, Part, Placement, UnitKind } from "./types";

export const CATEGORIES: readonly Category[] = [
  "uplight",
  "pixel-tube",
  "moving-head-wash",
  "moving-head-spot",
  "multi",
  "derby",
  "flash",
  "laser",
];

/** Display labels of the categories. */
export const CATEGORY_LABELS: Readonly<Record<Category, string>> = {
  uplight: "Uplight",
  "pixel-tube": "Pixel tube",
  "moving-head-wash": "Moving head (wash)",
  "moving-head-spot": "Moving head (spot)",
  multi: "Multi",
  derby: "Derby",
  flash: "Strobe",
  laser: "Laser",
};

/** Whether the profile turns like a moving head: a moving head, or a fixture with a moving-head unit. */
export function hasMovingHead(profile: { category: string; units?: readonly { kind: string }[] }): boolean {
  const head = (category: string) => category.startsWith("moving-head");
  return head(profile.category) || (profile.units ?? []).some((u) => head(u.kind));
}

export const UNIT_KINDS: readonly UnitKind[] = CATEGORIES.filter(
  (c): c is UnitKind => c !== "multi",
);

export const MOUNTS: readonly Mount[] = ["floor", "truss", "stand"];

export const PLACEMENTS: readonly Placement[] = ["floor", "totem", "hanging", "truss-top", "stand"];

export const PARTS: readonly Part[] = ["head", "ring", "cells"];

export const SHUTTER_KINDS: readonly string[] = ["open", "closed", "strobe", "pulse", "burst", "random", "dim"];
export const ROTATION_KINDS: readonly string[] = ["index", "spin", "stop", "out"];
export const WHEEL_KINDS: readonly string[] = ["slot", "slots", "splits", "shakes", "spin", "stop"];

/** Categories that hang or sit on a truss like moving heads. */
export const effectCategories: readonly Category[] = ["derby", "flash", "laser"];

export const USER_PREFIX = "user/";

export const DEFAULT_HOUSING: Readonly<Housing> = Object.freeze({ id: "black", label: "Black", hex: "#1b1c20" });

/** The largest DMX footprint of a mode: one universe. */
export const MAX_CHANNELS = 512;

export function isOpenId(id: string): boolean {
  return id.startsWith("ofl/") || id.startsWith("qlcplus/");
}

export function isDerbyColor(attr: string): boolean {
  return /^derbyColor[0-9]*$/.test(attr);
}

export function isEffectCategory(category: string): boolean {
  return (effectCategories as readonly string[]).includes(category);
}

/** The housing of that id, else the profile's first, else the default black one. */
export function housingOf(profile: { housings?: Housing[] }, housingId?: string): Housing {
  const housings = Array.isArray(profile.housings) ? profile.housings : [];
  return housings.find((h) => h.id === housingId) ?? housings[0] ?? { ...DEFAULT_HOUSING };
}

type Json = unknown;
type JsonObject = Record<string, Json>;

export function isObject(v: Json): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function isText(v: Json): v is string {
  return typeof v === "string";
}

/** A text with something other than white space. */
function isNonBlank(v: Json): v is string {
  return isText(v) && v.trim() !== "";
}

function isNonEmpty(v: Json): v is string {
  return isText(v) && v !== "";
}

function isNum(v: Json): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function isWhole(v: Json): v is number {
  return typeof v === "number" && Number.isInteger(v);
}

function isNumList(v: Json, length: number, min: number, max: number): boolean {
  return Array.isArray(v) && v.length === length && v.every((x) => isNum(x) && x >= min && x <= max);
}

function isHex(v: Json): boolean {
  return isText(v) && /^#[0-9a-fA-F]{6}$/.test(v);
}

function has(o: JsonObject, key: string): boolean {
  return o[key] !== undefined;
}

const show = (v: Json): string => String(v);

export function isValidStrobeOffMax(v: Json): boolean {
  return v === -1 || (isWhole(v) && v >= 0 && v <= 254);
}

export function isValidStrobeHz(v: Json): boolean {
  if (!Array.isArray(v) || v.length !== 2 || !v.every((x) => isNum(x) && x >= 0 && x <= 1000)) return false;
  const [slow, fast] = v as number[];
  return fast > 0 && fast >= slow;
}

function isDmxValue(v: Json): boolean {
  return isWhole(v) && v >= 0 && v <= 255;
}

/** Channel count of one block: its channels, times `repeat` on cells blocks. */
function blockChannelCount(block: Json): number {
  if (!isObject(block) || !Array.isArray(block.channels)) return 0;
  const repeat = block.part === "cells" && isWhole(block.repeat) && block.repeat >= 1 ? block.repeat : 1;
  return block.channels.length * repeat;
}

export function validateProfile(value: Json): string[] {
  const problems: string[] = [];
  const add = (p: string) => problems.push(p);

  if (!isObject(value)) return ["not a fixture profile"];
  const p = value;

  if (!isNonBlank(p.id)) add("no id");
  if (!isNonBlank(p.manufacturer)) add("no manufacturer");
  if (!isNonBlank(p.model)) add("no model");
  if (has(p, "description") && !isText(p.description)) add("description is not text");
  const categoryValid = (CATEGORIES as readonly Json[]).includes(p.category);
  if (!categoryValid) add(`unknown category "${show(p.category)}"`);
  if (!(MOUNTS as readonly Json[]).includes(p.mount)) add(`unknown mount "${show(p.mount)}"`);
  if (has(p, "placements")) {
    if (!Array.isArray(p.placements)) add("placements is not a list");
    else
      for (const entry of p.placements)
        if (!(PLACEMENTS as readonly Json[]).includes(entry)) add(`unknown placement "${show(entry)}"`);
  }
  if (isObject(p.physical)) checkPhysical(p.physical, "", add);
  else add("no physical data");
  if (has(p, "housings")) checkHousings(p.housings, add);
  checkTables(p, "", add);

  if (!Array.isArray(p.modes) || p.modes.length === 0) {
    add("no modes");
    return problems;
  }

  const modeIds = new Set<string>();
  p.modes.forEach((mode, i) => {
    const id = isObject(mode) ? mode.id : undefined;
    const label = `mode ${isNonEmpty(id) ? id : i + 1}`;
    if (!isObject(mode)) {
      add(`${label}: not a mode`);
      return;
    }
    if (!isNonEmpty(mode.id)) add(`${label}: no id`);
    else if (modeIds.has(mode.id)) add(`${label}: listed twice`);
    else modeIds.add(mode.id);
    if (!isNonBlank(mode.name)) add(`${label}: no name`);
    checkMode(mode, label, add);
  });

  if (isObject(p.retiredModes)) {
    const retired = Object.entries(p.retiredModes);
    for (const [old, now] of retired)
      if (!(isText(now) && modeIds.has(now))) add(`retired mode ${old}: replaced by unknown mode "${show(now)}"`);
    for (const [old] of retired) if (modeIds.has(old)) add(`retired mode ${old}: is still a mode`);
  }

  if (categoryValid && p.category !== "multi") {
    const u = p.units;
    if (u !== undefined && u !== null && u !== false && u !== 0 && u !== "") add(`has units but its category isn't "multi"`);
  }
  if (p.category === "multi") checkMultiUnits(p, add);

  return problems;
}

function checkMultiUnits(p: JsonObject, add: (p: string) => void): void {
  const units = p.units;
  if (has(p, "units") && !Array.isArray(units)) add("units must be a list");
  const list = Array.isArray(units) ? units : [];
  if (list.length === 0) add(`a "multi" fixture needs units`);

  const counts = new Map<string, number>();
  for (const unit of list)
    if (isObject(unit) && isNonEmpty(unit.id)) counts.set(unit.id, (counts.get(unit.id) ?? 0) + 1);
  for (const [id, n] of counts) if (n > 1) add(`unit "${id}" is listed twice`);

  for (const mode of p.modes as Json[]) {
    if (!isObject(mode) || !Array.isArray(mode.blocks)) continue;
    mode.blocks.forEach((block, i) => {
      if (!isObject(block)) return;
      const where = `mode ${show(mode.id)}, block ${i + 1}`;
      const names = unitNames(block.unit);
      if (names.length === 0) add(`${where}: names no unit`);
      for (const name of names) if (!(isText(name) && counts.has(name))) add(`${where}: unknown unit "${show(name)}"`);
    });
  }

  if (Array.isArray(units)) for (const unit of units) checkUnit(unit, add);
}

function unitNames(unit: Json): Json[] {
  if (isText(unit)) return [unit];
  if (Array.isArray(unit)) return unit;
  return [];
}

function checkMode(mode: JsonObject, label: string, add: (p: string) => void): void {
  const blocks = mode.blocks;
  if (!Array.isArray(blocks) || blocks.length === 0) {
    add(`${label}: no channels`);
    return;
  }
  blocks.forEach((block, i) => {
    const b = `${label}, block ${i + 1}`;
    if (!isObject(block)) {
      add(`${b}: not a block`);
      return;
    }
    if (!(PARTS as readonly Json[]).includes(block.part)) add(`${b}: unknown part "${show(block.part)}"`);
    if (!Array.isArray(block.channels) || block.channels.length === 0) add(`${b}: no channels`);
    else if (!block.channels.every(isNonEmpty)) add(`${b}: a channel has no name`);
    const cells = block.part === "cells";
    if (has(block, "repeat") && !cells) add(`${b}: only cells repeat`);
    if (cells && has(block, "repeat") && !(isWhole(block.repeat) && block.repeat >= 1))
      add(`${b}: repeat must be a whole number from 1`);
    if (cells && has(block, "cellStart")) {
      const start = block.cellStart;
      const repeat = isNum(block.repeat) ? block.repeat : 1;
      if (!(isWhole(start) && start >= 0 && start + repeat <= MAX_CHANNELS))
        add(`${b}: cellStart and repeat must address cells within 0–511`);
    }
    if (has(block, "cellStart") && !cells) add(`${b}: only cells have a cellStart`);
    if (has(block, "shutter")) checkTableSet(block.shutter, `${b}, shutter`, SHUTTER_KINDS, add);
  });
  const count = blocks.reduce((sum: number, block) => sum + blockChannelCount(block), 0);
  if (count > MAX_CHANNELS) add(`${label}: ${count} channels, more than a universe (512)`);
  if (has(mode, "strobeOffMax") && !isValidStrobeOffMax(mode.strobeOffMax))
    add(`${label}: strobeOffMax must be a DMX value from -1 to 254`);
  if (has(mode, "programOffMax") && !isDmxValue(mode.programOffMax))
    add(`${label}: programOffMax must be a DMX value from 0 to 255`);
  if (has(mode, "mirrorZoomMin") && !isDmxValue(mode.mirrorZoomMin))
    add(`${label}: mirrorZoomMin must be a DMX value from 0 to 255`);
  if (has(mode, "strobeHz") && !isValidStrobeHz(mode.strobeHz))
    add(`${label}: strobeHz must be [slowest, fastest], from 0`);
  if (has(mode, "unverified") && !isNonBlank(mode.unverified)) add(`${label}: unverified must say why`);
}

function checkUnit(unit: Json, add: (p: string) => void): void {
  if (!isObject(unit)) {
    add("a unit is not an object");
    return;
  }
  const u = `unit ${isNonEmpty(unit.id) ? unit.id : "?"}`;
  if (!isNonEmpty(unit.id)) add(`${u}: no id`);
  if (!isNonBlank(unit.name)) add(`${u}: no name`);
  if (!(UNIT_KINDS as readonly Json[]).includes(unit.kind)) add(`${u}: unknown kind "${show(unit.kind)}"`);
  if (!isNumList(unit.positionMm, 3, -20000, 20000)) add(`${u}: positionMm must be [right, up, front] in mm`);
  if (has(unit, "rotationDeg") && !isNumList(unit.rotationDeg, 3, -360, 360))
    add(`${u}: rotationDeg must be three angles`);
  if (isObject(unit.physical)) checkPhysical(unit.physical, `${u}: `, add);
  else if (has(unit, "physical")) add(`${u}: physical is not an object`);
  if (has(unit, "strobeOffMax") && !isValidStrobeOffMax(unit.strobeOffMax))
    add(`${u}: strobeOffMax must be a DMX value from -1 to 254`);
  if (has(unit, "strobeHz") && !isValidStrobeHz(unit.strobeHz))
    add(`${u}: strobeHz must be [slowest, fastest], from 0`);
  checkTables(unit, `${u}: `, add);
}

function checkTables(owner: JsonObject, prefix: string, add: (p: string) => void): void {
  if (has(owner, "shutter")) checkTableSet(owner.shutter, `${prefix}shutter`, SHUTTER_KINDS, add);
  if (has(owner, "rotations")) checkTableSet(owner.rotations, `${prefix}rotations`, ROTATION_KINDS, add);
  if (has(owner, "wheels")) {
    if (!isObject(owner.wheels)) add(`${prefix}wheels is not a table`);
    else for (const [name, wheel] of Object.entries(owner.wheels)) checkWheel(wheel, `${prefix}wheel ${name}`, add);
  }
}

function checkTableSet(set: Json, label: string, kinds: readonly string[], add: (p: string) => void): void {
  if (!isObject(set)) {
    add(`${label} is not a table`);
    return;
  }
  for (const [key, rows] of Object.entries(set)) checkRanges(rows, `${label} ${key}`, kinds, add);
}

function checkRanges(rows: Json, label: string, kinds: readonly string[], add: (p: string) => void): void {
  if (!Array.isArray(rows) || rows.length === 0) {
    add(`${label}: no ranges`);
    return;
  }
  let expected = 0;
  for (const row of rows) {
    if (!isObject(row) || !isDmxValue(row.from) || !isDmxValue(row.to) || (row.to as number) < (row.from as number)) {
      add(`${label}: a range must go from one DMX value (0–255) up to another`);
      return;
    }
    const from = row.from as number;
    const to = row.to as number;
    const w = `${label}, ${from}–${to}`;
    if (from > expected) add(`${label}: nothing covers ${expected}–${from - 1}`);
    else if (from < expected) add(`${w}: overlaps`);
    expected = to + 1;
    if (!kinds.includes(row.kind as string)) add(`${w}: unknown kind "${show(row.kind)}"`);
    if (has(row, "hz") && !isNumList(row.hz, 2, 0, 1000)) add(`${w}: hz must be two rates, from 0`);
    if (row.kind === "spin" && !isNumList(row.rpm, 2, -10000, 10000)) add(`${w}: rpm must be two speeds`);
    if (row.kind === "index" && !isNumList(row.deg, 2, -100000, 100000)) add(`${w}: deg must be two angles`);
  }
  if (expected <= 255) add(`${label}: nothing covers ${expected}–255`);
}

function checkWheel(wheel: Json, label: string, add: (p: string) => void): void {
  if (!isObject(wheel) || !Array.isArray(wheel.slots) || wheel.slots.length === 0) {
    add(`${label}: no slots`);
    return;
  }
  const slotCount = wheel.slots.length;
  wheel.slots.forEach((slot, i) => {
    if (!isObject(slot) || !isNonEmpty(slot.name)) add(`${label}, slot ${i}: no name`);
    else if (has(slot, "hex") && !isHex(slot.hex)) add(`${label}, slot ${i}: hex must be like #ff8800`);
  });
  checkRanges(wheel.ranges, label, WHEEL_KINDS, add);
  if (!Array.isArray(wheel.ranges)) return;
  const isSlot = (v: Json) => isWhole(v) && v >= 0 && v < slotCount;
  for (const row of wheel.ranges) {
    if (!isObject(row)) continue;
    const w = `${label}, ${show(row.from)}–${show(row.to)}`;
    if (row.kind === "slot" && !isSlot(row.slot)) add(`${w}: no slot ${show(row.slot)}`);
    if (row.kind === "slots" || row.kind === "splits" || row.kind === "shakes") {
      if (!(isNum(row.width) && row.width > 0)) add(`${w}: width must be above 0`);
      const first = row.first ?? 0;
      if (!isSlot(first)) add(`${w}: no slot ${show(first)}`);
    }
  }
}

const LENGTH_KEYS = ["lengthMm", "diameterMm", "lensMm", "standHeightMm", "baseHeightMm", "tiltAxisMm"] as const;

function checkPhysical(physical: JsonObject, prefix: string, add: (p: string) => void): void {
  const inRange = (v: Json, max: number) => isNum(v) && v > 0 && v <= max;
  for (const key of LENGTH_KEYS)
    if (has(physical, key) && !inRange(physical[key], 20000)) add(`${prefix}${key} must be 1–20000 mm`);
  if (has(physical, "sizeMm") && !isNumList(physical.sizeMm, 3, 0.001, 20000))
    add(`${prefix}sizeMm must be [width, height, depth] in mm`);
  if (has(physical, "beamAngleDeg") && !inRange(physical.beamAngleDeg, 180))
    add(`${prefix}beamAngleDeg must be above 0 and at most 180`);
  if (has(physical, "zoomDeg") && !isNumList(physical.zoomDeg, 2, 0.001, 180))
    add(`${prefix}zoomDeg must be two beam angles`);
  for (const key of ["panDeg", "tiltDeg"])
    if (has(physical, key) && !inRange(physical[key], 1080)) add(`${prefix}${key} must be 1–1080°`);
  const home = physical.panHomeDeg;
  if (has(physical, "panHomeDeg") && !(isNum(home) && home > -360 && home < 360))
    add(`${prefix}panHomeDeg must be between \u2212360° and 360°`);
  if (has(physical, "ledCount") && !(isWhole(physical.ledCount) && physical.ledCount >= 1 && physical.ledCount <= 2000))
    add(`${prefix}ledCount must be a whole number from 1`);
}

function checkHousings(housings: Json, add: (p: string) => void): void {
  if (!Array.isArray(housings) || housings.length === 0) {
    add("housings must list at least one color");
    return;
  }
  const seen = new Set<string>();
  for (const housing of housings) {
    if (!isObject(housing) || !isNonEmpty(housing.id)) {
      add("a housing has no id");
      continue;
    }
    const id = housing.id;
    if (seen.has(id)) add(`housing ${id}: listed twice`);
    seen.add(id);
    if (!isNonBlank(housing.label)) add(`housing ${id}: no label`);
    if (!isHex(housing.hex)) add(`housing ${id}: hex must be like #1b1c20`);
  }
}
