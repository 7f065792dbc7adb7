// The room a show takes place in: the box of its effective space (the space
// with the user's edits), the edits themselves and how the space's dressing
// and furniture follow a changed size, and what lies outside the room.
// Metres in the stage frame; the back wall line of the reference stage is z = -4.

import { objectBounds } from "./objects/kinds";
import { GENERIC_STAGE, hasWalls, spaceRegistry, type Drape, type FurnitureEntry, type Hedge, type SpaceDefinition, type StringLight } from "./spaces";
import type { Roof, ShowDocument, ShowFixture, SpaceEdit, StageObject } from "./types";
import { clamp, isFiniteNumber, isObject, roundTo } from "./util";

/** The stage constants shared by the room and placement. */
export const STAGE = {
  /** Line of the back wall of the reference stage. */
  wallZ: -4,
  truss: { halfSpan: 2.7, beamHeight: 2.95, z: -2.9, section: 0.29 },
  /** Usable half length of the standard truss beam. */
  trussLimit: 2.45,
  mountHeight: { hanging: 2.805, "truss-top": 3.095, floor: 0 },
  /** Kept free of hedges and string lights. */
  zone: { x0: -4.7, x1: 4.7, z0: -5, z1: 1.1 },
  drapeThickness: 0.1,
} as const;

/** Where the carried-over front part of a space begins: a metre in front of the standard truss. */
const FRONT_ANCHOR = STAGE.truss.z + 1;

export interface RoomBounds {
  halfWidth: number;
  backZ: number;
  frontZ: number;
  /** Height of the walls (the eaves under a pitched roof); infinite when the space has none. */
  height: number;
  /** Highest point of the ceiling; infinite without a roof. */
  ridge: number;
  backWall: boolean;
  leftWall: boolean;
  rightWall: boolean;
  frontWall: boolean;
  roof: Roof;
}

type SpaceShape = Pick<
  SpaceDefinition,
  "widthM" | "depthM" | "heightM" | "ridgeM" | "behindM" | "roof" | "backWall" | "leftWall" | "rightWall" | "frontWall"
>;

export function roomBounds(space: SpaceShape): RoomBounds {
  const height = space.heightM ?? Infinity;
  const ridge = space.roof === "pitched" ? (space.ridgeM ?? height) : space.roof === "flat" ? height : Infinity;
  return {
    halfWidth: space.widthM / 2,
    backZ: STAGE.wallZ - (space.behindM ?? 0),
    frontZ: STAGE.wallZ + space.depthM,
    height,
    ridge,
    backWall: space.backWall,
    leftWall: space.leftWall,
    rightWall: space.rightWall,
    frontWall: space.frontWall,
    roof: space.roof,
  };
}

/** Height of the ceiling above x. */
export function ceilingAt(bounds: RoomBounds, x: number): number {
  if (bounds.roof === "pitched") return bounds.height + (bounds.ridge - bounds.height) * (1 - Math.abs(x) / bounds.halfWidth);
  return bounds.ridge;
}

// ------------------------------------------------------------------ reading edits

/** Bounds of the edited space's numbers. */
export const SPACE_EDIT_LIMITS = {
  widthM: [4, 50],
  depthM: [4, 50],
  heightM: [2.4, 15],
  ridgeM: [2.9, 20],
} as const;
const EDIT_NUMBERS = ["widthM", "depthM", "heightM", "ridgeM"] as const;
const EDIT_WALLS = ["backWall", "leftWall", "rightWall", "frontWall"] as const;
const ROOFS = ["none", "flat", "pitched"];

