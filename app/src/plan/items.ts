// Fixtures and objects seen from above: flat footprints with a symbol, a turn
// and an aim, as the measures on the stage, the floor plan and its PDF draw
// them; the walls of a room as runs of lines, patch labels and the movable
// part of a selection.

import type { FixtureProfile } from "../library/profile/types";
import { carriedBy, effectivePlacement } from "../show/placement";
import { kindLabel, objectBounds, ROUND_TABLE } from "../show/objects/kinds";
import { type RoomBounds, roomBounds } from "../show/room";
import type { SpaceDefinition } from "../show/spaces";
import type { ShowFixture, StageObject } from "../show/types";

export type Translate = (text: string, values?: Record<string, unknown>) => string;

export type PlanSymbol = "head" | "ring" | "bar" | "dot";

export interface FixturePlanItem {
  fixture: ShowFixture;
  symbol: PlanSymbol;
  x: number;
  z: number;
  /** Rotation about y, degrees. */
  turn: number;
  /** Which way the head looks at its pan home, degrees. */
  aim: number;
  halfW: number;
  halfD: number;
}

export type ObjectShape = "truss" | "line" | "round" | "rect";
export type PlanLayer = "furniture" | "structure";

export interface ObjectPlanItem {
  object: StageObject;
  shape: ObjectShape;
  layer: PlanLayer;
  x: number;
  z: number;
  turn: number;
  halfW: number;
  halfD: number;
  /** A table's own radius inside its ring of chairs; 0 for anything else. */
  innerRadius: number;
}

/** Moving heads without a size in their profile, and anything else, in mm: width, height, depth. */
const HEAD_SIZE_MM = [280, 400, 240] as const;
const OTHER_SIZE_MM = [153, 145, 60] as const;

function symbolOf(profile: Pick<FixtureProfile, "category"> | undefined): PlanSymbol {
  if (!profile) return "dot";
  if (profile.category.startsWith("moving-head")) return "head";
  if (profile.category === "pixel-tube") return "ring";
  if (profile.category === "multi") return "bar";
  return "dot";
}

const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/** A fixture seen from above (its profile may be missing from the library). */
export function fixturePlanItem(fixture: ShowFixture, profile: FixtureProfile | undefined): FixturePlanItem {
  const symbol = symbolOf(profile);
  const size = profile?.physical?.sizeMm;
  let w: number;
  let d: number;
  if (Array.isArray(size) && positive(size[0])) {
    w = size[0];
    d = positive(size[2]) ? size[2] : size[0];
  } else {
    const fallback = profile?.category.startsWith("moving-head") ? HEAD_SIZE_MM : OTHER_SIZE_MM;
    w = fallback[0];
    d = fallback[2];
  }
  const turn = fixture.rotation[1];
  const home = profile?.physical?.panHomeDeg ?? 0;
  const hanging = effectivePlacement(fixture, profile) === "hanging";
  return {
    fixture,
    symbol,
    x: fixture.position[0],
    z: fixture.position[2],
    turn,
    aim: hanging ? turn - home : turn + home,
    halfW: w / 2000,
    halfD: d / 2000,
  };
}

const ROUND_KINDS = new Set(["table", "cocktail-table", "tree"]);
const FURNITURE_KINDS = new Set(["table", "cocktail-table", "chair", "dance-floor", "tree", "festoon"]);

/** An object seen from above, or null when its kind has no size (a kind this version doesn't know). */
export function objectPlanItem(object: StageObject): ObjectPlanItem | null {
  const bounds = objectBounds(object);
  if (!bounds) return null;
  const shape: ObjectShape =
    object.kind === "truss" ? "truss" : object.kind === "festoon" ? "line" : ROUND_KINDS.has(object.kind) ? "round" : "rect";
  return {
    object,
    shape,
    layer: FURNITURE_KINDS.has(object.kind) ? "furniture" : "structure",
    x: object.position[0],
    z: object.position[2],
    turn: object.rotation[1],
    halfW: bounds.halfW,
    halfD: bounds.halfD,
    innerRadius: object.kind === "table" ? Math.min(ROUND_TABLE.radius, bounds.halfW) : 0,
  };
}

