// Pointing moving heads at places: the named places of a stage (dance floors,
// booths and the middle of the floor), the spread patterns that fan a group
// of heads around one point, what a group of heads points at, and which
// surface a beam lands on.

import { kindOf, objectBounds } from "../show/objects/kinds";
import { ceilingAt, type RoomBounds } from "../show/room";
import type { StageObject, Vec3 } from "../show/types";
import type { Translate } from "./items";

// ------------------------------------------------------------------ place targets

export type PlaceKind = "dance-floor" | "booth" | "floor";

export interface PlaceTarget {
  id: string;
  /** The object's own name; null for the floor and unnamed objects. */
  name: string | null;
  kind: PlaceKind;
  point: Vec3;
}

/** The id of the place in front of the booth. */
export const FLOOR_TARGET = "floor";
const FLOOR_AHEAD = 2.5;
const FLOOR_CLEARANCE = 1;

/**
 * The places heads can be pointed at: the top centre of every shown dance floor and booth and, with a booth, the
 * floor 2.5 m in front of the first booth, unless another place lies within 1 m of that point.
 */
export function placeTargets(objects: readonly StageObject[]): PlaceTarget[] {
  const out: PlaceTarget[] = [];
  let booth: StageObject | undefined;
  for (const o of objects) {
    if (o.hidden || (o.kind !== "dance-floor" && o.kind !== "booth")) continue;
    const height = objectBounds(o)?.height ?? 0;
    out.push({ id: o.id, name: o.name ?? null, kind: o.kind, point: [o.position[0], o.position[1] + height, o.position[2]] });
    if (o.kind === "booth" && !booth) booth = o;
  }
  if (booth) {
    const halfD = objectBounds(booth)?.halfD ?? 0;
    const t = (booth.rotation[1] * Math.PI) / 180;
    const ahead = halfD + FLOOR_AHEAD;
    const point: Vec3 = [booth.position[0] + Math.sin(t) * ahead, 0, booth.position[2] + Math.cos(t) * ahead];
    const crowded = out.some((p) => Math.hypot(p.point[0] - point[0], p.point[2] - point[2]) < FLOOR_CLEARANCE);
    if (!crowded) out.push({ id: FLOOR_TARGET, name: null, kind: "floor", point });
  }
  return out;
}

/** The label of a place: its name, "Middle of the floor", or its kind's label. */
export function placeTargetLabel(target: PlaceTarget, translate: Translate): string {
  if (target.name) return target.name;
  if (target.kind === "floor") return translate("Middle of the floor");
  return translate(kindOf(target.kind)?.label ?? target.kind);
}

// ------------------------------------------------------------------ spreads

export type Spread = "same" | "fan" | "mirror" | "cross";
export const SPREADS: readonly Spread[] = ["same", "fan", "mirror", "cross"];

/** The label and title of each spread pattern. */
export const SPREAD_TEXTS: Record<Spread, { label: string; title: string }> = {
  same: { label: "Same Point", title: "Every head at the point" },
  fan: { label: "Fan", title: "Spread left to right across the point" },
  mirror: { label: "Mirror", title: "Left heads to the left, right heads to the right" },
  cross: { label: "Cross", title: "Left heads to the right, right heads to the left" },
};

export interface PlacedHead {
  id: string;
  position: readonly number[];
}

const FAN_STEP = 1.3;