/** An edit in shape: numbers within their bounds, members equal to the space's left out; none when empty. */
export function readSpaceEdit(value: unknown, space: SpaceDefinition | undefined): SpaceEdit | undefined {
  if (!isObject(value)) return undefined;
  const out: SpaceEdit = {};
  for (const key of EDIT_NUMBERS) {
    const v = value[key];
    if (!isFiniteNumber(v)) continue;
    if (!space) out[key] = v;
    else {
      const [min, max] = SPACE_EDIT_LIMITS[key];
      const n = roundTo(clamp(v, min, max), 0.001);
      if (n !== space[key]) out[key] = n;
    }
  }
  if (typeof value.roof === "string" && ROOFS.includes(value.roof) && (!space || value.roof !== space.roof))
    out.roof = value.roof as SpaceEdit["roof"];
  for (const key of EDIT_WALLS) {
    const v = value[key];
    if (typeof v === "boolean" && (!space || v !== space[key])) out[key] = v;
  }
  // members in the order of the type
  const ordered: SpaceEdit = {};
  for (const key of [...EDIT_NUMBERS, ...EDIT_WALLS, "roof"] as const)
    if (out[key] !== undefined) (ordered as Record<string, unknown>)[key] = out[key];
  return Object.keys(ordered).length > 0 ? ordered : undefined;
}

// ------------------------------------------------------------------ carrying points over

const r3 = (v: number) => roundTo(v, 0.001);

/**
 * v moved from a span ending at `o` to one ending at `n`, both measured from
 * the anchor a: beyond the old edge it keeps its distance outside the edge,
 * near the edge its distance to the edge (scaled when the new span is short),
 * nearer the anchor it is scaled.
 */
export function stretch(v: number, a: number, o: number, n: number): number {
  const i = Math.abs(o - a);
  const j = Math.abs(n - a);
  if (i === j || i === 0 || j === 0) return v;
  const side = Math.sign(o - a);
  if (Math.sign(v - a) !== side) return v;
  const s = Math.abs(v - a);
  const c = Math.min(2, i / 2);
  const l = Math.min(c, j);
  let d: number;
  if (s >= i) d = j + s - i;
  else if (s > i - c) d = j - ((i - s) * l) / c;
  else d = (s * (j - l)) / (i - c);
  return a + side * d;
}

/** A floor point of the old room carried over into the new one. */
export function carryPoint(x: number, z: number, from: RoomBounds, to: RoomBounds): [number, number] {
  const nx = x === 0 ? 0 : stretch(x, 0, Math.sign(x) * from.halfWidth, Math.sign(x) * to.halfWidth);
  let nz = z;
  if (z < STAGE.wallZ) nz = stretch(z, STAGE.wallZ, from.backZ, to.backZ);
  else if (z > FRONT_ANCHOR) nz = stretch(z, FRONT_ANCHOR, from.frontZ, to.frontZ);
  return [r3(nx), r3(nz)];
}

const onFloor = (b: RoomBounds, x: number, z: number, inset = 0) =>
  Math.abs(x) <= b.halfWidth - inset && z >= b.backZ + inset && z <= b.frontZ - inset;

/** The parts of a segment inside a rectangle, as a parameter range of 0..1 (none when it misses). */
function clipRange(
  ax: number,
  az: number,
  bx: number,
  bz: number,
  x0: number,
  x1: number,
  z0: number,
  z1: number,
): [number, number] | undefined {
  let t0 = 0;
  let t1 = 1;
  const dx = bx - ax;
  const dz = bz - az;
  const edges: [number, number][] = [
    [-dx, ax - x0],
    [dx, x1 - ax],
    [-dz, az - z0],
    [dz, z1 - az],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return undefined;
    } else {
      const t = q / p;
      if (p < 0) t0 = Math.max(t0, t);
      else t1 = Math.min(t1, t);
    }
  }
  return t0 <= t1 ? [t0, t1] : undefined;
}

type Segment = { from: [number, number]; to: [number, number] };

