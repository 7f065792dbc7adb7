// The look of every scene for the send target's venue, its fingerprint, and
// how each scene stands against the venue's slots. Rebuilt when the scenes,
// the fixtures, the venues file, the venue or the stage's aim solver change;
// when the stage stops, the last looks stay (their aims came from it).

import { useMemo, useRef, useSyncExternalStore } from "react";
import type { LookSlot } from "../api";
import { useFixtureLibrary } from "../library/shared";
import type { Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { aimFor, aimSolverVersion, hasAimSolver, onAimSolverChange } from "../venue/aim";
import { lightsForFixture, pairSceneWithVenue, type PairingLibrary, type ScenePairing } from "../venue/pairing";
import type { SoundSwitchLight, SoundSwitchVenue, VenuesFile } from "../venue/venuesFile";
import { lookFingerprint } from "./fingerprint";
import { buildLookRequest, lookIsEmpty, type LookBuild } from "./looks";
import { sceneStanding, type Standing } from "./sendModel";

export interface SceneLook {
  pairing: ScenePairing;
  built: LookBuild;
  fingerprint: string;
  nothing: boolean;
}

/** Every scene's look for the venue (slot 0), with its fingerprint. */
export function buildSceneLooks(
  scenes: readonly Scene[],
  fixtures: readonly ShowFixture[],
  file: VenuesFile,
  venue: SoundSwitchVenue,
  library: PairingLibrary,
): Map<string, SceneLook> {
  const candidates = new Map<string, SoundSwitchLight[]>(fixtures.map((f) => [f.id, lightsForFixture(f, venue, file.profiles, library)]));
  const out = new Map<string, SceneLook>();
  for (const scene of scenes) {
    const own = new Map(scene.lights.map((l) => [l.fixtureId, l.point]));
    // each fixture aims at its own point, also where it plays another fixture's light
    const aim = (fixtureId: string, point: [number, number, number]) => aimFor(fixtureId, own.get(fixtureId) ?? point);
    const pairing = pairSceneWithVenue(scene, fixtures, venue, file.profiles, library, candidates);
    const built = buildLookRequest(scene, pairing, venue.id, 0, aim, file.positions, file.profiles, library);
    out.set(scene.id, { pairing, built, fingerprint: lookFingerprint(built.look), nothing: lookIsEmpty(built.look) });
  }
  return out;
}

export interface SceneLooks {
  looks: Map<string, SceneLook> | null;
  standings: Map<string, Standing> | null;
}

const subscribeSolver = (listener: () => void) => onAimSolverChange(listener);

export function useSceneLooks(
  scenes: readonly Scene[],
  fixtures: readonly ShowFixture[],
  target: { path: string | null; file: VenuesFile | null; venue: SoundSwitchVenue | null; slots: LookSlot[] | null },
): SceneLooks {
  const library = useFixtureLibrary();
  const solverVersion = useSyncExternalStore(subscribeSolver, aimSolverVersion);
  const held = useRef<{ scenes: readonly Scene[]; fixtures: readonly ShowFixture[]; file: VenuesFile; venue: SoundSwitchVenue; looks: Map<string, SceneLook> } | null>(null);
  const { file, venue } = target;
  const looks = useMemo(() => {
    if (!file || !venue) return null;
    const h = held.current;
    if (!hasAimSolver() && h && h.scenes === scenes && h.fixtures === fixtures && h.file === file && h.venue === venue) return h.looks;
    const built = buildSceneLooks(scenes, fixtures, file, venue, library);
    held.current = { scenes, fixtures, file, venue, looks: built };
    return built;
  }, [scenes, fixtures, file, venue, solverVersion, library, library.version]);

  const standings = useMemo(() => {
    if (!looks || !target.slots || target.path === null || !venue) return null;
    const out = new Map<string, Standing>();
    for (const s of scenes) out.set(s.id, sceneStanding(s.sent, looks.get(s.id)?.fingerprint ?? "", target.path, venue.id, target.slots));
    return out;
  }, [looks, scenes, target.slots, target.path, venue]);
  return { looks, standings };
}