/** How far along the lateral axis each head's point lies from the clicked point, metres. */
export function spreadOffsets(heads: readonly PlacedHead[], how: Spread): Map<string, number> {
  const sorted = [...heads].sort(
    (a, b) => a.position[0] - b.position[0] || a.position[2] - b.position[2] || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  const n = sorted.length;
  const mean = n === 0 ? 0 : sorted.reduce((s, h) => s + h.position[0], 0) / n;
  const out = new Map<string, number>();
  sorted.forEach((h, i) => {
    if (how === "same") out.set(h.id, 0);
    else if (how === "fan") out.set(h.id, (i - (n - 1) / 2) * FAN_STEP);
    else {
      const dx = h.position[0] - mean;
      const mirror = Math.abs(dx) < 0.01 ? 0 : Math.sign(dx) * (0.7 + 0.7 * Math.abs(dx));
      out.set(h.id, how === "mirror" ? mirror : mirror === 0 ? 0 : -mirror);
    }
  });
  return out;
}

/** The direction across a surface of normal n along which a spread runs: x made square to n, else z. */
export function lateralAxis(n: readonly number[]): Vec3 {
  const [nx, ny, nz] = n;
  let axis: Vec3 = [1 - nx * nx, -nx * ny, -nx * nz];
  let length = Math.hypot(...axis);
  if (length < 0.3) {
    axis = [-nz * nx, -nz * ny, 1 - nz * nz];
    length = Math.hypot(...axis);
  }
  return length === 0 ? [1, 0, 0] : [axis[0] / length, axis[1] / length, axis[2] / length];
}

/** Each head's aim point of a spread around the point on a surface of the given normal. */
export function spreadPoints(point: Vec3, normal: readonly number[], heads: readonly PlacedHead[], how: Spread): Map<string, Vec3> {
  const axis = lateralAxis(normal);
  const out = new Map<string, Vec3>();
  for (const [id, offset] of spreadOffsets(heads, how))
    out.set(id, [point[0] + axis[0] * offset, point[1] + axis[1] * offset, point[2] + axis[2] * offset]);
  return out;
}

/** During a group drag every other head keeps its offset from the dragged head's start. */
export function groupDragPoints(id: string, point: Vec3, starts: ReadonlyMap<string, Vec3>): Map<string, Vec3> {
  const start = starts.get(id);
  const out = new Map<string, Vec3>();
  if (!start) return out.set(id, point);
  const d = [point[0] - start[0], point[1] - start[1], point[2] - start[2]];
  for (const [other, s] of starts) out.set(other, other === id ? point : [s[0] + d[0], s[1] + d[1], s[2] + d[2]]);
  return out;
}

// ------------------------------------------------------------------ what a group points at

export type PointingSummary =
  | { kind: "thru" }
  | { kind: "mixed" }
  | { kind: "place"; place: PlaceTarget; spread: boolean; how: Spread | null }
  | { kind: "elsewhere"; how: Spread };

const SAME_WITHIN = 0.1;
const PATTERN_WITHIN = 0.15;
const PLACE_WITHIN = 0.5;

const dist3 = (a: readonly number[], b: readonly number[]) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
const normalize = (v: readonly number[]): Vec3 | null => {
  const l = Math.hypot(v[0], v[1], v[2]);
  return l < 1e-9 ? null : [v[0] / l, v[1] / l, v[2] / l];
};
const cross = (a: readonly number[], b: readonly number[]): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];

/** The spread pattern the points follow, with the point the pattern is spread around, or null. */
function recognise(points: readonly Vec3[], heads: readonly PlacedHead[], centroid: Vec3): { how: Spread; base: Vec3 } | null {
  for (const how of SPREADS) {
    const offsets = spreadOffsets(heads, how);
    const o = heads.map((h) => offsets.get(h.id) ?? 0);
    const mean = o.reduce((s, v) => s + v, 0) / o.length;
    const varies = o.some((v) => Math.abs(v - mean) > 1e-9);
    if (!varies) {
      if (points.every((p) => dist3(p, centroid) <= PATTERN_WITHIN)) return { how, base: centroid };
      continue;
    }
    let sxx = 0;
    const sxp = [0, 0, 0];
    o.forEach((v, i) => {
      const dv = v - mean;
      sxx += dv * dv;
      for (let k = 0; k < 3; k++) sxp[k] += dv * (points[i][k] - centroid[k]);
    });
    const d = normalize(sxp.map((v) => v / sxx));
    if (!d) continue;
    // the normals square to d (one as near to up as can be, and the third of the frame), and the x axis
    const n1 = normalize(Math.abs(d[1]) > 0.999 ? [1, 0, 0] : [-d[0] * d[1], 1 - d[1] * d[1], -d[2] * d[1]])!;
    const n2 = cross(d, n1);
    for (const normal of [n1, n2, [1, 0, 0] as Vec3]) {
      const axis = lateralAxis(normal);
      const base: Vec3 = [centroid[0] - axis[0] * mean, centroid[1] - axis[1] * mean, centroid[2] - axis[2] * mean];
      const fits = points.every((p, i) =>
        dist3(p, [base[0] + axis[0] * o[i], base[1] + axis[1] * o[i], base[2] + axis[2] * o[i]]) <= PATTERN_WITHIN,
      );
      if (fits) return { how, base };
    }
  }
  return null;
}

/**
 * What a group of heads points at, from each head's point (null: the head points nowhere), the stage's places
 * and, when known, the heads with their positions in the same order as the points.
 */
