// What a scene light becomes on a fixture's channels when SoundSwitch plays
// it: intensity, colour, strobe, aim and head attributes turned into DMX
// values on the channels of the fixture's mode, only on channels SoundSwitch
// drives for that light (its attribute map). Also the small colour and angle
// functions the scene cards and lists share.

import { slotValue } from "../decode/wheels";
import type { ChannelSlot, CompiledMode } from "../library/compile/compile";
import type { FixtureProfile, RangeTable, ValueRange, Wheel, WheelSlot } from "../library/profile/types";
import { hueColor, type Rgb } from "../show/colors";
import type { SceneAttributes } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { lightsForFixture, soundSwitchProfileOf, type PairingLibrary, type Profiles } from "./pairing";
import type { AttributeInfo, SoundSwitchVenue } from "./venuesFile";

export interface AttributeMap {
  attributes: AttributeInfo[];
  /** Channel offset → the attributes on it; an attribute with a fine channel is listed under both. */
  byChannel: Map<number, AttributeInfo[]>;
  complete: boolean;
  invert: { pan: boolean; tilt: boolean } | null;
}

export interface SceneValues {
  intensity: number | null;
  color: Rgb | null;
  strobe: number | null;
  aim: { pan: number; tilt: number } | null;
  attributes: SceneAttributes | null;
}

/** SoundSwitch's attribute numbers for each profile attribute. */
export const soundSwitchAttributeIds: Readonly<Record<string, readonly number[]>> = {
  dimmer: [1, 41],
  dimmerFine: [1],
  red: [14],
  green: [15],
  blue: [16],
  strobe: [41],
  shutter: [41],
  pan: [3],
  panFine: [3],
  tilt: [4],
  tiltFine: [4],
  colorWheel: [2],
};

const SHUTTER = 41;
const INTENSITY = 1;
const STROBE_ACTION = 46;
const MIXED = ["red", "green", "blue"];
const ZEROED = ["white", "warmWhite", "amber", "yellow", "lime", "uv"];
const COLOR_ATTRS = [...MIXED, ...ZEROED];

export const namedColors: readonly { name: string; color: Rgb }[] = [
  { name: "Warm white", color: [255, 180, 110] },
  { name: "White", color: [255, 255, 255] },
  { name: "Amber", color: [255, 140, 40] },
  { name: "Red", color: [255, 0, 0] },
  { name: "Magenta", color: [255, 0, 255] },
  { name: "Purple", color: [150, 0, 255] },
  { name: "Blue", color: [0, 60, 255] },
  { name: "Cyan", color: [0, 220, 255] },
  { name: "Green", color: [0, 255, 0] },
];

// ------------------------------------------------------------------ attribute maps

/** The attribute map of the first venue light that plays the fixture; null when none does. */
export function attributeMapOf(
  fixture: Pick<ShowFixture, "id" | "fixtureId" | "modeId" | "universe" | "address">,
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
): AttributeMap | null {
  const light = lightsForFixture(fixture, venue, profiles, library)[0];
  if (!light) return null;
  const profile = soundSwitchProfileOf(light, profiles);
  const mode = light.mode.ok ? light.mode.value : null;
  const read = profile && mode !== null ? profile.attributes[mode] : null;
  const attributes = read?.list ?? [];
  const byChannel = new Map<number, AttributeInfo[]>();
  const put = (at: number, a: AttributeInfo) => {
    const list = byChannel.get(at);
    if (list) list.push(a);
    else byChannel.set(at, [a]);
  };
  for (const a of attributes) {
    put(a.channel, a);
    if (a.fine !== null && a.fine !== a.channel) put(a.fine, a);
  }
  return { attributes, byChannel, complete: read?.complete ?? false, invert: light.invert.ok ? light.invert.value : null };
}

/** Whether SoundSwitch drives the channel for this profile attribute: true, false, or null when the map can't tell. */
export function drivenBySoundSwitch(map: AttributeMap | null, offset: number, attr: string): boolean | null {
  if (!map) return null;
  const listed = map.byChannel.get(offset);
  const ids = soundSwitchAttributeIds[attr];
  if (ids) {
    if (listed) return listed.some((a) => ids.includes(a.id));
    return map.complete ? false : null;
  }
  if (listed || !map.complete) return null;
  return false;
}

