// What one fixture's 3D visual shows in this frame, from its decoded
// channels: colours of zones, cells or lenses with shutters and strobes
// applied, and for moving heads pan and tilt, beam, wheels, gobos and prism.
// This is the one interpretation of each fixture category; the visuals only
// draw it.

import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile, LinearRgb, RangeTable, Wheel } from "../library/profile/types";
import { isDerbyColor } from "../library/profile/validate";
import { type DecodedChannels, emptyDecoded } from "./channels";
import {
  type ChannelValues,
  EMITTERS,
  channelLevel as level,
  colorTemperatureRgb,
  emitterColor,
  hexToLinear,
  mixEmitters as mix,
  scaled,
} from "./color";
import { timing } from "./timing";
import { DEFAULT_STROBE_HZ, genericStrobe, genericStrobeState, shutterLevel } from "./shutter";
import {
  type RotationState,
  type WheelState,
  rotationState,
  spinPosition,
  wheelColor,
  wheelState,
} from "./wheels";

export interface UplightState {
  kind: "uplight";
  color: LinearRgb;
  zones: LinearRgb[];
  program: boolean;
}

export interface PixelTubeState {
  kind: "pixel-tube";
  cells: LinearRgb[];
  program: boolean;
}

export interface MovingHeadState {
  kind: "moving-head";
  wash: boolean;
  /** Degrees from the centre. */
  pan: number;
  tilt: number;
  /** Degrees per DMX step. */
  panStep: number;
  tiltStep: number;
  /** 0.04..1, 1 the fastest. */
  speed: number;
  lens: LinearRgb[];
  ring: LinearRgb;
  beamDeg: number;
  blur: number;
  mirror: RotationState;
  gobos: WheelState[];
  goboSpin: RotationState;
  prism: RotationState;
  colorWheel: WheelState;
  level: number;
  program: boolean;
}

export interface DerbyState {
  kind: "derby";
  colors: LinearRgb[];
  spin: RotationState;
}

export interface FlashState {
  kind: "flash";
  cells: LinearRgb[];
}

export interface LaserState {
  kind: "laser";
  colors: LinearRgb[];
  pattern: WheelState;
  /** A laser picture name, or undefined. */
  picture: string | undefined;
  spin: RotationState;
}

export interface MultiState {
  kind: "multi";
  units: VisualState[];
}

export type VisualState = (
  | UplightState
  | PixelTubeState
  | MovingHeadState
  | DerbyState
  | FlashState
  | LaserState
  | MultiState
) & {
  /** Present and true when the look changes with time under these channels (a strobe, a pulse, a spinning colour wheel). */
  timed?: true;
};

const BLACK = (): LinearRgb => [0, 0, 0];
const WHITE = emitterColor("white")!;
const SEED_SHUTTER = 3;
const SEED_HEAD = 1;
const SEED_RING = 2;
const UNIT_SEED_STEP = 16;

// ---- per-mode and per-wheel facts, worked out once

interface ModeFacts {
  /** Head emitter attributes in slot order. */
  emitters: string[];
  /** Head derby colour attributes in slot order. */
  derbyColors: string[];
  hasLaserPattern: boolean;
}

const modeFacts = new WeakMap<CompiledMode, ModeFacts>();

function factsOf(mode: CompiledMode): ModeFacts {
  let facts = modeFacts.get(mode);
  if (!facts) {
    const head = mode.slots.filter((s) => s.part === "head");
    facts = {
      emitters: head.filter((s) => emitterColor(s.attr) !== undefined).map((s) => s.attr),
      derbyColors: head.filter((s) => isDerbyColor(s.attr)).map((s) => s.attr),
      hasLaserPattern: head.some((s) => s.attr === "laserPattern"),
    };
    modeFacts.set(mode, facts);
  }
  return facts;
}

const wheelColors = new WeakMap<Wheel, string[]>();

function slotColors(wheel: Wheel, slot: number): string[] {
  const s = wheel.slots[slot];
  if (!s) return [];
  if (Array.isArray(s.mix)) return s.mix.map((c) => c.toLowerCase());
  return s.hex ? [s.hex.toLowerCase()] : [];
}

/** Every colour of a wheel, lower case, in order of first appearance. */
function distinctColors(wheel: Wheel): string[] {
  let colors = wheelColors.get(wheel);
  if (!colors) {
    const seen = new Set<string>();
    for (let k = 0; k < wheel.slots.length; k++) for (const c of slotColors(wheel, k)) seen.add(c);
    colors = [...seen];
    wheelColors.set(wheel, colors);
  }
  return colors;
}

// ---- shutter tables of static fixtures

