// The pan and tilt that SoundSwitch Positions give the show's heads, for the
// stage preview: each fixture is paired with the venue light that plays it,
// and a Position's stored aim for that light's pan/tilt node is read from the
// venue file, turned where the light's inversion flags say so.

import type { Aim } from "../decode/movement";
import type { Scene } from "../show/scenes";
import { emptyLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { pairSceneWithVenue, type PairingLibrary } from "../soundswitch/pairing";
import type { SoundSwitchVenue, VenuesFile } from "../soundswitch/venuesFile";

export interface VenueRead {
  file: VenuesFile;
  venue: SoundSwitchVenue;
}

type Paired = ReturnType<typeof pairSceneWithVenue>["paired"][number];

function storedAim(paired: Paired | undefined, positionId: string, read: VenueRead): Aim | null {
  if (!paired?.panTilt || !paired.light.invert.ok) return null;
  const wanted = positionId.toLowerCase();
  const position = read.file.positions?.find((p) => p.id.toLowerCase() === wanted);
  const stored = position?.venues.get(read.venue.id)?.get(paired.panTilt.node);
  if (!stored) return null;
  const invert = paired.light.invert.value;
  return { pan: invert.pan ? 1 - stored.pan : stored.pan, tilt: invert.tilt ? 1 - stored.tilt : stored.tilt };
}

/** The aims of the scene's lights that use a Position the venue holds for their head. */
export function positionAims(scene: Pick<Scene, "lights">, fixtures: readonly ShowFixture[], read: VenueRead, library: PairingLibrary): Map<string, Aim> {
  const out = new Map<string, Aim>();
  if (!scene.lights.some((l) => l.position)) return out;
  const pairing = pairSceneWithVenue(scene, fixtures, read.venue, read.file.profiles, library);
  for (const p of pairing.paired) {
    const ref = p.plays.position;
    const aim = ref ? storedAim(p, ref.id, read) : null;
    if (aim) out.set(p.fixture.id, aim);
  }
  return out;
}

/** A lookup of a Position's aim on any show fixture (the autoloop player's Position cues). */
export function positionAimLookup(fixtures: readonly ShowFixture[], read: VenueRead, library: PairingLibrary): (fixtureId: string, positionId: string) => Aim | null {
  const pairing = pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, read.venue, read.file.profiles, library);
  const byFixture = new Map(pairing.paired.map((p) => [p.fixture.id, p]));
  return (fixtureId, positionId) => storedAim(byFixture.get(fixtureId), positionId, read);
}