/** Whether SoundSwitch sends that attribute number on the channel (or the map can't tell). */
function drives(map: AttributeMap | null, offset: number, id: number): boolean {
  if (!map) return true;
  const listed = map.byChannel.get(offset);
  if (listed) return listed.some((a) => a.id === id);
  return !map.complete;
}

const excluded = (map: AttributeMap | null, slot: ChannelSlot) => drivenBySoundSwitch(map, slot.offset, slot.attr) === false;

// ------------------------------------------------------------------ small value helpers

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));
const byte = (x: number) => Math.min(255, Math.max(0, Math.round(x)));

/** A fraction as a coarse byte, or as a 16-bit value split into coarse and fine bytes. */
export function panTiltBytes(fraction: number, fine: boolean): { coarse: number; fine: number } {
  const f = clamp01(fraction);
  if (!fine) return { coarse: Math.round(f * 255), fine: 0 };
  const v = Math.round(f * 65535);
  return { coarse: Math.floor(v / 256), fine: v % 256 };
}

/** The DMX value in the middle of a wheel slot's range (the decoder's slot value). */
export function wheelSlotValue(wheel: Wheel, kind: "slot", slot: number): number | undefined {
  void kind;
  return slotValue(wheel, slot);
}

// ------------------------------------------------------------------ shutter tables

const isMovingHead = (profile: Pick<FixtureProfile, "category">) => profile.category.startsWith("moving-head");

const tableKey = (slot: ChannelSlot) => `${slot.part === "cells" ? "head" : slot.part}.${slot.attr}`;

/** The shutter table of a slot: the mode's, else the profile's; for moving heads only the profile's strobe tables and no dimmer tables. */
function shutterTable(profile: FixtureProfile, mode: CompiledMode, key: string, use: "dimmer" | "strobe"): RangeTable | undefined {
  if (isMovingHead(profile)) return use === "strobe" ? profile.shutter?.[key] : undefined;
  return mode.shutter?.[key] ?? profile.shutter?.[key];
}

const entry = (table: RangeTable | undefined, kind: string) => table?.find((r) => r.kind === kind);

interface StrobeRun {
  slow: number;
  fast: number;
}

/** The table's strobe run: the first "strobe" entry (else "pulse") with the adjoining entries of its kind. */
function strobeRun(table: RangeTable | undefined): StrobeRun | undefined {
  if (!table) return undefined;
  const sorted = [...table].sort((a, b) => a.from - b.from);
  const kind = sorted.some((r) => r.kind === "strobe") ? "strobe" : sorted.some((r) => r.kind === "pulse") ? "pulse" : undefined;
  if (!kind) return undefined;
  const start = sorted.findIndex((r) => r.kind === kind);
  const run: ValueRange[] = [sorted[start]];
  for (let i = start + 1; i < sorted.length && sorted[i].kind === kind && sorted[i].from === run[run.length - 1].to + 1; i++) run.push(sorted[i]);
  const first = run[0];
  const last = run[run.length - 1];
  const low = first.hz ? Math.min(...first.hz) : undefined;
  const high = last.hz ? Math.max(...last.hz) : undefined;
  const swapped = low !== undefined && high !== undefined && low > high;
  return swapped ? { slow: last.to, fast: first.from } : { slow: first.from, fast: last.to };
}

interface SlotContext {
  profile: FixtureProfile;
  mode: CompiledMode;
  map: AttributeMap | null;
}

