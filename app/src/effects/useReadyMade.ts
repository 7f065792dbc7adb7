// The ready-made scenes and autoloops of the open show, built for its fixtures
// and merged with the user's edits, marks and hidden flags. With the stage's
// aim solver the scenes' movements are fitted to each head's aim; while the
// stage is away the last fitted build is kept.

import { useEffect, useMemo, useState } from "react";
import { useFixtureLibrary } from "../library/shared";
import type { FixtureLibrary } from "../library/library";
import { translate, type Language } from "../shell/i18n";
import type { Autoloop, Scene } from "../show/scenes";
import { mergeReadyLoops, mergeReadyScenes, type MergedReadyLoop, type MergedReadyScene } from "../show/sentMarks";
import type { ShowDocument } from "../show/types";
import { aimFor, aimSolverVersion, hasAimSolver, onAimSolverChange, type AimFor } from "../venue/aim";
import { buildReadyMadeLoops, buildReadyMadeScenes, keepBuiltMovements } from "./readyMade";

/** A change of the aim solver counts this long after the last one. */
export const SOLVER_SETTLE_MS = 120;

type SceneInputs = Pick<ShowDocument, "fixtures" | "objects" | "space" | "spaceEdit">;

interface Built {
  fixtures: SceneInputs["fixtures"];
  objects: SceneInputs["objects"];
  space: SceneInputs["space"];
  spaceEdit: SceneInputs["spaceEdit"];
  language: string;
  library: number;
  /** The solver version the build aimed with, or null when it was built without aims. */
  solver: number | null;
  scenes: Scene[];
}

export interface ReadyScenesCache {
  last: Built | null;
}

const categoryOf = (library: Pick<FixtureLibrary, "get">) => (id: string) => library.get(id)?.category;

/**
 * The built ready-made scenes: with an aim function, built with aims and
 * cached; without one, the cached build when nothing it was built from
 * changed, else a build without aims that keeps the cached movements.
 */
export function readyScenes(
  show: SceneInputs,
  language: string,
  library: Pick<FixtureLibrary, "get" | "version">,
  aim: { solver: number; aimFor: AimFor } | null,
  cache: ReadyScenesCache,
): Scene[] {
  const last = cache.last;
  const same =
    last !== null &&
    last.fixtures === show.fixtures &&
    last.objects === show.objects &&
    last.space === show.space &&
    last.spaceEdit === show.spaceEdit &&
    last.language === language &&
    last.library === library.version;
  if (same && (aim === null || last.solver === aim.solver)) return last.scenes;
  const options = { categoryOf: categoryOf(library), translate: (text: string) => translate(text) };
  let scenes = buildReadyMadeScenes(show, { ...options, aim: aim?.aimFor ?? null });
  if (aim === null && last) scenes = keepBuiltMovements(scenes, last.scenes);
  cache.last = {
    fixtures: show.fixtures,
    objects: show.objects,
    space: show.space,
    spaceEdit: show.spaceEdit,
    language,
    library: library.version,
    solver: aim?.solver ?? null,
    scenes,
  };
  return scenes;
}

const sharedCache: ReadyScenesCache = { last: null };

/** The aim solver's version, settled: a change counts 120 ms after the last one. */
function useSettledSolver(): number | null {
  const [settled, setSettled] = useState<number | null>(() => (hasAimSolver() ? aimSolverVersion() : null));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = onAimSolverChange(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setSettled(hasAimSolver() ? aimSolverVersion() : null), SOLVER_SETTLE_MS);
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, []);
  return settled;
}

export function useReadyScenes(show: ShowDocument, language: Language): { built: Scene[]; scenes: MergedReadyScene[] } {
  const library = useFixtureLibrary();
  const solver = useSettledSolver();
  const built = useMemo(
    () => readyScenes(show, language, library, solver === null ? null : { solver, aimFor }, sharedCache),
    [show.fixtures, show.objects, show.space, show.spaceEdit, language, library, library.version, solver],
  );
  const scenes = useMemo(() => mergeReadyScenes(built, show), [built, show.readyMade, show.fixtures]);
  return { built, scenes };
}

export function useReadyLoops(show: ShowDocument, scenes: readonly Scene[], language: Language): { built: Autoloop[]; loops: MergedReadyLoop[] } {
  const library = useFixtureLibrary();
  const built = useMemo(
    () => buildReadyMadeLoops(show.fixtures, scenes, { categoryOf: categoryOf(library), translate: (text) => translate(text) }),
    [show.fixtures, scenes, language, library, library.version],
  );
  const loops = useMemo(() => mergeReadyLoops(built, show), [built, show.readyMadeLoops, show.fixtures]);
  return { built, loops };
}
