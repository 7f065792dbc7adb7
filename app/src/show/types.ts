// The show document: everything the user builds for one show, stored by the
// back end as show.json without a look inside (it reads only `version`).
// Positions are metres in the stage frame (x right seen from the audience,
// y up, z toward the audience), angles degrees.

import type { FixtureProfile } from "../library/profile/types";
import type { Autoloop, ReadyMadeLoopEntry, ReadyMadeSceneEntry, Scene } from "./scenes";
import type { Vec3 } from "./util";

export type { Vec3 };

export const SHOW_VERSION = 15;

export type Mounting = "under" | "on-top" | "top" | "inside";

/** What carries a fixture or an object. */
export interface Attachment {
  /** Id of the carrying object. */
  to: string;
  /** "under", "on-top", "top" or "inside"; kept as stored when it is another text. */
  mount: string;
  /** Offset along a truss beam from its middle ("under" and "on-top"). */
  t?: number;
  /** Offset of the base on the carrier's top surface ("top"), in the carrier's frame. */
  at?: [number, number];
  /** Degrees added to the carrier's turn. */
  turn?: number;
}

export type FixturePlacement = "hanging" | "truss-top" | "floor";

export interface ShowFixture {
  id: string;
  name: string;
  fixtureId: string;
  modeId: string;
  /** Art-Net port address, 0-based. */
  universe: number;
  /** DMX start address, 1-based. */
  address: number;
  position: Vec3;
  rotation: Vec3;
  placement?: FixturePlacement;
  attach?: Attachment;
  housing?: string;
  hidden?: boolean;
  locked?: boolean;
  invertPan?: boolean;
  invertTilt?: boolean;
  [key: string]: unknown;
}

export type ParamValue = string | number | boolean;
export type Params = Record<string, ParamValue>;

export interface StageObject {
  id: string;
  kind: string;
  ref: string;
  name?: string;
  position: Vec3;
  rotation: Vec3;
  params?: Params;
  attach?: Attachment;
  group?: string;
  hidden?: true;
  locked?: true;
}

export type Roof = "none" | "flat" | "pitched";

export interface SpaceEdit {
  widthM?: number;
  depthM?: number;
  heightM?: number;
  ridgeM?: number;
  backWall?: boolean;
  leftWall?: boolean;
  rightWall?: boolean;
  frontWall?: boolean;
  roof?: Roof;
}

export interface ShowDocument {
  version: number;
  fixtures: ShowFixture[];
  haze: number;
  updatedAt: string;
  space?: string;
  spaceEdit?: SpaceEdit;
  roomLight?: number;
  objects?: StageObject[];
  customFixtures?: FixtureProfile[];
  scenes?: Scene[];
  readyMade?: ReadyMadeSceneEntry[];
  autoloops?: Autoloop[];
  readyMadeLoops?: ReadyMadeLoopEntry[];
}