/** The value of a strobe or shutter channel for a strobe speed. */
function strobeValue(c: SlotContext, slot: ChannelSlot, strobe: number): number {
  const s = Math.min(1, strobe);
  if (strobe > 0 && c.map) {
    const shutter = c.map.byChannel.get(slot.offset)?.find((a) => a.id === SHUTTER);
    if (shutter) {
      const strobing = shutter.ranges.filter((r) => r.action === STROBE_ACTION);
      const range = strobing.length === 1 ? strobing[0] : shutter.ranges.length === 0 ? shutter : undefined;
      if (range) return byte(range.from + Math.floor((range.to - range.from) * s));
    }
  }
  const table = shutterTable(c.profile, c.mode, tableKey(slot), "strobe");
  const off = c.mode.def.strobeOffMax;
  const run = strobeRun(table);
  if (strobe > 0 && run) return byte(run.slow + (run.fast - run.slow) * s);
  // without a table the mode's "strobe off" maximum starts the strobe range, up to 255; its rates say
  // which end is slow (a mode whose rate falls with the value strobes fastest just above the maximum)
  if (strobe > 0 && !table && !isMovingHead(c.profile) && off !== undefined) {
    const hz = c.mode.def.strobeHz;
    if (hz && hz[0] > hz[1]) return byte(255 + (off + 1 - 255) * s);
    return byte(off + Math.floor((255 - off) * s));
  }
  const open = entry(table, "open");
  return open ? byte((open.from + open.to) / 2) : 0;
}

/** The value of a dimmer-like channel for a level and a strobe; undefined when neither asks for one. */
function dimmerValue(c: SlotContext, slot: ChannelSlot, level: number | null, strobe: number | null): number | undefined {
  const table = shutterTable(c.profile, c.mode, tableKey(slot), "dimmer");
  const strobing = table !== undefined && strobe !== null && strobe > 0 && strobeRun(table) !== undefined;
  if (level === null && !strobing) return undefined;
  const l = level === null ? 1 : clamp01(level);
  if (l === 0) return byte(entry(table, "dim")?.from ?? entry(table, "closed")?.from ?? 0);
  if (strobing) return strobeValue(c, slot, strobe);
  const dim = entry(table, "dim");
  if (dim) return byte(dim.from + (dim.to - dim.from) * l);
  const open = entry(table, "open");
  return open ? byte((open.from + open.to) / 2) : byte(l * 255);
}

// ------------------------------------------------------------------ groups of a mode

interface Group {
  key: string;
  slots: ChannelSlot[];
  dimmed: boolean;
}

function groupsOf(mode: CompiledMode): Group[] {
  const groups = new Map<string, ChannelSlot[]>();
  for (const slot of mode.slots) {
    const key = slot.part === "cells" ? `cells:${slot.cell}` : slot.part;
    const list = groups.get(key);
    if (list) list.push(slot);
    else groups.set(key, [slot]);
  }
  const headDimmer = mode.slots.some((s) => s.part === "head" && s.attr === "dimmer");
  return [...groups].map(([key, slots]) => ({
    key,
    slots,
    dimmed: slots.some((s) => s.attr === "dimmer") || (headDimmer && key.startsWith("cells:")),
  }));
}

// ------------------------------------------------------------------ colours

export function colorDistance(a: Rgb, b: Rgb): number {
  const m = (a[0] + b[0]) / 2;
  const dr = a[0] - b[0];
  const dg = a[1] - b[1];
  const db = a[2] - b[2];
  return (2 + m / 256) * dr * dr + 4 * dg * dg + (2 + (255 - m) / 256) * db * db;
}

