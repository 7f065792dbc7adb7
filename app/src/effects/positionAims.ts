// The pan and tilt that SoundSwitch Positions give the heads of an open
// scene, for the stage preview: the Position's stored aim for the pan/tilt
// node of the venue light that plays each fixture (read as the autoloops'
// Position aims are), for every light that uses a Position.

import type { Aim } from "../decode/movement";
import type { Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { autoloopPositionAims } from "../venue/autoloopAims";
import type { PairingLibrary } from "../venue/pairing";
import type { SoundSwitchVenue, VenuesFile } from "../venue/venuesFile";

export interface VenueRead {
  file: VenuesFile;
  venue: SoundSwitchVenue;
}

/** Fixture id → the aim of its light's Position, for the scene's lights that use one the venue holds for their head. */
export function positionAims(scene: Pick<Scene, "lights">, fixtures: readonly ShowFixture[], read: VenueRead, library: PairingLibrary): Map<string, Aim> {
  const out = new Map<string, Aim>();
  const using = scene.lights.filter((l) => l.position);
  if (using.length === 0) return out;
  const byPosition = autoloopPositionAims({ steps: [{ id: "", name: "", lights: using, beats: 1, effects: [] }] }, fixtures, read.file, read.venue, library);
  for (const l of using) {
    const aim = byPosition.get(l.position!.id)?.get(l.fixtureId);
    if (aim) out.set(l.fixtureId, aim);
  }
  return out;
}