/** A line's ends carried over, clipped to the floor less `inset`, the stage zone cut out; pieces of 1 m or more. */
function carrySegment(seg: Segment, inset: number, from: RoomBounds, to: RoomBounds): Segment[] {
  const [ax, az] = carryPoint(seg.from[0], seg.from[1], from, to);
  const [bx, bz] = carryPoint(seg.to[0], seg.to[1], from, to);
  const floor = clipRange(ax, az, bx, bz, -to.halfWidth + inset, to.halfWidth - inset, to.backZ + inset, to.frontZ - inset);
  if (!floor) return [];
  const g = 0.05;
  const zone = clipRange(ax, az, bx, bz, STAGE.zone.x0 - g, STAGE.zone.x1 + g, STAGE.zone.z0 - g, STAGE.zone.z1 + g);
  let ranges: [number, number][] = [floor];
  if (zone) {
    ranges = [];
    if (zone[0] > floor[0]) ranges.push([floor[0], Math.min(floor[1], zone[0])]);
    if (zone[1] < floor[1]) ranges.push([Math.max(floor[0], zone[1]), floor[1]]);
  }
  const at = (t: number): [number, number] => [r3(ax + (bx - ax) * t), r3(az + (bz - az) * t)];
  return ranges
    .map(([t0, t1]) => ({ from: at(t0), to: at(t1) }))
    .filter((s) => Math.hypot(s.to[0] - s.from[0], s.to[1] - s.from[1]) >= 1);
}

/** The height a line hung at h with sag g may have over these x, or none when it would hang below 2 m. */
function fitHeight(h: number, g: number, xs: readonly number[], bounds: RoomBounds): number | undefined {
  const limit = Math.min(...xs.map((x) => ceilingAt(bounds, x))) - 0.15;
  const height = h <= limit ? h : r3(limit);
  return height - g < 2 ? undefined : height;
}

function carryDrapes(drapes: readonly Drape[], to: RoomBounds): Drape[] {
  const out: Drape[] = [];
  for (const d of drapes) {
    const exists =
      d.wall === "roof"
        ? to.roof === "pitched"
        : d.wall === "back"
          ? to.backWall
          : d.wall === "front"
            ? to.frontWall
            : d.wall === "left"
              ? to.leftWall
              : to.rightWall;
    if (!exists) continue;
    const [lo, hi] = d.wall === "left" || d.wall === "right" || d.wall === "roof" ? [to.backZ, to.frontZ] : [-to.halfWidth, to.halfWidth];
    const next: Drape = { ...d };
    if (d.fromM !== undefined) next.fromM = clamp(d.fromM, lo, hi);
    if (d.toM !== undefined) next.toM = clamp(d.toM, lo, hi);
    if ((next.toM ?? hi) - (next.fromM ?? lo) < 0.5) continue;
    if (d.heightM !== undefined && d.heightM > to.height) next.heightM = to.height;
    out.push(next);
  }
  return out;
}

function carryFurniture(entries: readonly FurnitureEntry[], from: RoomBounds, to: RoomBounds): FurnitureEntry[] {
  const out: FurnitureEntry[] = [];
  for (const e of entries) {
    switch (e.kind) {
      case "dance-floor": {
        const [w, d] = e.sizeM;
        if (w / 2 <= to.halfWidth && e.centerZ - d / 2 >= to.backZ && e.centerZ + d / 2 <= to.frontZ) out.push(e);
        break;
      }
      case "round-tables":
      case "cocktail-tables": {
        const [x0, z0] = carryPoint(e.area[0], e.area[1], from, to);
        const [x1, z1] = carryPoint(e.area[2], e.area[3], from, to);
        out.push({ ...e, area: [x0, z0, x1, z1] });
        break;
      }
      case "trees": {
        const at: [number, number, number][] = [];
        for (const [x, z, h] of e.at) {
          const [nx, nz] = carryPoint(x, z, from, to);
          const radius = (2.1 * h) / 6;
          if (!onFloor(to, nx, nz)) continue;
          if (to.leftWall && nx - radius < -to.halfWidth) continue;
          if (to.rightWall && nx + radius > to.halfWidth) continue;
          if (to.backWall && nz - radius < to.backZ) continue;
          if (to.frontWall && nz + radius > to.frontZ) continue;
          if (h >= ceilingAt(to, Math.abs(nx) + radius)) continue;
          at.push([nx, nz, h]);
        }
        if (at.length > 0) out.push({ ...e, at });
        break;
      }
      case "festoons": {
        const spans: [[number, number], [number, number]][] = [];
        for (const [a, b] of e.spans) {
          const p = carryPoint(a[0], a[1], from, to);
          const q = carryPoint(b[0], b[1], from, to);
          if (!onFloor(to, ...p) || !onFloor(to, ...q)) continue;
          if (Math.hypot(q[0] - p[0], q[1] - p[1]) < 1) continue;
          spans.push([p, q]);
        }
        if (spans.length === 0) break;
        const heightM = fitHeight(e.heightM, e.sagM, spans.flatMap(([p, q]) => [p[0], q[0]]), to);
        if (heightM !== undefined) out.push({ ...e, heightM, spans });
        break;
      }
    }
  }
  return out;
}

