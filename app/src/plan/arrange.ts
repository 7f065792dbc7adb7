// Arranging and distributing a selection: aligning edges and centres, even
// spacing, and spots along a line, a wall or around an object.

import type { RoomBounds } from "../show/room";
import type { ShowFixture, StageObject } from "../show/types";
import type { Footprint } from "./items";
import { objectPlanItem } from "./items";

export type ArrangeOp = "left" | "center" | "right" | "back" | "middle" | "front" | "across" | "depth";
export const ARRANGE_OPS: readonly ArrangeOp[] = ["left", "center", "right", "back", "middle", "front", "across", "depth"];
export const ARRANGE_LABELS: Record<ArrangeOp, string> = {
  left: "Align Left",
  center: "Align Centers",
  right: "Align Right",
  back: "Align Back",
  middle: "Align Middle",
  front: "Align Front",
  across: "Space Evenly Across",
  depth: "Space Evenly in Depth",
};

export const canArrange = (count: number, op: ArrangeOp) => count >= (op === "across" || op === "depth" ? 3 : 2);

/** New (x, z) of the boxes (turned half sizes) for an arrange operation. */
export function arrange(boxes: readonly Footprint[], op: ArrangeOp): Map<string, { x: number; z: number }> {
  const out = new Map<string, { x: number; z: number }>();
  if (!canArrange(boxes.length, op)) return out;
  if (op === "across" || op === "depth") {
    const key = op === "across" ? "x" : "z";
    const sorted = [...boxes].sort((a, b) => a[key] - b[key] || a.id.localeCompare(b.id));
    const first = sorted[0][key];
    const step = (sorted[sorted.length - 1][key] - first) / (sorted.length - 1);
    sorted.forEach((b, i) => out.set(b.id, key === "x" ? { x: first + step * i, z: b.z } : { x: b.x, z: first + step * i }));
    return out;
  }
  const alongX = op === "left" || op === "center" || op === "right";
  const lo = Math.min(...boxes.map((b) => (alongX ? b.x - b.halfW : b.z - b.halfD)));
  const hi = Math.max(...boxes.map((b) => (alongX ? b.x + b.halfW : b.z + b.halfD)));
  for (const b of boxes) {
    const half = alongX ? b.halfW : b.halfD;
    const v = op === "left" || op === "back" ? lo + half : op === "right" || op === "front" ? hi - half : (lo + hi) / 2;
    out.set(b.id, alongX ? { x: v, z: b.z } : { x: b.x, z: v });
  }
  return out;
}

export type Wall = "back" | "left" | "right" | "front";
export type DistributeTarget =
  | { kind: "line"; from: [number, number]; to: [number, number] }
  | { kind: "wall"; wall: Wall }
  | { kind: "object"; id: string };

export interface Spot {
  x: number;
  z: number;
  turn?: number;
}

/** The walls a room has, in the order back, left, right, front. */
export function wallsOf(bounds: RoomBounds): Wall[] {
  return (["back", "left", "right", "front"] as const).filter((w) => bounds[`${w}Wall`]);
}

/** A wall as a line with the turn of things facing into the room from it. */
export function wallLine(bounds: RoomBounds, side: Wall): { from: [number, number]; to: [number, number]; turn: number } {
  const hw = bounds.halfWidth;
  switch (side) {
    case "back":
      return { from: [-hw, bounds.backZ], to: [hw, bounds.backZ], turn: 0 };
    case "front":
      return { from: [-hw, bounds.frontZ], to: [hw, bounds.frontZ], turn: 180 };
    case "left":
      return { from: [-hw, bounds.backZ], to: [-hw, bounds.frontZ], turn: 90 };
    case "right":
      return { from: [hw, bounds.backZ], to: [hw, bounds.frontZ], turn: -90 };
  }
}

const wrapTurn = (t: number) => {
  let v = Math.round(t * 1e6) / 1e6;
  while (v > 180) v -= 360;
  while (v <= -180) v += 360;
  return v === 0 ? 0 : v;
};

/** Fixtures first (by universe, address, name), then objects (by label, numbers as numbers). */
export function orderForDistribute(ids: readonly string[], fixtures: readonly ShowFixture[], objects: readonly StageObject[]): string[] {
  const wanted = new Set(ids);
  const collator = new Intl.Collator("en", { numeric: true });
  const fx = fixtures
    .filter((f) => wanted.has(f.id))
    .sort((a, b) => a.universe - b.universe || a.address - b.address || collator.compare(a.name, b.name))
    .map((f) => f.id);
  const obj = objects
    .filter((o) => wanted.has(o.id))
    .sort((a, b) => collator.compare(a.name ?? a.kind, b.name ?? b.kind))
    .map((o) => o.id);
  return [...fx, ...obj];
}

/** Spots for the ordered ids along the target. */
export function distributeSpots(ids: readonly string[], target: DistributeTarget, bounds: RoomBounds, objects: readonly StageObject[]): Map<string, Spot> {
  const out = new Map<string, Spot>();
  const n = ids.length;
  if (n < 2) return out;
  if (target.kind === "line") {
    const [ax, az] = target.from;
    const [bx, bz] = target.to;
    ids.forEach((id, i) => out.set(id, { x: ax + ((bx - ax) * i) / (n - 1), z: az + ((bz - az) * i) / (n - 1) }));
    return out;
  }
  if (target.kind === "wall") {
    const { from, to, turn } = wallLine(bounds, target.wall);
    const t = (turn * Math.PI) / 180;
    ids.forEach((id, i) => {
      const f = (i + 0.5) / n;
      out.set(id, { x: from[0] + (to[0] - from[0]) * f + Math.sin(t) * 0.3, z: from[1] + (to[1] - from[1]) * f + Math.cos(t) * 0.3, turn });
    });
    return out;
  }
  const object = objects.find((o) => o.id === target.id);
  const item = object && objectPlanItem(object);
  if (!item) return out;
  const a = item.halfW + 0.3;
  const b = item.halfD + 0.3;
  const t = (item.turn * Math.PI) / 180;
  const c = Math.cos(t);
  const s = Math.sin(t);
  ids.forEach((id, i) => {
    const f = (i + 0.5) / n;
    let lx: number;
    let lz: number;
    if (item.shape === "round") {
      lx = a * Math.sin(2 * Math.PI * f);
      lz = -b * Math.cos(2 * Math.PI * f);
    } else {
      // along the outline from the middle of the back side toward +x
      let d = f * 4 * (a + b);
      const legs: [number, number, number, number][] = [
        [0, -b, 1, 0],
        [a, -b, 0, 1],
        [a, b, -1, 0],
        [-a, b, 0, -1],
        [-a, -b, 1, 0],
      ];
      const lengths = [a, 2 * b, 2 * a, 2 * b, a];
      let k = 0;
      while (k < 4 && d > lengths[k]) d -= lengths[k++];
      lx = legs[k][0] + legs[k][2] * d;
      lz = legs[k][1] + legs[k][3] * d;
    }
    const x = item.x + lx * c + lz * s;
    const z = item.z - lx * s + lz * c;
    const turn = wrapTurn((Math.atan2(item.x - x, item.z - z) * 180) / Math.PI);
    out.set(id, { x, z, turn });
  });
  return out;
}