export function hexRgb(hex: string): Rgb {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const OPEN_SLOT = /\bopen\b/i;

/**
 * The one colour a wheel slot gives: its own, white for an open slot (no
 * filter, which is also what SoundSwitch plays for white), none for a mix or a
 * slot of unknown colour.
 */
export function wheelSlotColor(slot: WheelSlot): Rgb | undefined {
  if (slot.mix !== undefined) return undefined;
  if (typeof slot.hex === "string") return hexRgb(slot.hex);
  return OPEN_SLOT.test(slot.name) ? [255, 255, 255] : undefined;
}

/** The index of the wheel slot with a single colour nearest the colour; undefined when no slot has one. */
export function nearestWheelSlot(wheel: Wheel, color: Rgb): number | undefined {
  let best: number | undefined;
  let bestDistance = Infinity;
  wheel.slots.forEach((slot, i) => {
    const own = wheelSlotColor(slot);
    if (!own) return;
    const d = colorDistance(own, color);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

export function namedColorOf(color: Rgb): (typeof namedColors)[number] | undefined {
  return namedColors.find((n) => n.color.every((c, i) => c === color[i]));
}

export type ColorSpread = { kind: "rainbow" } | { kind: "alternate" | "gradient"; colors: [Rgb, Rgb] };

/** A colour for each fixture by where it stands, left to right. */
export function spreadColors(fixtures: readonly Pick<ShowFixture, "id" | "position">[], spread: ColorSpread): Map<string, Rgb> {
  const sorted = fixtures.map((f, i) => ({ f, i })).sort((a, b) => a.f.position[0] - b.f.position[0] || a.i - b.i);
  const n = sorted.length;
  const out = new Map<string, Rgb>();
  sorted.forEach(({ f }, i) => {
    if (spread.kind === "rainbow") out.set(f.id, hueColor((i * 360) / n));
    else if (spread.kind === "alternate") out.set(f.id, [...spread.colors[i % 2]] as Rgb);
    else {
      const t = n === 1 ? 0 : i / (n - 1);
      const [a, b] = spread.colors;
      out.set(f.id, [0, 1, 2].map((k) => Math.round(a[k] + (b[k] - a[k]) * t)) as Rgb);
    }
  });
  return out;
}

export const sameColor = (a: Rgb, b: Rgb): boolean => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** The recent colours with one more: equal ones removed, the last two kept. */
export function addRecentColor(recent: readonly Rgb[], color: Rgb): Rgb[] {
  return [...recent.filter((c) => !sameColor(c, color)), color].slice(-2);
}

/** The first two distinct colours of a list, skipping empty entries. */
export function firstTwoColors(colors: readonly (Rgb | null | undefined)[]): Rgb[] {
  const out: Rgb[] = [];
  for (const c of colors) {
    if (!c || out.some((o) => sameColor(o, c))) continue;
    out.push(c);
    if (out.length === 2) break;
  }
  return out;
}

/** An angle in degrees brought into (−180, 180]. */
export function normalizeAngle(a: number): number {
  const n = (((a % 360) + 540) % 360) - 180;
  return n === -180 ? 180 : n;
}

// ------------------------------------------------------------------ scene values on channels

const HEAD_ATTRIBUTES = ["gobo", "rotatingGobo", "prism"] as const;

/** The DMX values a scene light gives the channels of the fixture's mode. */
export function sceneChannelValues(
  profile: FixtureProfile,
  mode: CompiledMode,
  values: SceneValues,
  map: AttributeMap | null,
): Map<number, number> {
  const out = new Map<number, number>();
  if (mode.units.length > 0) {
    for (const unit of mode.units) for (const [k, v] of sceneChannelValues(unit.fixture, unit.mode, values, map)) out.set(k, v);
    return out;
  }
  const c: SlotContext = { profile, mode, map };
  const set = values.attributes ?? {};
  const attrSlots = mode.slots.filter((s) => s.part === "head" && (HEAD_ATTRIBUTES as readonly string[]).includes(s.attr) && set[s.attr as keyof SceneAttributes] !== undefined);
  const useAttributes = !map || attrSlots.every((s) => map.byChannel.has(s.offset));
  const { intensity, color, strobe, aim } = values;

  for (const group of groupsOf(mode)) {
    const scale = group.dimmed || intensity === null ? 1 : intensity;
    const fineOf = (attr: string) => group.slots.find((s) => s.attr === attr);
    for (const slot of group.slots) {
      if (excluded(map, slot)) continue;
      const at = slot.offset;
      switch (slot.attr) {
        case "dimmer": {
          const level = drives(map, at, INTENSITY) ? intensity : null;
          const s = drives(map, at, SHUTTER) ? strobe : null;
          const v = dimmerValue(c, slot, level, s);
          if (v !== undefined) out.set(at, v);
          continue;
        }
        case "dimmerFine":
          if (intensity !== null) out.set(at, panTiltBytes(intensity, true).fine);
          continue;
        case "strobe":
        case "shutter":
          if (intensity !== null || strobe !== null) out.set(at, strobeValue(c, slot, strobe ?? 0));
          continue;
        case "laserColor":
          if (intensity === 0 && !group.dimmed) {
            const wheel = profile.wheels?.laserColor;
            const dark = wheel?.slots.findIndex((s) => Array.isArray(s.mix) && s.mix.length === 0) ?? -1;
            const v = wheel && dark >= 0 ? wheelSlotValue(wheel, "slot", dark) : undefined;
            if (v !== undefined) out.set(at, v);
          }
          continue;
        case "colorWheel":
          if (color) {
            const wheel = profile.wheels?.colorWheel;
            const index = wheel ? nearestWheelSlot(wheel, color) : undefined;
            const v = wheel && index !== undefined ? wheelSlotValue(wheel, "slot", index) : undefined;
            if (v !== undefined) out.set(at, v);
          }
          continue;
        case "pan":
        case "tilt":
          if (slot.part === "head" && aim) {
            const fine = fineOf(`${slot.attr}Fine`);
            const bytes = panTiltBytes(aim[slot.attr], fine !== undefined);
            out.set(at, bytes.coarse);
            if (fine && !excluded(map, fine)) out.set(fine.offset, bytes.fine);
          }
          continue;
      }
      const mixed = MIXED.indexOf(slot.attr);
      if (mixed >= 0) {
        if (color) out.set(at, dimmerValue(c, slot, (color[mixed] * scale) / 255, null)!);
        continue;
      }
      if (ZEROED.includes(slot.attr)) {
        if (color) out.set(at, 0);
        continue;
      }
      const attribute = set[slot.attr as keyof SceneAttributes];
      if (slot.part === "head" && useAttributes && attribute !== undefined) out.set(at, attribute);
    }
  }
  return out;
}

/** Channels whose live value the preview scales by the intensity: colour channels of groups without a dimmer. */
export function scaledChannels(mode: CompiledMode, values: Pick<SceneValues, "intensity" | "color">, map: AttributeMap | null): number[] {
  if (values.intensity === null || values.color !== null) return [];
  const out: number[] = [];
  for (const group of groupsOf(mode)) {
    if (group.dimmed) continue;
    for (const slot of group.slots) if (COLOR_ATTRS.includes(slot.attr) && !excluded(map, slot)) out.push(slot.offset);
  }
  return out;
}

/** Channels the preview flashes for a strobe: colour channels that no strobe channel can flash. */
export function flashedChannels(profile: FixtureProfile, mode: CompiledMode, values: Pick<SceneValues, "strobe">, map: AttributeMap | null): number[] {
  if (values.strobe === null || values.strobe === 0) return [];
  const colour = (slot: ChannelSlot) => COLOR_ATTRS.includes(slot.attr) && !excluded(map, slot);
  if (map?.complete) {
    const cells = new Set(map.attributes.map((a) => a.cell));
    const channels = new Set<number>();
    for (const cell of cells) {
      const own = map.attributes.filter((a) => a.cell === cell);
      if (own.some((a) => a.id === SHUTTER)) continue;
      for (const a of own) {
        channels.add(a.channel);
        if (a.fine !== null) channels.add(a.fine);
      }
    }
    return mode.slots.filter((s) => channels.has(s.offset) && colour(s)).map((s) => s.offset);
  }
  if (mode.units.length > 0) return mode.units.flatMap((u) => flashedChannels(u.fixture, u.mode, values, map));
  const out: number[] = [];
  for (const group of groupsOf(mode)) {
    const strobes = group.slots.some(
      (s) => s.attr === "strobe" || s.attr === "shutter" || strobeRun(shutterTable(profile, mode, tableKey(s), "strobe")) !== undefined,
    );
    if (!strobes) for (const slot of group.slots) if (colour(slot)) out.push(slot.offset);
  }
  return out;
}