const DEFAULT_WALL_FINISH = { color: "#5a5a62", roughness: 0.92 };

/** The space with the edit applied; its dressing and furniture follow the changed size. */
export function applySpaceEdit(space: SpaceDefinition, edit: SpaceEdit): SpaceDefinition {
  const next: SpaceDefinition = { ...space, ...edit };
  for (const key of EDIT_NUMBERS) {
    const v = next[key];
    if (v === undefined) continue;
    const [min, max] = SPACE_EDIT_LIMITS[key];
    next[key] = r3(clamp(v, min, max));
  }
  if (next.backWall) delete next.behindM;
  next.depthM = Math.min(next.depthM, 50 - (next.behindM ?? 0));
  const walled = hasWalls(next);
  if ((walled || next.roof !== "none") && next.heightM === undefined) next.heightM = 4;
  if (next.roof === "pitched") {
    const h = next.heightM!;
    const given = next.ridgeM ?? roundTo(h + 0.2 * next.widthM, 0.1);
    next.ridgeM = r3(clamp(given, h + 0.5, 20));
  } else delete next.ridgeM;
  if (walled && !next.walls) next.walls = { ...DEFAULT_WALL_FINISH };
  if (space.roof === "none" && next.roof !== "none" && !space.ceiling) {
    const finish = next.walls ?? DEFAULT_WALL_FINISH;
    next.ceiling = { color: finish.color, roughness: finish.roughness };
  }

  const from = roomBounds(space);
  const to = roomBounds(next);
  const set = <K extends keyof SpaceDefinition>(key: K, value: SpaceDefinition[K] | undefined) => {
    if (value === undefined || (Array.isArray(value) && value.length === 0)) delete next[key];
    else next[key] = value;
  };

  set("drapes", space.drapes && carryDrapes(space.drapes, to));
  if (space.chandeliers) {
    const c = space.chandeliers;
    const kept: [number, number][] = [];
    if (to.roof === "flat" && to.height - c.dropM >= 2.2) {
      const radius = c.diameterM / 2;
      for (const [x, z] of c.at) {
        const [nx, nz] = carryPoint(x, z, from, to);
        if (Math.abs(nx) + radius >= to.halfWidth || nz - radius <= FRONT_ANCHOR || nz + radius >= to.frontZ) continue;
        if (kept.some(([kx, kz]) => Math.hypot(kx - nx, kz - nz) < c.diameterM + 1)) continue;
        kept.push([nx, nz]);
      }
    }
    set("chandeliers", kept.length > 0 ? { ...c, at: kept } : undefined);
  }
  if (next.roof !== "none") delete next.sky;
  if (next.roof !== "none" || walled) delete next.treeLine;
  if (space.hedges)
    set(
      "hedges",
      space.hedges.flatMap((h): Hedge[] => carrySegment(h, h.depthM / 2, from, to).map((s) => ({ ...h, ...s }))),
    );
  if (space.stringLights)
    set(
      "stringLights",
      space.stringLights.flatMap((l): StringLight[] =>
        carrySegment(l, 0.05, from, to).flatMap((s) => {
          const heightM = fitHeight(l.heightM, l.sagM, [s.from[0], s.to[0]], to);
          return heightM === undefined ? [] : [{ ...l, ...s, heightM }];
        }),
      ),
    );
  if (space.furniture) set("furniture", carryFurniture(space.furniture, from, to));
  return next;
}

