// The room the stage shows, for the renderer's geometric questions: how far
// a ray goes before it meets the floor, a wall, the ceiling, a drape or a
// solid object, how far a cone of light reaches, and which way the surface it
// meets faces. They run for every beam each frame, so they allocate nothing.

import { objectBounds, obstacleBoxes, type ObstacleBox } from "./objects/kinds";
import { ceilingAt, roomBounds, STAGE, type RoomBounds } from "./room";
import { GENERIC_STAGE, spaceRegistry, type Drape } from "./spaces";
import type { StageObject } from "./types";

type V3 = readonly [number, number, number] | readonly number[];

/** Most obstacles the ray queries look at. */
export const MAX_OBSTACLES = 64;
const EPS = 0.000001;

interface Box {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
  z0: number;
  z1: number;
  wall: Drape["wall"];
}

interface Obstacle {
  cx: number;
  cz: number;
  halfW: number;
  halfD: number;
  y0: number;
  y1: number;
  cos: number;
  sin: number;
}

export interface RoomState {
  bounds: RoomBounds;
  drapes: readonly Box[];
  /** The band of a pitched roof's drape: its z range and how far below the roof it hangs. */
  band: { z0: number; z1: number; drop: number } | null;
  obstacles: readonly Obstacle[];
  boothFront: number | null;
}

function drapeBoxes(drapes: readonly Drape[], b: RoomBounds): Box[] {
  const out: Box[] = [];
  const t = STAGE.drapeThickness;
  const top = (d: Drape) => Math.min(d.heightM ?? Infinity, Number.isFinite(b.height) ? b.height : 3);
  for (const d of drapes) {
    if (d.wall === "roof") continue;
    if (d.wall === "back" || d.wall === "front") {
      const x0 = Math.max(-b.halfWidth, d.fromM ?? -b.halfWidth);
      const x1 = Math.min(b.halfWidth, d.toM ?? b.halfWidth);
      if (x1 <= x0) continue;
      const [z0, z1] = d.wall === "back" ? [b.backZ, b.backZ + t] : [b.frontZ - t, b.frontZ];
      out.push({ x0, x1, y0: 0, y1: top(d), z0, z1, wall: d.wall });
    } else {
      const z0 = Math.max(b.backZ, d.fromM ?? b.backZ);
      const z1 = Math.min(b.frontZ, d.toM ?? b.frontZ);
      if (z1 <= z0) continue;
      const [x0, x1] = d.wall === "left" ? [-b.halfWidth, -b.halfWidth + t] : [b.halfWidth - t, b.halfWidth];
      out.push({ x0, x1, y0: 0, y1: top(d), z0, z1, wall: d.wall });
    }
  }
  return out;
}

function roofBand(drapes: readonly Drape[], b: RoomBounds): RoomState["band"] {
  const roof = drapes.filter((d) => d.wall === "roof");
  if (b.roof !== "pitched" || roof.length === 0) return null;
  const z0 = Math.max(b.backZ, Math.min(...roof.map((d) => d.fromM ?? b.backZ)));
  const z1 = Math.min(b.frontZ, Math.max(...roof.map((d) => d.toM ?? b.frontZ)));
  const slope = Math.hypot(b.halfWidth, b.ridge - b.height);
  return { z0, z1, drop: (STAGE.drapeThickness * slope) / b.halfWidth };
}

const generic = spaceRegistry.drawn(GENERIC_STAGE);
let room: RoomState = {
  bounds: roomBounds(generic),
  drapes: drapeBoxes(generic.drapes ?? [], roomBounds(generic)),
  band: roofBand(generic.drapes ?? [], roomBounds(generic)),
  obstacles: [],
  boothFront: null,
};

/** The room the stage shows now: its bounds and drapes (the obstacles and booth front stay). */
export function setRoom(bounds: RoomBounds, drapes: readonly Drape[] = []): void {
  room = { ...room, bounds, drapes: drapeBoxes(drapes, bounds), band: roofBand(drapes, bounds) };
}

/** The solid boxes that stop rays; the first 64 are kept. */
export function setObstacles(boxes: readonly ObstacleBox[]): void {
  room = {
    ...room,
    obstacles: boxes.slice(0, MAX_OBSTACLES).map((b) => {
      const t = (b.turn * Math.PI) / 180;
      return { cx: b.cx, cz: b.cz, halfW: b.halfW, halfD: b.halfD, y0: b.y0, y1: b.y1, cos: Math.cos(t), sin: Math.sin(t) };
    }),
  };
}

/** The obstacle boxes of the visible solid objects. */
export function obstaclesOf(objects: readonly StageObject[]): ObstacleBox[] {
  return objects.flatMap(obstacleBoxes);
}

export function setBoothFront(z: number | null): void {
  room = { ...room, boothFront: z };
}

