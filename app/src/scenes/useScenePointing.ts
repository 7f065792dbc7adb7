// Pointing the open scene's heads on the stage: which heads are pointed,
// the marks of the scene's points, clicks and drags on the stage turned
// into the scene's points, the spread of several heads over one point, the
// stage's warnings for the heads, and fitting movements into their range.
import { useCallback, useMemo, useRef, useState } from "react";
import type { Aim } from "../decode/movement";
import { fitSceneMovements, type SceneWithLights } from "../decode/movement";
import { placeTargets, type PlaceTarget, type Spread } from "../plan/pointing";
import { isHead, sceneFixtureIds, setPoints, type Scene } from "../show/scenes";
import type { ShowDocument, Vec3 } from "../show/types";
import { aimTargets, respreadPoints, spreadPoints } from "../venue/aim";
import type { HeadWarnings } from "./cards";
import type { EditorLibrary } from "./model";

const NO_WARNINGS: HeadWarnings = { unreachable: [], pastRange: [] };
const NO_IDS: readonly string[] = [];

export interface ScenePointingInput {
  show: ShowDocument;
  library: EditorLibrary;
  /** The open scene (or step seen as a scene); null while none is open. */
  scene: Scene | null;
  picked: readonly string[];
  onPick: (ids: string[]) => void;
  setPointing: (on: boolean) => void;
  /** Commits a change of the open scene with its coalescing key. */
  commit: (change: (scene: Scene) => Scene, key?: string) => void;
  /** Where the stage would aim a head at a point. */
  aimOf: (fixtureId: string, point: Vec3) => Aim | null;
}

const sameWarnings = (a: HeadWarnings, b: HeadWarnings) =>
  a.unreachable.join("\n") === b.unreachable.join("\n") && a.pastRange.join("\n") === b.pastRange.join("\n");

export function useScenePointing({ show, library, scene, picked, onPick, setPointing, commit, aimOf }: ScenePointingInput) {
  const [arrangement, setArrangement] = useState<Spread>("same");
  const [warnings, setWarnings] = useState<HeadWarnings>(NO_WARNINGS);
  const places: PlaceTarget[] = useMemo(() => placeTargets(show.objects ?? []), [show.objects]);
  const headIds = useMemo(
    () => new Set(show.fixtures.filter((f) => isHead(library.get(f.fixtureId)?.category)).map((f) => f.id)),
    [show.fixtures, library],
  );
  const pickedKey = picked.filter((id) => headIds.has(id)).join("\n");
  const pointIds = useMemo(() => (scene && pickedKey !== "" ? pickedKey.split("\n") : NO_IDS), [scene !== null, pickedKey]);
  const pointLights = useMemo(
    () =>
      scene
        ? scene.lights.flatMap((l) =>
            l.point && headIds.has(l.fixtureId) ? [{ id: l.fixtureId, point: l.point, ...(l.movement ? { movement: l.movement } : {}) }] : [],
          )
        : null,
    [scene?.lights, headIds],
  );

  const latest = useRef({ scene, pointIds, arrangement, show, commit, places });
  latest.current = { scene, pointIds, arrangement, show, commit, places };

  /** Starts pointing, after picking the scene's heads (or every head) when no head is picked. */
  const onPoint = useCallback(
    (on: boolean) => {
      if (!on) return setPointing(false);
      const s = latest.current.scene;
      if (!s) return;
      if (latest.current.pointIds.length === 0) {
        const own = sceneFixtureIds(s, latest.current.show.fixtures).filter((id) => headIds.has(id));
        onPick(own.length > 0 ? own : [...headIds]);
      }
      setPointing(true);
    },
    [setPointing, onPick, headIds],
  );

  const stage = {
    pointLights,
    pointIds,
    arrangement,
    onPoint: (points: Map<string, Vec3>, key?: string) => latest.current.commit((s) => setPoints(s, points), key),
    onPointPlace: (placeId: string) => {
      const { pointIds: ids, places: targets, arrangement: how, show: sh } = latest.current;
      const place = targets.find((t) => t.id === placeId);
      if (!place || ids.length === 0) return;
      const points = spreadPoints(place.point, [0, 1, 0], aimTargets(ids, sh.fixtures), how);
      latest.current.commit((s) => setPoints(s, points));
    },
    onPointPick: (id: string, toggle: boolean) => {
      if (!toggle) return onPick([id]);
      onPick(picked.includes(id) ? picked.filter((p) => p !== id) : [...picked, id]);
    },
    onArrangement: (how: Spread) => {
      setArrangement(how);
      const { scene: s, pointIds: ids, show: sh, places: targets } = latest.current;
      if (!s) return;
      const byId = new Map(s.lights.map((l) => [l.fixtureId, l.point]));
      const points = respreadPoints(
        aimTargets(ids, sh.fixtures).map((t) => ({ ...t, point: byId.get(t.id) ?? null })),
        how,
        (list) => {
          const mean = list.reduce<Vec3>((m, p) => [m[0] + p[0] / list.length, m[1] + p[1] / list.length, m[2] + p[2] / list.length], [0, 0, 0]);
          const near = targets.find((t) => Math.hypot(t.point[0] - mean[0], t.point[1] - mean[1], t.point[2] - mean[2]) <= 0.5);
          return near?.point ?? null;
        },
      );
      if (points) latest.current.commit((sc) => setPoints(sc, points));
    },
    onHeadWarnings: useCallback((w: HeadWarnings) => setWarnings((held) => (sameWarnings(held, w) ? held : w)), []),
    onPointing: scene && headIds.size > 0 ? (on: boolean) => onPoint(on) : undefined,
  };

  const editor = {
    warnings: scene ? warnings : NO_WARNINGS,
    places,
    arrangement,
    onArrangement: stage.onArrangement,
    onPoint,
    onFitMovement: (ids: string[]) =>
      commit((s) => fitSceneMovements(s as unknown as SceneWithLights, ids, (id, point) => aimOf(id, point as Vec3)) as unknown as Scene),
  };
  return { stage, editor };
}