// ------------------------------------------------------------------ the effective space

const CACHE_SIZE = 16;
const cache = new Map<string, SpaceDefinition>();

/** The show's space with its edits applied (the generic stage for an unknown space). */
export function effectiveSpace(show: Pick<ShowDocument, "space" | "spaceEdit">): SpaceDefinition {
  const id = show.space ?? GENERIC_STAGE;
  const key = `${id}|${show.spaceEdit ? JSON.stringify(show.spaceEdit) : ""}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const known = spaceRegistry.get(id);
  const def = known ? (show.spaceEdit ? applySpaceEdit(known, show.spaceEdit) : known) : spaceRegistry.drawn(GENERIC_STAGE);
  if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value!);
  cache.set(key, def);
  return def;
}

// ------------------------------------------------------------------ outside the room

const EPS = 0.000001;

const offFloor = (b: RoomBounds, x: number, z: number) =>
  Math.abs(x) > b.halfWidth + EPS || z < b.backZ - EPS || z > b.frontZ + EPS;

/** The fixtures and visible objects that lie outside the room. */
export function outsideRoom(
  fixtures: readonly ShowFixture[],
  objects: readonly StageObject[],
  bounds: RoomBounds,
): { fixtures: ShowFixture[]; objects: StageObject[] } {
  const outFixtures = fixtures.filter((f) => {
    const [x, y, z] = f.position;
    return offFloor(bounds, x, z) || y > ceilingAt(bounds, x) + EPS;
  });
  const outObjects = objects.filter((o) => {
    if (o.hidden) return false;
    const [x, y, z] = o.position;
    if (offFloor(bounds, x, z)) return true;
    const b = objectBounds(o);
    if (!b) return y > ceilingAt(bounds, x) + EPS;
    const t = (o.rotation[1] * Math.PI) / 180;
    const cos = Math.cos(t);
    const sin = Math.sin(t);
    for (const [lx, lz] of [
      [-b.halfW, -b.halfD],
      [b.halfW, -b.halfD],
      [b.halfW, b.halfD],
      [-b.halfW, b.halfD],
    ]) {
      const cx = x + lx * cos + lz * sin;
      const cz = z - lx * sin + lz * cos;
      if (bounds.leftWall && cx < -bounds.halfWidth - EPS) return true;
      if (bounds.rightWall && cx > bounds.halfWidth + EPS) return true;
      if (bounds.backWall && cz < bounds.backZ - EPS) return true;
      if (bounds.frontWall && cz > bounds.frontZ + EPS) return true;
      if (y + b.height > ceilingAt(bounds, cx) + EPS) return true;
    }
    return false;
  });
  return { fixtures: outFixtures, objects: outObjects };
}

/** Whether the object is outside the room only through its roof: under an open sky it would be inside. */
export function onlyAboveCeiling(object: StageObject, bounds: RoomBounds): boolean {
  const open: RoomBounds = { ...bounds, roof: "none", height: Infinity, ridge: Infinity };
  return outsideRoom([], [object], bounds).objects.length > 0 && outsideRoom([], [object], open).objects.length === 0;
}

/** The point moved onto the floor rectangle. */
export function clampToRoom(x: number, z: number, bounds: RoomBounds): [number, number] {
  return [clamp(x, -bounds.halfWidth, bounds.halfWidth), clamp(z, bounds.backZ, bounds.frontZ)];
}
