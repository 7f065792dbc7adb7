// The request of every autoloop for the send target's venue, with its
// fingerprint, and how each autoloop stands against the project's autoloop
// slots. A build is kept while the autoloop's name, length and steps, the
// fixtures, the venues file, the venue and the stage's aim solver stay the
// same, so editing one autoloop rebuilds only that one.

import { useMemo, useRef, useSyncExternalStore } from "react";
import type { AutoloopSlot } from "../api";
import { useFixtureLibrary } from "../library/shared";
import type { Autoloop } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { aimFor, aimSolverVersion, onAimSolverChange } from "../venue/aim";
import { lightsForFixture, type PairingLibrary } from "../venue/pairing";
import type { SoundSwitchLight, SoundSwitchVenue, VenuesFile } from "../venue/venuesFile";
import { buildAutoloopRequest, type AutoloopBuild } from "./autoloopRequest";
import { loopStanding, type Standing } from "./sendModel";

export interface AutoloopBuilds {
  built: Map<string, AutoloopBuild> | null;
  standings: Map<string, Standing> | null;
}

type Cache = { fixtures: readonly ShowFixture[]; file: VenuesFile; venue: SoundSwitchVenue; solver: number; libraryVersion: number; byText: Map<string, AutoloopBuild> };

const textOf = (loop: Pick<Autoloop, "name" | "bars" | "steps">) => JSON.stringify([loop.name, loop.bars, loop.steps]);

/** Every autoloop's request for the venue (slot 0), reusing the cached builds of unchanged autoloops. */
export function buildAutoloops(
  loops: readonly Autoloop[],
  fixtures: readonly ShowFixture[],
  file: VenuesFile,
  venue: SoundSwitchVenue,
  library: PairingLibrary,
  cache?: Map<string, AutoloopBuild>,
): { built: Map<string, AutoloopBuild>; byText: Map<string, AutoloopBuild> } {
  let candidates: Map<string, SoundSwitchLight[]> | null = null;
  const built = new Map<string, AutoloopBuild>();
  const byText = new Map<string, AutoloopBuild>();
  for (const loop of loops) {
    const text = textOf(loop);
    let build = byText.get(text) ?? cache?.get(text);
    if (!build) {
      candidates ??= new Map(fixtures.map((f) => [f.id, lightsForFixture(f, venue, file.profiles, library)]));
      build = buildAutoloopRequest(loop, fixtures, venue, file, library, aimFor, candidates);
    }
    byText.set(text, build);
    built.set(loop.id, build);
  }
  return { built, byText };
}

const subscribeSolver = (listener: () => void) => onAimSolverChange(listener);

export function useAutoloopBuilds(
  loops: readonly Autoloop[],
  fixtures: readonly ShowFixture[],
  target: { path: string | null; file: VenuesFile | null; venue: SoundSwitchVenue | null },
  slots: readonly AutoloopSlot[] | null,
): AutoloopBuilds {
  const library = useFixtureLibrary();
  const solver = useSyncExternalStore(subscribeSolver, aimSolverVersion);
  const cache = useRef<Cache | null>(null);
  const { file, venue } = target;
  const built = useMemo(() => {
    if (!file || !venue) return null;
    const c = cache.current;
    const same = c && c.fixtures === fixtures && c.file === file && c.venue === venue && c.solver === solver && c.libraryVersion === library.version;
    const out = buildAutoloops(loops, fixtures, file, venue, library, same ? c.byText : undefined);
    cache.current = { fixtures, file, venue, solver, libraryVersion: library.version, byText: out.byText };
    return out.built;
  }, [loops, fixtures, file, venue, solver, library, library.version]);

  const standings = useMemo(() => {
    if (!built || !slots || target.path === null || !venue) return null;
    const out = new Map<string, Standing>();
    for (const l of loops) out.set(l.id, loopStanding(l.sent, built.get(l.id)?.fingerprint ?? "", target.path, venue.id, slots));
    return out;
  }, [built, loops, slots, target.path, venue]);
  return { built, standings };
}