export function currentBoothFront(): number | null {
  return room.boothFront;
}

export function currentRoom(): RoomState {
  return room;
}

/** The z of the front of the frontmost visible DJ booth, or none. */
export function boothFront(objects: readonly StageObject[]): number | null {
  let front: number | null = null;
  for (const booth of objects) {
    if (booth.kind !== "booth" || booth.hidden) continue;
    const b = objectBounds(booth);
    if (!b) continue;
    const t = (booth.rotation[1] * Math.PI) / 180;
    const z = booth.position[2] + Math.abs(b.halfD * Math.cos(t)) + Math.abs(b.halfW * Math.sin(t));
    if (front === null || z > front) front = z;
  }
  return front;
}

// ------------------------------------------------------------------ rays

/** Entry distance of a ray into an axis-aligned box (the ray given in the box's frame), or Infinity. */
function slab(
  ox: number,
  oy: number,
  oz: number,
  dx: number,
  dy: number,
  dz: number,
  x0: number,
  x1: number,
  y0: number,
  y1: number,
  z0: number,
  z1: number,
): number {
  let near = -Infinity;
  let far = Infinity;
  if (dx === 0) {
    if (ox < x0 || ox > x1) return Infinity;
  } else {
    const a = (x0 - ox) / dx;
    const b = (x1 - ox) / dx;
    near = Math.max(near, Math.min(a, b));
    far = Math.min(far, Math.max(a, b));
  }
  if (dy === 0) {
    if (oy < y0 || oy > y1) return Infinity;
  } else {
    const a = (y0 - oy) / dy;
    const b = (y1 - oy) / dy;
    near = Math.max(near, Math.min(a, b));
    far = Math.min(far, Math.max(a, b));
  }
  if (dz === 0) {
    if (oz < z0 || oz > z1) return Infinity;
  } else {
    const a = (z0 - oz) / dz;
    const b = (z1 - oz) / dz;
    near = Math.max(near, Math.min(a, b));
    far = Math.min(far, Math.max(a, b));
  }
  return near > 0 && near <= far ? near : Infinity;
}

/** Distance along the ray to the first surface of the room, or `limit` when there is none before it. */
export function rayDistance(origin: V3, dir: V3, limit: number): number {
  const b = room.bounds;
  const ox = origin[0];
  const oy = origin[1];
  const oz = origin[2];
  const dx = dir[0];
  const dy = dir[1];
  const dz = dir[2];
  const hw = b.halfWidth;
  let best = limit;
  const onFloor = (x: number, z: number) => x >= -hw - EPS && x <= hw + EPS && z >= b.backZ - EPS && z <= b.frontZ + EPS;

  // 1. the floor
  if (dy < -EPS) {
    const t = -oy / dy;
    if (t > 0 && t < best && onFloor(ox + t * dx, oz + t * dz)) best = t;
  }
  // 2. back and front walls
  if ((dz < -EPS && b.backWall) || (dz > EPS && b.frontWall)) {
    const t = ((dz < 0 ? b.backZ : b.frontZ) - oz) / dz;
    if (t > 0 && t < best) {
      const x = ox + t * dx;
      const y = oy + t * dy;
      if (x >= -hw && x <= hw && y >= 0 && y <= (b.roof === "pitched" ? ceilingAt(b, x) : b.height)) best = t;
    }
  }
  // 3. the side wall the ray heads for
  if ((dx > EPS && b.rightWall) || (dx < -EPS && b.leftWall)) {
    const t = ((dx > 0 ? hw : -hw) - ox) / dx;
    if (t > 0 && t < best) {
      const y = oy + t * dy;
      const z = oz + t * dz;
      if (y >= 0 && y <= b.height && z >= b.backZ && z <= b.frontZ) best = t;
    }
  }
  // 4. a flat roof
  if (b.roof === "flat" && dy > EPS) {
    const t = (b.height - oy) / dy;
    if (t > 0 && t < best && onFloor(ox + t * dx, oz + t * dz)) best = t;
  }
  // 5. the slopes of a pitched roof, and the drape band under them
  if (b.roof === "pitched") {
    const k = (b.ridge - b.height) / hw;
    for (let side = -1; side <= 1; side += 2) {
      const nx = k * side;
      const nd = nx * dx + dy;
      if (Math.abs(nd) < 1e-9) continue;
      const no = nx * ox + oy;
      for (let pass = 0; pass < (room.band ? 2 : 1); pass++) {
        const level = pass === 0 ? b.ridge : b.ridge - room.band!.drop;
        const t = (level - no) / nd;
        if (!(t > 0 && t < best)) continue;
        const x = ox + t * dx;
        const z = oz + t * dz;
        if (x * side < 0 || !onFloor(x, z)) continue;
        if (pass === 1 && (z < room.band!.z0 || z > room.band!.z1)) continue;
        best = t;
      }
    }
  }
  // 6. drapes, unless the ray starts outside the room behind the drape's wall
  for (const d of room.drapes) {
    if (d.wall === "back" && oz < b.backZ) continue;
    if (d.wall === "front" && oz > b.frontZ) continue;
    if (d.wall === "left" && ox < -hw) continue;
    if (d.wall === "right" && ox > hw) continue;
    const t = slab(ox, oy, oz, dx, dy, dz, d.x0, d.x1, d.y0, d.y1, d.z0, d.z1);
    if (t < best) best = t;
  }
  // 7. solid objects, each in its own frame
  for (const o of room.obstacles) {
    const rx = ox - o.cx;
    const rz = oz - o.cz;
    const lox = rx * o.cos - rz * o.sin;
    const loz = rx * o.sin + rz * o.cos;
    const ldx = dx * o.cos - dz * o.sin;
    const ldz = dx * o.sin + dz * o.cos;
    const t = slab(lox, oy, loz, ldx, dy, ldz, -o.halfW, o.halfW, o.y0, o.y1, -o.halfD, o.halfD);
    if (t < best) best = t;
  }
  return best;
}

