// What the effects engine needs to know of the linked SoundSwitch venue:
// the light category of each show fixture (effects can be narrowed to
// categories) and the Positions each head can take.

import { emptyLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { pairSceneWithVenue, type PairingLibrary, type Profiles } from "../soundswitch/pairing";
import type { SoundSwitchCategory, SoundSwitchLight, SoundSwitchPosition, SoundSwitchVenue } from "../soundswitch/venuesFile";
import type { PositionAvailability } from "./engine";

type Candidates = ReadonlyMap<string, SoundSwitchLight[]>;

const pairAll = (fixtures: readonly ShowFixture[], venue: SoundSwitchVenue, profiles: Profiles, library: PairingLibrary, candidates?: Candidates) =>
  pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, venue, profiles, library, candidates).paired;

/** Show fixture id → the category of the venue light that plays it (lights without one, or "default", left out). */
export function fixtureCategories(
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  candidates?: Candidates,
): Map<string, SoundSwitchCategory> {
  const out = new Map<string, SoundSwitchCategory>();
  for (const p of pairAll(fixtures, venue, profiles, library, candidates))
    if (p.light.category && (p.light.category as string) !== "default") out.set(p.fixture.id, p.light.category);
  return out;
}

/**
 * Show fixture id → the Positions stored for this venue and the pan/tilt
 * node of the light that plays it; an empty set for a light without pan and
 * tilt. A fixture that no light plays has no entry, so no Position holds for it.
 */
export function positionAvailability(
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  positions: readonly SoundSwitchPosition[] | null,
  library: PairingLibrary,
  candidates?: Candidates,
): PositionAvailability {
  const out = new Map<string, Set<string>>();
  for (const p of pairAll(fixtures, venue, profiles, library, candidates)) {
    const node = p.panTilt?.node;
    const ids = new Set<string>();
    if (node !== undefined)
      for (const pos of positions ?? []) if (pos.venues.get(venue.id)?.has(node)) ids.add(pos.id);
    out.set(p.fixture.id, ids);
  }
  return out;
}