const shutteredCopies = new WeakMap<DecodedChannels, DecodedChannels>();

const headTableCache = new WeakMap<CompiledMode, { profile: FixtureProfile; tables: [string, RangeTable][] }>();

/** The head attributes with a shutter table, and the table (the mode's wins over the profile's). */
function headTables(profile: FixtureProfile, mode: CompiledMode): [string, RangeTable][] {
  const cached = headTableCache.get(mode);
  if (cached && cached.profile === profile) return cached.tables;
  const merged: Record<string, RangeTable> = {};
  for (const source of [profile.shutter, mode.shutter])
    if (source) for (const [key, table] of Object.entries(source)) if (key.startsWith("head.")) merged[key] = table;
  const tables = Object.entries(merged).map(([key, table]): [string, RangeTable] => [key.slice("head.".length), table]);
  headTableCache.set(mode, { profile, tables });
  return tables;
}

/** The decoded channels with each shuttered head channel replaced by the light its table lets through. */
function shuttered(
  profile: FixtureProfile,
  mode: CompiledMode,
  decoded: DecodedChannels,
  timeMs: number,
  seed: number,
  windowMs: number,
): DecodedChannels {
  if (!profile.shutter && !mode.shutter) return decoded;
  let copy = shutteredCopies.get(decoded);
  if (!copy) {
    copy = emptyDecoded();
    shutteredCopies.set(decoded, copy);
  }
  copy.head = Object.assign(copy.head, decoded.head);
  copy.ring = decoded.ring;
  copy.cells = decoded.cells;
  copy.units = decoded.units;
  copy.live = decoded.live;
  for (const [attr, table] of headTables(profile, mode)) {
    const value = decoded.head[attr];
    if (value !== undefined) copy.head[attr] = 255 * shutterLevel(table, value, timeMs, seed + SEED_SHUTTER, windowMs);
  }
  return copy;
}

function strobeTable(profile: FixtureProfile, mode: CompiledMode): RangeTable | undefined {
  return mode.shutter?.["head.strobe"] ?? profile.shutter?.["head.strobe"];
}

// ---- helpers

function sum(colors: LinearRgb[]): LinearRgb {
  const out = BLACK();
  for (const c of colors) {
    out[0] += c[0];
    out[1] += c[1];
    out[2] += c[2];
  }
  return out;
}

/** The emitters' light, dimmed and scaled by k, in one new colour. */
function mixTimes(channels: ChannelValues, dimmer: number | undefined, k: number): LinearRgb {
  const c = mix(channels, dimmer);
  c[0] *= k;
  c[1] *= k;
  c[2] *= k;
  return c;
}

/** n copies of a colour, the first being the colour itself. */
function copies(color: LinearRgb, n: number): LinearRgb[] {
  const out: LinearRgb[] = [color];
  for (let i = 1; i < n; i++) out.push([color[0], color[1], color[2]]);
  return out;
}

/** The level of a dimmer channel, full when the mode has none. */
const dimmerLevel = (channels: ChannelValues) => (channels.dimmer === undefined ? 1 : level(channels.dimmer));

const above = (value: number | undefined, limit: number) => value !== undefined && value > limit;

/** The slot a derby colour wheel shows now. */
function currentSlot(wheel: Wheel, state: WheelState, timeMs: number): number {
  switch (state.kind) {
    case "slot":
    case "shake":
      return state.slot;
    case "split":
      return state.a;
    case "spin":
      return wheel.slots.length > 0 ? spinPosition(state.rpm, wheel.slots.length, timeMs).a : 0;
    default:
      return 0;
  }
}

// ---- the visual state

/**
 * The visual state of one fixture at `timeMs`. `seed` keeps fixtures that
 * share a table from flashing in step (the stage passes the DMX address);
 * `windowMs` is the time a frame stands for (0 for one instant).
 */
export function visualState(
  profile: FixtureProfile,
  mode: CompiledMode,
  decoded: DecodedChannels,
  timeMs: number,
  seed: number,
  windowMs = 0,
): VisualState {
  const outer = timing.read;
  timing.read = false;
  const state: VisualState = lookAt(profile, mode, decoded, timeMs, seed, windowMs);
  if (timing.read) state.timed = true;
  timing.read ||= outer;
  return state;
}