const edge = [0, 0, 0];
const u = [0, 0, 0];
const v = [0, 0, 0];

/** How far a cone of light around the axis reaches before it meets the room. */
export function coneReach(origin: V3, axis: V3, halfAngleDeg: number, limit: number): number {
  const half = Math.min(80, Math.max(0, halfAngleDeg));
  const centre = rayDistance(origin, axis, limit);
  if (half === 0) return centre;
  const ax = axis[0];
  const ay = axis[1];
  const az = axis[2];
  if (Math.abs(ay) > 0.999) {
    u[0] = 1;
    u[1] = 0;
    u[2] = 0;
  } else {
    const n = Math.hypot(ax, az);
    u[0] = -az / n;
    u[1] = 0;
    u[2] = ax / n;
  }
  v[0] = ay * u[2] - az * u[1];
  v[1] = az * u[0] - ax * u[2];
  v[2] = ax * u[1] - ay * u[0];
  const tan = Math.tan((half * Math.PI) / 180);
  const cos = 1 / Math.sqrt(1 + tan * tan);
  let reach = centre;
  for (let i = 0; i < 4; i++) {
    const w = i < 2 ? u : v;
    const s = i % 2 === 0 ? tan : -tan;
    edge[0] = (ax + s * w[0]) * cos;
    edge[1] = (ay + s * w[1]) * cos;
    edge[2] = (az + s * w[2]) * cos;
    reach = Math.max(reach, rayDistance(origin, edge, limit) * cos);
  }
  return Math.min(reach, limit);
}

const UP: readonly [number, number, number] = [0, 1, 0];
const nudged = [0, 0, 0];

/** The unit normal of the surface a ray meets at `distance`, facing back along the ray; up when it can't be told. */
export function surfaceNormal(origin: V3, dir: V3, distance: number): [number, number, number] {
  const [dx, dy, dz] = dir;
  // two directions square to the ray
  let ux: number, uy: number, uz: number;
  if (Math.abs(dy) > 0.999) [ux, uy, uz] = [1, 0, 0];
  else {
    const n = Math.hypot(dx, dz);
    [ux, uy, uz] = [-dz / n, 0, dx / n];
  }
  const vx = dy * uz - dz * uy;
  const vy = dz * ux - dx * uz;
  const vz = dx * uy - dy * ux;
  const px = origin[0] + dx * distance;
  const py = origin[1] + dy * distance;
  const pz = origin[2] + dz * distance;
  const hit = (wx: number, wy: number, wz: number): [number, number, number] | null => {
    nudged[0] = dx + 0.001 * wx;
    nudged[1] = dy + 0.001 * wy;
    nudged[2] = dz + 0.001 * wz;
    const t = rayDistance(origin, nudged, Infinity);
    if (!Number.isFinite(t)) return null;
    return [origin[0] + nudged[0] * t - px, origin[1] + nudged[1] * t - py, origin[2] + nudged[2] * t - pz];
  };
  const a = hit(ux, uy, uz);
  const b = a && hit(vx, vy, vz);
  if (!a || !b) return [...UP];
  let nx = a[1] * b[2] - a[2] * b[1];
  let ny = a[2] * b[0] - a[0] * b[2];
  let nz = a[0] * b[1] - a[1] * b[0];
  const len2 = nx * nx + ny * ny + nz * nz;
  if (len2 < 1e-24) return [...UP];
  const len = Math.sqrt(len2);
  nx /= len;
  ny /= len;
  nz /= len;
  if (nx * dx + ny * dy + nz * dz > 0) return [-nx || 0, -ny || 0, -nz || 0];
  return [nx || 0, ny || 0, nz || 0];
}