export function pointingSummary(
  points: readonly (Vec3 | null)[],
  targets: readonly PlaceTarget[],
  heads?: readonly PlacedHead[],
): PointingSummary {
  if (points.length === 0) return { kind: "thru" };
  if (points.some((p) => p === null)) return { kind: "mixed" };
  const list = points as Vec3[];
  const centroid: Vec3 = [0, 1, 2].map((k) => list.reduce((s, p) => s + p[k], 0) / list.length) as Vec3;
  const same = list.every((p) => dist3(p, list[0]) <= SAME_WITHIN);
  let found: { how: Spread; base: Vec3 } | null = same ? { how: "same", base: centroid } : null;
  if (!found && heads && heads.length === list.length) found = recognise(list, heads, centroid);
  const base = found?.base ?? centroid;
  let place: PlaceTarget | null = null;
  let best = PLACE_WITHIN;
  for (const t of targets) {
    const d = Math.min(dist3(t.point, base), dist3(t.point, centroid));
    if (d <= best) {
      best = d;
      place = t;
    }
  }
  if (place) return { kind: "place", place, spread: !same, how: found?.how ?? null };
  if (found) return { kind: "elsewhere", how: found.how };
  return { kind: "mixed" };
}

// ------------------------------------------------------------------ surfaces

/** A footprint on the floor plan for measuring: turned box or circle. */
export interface MeasureBox {
  id: string;
  x: number;
  z: number;
  turn: number;
  halfW: number;
  halfD: number;
  round: boolean;
  light: boolean;
}

/** An object a beam can land on: its footprint between its bottom and top heights. */
export interface SurfaceObject extends MeasureBox {
  y0: number;
  y1: number;
}

export type Wall = "back" | "front" | "left" | "right";

export type Surface =
  | { kind: "floor" }
  | { kind: "ceiling" }
  | { kind: "top"; id: string }
  | { kind: "wall"; wall: Wall; height: number }
  | { kind: "side"; id: string; height: number };

const SURFACE_TOLERANCE = 0.3;

/** Whether the floor point (x, z) lies on the footprint grown by `grow`. */
export function insideFootprint(box: MeasureBox, x: number, z: number, grow = 0): boolean {
  const dx = x - box.x;
  const dz = z - box.z;
  if (box.round) return Math.hypot(dx, dz) <= box.halfW + grow;
  const t = (box.turn * Math.PI) / 180;
  const lx = dx * Math.cos(t) - dz * Math.sin(t);
  const lz = dx * Math.sin(t) + dz * Math.cos(t);
  return Math.abs(lx) <= box.halfW + grow && Math.abs(lz) <= box.halfD + grow;
}

/** The surface a beam lands on at `landing`, told by the surface's normal there; null when none fits. */
export function surfaceAt(
  landing: readonly number[],
  normal: readonly number[],
  room: RoomBounds,
  objects: readonly SurfaceObject[],
): Surface | null {
  const [x, y, z] = landing;
  const tol = SURFACE_TOLERANCE;
  if (normal[1] > 0.9) {
    let best: SurfaceObject | null = null;
    for (const o of objects)
      if (Math.abs(o.y1 - y) <= tol && insideFootprint(o, x, z) && (!best || o.y1 > best.y1)) best = o;
    if (best) return { kind: "top", id: best.id };
    return y <= tol ? { kind: "floor" } : null;
  }
  if (normal[1] < -0.9) {
    const ceiling = ceilingAt(room, x);
    return Number.isFinite(ceiling) && Math.abs(ceiling - y) <= tol ? { kind: "ceiling" } : null;
  }
  const walls: [Wall, boolean, number][] = [
    ["back", room.backWall, Math.abs(z - room.backZ)],
    ["front", room.frontWall, Math.abs(z - room.frontZ)],
    ["left", room.leftWall, Math.abs(x + room.halfWidth)],
    ["right", room.rightWall, Math.abs(x - room.halfWidth)],
  ];
  let wall: [Wall, number] | null = null;
  for (const [name, exists, d] of walls) if (exists && d <= tol && (!wall || d < wall[1])) wall = [name, d];
  if (wall) return { kind: "wall", wall: wall[0], height: y };
  for (const o of objects)
    if (y >= o.y0 - tol && y <= o.y1 + tol && insideFootprint(o, x, z, tol)) return { kind: "side", id: o.id, height: y };
  return null;
}