function lookAt(
  profile: FixtureProfile,
  mode: CompiledMode,
  decoded: DecodedChannels,
  timeMs: number,
  seed: number,
  windowMs: number,
): VisualState {
  const category = profile.category;
  if (category === "multi") {
    return {
      kind: "multi",
      units: mode.units.map((unit, k) =>
        visualState(unit.fixture, unit.mode, decoded.units[k] ?? emptyDecoded(), timeMs, seed + UNIT_SEED_STEP * (k + 1), windowMs),
      ),
    };
  }
  if (category === "moving-head-wash" || category === "moving-head-spot")
    return movingHead(profile, mode, decoded, timeMs, seed, windowMs, category === "moving-head-wash");

  const ch = shuttered(profile, mode, decoded, timeMs, seed, windowMs);
  const head = ch.head;
  const def = mode.def;
  const table = strobeTable(profile, mode);
  const strobeHz = def.strobeHz ?? DEFAULT_STROBE_HZ;
  const o = table
    ? (head.strobe ?? 255) / 255
    : genericStrobe(head.strobe, def.strobeOffMax, timeMs, strobeHz, windowMs);
  const strobing = table !== undefined || genericStrobeState(head.strobe, def.strobeOffMax, strobeHz).kind === "strobe";
  const w = head.dimmer === undefined ? (strobing ? o : 0) : o * level(head.dimmer);
  const facts = factsOf(mode);

  switch (category) {
    case "uplight": {
      const e = o * dimmerLevel(head);
      const zones = ch.cells.map((cell) => mixTimes(cell, undefined, e));
      const color = mixTimes(head, undefined, e);
      if (zones.length > 0) {
        const mean = scaled(sum(zones), 1 / zones.length);
        color[0] += mean[0];
        color[1] += mean[1];
        color[2] += mean[2];
      }
      return { kind: "uplight", color, zones, program: above(head.program, def.programOffMax ?? 8) };
    }
    case "pixel-tube": {
      const cells =
        ch.cells.length > 0
          ? ch.cells.map((cell) => mixTimes(cell, head.dimmer, o))
          : copies(mixTimes(head, head.dimmer, o), 8);
      return { kind: "pixel-tube", cells, program: above(head.program, def.programOffMax ?? 10) };
    }
    case "derby": {
      const i = o * dimmerLevel(head);
      const colors: LinearRgb[] = [];
      for (const attr of facts.emitters) colors.push(scaled(emitterColor(attr)!, level(head[attr]) * i));
      for (const attr of facts.derbyColors) {
        const wheel = profile.wheels?.[attr];
        if (!wheel) continue;
        const lit = slotColors(wheel, currentSlot(wheel, wheelState(wheel, head[attr]), timeMs));
        for (const c of distinctColors(wheel)) colors.push(lit.includes(c) ? scaled(hexToLinear(c), i) : BLACK());
      }
      if (facts.emitters.length === 0 && facts.derbyColors.length === 0) colors.push(scaled(WHITE, w));
      return { kind: "derby", colors, spin: rotationState(profile.rotations?.["head.rotation"], head.rotation) };
    }
    case "flash": {
      if (ch.cells.length > 0) return { kind: "flash", cells: ch.cells.map((cell) => mixTimes(cell, head.dimmer, o)) };
      const c = facts.emitters.length > 0 ? mixTimes(head, head.dimmer, o) : scaled(WHITE, w);
      const zones = Math.max(1, profile.physical?.zones ?? 1);
      return { kind: "flash", cells: copies(c, zones) };
    }
    case "laser": {
      const r = dimmerLevel(head) * o;
      const colors: LinearRgb[] = [];
      if (facts.emitters.length > 0) {
        for (const attr of facts.emitters) {
          const k = level(head[attr]) * r;
          if (k > 0) colors.push(scaled(emitterColor(attr)!, k));
        }
      } else {
        const wheel = profile.wheels?.laserColor;
        const state = wheelState(wheel, head.laserColor);
        if (wheel && state.kind === "slot") for (const c of slotColors(wheel, state.slot)) colors.push(scaled(hexToLinear(c), r));
      }
      const patternWheel = profile.wheels?.laserPattern;
      const pattern = wheelState(patternWheel, head.laserPattern);
      let picture: string | undefined;
      if (!facts.hasLaserPattern && profile.physical?.laserPattern) picture = profile.physical.laserPattern;
      else if (pattern.kind === "slot" || pattern.kind === "shake") picture = patternWheel?.slots[pattern.slot]?.pattern;
      return {
        kind: "laser",
        colors,
        pattern,
        picture,
        spin: rotationState(profile.rotations?.["head.rotation"], head.rotation),
      };
    }
  }
  throw new Error(`no visual state for category ${String(category)}`);
}

function axis(coarse: number | undefined, fine: number | undefined, range: number): [number, number] {
  const position = coarse !== undefined && fine === undefined ? coarse / 255 : ((coarse ?? 128) * 256 + (fine ?? 0)) / 65535;
  return [(position - 0.5) * range, fine === undefined ? range / 255 : range / 65535];
}

