// The fixture profile: one JSON shape for built-in, user, show-kept and
// converted fixtures. Every profile that comes from outside the built-in
// catalogue goes through `validateProfile` before anything reads it, so these
// types describe a profile that has passed it. Keys that no type names travel
// along unchanged.

export type Category =
  | "uplight"
  | "pixel-tube"
  | "moving-head-wash"
  | "moving-head-spot"
  | "multi"
  | "derby"
  | "flash"
  | "laser";

export type UnitKind = Exclude<Category, "multi">;

export type Mount = "floor" | "truss" | "stand";

export type Placement = "floor" | "totem" | "hanging" | "truss-top" | "stand";

export type Part = "head" | "ring" | "cells";

export type ShutterKind = "open" | "closed" | "strobe" | "pulse" | "burst" | "random" | "dim";
export type RotationKind = "index" | "spin" | "stop" | "out";
export type WheelKind = "slot" | "slots" | "splits" | "shakes" | "spin" | "stop";

export interface ValueRange {
  from: number;
  to: number;
  kind: string;
  /** Strobe rate in Hz, linear from `from` to `to`. */
  hz?: [number, number];
  /** Rotation speed in rpm, linear across the row ("spin" rows). */
  rpm?: [number, number];
  /** Angle in degrees, linear across the row ("index" rows). */
  deg?: [number, number];
  /** Wheel slot of a "slot" row, counted from 0. */
  slot?: number;
  /** Values per slot of "slots", "splits" and "shakes" rows. */
  width?: number;
  /** First slot of "slots", "splits" and "shakes" rows; 0 when absent. */
  first?: number;
  [key: string]: unknown;
}

export type RangeTable = ValueRange[];

export type TableMap = Record<string, RangeTable>;

export interface WheelSlot {
  name: string;
  hex?: string;
  /** Colours shown together; an empty list gives no light. */
  mix?: string[];
  /** A gobo or laser picture name. */
  pattern?: string;
  [key: string]: unknown;
}

export interface Wheel {
  slots: WheelSlot[];
  ranges: RangeTable;
  [key: string]: unknown;
}

export type WheelMap = Record<string, Wheel>;

export interface Housing {
  id: string;
  label: string;
  hex: string;
}

export interface PhysicalData {
  sizeMm?: [number, number, number];
  lengthMm?: number;
  diameterMm?: number;
  lensMm?: number;
  standHeightMm?: number;
  baseHeightMm?: number;
  tiltAxisMm?: number;
  beamAngleDeg?: number;
  zoomDeg?: [number, number];
  panDeg?: number;
  tiltDeg?: number;
  panHomeDeg?: number;
  ledCount?: number;
  shape?: string;
  ledLayout?: string;
  zones?: number;
  laserPattern?: string;
  facets?: [number, number];
  [key: string]: unknown;
}

export interface ChannelBlock {
  part: Part;
  channels: string[];
  repeat?: number;
  cellStart?: number;
  unit?: string | string[];
  shutter?: TableMap;
  [key: string]: unknown;
}

export interface ProfileMode {
  id: string;
  name: string;
  blocks: ChannelBlock[];
  strobeOffMax?: number;
  strobeHz?: [number, number];
  programOffMax?: number;
  mirrorZoomMin?: number;
  unverified?: string;
  [key: string]: unknown;
}

export interface FixtureUnit {
  id: string;
  name: string;
  kind: UnitKind;
  positionMm: [number, number, number];
  rotationDeg?: [number, number, number];
  physical?: PhysicalData;
  strobeOffMax?: number;
  strobeHz?: [number, number];
  shutter?: TableMap;
  rotations?: TableMap;
  wheels?: WheelMap;
  [key: string]: unknown;
}

export interface SoundSwitchLink {
  profile: string;
  guid?: string;
  /** SoundSwitch mode index written as text ("0", "1" …) to a mode id. */
  modes: Record<string, string>;
  [key: string]: unknown;
}

/**
 * One conformance case of a built-in profile: the DMX values of some channels
 * (1-based channel numbers written as text) and the decoded state the stage
 * must show for them.
 */
export interface FixtureCheck {
  mode: string;
  source: string;
  dmx: Record<string, number>;
  expect: CheckExpect;
  unverified?: string;
  pending?: string;
  atMs?: number;
  [key: string]: unknown;
}

/** A colour as linear RGB, each component 0 to 1 (and above for boosted lenses). */
export type LinearRgb = [number, number, number];

export interface ShutterExpect {
  kind: string;
  hz?: number;
}

export type RotationExpect =
  | { mode: "angle"; deg: number }
  | { mode: "out" }
  | { mode: "spin"; rpm: number };

export type WheelExpect =
  | { kind: "slot"; slot: number }
  | { kind: "split"; a: number; b: number }
  | { kind: "shake"; slot: number; hz?: number }
  | { kind: "stop" }
  | { kind: "spin"; rpm: number };

/**
 * Expected members of the visual state. Colours are linear RGB; angles are
 * degrees from the centre; `strobe` and `ringStrobe` are the shutter state of
 * the head's (or ring's) strobe channel as the decoder reads it. Members left
 * out are not checked.
 */
export interface CheckExpect {
  color?: LinearRgb;
  strobe?: ShutterExpect;
  program?: boolean;
  zones?: LinearRgb[];
  cells?: LinearRgb[];
  pan?: number;
  tilt?: number;
  speed?: number;
  mirror?: RotationExpect;
  lens?: LinearRgb[];
  level?: number;
  ring?: LinearRgb;
  ringStrobe?: ShutterExpect;
  colorWheel?: WheelExpect;
  gobos?: WheelExpect[];
  goboSpin?: RotationExpect;
  prism?: RotationExpect;
  beamDeg?: number;
  colors?: LinearRgb[];
  spin?: RotationExpect;
  picture?: string | null;
  /** One entry per unit of a multi fixture, in unit order; null skips a unit. */
  units?: (CheckExpect | null)[];
}

export interface ProfileSource {
  library: "ofl" | "qlcplus" | "gdtf" | "manual";
  key: string;
  version?: string;
  url?: string;
  authors: string[];
  license: string;
  uploader?: string;
  revision?: string;
  declined?: string;
  [key: string]: unknown;
}

export interface UserStamp {
  template?: string;
  revision: number;
  updated: string;
  declinedRevision?: number;
  [key: string]: unknown;
}

export interface FixtureProfile {
  id: string;
  manufacturer: string;
  model: string;
  description?: string;
  category: Category;
  mount: Mount;
  placements?: Placement[];
  manual?: string;
  housings?: Housing[];
  physical: PhysicalData;
  estimates?: string;
  notes?: string;
  soundswitch?: SoundSwitchLink[];
  shutter?: TableMap;
  rotations?: TableMap;
  wheels?: WheelMap;
  units?: FixtureUnit[];
  modes: ProfileMode[];
  retiredModes?: Record<string, string>;
  checks?: FixtureCheck[];
  qlcplus?: string[];
  source?: ProfileSource;
  user?: UserStamp;
  [key: string]: unknown;
}
