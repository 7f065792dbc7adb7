// A scene of the show as a Static Look of one SoundSwitch venue: the cells'
// intensity, colour and strobe, one aim for the moving heads, the Positions
// heads take, their movements and gobo and prism values, with the fixtures
// left unaimed or unset. Pure: the send dialog sends what this builds.

import type { Rgb } from "../show/colors";
import { cutName, isHead, type Scene, type SceneAttributes, type SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import type { Aim, AimFor } from "../venue/aim";
import { soundSwitchProfileOf, type PairingLibrary, type Profiles, type ScenePairing } from "../venue/pairing";
import type { SoundSwitchLight, SoundSwitchPosition } from "../venue/venuesFile";

export interface LookLight {
  cell: number;
  intensity: number | null;
  color: Rgb | null;
  strobe: number | null;
}

export interface AimedHead {
  cell: number;
  node: number;
  pan: number;
  tilt: number;
  fine: boolean;
}

export interface AimToSend {
  name: string;
  color: Rgb;
  heads: AimedHead[];
}

export interface MovementToSend {
  cell: number;
  shape: number;
  speed: number;
  size: number;
}

export interface AttributeToSend {
  node: number;
  attribute: number;
  value: number;
}

export interface LookToSend {
  venue: string;
  slot: number;
  name: string;
  fadeIn: number;
  fadeOut: number;
  lights: LookLight[];
  aim: AimToSend | null;
  positions?: { cell: number; position: string }[];
  movements: MovementToSend[];
  attributes?: AttributeToSend[];
  fingerprint?: string;
}

export interface LookBuild {
  look: LookToSend;
  notAimed: ShowFixture[];
  notSet: ShowFixture[];
}

export const AIM_COLOR: Rgb = [61, 139, 253];
export const aimName = (name: string) => cutName(`lumiko · ${name}`);

const ATTRIBUTE_KEYS = ["gobo", "rotatingGobo", "prism"] as const;

/** Whether the fixture's current mode has a fine pan or tilt channel. */
function hasFineAim(fixture: ShowFixture, library: PairingLibrary): boolean {
  const mode = library.mode(fixture.fixtureId, library.currentModeId(fixture.fixtureId, fixture.modeId));
  return mode?.slots.some((s) => s.attr === "panFine" || s.attr === "tiltFine") ?? false;
}

/** A head's aim as SoundSwitch takes it: an inverted axis turned over on the head's DMX scale. */
export function headAim(fixture: ShowFixture, light: SoundSwitchLight, aim: Aim | null, library: PairingLibrary): { pan: number; tilt: number; fine: boolean } | null {
  if (!aim || !light.invert.ok) return null;
  const fine = hasFineAim(fixture, library);
  const scale = fine ? 65535 : 255;
  const turn = (v: number, inverted: boolean) => (inverted ? (scale - Math.round(v * scale)) / scale : v);
  return { pan: turn(aim.pan, light.invert.value.pan), tilt: turn(aim.tilt, light.invert.value.tilt), fine };
}

/**
 * The SoundSwitch attributes a scene light's gobo and prism values set on
 * the light, or null when any of them can't be placed (the mode unknown, the
 * venue's profile without an attribute list, a cell of the light missing).
 */
export function lookAttributes(
  fixture: ShowFixture,
  light: SoundSwitchLight,
  values: SceneAttributes,
  profiles: Profiles,
  library: PairingLibrary,
): AttributeToSend[] | null {
  const mode = library.mode(fixture.fixtureId, library.currentModeId(fixture.fixtureId, fixture.modeId));
  const profile = soundSwitchProfileOf(light, profiles);
  const list = profile && light.mode.ok ? profile.attributes[light.mode.value]?.list : undefined;
  if (!mode || !list || light.cellIds.length !== light.cells) return null;
  const out: AttributeToSend[] = [];
  for (const key of ATTRIBUTE_KEYS) {
    const value = values[key];
    if (value === undefined) continue;
    const slot = mode.slots.find((s) => s.part === "head" && s.attr === key);
    const info = slot ? list.find((a) => a.channel === slot.offset) : undefined;
    const node = info ? light.cellIds[info.cell]?.node : undefined;
    if (!info || node === undefined) return null;
    out.push({ node, attribute: info.id, value });
  }
  return out;
}

const hasValues = (l: SceneLight) => l.intensity !== null || l.color !== null || l.strobe !== null;

/** The scene as a look for one venue, with the fixtures it couldn't aim or set. */
export function buildLookRequest(
  scene: Pick<Scene, "name" | "fadeIn" | "fadeOut">,
  pairing: ScenePairing,
  venueId: string,
  slot: number,
  aim: AimFor,
  positions: readonly SoundSwitchPosition[] | null,
  profiles: Profiles,
  library: PairingLibrary,
): LookBuild {
  const lights: LookLight[] = [];
  const heads: AimedHead[] = [];
  const placed: { cell: number; position: string }[] = [];
  const movements: MovementToSend[] = [];
  const attributes: AttributeToSend[] = [];
  const notAimed: ShowFixture[] = [];
  const notSet: ShowFixture[] = [];
  const add = (list: ShowFixture[], f: ShowFixture) => list.includes(f) || list.push(f);
  const aimedCell = (cell: number) => heads.some((h) => h.cell === cell) || placed.some((p) => p.cell === cell);

  for (const { fixture, light, panTilt, plays } of pairing.paired) {
    if (plays.attributes) {
      const set = lookAttributes(fixture, light, plays.attributes, profiles, library);
      if (!set) add(notSet, fixture);
      else for (const a of set) if (!attributes.some((b) => b.node === a.node && b.attribute === a.attribute)) attributes.push(a);
    }
    if (hasValues(plays))
      for (const c of light.cellIds)
        if (!lights.some((l) => l.cell === c.cell)) lights.push({ cell: c.cell, intensity: plays.intensity, color: plays.color, strobe: plays.strobe });
    if (!isHead(library.get(fixture.fixtureId)?.category) || (!plays.point && !plays.position && !plays.movement)) continue;
    if (!panTilt) {
      add(notAimed, fixture);
      continue;
    }
    if (plays.movement && !movements.some((m) => m.cell === panTilt.cell))
      movements.push({ cell: panTilt.cell, shape: plays.movement.shape, speed: plays.movement.speed, size: plays.movement.size });
    if (plays.position) {
      const id = plays.position.id;
      const known = positions?.find((p) => p.id === id)?.venues.get(venueId)?.has(panTilt.node);
      if (!known) add(notAimed, fixture);
      else if (!aimedCell(panTilt.cell)) placed.push({ cell: panTilt.cell, position: id });
      continue;
    }
    if (plays.point) {
      const head = headAim(fixture, light, aim(fixture.id, plays.point), library);
      if (!head) add(notAimed, fixture);
      else if (!aimedCell(panTilt.cell)) heads.push({ cell: panTilt.cell, node: panTilt.node, ...head });
    }
  }

  const look: LookToSend = {
    venue: venueId,
    slot,
    name: scene.name,
    fadeIn: scene.fadeIn,
    fadeOut: scene.fadeOut,
    lights,
    aim: heads.length > 0 ? { name: aimName(scene.name), color: [...AIM_COLOR], heads } : null,
    ...(placed.length > 0 ? { positions: placed } : {}),
    movements,
    ...(attributes.length > 0 ? { attributes } : {}),
  };
  return { look, notAimed, notSet };
}

/** A look that would put nothing into SoundSwitch. */
export const lookIsEmpty = (look: LookToSend) =>
  look.lights.length === 0 && look.aim === null && !look.positions?.length && look.movements.length === 0 && !look.attributes?.length;