/** What an object is called: its name, else its kind's label, else its kind. */
export function objectDisplayName(object: Pick<StageObject, "kind" | "name">, translate: Translate): string {
  if (object.name) return object.name;
  return kindLabel(object.kind, translate);
}

/** Half extents along x and z of a box of half sizes (halfW, halfD) turned by `turn` degrees. */
export function turnedHalf(halfW: number, halfD: number, turn: number): { hx: number; hz: number } {
  const t = (turn * Math.PI) / 180;
  const c = Math.abs(Math.cos(t));
  const s = Math.abs(Math.sin(t));
  return { hx: c * halfW + s * halfD, hz: s * halfW + c * halfD };
}

export type Point2 = [number, number];

/**
 * The left, front and right walls of a room (from the back-left corner round to the back-right corner) as
 * polylines of (x, z); a missing wall breaks the run. The back wall is not part of them.
 */
export function wallRuns(bounds: RoomBounds): Point2[][] {
  const hw = bounds.halfWidth;
  const corners: Point2[] = [
    [-hw, bounds.backZ],
    [-hw, bounds.frontZ],
    [hw, bounds.frontZ],
    [hw, bounds.backZ],
  ];
  const walls = [bounds.leftWall, bounds.frontWall, bounds.rightWall];
  const runs: Point2[][] = [];
  let run: Point2[] | null = null;
  walls.forEach((on, i) => {
    if (!on) {
      run = null;
      return;
    }
    if (!run) {
      run = [corners[i]];
      runs.push(run);
    }
    run.push(corners[i + 1]);
  });
  return runs;
}

/** "U1 · 17": the universe shown one higher and the DMX address. */
export function patchLabel(fixture: Pick<ShowFixture, "universe" | "address">): string {
  return `U${fixture.universe + 1} · ${fixture.address}`;
}

/** What the plan draws of a space: its room and its chandeliers. */
export function planContents(space: SpaceDefinition): { bounds: RoomBounds; chandeliers: Point2[] } {
  return { bounds: roomBounds(space), chandeliers: (space.chandeliers?.at ?? []).map(([x, z]) => [x, z] as Point2) };
}

/** Where the next label goes along a row: two past the start, or two past a label taken inside that stretch. */
export function nextLabelSlot(start: number, length: number, taken: number): number {
  return taken > start + 2 && taken < start + 2 + length ? taken + 2 : start + 2;
}

export interface Footprint {
  id: string;
  x: number;
  z: number;
  halfW: number;
  halfD: number;
}

/**
 * The items of `ids` that can be moved as they are: fixtures and objects that are neither locked nor hidden and
 * not carried by another of the ids, with their turned half extents.
 */
export function movableFootprints(
  fixtures: readonly ShowFixture[],
  objects: readonly StageObject[],
  ids: readonly string[],
  profileOf: (fixtureId: string) => FixtureProfile | undefined,
): Footprint[] {
  const wanted = new Set(ids);
  const out: Footprint[] = [];
  for (const f of fixtures) {
    if (!wanted.has(f.id) || f.locked || f.hidden || carriedBy(objects, f, wanted)) continue;
    const item = fixturePlanItem(f, profileOf(f.fixtureId));
    const { hx, hz } = turnedHalf(item.halfW, item.halfD, item.turn);
    out.push({ id: f.id, x: item.x, z: item.z, halfW: hx, halfD: hz });
  }
  for (const o of objects) {
    if (!wanted.has(o.id) || o.locked || o.hidden || carriedBy(objects, o, wanted)) continue;
    const item = objectPlanItem(o);
    if (!item) continue;
    const { hx, hz } = turnedHalf(item.halfW, item.halfD, item.turn);
    out.push({ id: o.id, x: item.x, z: item.z, halfW: hx, halfD: hz });
  }
  return out;
}
