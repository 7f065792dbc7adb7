// Where the SoundSwitch Positions an autoloop names put the show's heads:
// the pan and tilt each Position stores for the light that plays a fixture,
// as the stage's preview needs them (an inverted axis turned back).

import type { Autoloop, PositionRef } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { pairSceneWithVenue, type PairingLibrary } from "./pairing";
import { emptyLight } from "../show/scenes";
import type { SoundSwitchLight, SoundSwitchVenue, VenuesFile } from "./venuesFile";

export interface PanTilt {
  pan: number;
  tilt: number;
}

/** The ids of the Positions the autoloop's steps name, in their lights and in their effects' lists. */
export function positionsNamed(autoloop: Pick<Autoloop, "steps">): Set<string> {
  const ids = new Set<string>();
  for (const step of autoloop.steps) {
    for (const l of step.lights) if (l.position) ids.add(l.position.id);
    for (const e of step.effects) if (Array.isArray(e.positions)) for (const p of e.positions as PositionRef[]) ids.add(p.id);
  }
  return ids;
}

/**
 * Position id → show fixture id → the pan and tilt (0..1) the Position
 * stores for the pan/tilt node of the fixture's light in this venue.
 * Fixtures without an entry, or whose light's inversion can't be read, get
 * none; Positions that give nothing are left out.
 */
export function autoloopPositionAims(
  autoloop: Pick<Autoloop, "steps">,
  fixtures: readonly ShowFixture[],
  file: Pick<VenuesFile, "profiles" | "positions">,
  venue: SoundSwitchVenue,
  library: PairingLibrary,
  candidates?: ReadonlyMap<string, SoundSwitchLight[]>,
): Map<string, Map<string, PanTilt>> {
  const out = new Map<string, Map<string, PanTilt>>();
  const named = positionsNamed(autoloop);
  const positions = (file.positions ?? []).filter((p) => named.has(p.id));
  if (positions.length === 0) return out;
  const { paired } = pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, venue, file.profiles, library, candidates);
  for (const position of positions) {
    const entries = position.venues.get(venue.id);
    const aims = new Map<string, PanTilt>();
    for (const p of paired) {
      const stored = p.panTilt ? entries?.get(p.panTilt.node) : undefined;
      if (!stored || !p.light.invert.ok) continue;
      const { pan, tilt } = p.light.invert.value;
      aims.set(p.fixture.id, { pan: pan ? 1 - stored.pan : stored.pan, tilt: tilt ? 1 - stored.tilt : stored.tilt });
    }
    if (aims.size > 0) out.set(position.id, aims);
  }
  return out;
}