function movingHead(
  profile: FixtureProfile,
  mode: CompiledMode,
  decoded: DecodedChannels,
  timeMs: number,
  seed: number,
  windowMs: number,
  wash: boolean,
): MovingHeadState {
  const head = decoded.head;
  const ring = decoded.ring;
  const physical = profile.physical ?? {};
  let pan = 0;
  let tilt = 0;
  let panStep = 0;
  let tiltStep = 0;
  if (decoded.live) {
    [pan, panStep] = axis(head.pan, head.panFine, physical.panDeg ?? 540);
    [tilt, tiltStep] = axis(head.tilt, head.tiltFine, physical.tiltDeg ?? 270);
  }
  const speed = 1 - (0.96 * (head.panTiltSpeed ?? 0)) / 255;
  const shutter = shutterLevel(profile.shutter?.["head.strobe"], head.strobe, timeMs, seed + SEED_HEAD, windowMs);
  const lvl = dimmerLevel(head) * shutter;
  const ringColor = mode.hasRing
    ? mixTimes(ring, ring.dimmer, shutterLevel(profile.shutter?.["ring.strobe"], ring.strobe, timeMs, seed + SEED_RING, windowMs))
    : BLACK();
  const programOffMax = mode.def.programOffMax ?? 8;
  const headProgram = above(head.program, programOffMax);

  if (wash) {
    const temperature =
      head.colorTemp !== undefined && head.colorTemp >= 10
        ? colorTemperatureRgb(8000 - ((head.colorTemp - 10) / 245) * 6000)
        : undefined;
    let lens: LinearRgb[];
    if (decoded.cells.length > 0) {
      lens = decoded.cells.map((cell) => {
        let c: LinearRgb;
        if (temperature) {
          const m = mix(cell);
          c = [Math.max(temperature[0], m[0]), Math.max(temperature[1], m[1]), Math.max(temperature[2], m[2])];
        } else {
          c = BLACK();
          for (const [attr, color] of EMITTERS) {
            const l = Math.max(level(head[attr]), level(cell[attr]));
            c[0] += color[0] * l;
            c[1] += color[1] * l;
            c[2] += color[2] * l;
          }
        }
        return scaled(c, lvl);
      });
    } else {
      const c = scaled(temperature ?? mix(head), lvl);
      lens = copies(c, 7);
    }
    const [z0, z1] = physical.zoomDeg ?? [5, 40];
    const zoom = head.zoom ?? 0;
    return {
      kind: "moving-head",
      wash: true,
      pan,
      tilt,
      panStep,
      tiltStep,
      speed,
      lens,
      ring: ringColor,
      beamDeg: z0 + ((z1 - z0) * zoom) / 255,
      blur: 0.35,
      mirror:
        zoom >= (mode.def.mirrorZoomMin ?? 0)
          ? rotationState(profile.rotations?.["head.mirror"], head.mirror)
          : { mode: "spin", rpm: 0 },
      gobos: [],
      goboSpin: { mode: "angle", deg: 0 },
      prism: { mode: "out" },
      colorWheel: { kind: "slot", slot: 0 },
      level: lvl,
      program:
        above(head.dynamicEffect, 9) ||
        above(head.staticEffect, 29) ||
        above(head.colorMacro, 9) ||
        above(ring.program, 51) ||
        headProgram,
    };
  }

  const colorWheel = profile.wheels?.colorWheel;
  const colorState = wheelState(colorWheel, head.colorWheel);
  const prismTable = profile.rotations?.["head.prism"];
  return {
    kind: "moving-head",
    wash: false,
    pan,
    tilt,
    panStep,
    tiltStep,
    speed,
    lens: [scaled(wheelColor(colorWheel, colorState, timeMs), lvl * 1.6)],
    ring: ringColor,
    beamDeg: physical.beamAngleDeg ?? 14,
    blur: 0.08 + (0.6 * (head.focus ?? 0)) / 255,
    mirror: { mode: "angle", deg: 0 },
    gobos: [
      wheelState(profile.wheels?.gobo, head.gobo),
      wheelState(profile.wheels?.rotatingGobo, head.rotatingGobo),
    ],
    goboSpin: rotationState(profile.rotations?.["head.goboRotation"], head.goboRotation),
    prism: prismTable && head.prism !== undefined ? rotationState(prismTable, head.prism) : { mode: "out" },
    colorWheel: colorState,
    level: lvl,
    program: above(head.dynamicEffect, 4) || above(head.colorMacro, 0) || headProgram,
  };
}
