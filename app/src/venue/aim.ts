// The page's link to the 3D stage's aim work: the stage registers how it
// aims a head at a point and how beams land on surfaces while its view runs;
// the look and autoloop builders ask through here, and rebuild when the
// solver comes or goes. Also the spreading of several heads' points around
// one place that the Position card uses.

import { spreadPoints as stageSpread, type Spread } from "../plan/pointing";
import type { ShowFixture, Vec3 } from "../show/types";

export interface Aim {
  pan: number;
  tilt: number;
}

export type AimSolver = (point: Vec3, fixtureIds: readonly string[]) => ReadonlyMap<string, Aim>;
export type AimFor = (fixtureId: string, point: Vec3) => Aim | null;

let solver: AimSolver | null = null;
let version = 0;
const listeners = new Set<() => void>();

/** The stage's solver while its view runs; null when it stops. */
export function setAimSolver(next: AimSolver | null): void {
  solver = next;
  version++;
  for (const l of [...listeners]) l();
}

export const hasAimSolver = () => solver !== null;
export const aimSolverVersion = () => version;

export function onAimSolverChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The fixture's aim toward the point; null without a solver or when the head can't reach it. */
export const aimFor: AimFor = (fixtureId, point) => solver?.(point, [fixtureId]).get(fixtureId) ?? null;

// ------------------------------------------------------------------ spreading

export interface AimTarget {
  id: string;
  at: Vec3;
}

export type Landings = (points: ReadonlyMap<string, Vec3>) => Map<string, Vec3>;

let landings: Landings | null = null;
let last: { base: Vec3; normal: Vec3; result: Map<string, Vec3> } | null = null;

export function setLandings(next: Landings | null): void {
  landings = next;
}

/** The ids the show has, each with where its fixture stands. */
export function aimTargets(ids: readonly string[], fixtures: readonly Pick<ShowFixture, "id" | "position">[]): AimTarget[] {
  const byId = new Map(fixtures.map((f) => [f.id, f]));
  return ids.flatMap((id) => {
    const f = byId.get(id);
    return f ? [{ id, at: f.position }] : [];
  });
}

/** The targets' points spread around the base across a surface of the normal, landed where beams land. */
export function spreadPoints(base: Vec3, normal: Vec3, targets: readonly AimTarget[], how: Spread): Map<string, Vec3> {
  const spread = stageSpread(base, normal, targets.map((t) => ({ id: t.id, position: t.at })), how);
  const result = landings ? landings(spread) : spread;
  last = { base, normal, result };
  return result;
}

const NEAR_M = 0.02;

/**
 * The targets spread again with another kind: around the last base when the
 * points are still the last spread's, else around the place the points are at
 * (or their mean), straight up. Null when no target has a point.
 */
export function respreadPoints(
  targets: readonly (AimTarget & { point: Vec3 | null })[],
  how: Spread,
  placeOf?: (points: readonly Vec3[]) => Vec3 | null,
): Map<string, Vec3> | null {
  const points = targets.flatMap((t) => (t.point ? [t.point] : []));
  if (points.length === 0) return null;
  const held = last;
  if (
    held &&
    held.result.size === targets.length &&
    targets.every((t) => {
      const p = held.result.get(t.id);
      return p && t.point && Math.hypot(p[0] - t.point[0], p[1] - t.point[1], p[2] - t.point[2]) <= NEAR_M;
    })
  )
    return spreadPoints(held.base, held.normal, targets, how);
  const mean = points.reduce<Vec3>((s, p) => [s[0] + p[0] / points.length, s[1] + p[1] / points.length, s[2] + p[2] / points.length], [0, 0, 0]);
  return spreadPoints(placeOf?.(points) ?? mean, [0, 1, 0], targets, how);
}
