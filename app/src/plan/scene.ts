// The floor plan's model, shared by the plan on screen and its PDF: which
// items are drawn, their outlines, the extent of the drawing, labels and the
// turn handle's angle.

import type { FixtureProfile } from "../library/profile/types";
import type { RoomBounds } from "../show/room";
import type { ShowFixture, StageObject } from "../show/types";
import { fixturePlanItem, objectPlanItem, turnedHalf, type FixturePlanItem, type ObjectPlanItem, type Point2 } from "./items";
import type { Layer } from "./settings";

export interface PlanItems {
  fixtures: FixturePlanItem[];
  objects: ObjectPlanItem[];
}

/** The visible fixtures and objects of the layers not hidden. */
export function planItems(
  fixtures: readonly ShowFixture[],
  objects: readonly StageObject[],
  hidden: readonly Layer[],
  profileOf: (id: string) => FixtureProfile | undefined,
): PlanItems {
  const objectItems = objects
    .filter((o) => !o.hidden)
    .map(objectPlanItem)
    .filter((i): i is ObjectPlanItem => i !== null && !hidden.includes(i.layer));
  const fixtureItems = hidden.includes("fixtures") ? [] : fixtures.filter((f) => !f.hidden).map((f) => fixturePlanItem(f, profileOf(f.fixtureId)));
  return { fixtures: fixtureItems, objects: objectItems };
}

export interface Extent {
  minX: number;
  maxX: number;
  minZ: number;
  maxZ: number;
}

/** The room rectangle grown to hold every item's turned footprint. */
export function planExtent(bounds: RoomBounds, items: PlanItems): Extent {
  const e: Extent = { minX: -bounds.halfWidth, maxX: bounds.halfWidth, minZ: bounds.backZ, maxZ: bounds.frontZ };
  for (const i of [...items.fixtures, ...items.objects]) {
    const { hx, hz } = turnedHalf(i.halfW, i.halfD, i.turn);
    e.minX = Math.min(e.minX, i.x - hx);
    e.maxX = Math.max(e.maxX, i.x + hx);
    e.minZ = Math.min(e.minZ, i.z - hz);
    e.maxZ = Math.max(e.maxZ, i.z + hz);
  }
  return e;
}

/** The corners of a box of half sizes at (x, z) turned by `turn` degrees (a turn runs from +z toward +x). */
export function turnedCorners(x: number, z: number, halfW: number, halfD: number, turn: number): Point2[] {
  const t = (turn * Math.PI) / 180;
  const c = Math.cos(t);
  const s = Math.sin(t);
  return (
    [
      [-halfW, -halfD],
      [halfW, -halfD],
      [halfW, halfD],
      [-halfW, halfD],
    ] as const
  ).map(([lx, lz]) => [x + lx * c + lz * s, z - lx * s + lz * c] as Point2);
}

/** Plan order of fixtures: by universe, then address, then name. */
export function planOrder<F extends Pick<ShowFixture, "universe" | "address" | "name">>(fixtures: readonly F[]): F[] {
  return [...fixtures].sort((a, b) => a.universe - b.universe || a.address - b.address || a.name.localeCompare(b.name));
}

/**
 * The top of a fixture's label: two under the symbol, or below the front edge of the rectangle the fixture stands
 * on when that edge would cross the label.
 */
export function labelTop(symbolBottom: number, labelHeight: number, carrierFront: number | null): number {
  const top = symbolBottom + 2;
  if (carrierFront !== null && carrierFront > top && carrierFront < top + labelHeight) return carrierFront + 2;
  return top;
}

/** The turn the handle gives: the angle toward the pointer, to the step and then 0.5°, in (−180°, 180°]. */
export function handleTurn(dx: number, dz: number, step: number): number {
  const raw = (Math.atan2(dx, dz) * 180) / Math.PI;
  const stepped = step > 0 ? Math.round(raw / step) * step : raw;
  let t = Math.round(stepped * 2) / 2;
  t = ((t % 360) + 360) % 360;
  if (t > 180) t -= 360;
  return t === 0 ? 0 : t;
}

/** Whether two boxes [x, y, w, h] overlap. */
export function overlaps(a: readonly number[], b: readonly number[]): boolean {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

/** The room's floor as a box in the drawing's units, given where a point in metres lands. */
export function roomBox(room: Pick<RoomBounds, "halfWidth" | "backZ" | "frontZ">, sx: (x: number) => number, sy: (z: number) => number): [number, number, number, number] {
  return [sx(-room.halfWidth), sy(room.backZ), sx(room.halfWidth) - sx(-room.halfWidth), sy(room.frontZ) - sy(room.backZ)];
}

/**
 * An object's outline seen from above, in (x, z): a festoon's line from end to end, a round object's ellipse as
 * 24 points, anything else its turned box.
 */
export function objectOutline(o: Pick<ObjectPlanItem, "shape" | "x" | "z" | "halfW" | "halfD" | "turn">): Point2[] {
  const corners = turnedCorners(o.x, o.z, o.halfW, o.halfD, o.turn);
  if (o.shape === "line") return [mid(corners[0], corners[3]), mid(corners[1], corners[2])];
  if (o.shape !== "round") return corners;
  const t = (o.turn * Math.PI) / 180;
  return Array.from({ length: 24 }, (_, i) => {
    const a = (i / 24) * 2 * Math.PI;
    const lx = Math.cos(a) * o.halfW;
    const lz = Math.sin(a) * o.halfD;
    return [o.x + lx * Math.cos(t) + lz * Math.sin(t), o.z - lx * Math.sin(t) + lz * Math.cos(t)] as Point2;
  });
}

const mid = (a: Point2, b: Point2): Point2 => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
