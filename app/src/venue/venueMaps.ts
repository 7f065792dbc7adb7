// What the effects engine needs to know of the linked SoundSwitch venue:
// the light category of each show fixture (effects can be narrowed to
// categories) and the Positions each head can take.

import type { SoundSwitchCategory } from "../show/effectKinds";
import { emptyLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { pairSceneWithVenue, type PairingLibrary, type Profiles } from "./pairing";
import type { SoundSwitchLight, SoundSwitchPosition, SoundSwitchVenue } from "./venuesFile";

/** Show fixture id → ids of the SoundSwitch Positions stored for the light that plays it. */
export type PositionAvailability = ReadonlyMap<string, ReadonlySet<string>>;

type Candidates = ReadonlyMap<string, SoundSwitchLight[]>;

const pairAll = (fixtures: readonly ShowFixture[], venue: SoundSwitchVenue, profiles: Profiles, library: PairingLibrary, candidates?: Candidates) =>
  pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, venue, profiles, library, candidates).paired;

type Paired = ReturnType<typeof pairAll>;

/**
 * From a pairing of the show's fixtures with a venue: the category of the
 * light that plays each fixture (lights without one, or "default", left
 * out), and the Positions stored for this venue and the pan/tilt node of that
 * light (an empty set for a light without pan and tilt). A fixture that no
 * light plays has no entry in either, so no Position holds for it.
 */
export function venueMaps(
  paired: Paired,
  venue: Pick<SoundSwitchVenue, "id">,
  positions: readonly SoundSwitchPosition[] | null,
): { categories: Map<string, SoundSwitchCategory>; availability: Map<string, Set<string>> } {
  const categories = new Map<string, SoundSwitchCategory>();
  const availability = new Map<string, Set<string>>();
  for (const p of paired) {
    if (p.light.category && (p.light.category as string) !== "default") categories.set(p.fixture.id, p.light.category);
    const node = p.panTilt?.node;
    const ids = new Set<string>();
    if (node !== undefined) for (const pos of positions ?? []) if (pos.venues.get(venue.id)?.has(node)) ids.add(pos.id);
    availability.set(p.fixture.id, ids);
  }
  return { categories, availability };
}

/** Show fixture id → the SoundSwitch category of the venue light that plays it. */
export function fixtureCategories(
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  candidates?: Candidates,
): Map<string, SoundSwitchCategory> {
  return venueMaps(pairAll(fixtures, venue, profiles, library, candidates), venue, null).categories;
}

/** Show fixture id → the ids of the Positions its light can take in this venue. */
export function positionAvailability(
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  positions: readonly SoundSwitchPosition[] | null,
  library: PairingLibrary,
  candidates?: Candidates,
): PositionAvailability {
  return venueMaps(pairAll(fixtures, venue, profiles, library, candidates), venue, positions).availability;
}
