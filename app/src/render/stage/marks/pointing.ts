// What the stage draws while moving heads are pointed: a spot where each head
// points, the path its movement traces on the room, the outline of each beam
// where it lands, and a metre grid on the floor.

import * as THREE from "three";
import { movementPath, type Aim, type Inversion, type Movement } from "../../../decode";
import { rayDistance, surfaceNormal } from "../../../show/rays";
import type { RoomBounds } from "../../../show/room";
import type { Vec3 } from "../../../show/types";
import { aimOf, type StageEntry } from "../context";
import { ThickLines } from "./lines";

export const MARK_COLOURS = { selected: "#15b8e8", other: "#b7d8f4", warning: "#e1b75b" };
const REACH = 40;
const PROBE_SLACK = 0.3;

export interface AimSpot {
  id: string;
  point: Vec3;
  selected: boolean;
  /** Shown only for reference: not hit, drawn thinner. */
  mark?: boolean;
}

const origin = new THREE.Vector3();
const direction = new THREE.Vector3();
const target = new THREE.Vector3();

/** The normal of the surface a point lies on, probed from the fixture: up when the room is met well before it. */
export function probeNormal(from: THREE.Vector3, point: readonly number[]): Vec3 {
  direction.set(point[0] - from.x, point[1] - from.y, point[2] - from.z);
  const length = direction.length();
  if (length < 1e-6) return [0, 1, 0];
  direction.divideScalar(length);
  const o = [from.x, from.y, from.z];
  const d = [direction.x, direction.y, direction.z];
  const hit = rayDistance(o, d, length + PROBE_SLACK);
  if (!(hit < length + PROBE_SLACK) || Math.abs(hit - length) >= PROBE_SLACK) return [0, 1, 0];
  return surfaceNormal(o, d, hit);
}

// ------------------------------------------------------------------ spots

interface Marker {
  group: THREE.Group;
  disc: THREE.Mesh;
  ring: THREE.Mesh;
  thinRing: THREE.Mesh;
  cross: THREE.Mesh;
}

const flatMaterial = (color: string, opacity: number) =>
  new THREE.MeshBasicMaterial({ color, transparent: true, opacity, depthTest: false, depthWrite: false, side: THREE.DoubleSide, toneMapped: false });

const DISC = new THREE.CircleGeometry(0.17, 32);
const RING = new THREE.RingGeometry(0.17, 0.25, 40);
const THIN_RING = new THREE.RingGeometry(0.19, 0.225, 40);
const CROSS = (() => {
  const a = new THREE.PlaneGeometry(0.72, 0.035);
  const b = new THREE.PlaneGeometry(0.035, 0.72);
  const merged = new THREE.BufferGeometry();
  const pos = [...a.getAttribute("position").array, ...b.getAttribute("position").array];
  const index = [...Array.from(a.index!.array), ...Array.from(b.index!.array, (i) => i + 4)];
  merged.setAttribute("position", new THREE.Float32BufferAttribute(pos, 3));
  merged.setIndex(index);
  a.dispose();
  b.dispose();
  return merged;
})();

const HIT_RADIUS = 0.25;
const up = new THREE.Vector3(0, 0, 1);
const normal = new THREE.Vector3();

/** The aim spots: a pool of flat markers lying on the surfaces the heads point at. */
export class PointSpots {
  readonly group = new THREE.Group();
  private readonly pool: Marker[] = [];
  private spots: AimSpot[] = [];
  private readonly points = new Map<string, Vec3>();

  constructor() {
    this.group.name = "point-spots";
  }

  get shown(): readonly AimSpot[] {
    return this.spots;
  }

  /** The spot's point as drawn now (a dragged spot moves before the show catches up). */
  pointOf(id: string): Vec3 | undefined {
    return this.points.get(id);
  }

  set(spots: readonly AimSpot[] | null, entry: (id: string) => StageEntry | undefined): void {
    this.spots = spots ? spots.map((s) => ({ ...s, point: [...s.point] as Vec3 })) : [];
    this.points.clear();
    this.spots.forEach((s, i) => {
      this.points.set(s.id, s.point);
      const m = this.marker(i);
      this.place(m, s, entry(s.id));
    });
    for (let i = this.spots.length; i < this.pool.length; i++) this.pool[i].group.visible = false;
    this.group.visible = this.spots.length > 0;
  }

  /** Moves the spots of a drag to new points (their normals probed again). */
  move(points: ReadonlyMap<string, Vec3>, entry: (id: string) => StageEntry | undefined): void {
    this.spots.forEach((s, i) => {
      const p = points.get(s.id);
      if (!p) return;
      s.point = [...p] as Vec3;
      this.points.set(s.id, s.point);
      this.place(this.pool[i], s, entry(s.id));
    });
  }

  /** The id of the spot the pointer ray passes nearest (within 0.25 m of its centre, ahead of the camera). */
  hit(ray: THREE.Ray): string | null {
    let best: { id: string; along: number; selected: boolean } | null = null;
    for (const s of this.spots) {
      if (s.mark) continue;
      target.set(...s.point);
      const along = target.clone().sub(ray.origin).dot(ray.direction);
      if (along <= 0) continue;
      if (ray.distanceSqToPoint(target) > HIT_RADIUS * HIT_RADIUS) continue;
      if (!best || along < best.along - 0.001 || (Math.abs(along - best.along) <= 0.001 && s.selected && !best.selected))
        best = { id: s.id, along, selected: s.selected };
    }
    return best?.id ?? null;
  }

  private marker(i: number): Marker {
    let m = this.pool[i];
    if (m) return m;
    const group = new THREE.Group();
    const disc = new THREE.Mesh(DISC, flatMaterial("#0e131c", 0.55));
    const ring = new THREE.Mesh(RING, flatMaterial(MARK_COLOURS.other, 0.95));
    const thinRing = new THREE.Mesh(THIN_RING, flatMaterial(MARK_COLOURS.other, 0.95));
    const cross = new THREE.Mesh(CROSS, flatMaterial(MARK_COLOURS.other, 0.95));
    for (const mesh of [disc, ring, thinRing, cross]) {
      mesh.renderOrder = 10;
      mesh.frustumCulled = false;
      group.add(mesh);
    }
    m = { group, disc, ring, thinRing, cross };
    this.pool[i] = m;
    this.group.add(group);
    return m;
  }

  private place(m: Marker, s: AimSpot, entry: StageEntry | undefined): void {
    const canAim = !entry || aimOf(entry, target.set(...s.point)) !== null;
    const colour = entry && !canAim ? MARK_COLOURS.warning : s.selected ? MARK_COLOURS.selected : MARK_COLOURS.other;
    for (const mesh of [m.ring, m.thinRing, m.cross]) (mesh.material as THREE.MeshBasicMaterial).color.set(colour);
    m.disc.visible = !s.mark;
    m.ring.visible = !s.mark;
    m.thinRing.visible = s.mark === true;
    m.cross.visible = s.mark === true;
    const from = entry ? entry.visual.root.getWorldPosition(origin) : origin.set(s.point[0], s.point[1] + 1, s.point[2]);
    const n = probeNormal(from, s.point);
    normal.set(...n);
    m.group.position.set(s.point[0] + n[0] * 0.01, s.point[1] + n[1] * 0.01, s.point[2] + n[2] * 0.01);
    m.group.quaternion.setFromUnitVectors(up, normal);
    m.group.visible = true;
  }

  /** Whether a spot is drawn in the warning colour. */
  warned(id: string): boolean {
    const i = this.spots.findIndex((s) => s.id === id);
    if (i < 0) return false;
    const c = (this.pool[i].ring.material as THREE.MeshBasicMaterial).color;
    return c.getHexString() === MARK_COLOURS.warning.slice(1);
  }

  dispose(): void {
    for (const m of this.pool) for (const mesh of [m.disc, m.ring, m.thinRing, m.cross]) (mesh.material as THREE.Material).dispose();
    this.group.removeFromParent();
  }
}

/** The shared geometry of the spots, freed with the last view. */
export function disposeSpotGeometry(): void {
  DISC.dispose();
  RING.dispose();
  THIN_RING.dispose();
  CROSS.dispose();
}

// ------------------------------------------------------------------ beams on the room

/** Where a beam along a ray first meets the room within 40 m, or null. */
function landing(o: THREE.Vector3, d: THREE.Vector3): Vec3 | null {
  const t = rayDistance([o.x, o.y, o.z], [d.x, d.y, d.z], REACH);
  return t < REACH ? [o.x + d.x * t, o.y + d.y * t, o.z + d.z * t] : null;
}

export interface PathRequest {
  id: string;
  point: Vec3;
  movement: Movement;
  selected: boolean;
  invert?: Inversion;
}

export interface PathSegment {
  from: Vec3;
  to: Vec3;
  past: boolean;
}

export interface DrawnPath {
  id: string;
  selected: boolean;
  segments: PathSegment[];
}

const SAMPLES = 192;

/** The path a head's movement traces on the room around its aim at the point; null when it can't aim there. */
export function tracePath(entry: StageEntry, request: PathRequest): DrawnPath | null {
  const visual = entry.visual;
  if (!visual.aimAt || !visual.beamToward) return null;
  const aim = visual.aimAt(target.set(...request.point));
  if (!aim) return null;
  const samples = movementPath(aim, request.movement, SAMPLES, request.invert ?? {});
  const points = samples.map((s) => {
    visual.beamToward!({ pan: s.pan, tilt: s.tilt } as Aim, origin, direction);
    return landing(origin, direction);
  });
  const segments: PathSegment[] = [];
  for (let i = 0; i < SAMPLES; i += 2) {
    const a = points[i];
    const m = points[(i + 1) % SAMPLES];
    const b = points[(i + 2) % SAMPLES];
    if (!a || !m || !b) continue;
    const length = Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];
    if (Math.hypot(m[0] - mid[0], m[1] - mid[1], m[2] - mid[2]) > 0.25 * length + 0.05) continue;
    const past = samples[i].past || samples[(i + 1) % SAMPLES].past || samples[(i + 2) % SAMPLES].past;
    segments.push({ from: a, to: b, past });
  }
  return { id: request.id, selected: request.selected, segments };
}

const colour = new THREE.Color();

/** The movement paths, one dashed line. */
export class PointPaths {
  readonly lines = new ThickLines({ width: 2, color: "#ffffff", opacity: 0.9, order: 9, dashed: { dash: 0.12, gap: 0.08 }, vertexColors: true });
  drawn: DrawnPath[] = [];

  constructor() {
    this.lines.object.name = "point-paths";
  }

  set(paths: readonly DrawnPath[]): void {
    this.drawn = [...paths];
    const positions: number[] = [];
    const colors: number[] = [];
    for (const p of paths)
      for (const s of p.segments) {
        positions.push(...s.from, ...s.to);
        colour.set(s.past ? MARK_COLOURS.warning : p.selected ? MARK_COLOURS.selected : MARK_COLOURS.other);
        colors.push(colour.r, colour.g, colour.b, colour.r, colour.g, colour.b);
      }
    this.lines.setSegments(positions, colors);
  }

  dispose(): void {
    this.lines.dispose();
  }
}

export interface Throw {
  id: string;
  point: Vec3;
  landing: Vec3;
  normal: Vec3;
  distance: number;
  beamDeg: number;
  /** 64 points round the beam's edge where it lands, null where a ray leaves the room. */
  outline: (Vec3 | null)[];
  size: { long: number; short: number; longEnds: [Vec3, Vec3]; shortEnds: [Vec3, Vec3] } | null;
}

const OUTLINE_RAYS = 64;
const u = new THREE.Vector3();
const w = new THREE.Vector3();
const ray = new THREE.Vector3();
const axis = new THREE.Vector3();

/** The beam angle of a head now: its visual's when known, else its profile's (washes: the narrowest zoom). */
export function beamAngleOf(entry: StageEntry): number {
  const now = entry.visual.beamDeg;
  if (now !== undefined && Number.isFinite(now)) return now;
  const p = entry.def.physical;
  if (entry.def.category === "moving-head-wash") return p?.zoomDeg ? Math.min(...p.zoomDeg) : 5;
  return p?.beamAngleDeg ?? 14;
}

/** A head's beam toward a point where it lands on the room, with its outline and spot size; null when it can't aim. */
export function throwOf(entry: StageEntry, id: string, point: Vec3): Throw | null {
  const visual = entry.visual;
  if (!visual.aimAt || !visual.beamToward) return null;
  const aim = visual.aimAt(target.set(...point));
  if (!aim) return null;
  visual.beamToward(aim, origin, direction);
  const hit = landing(origin, direction);
  const land: Vec3 = hit ?? [...point];
  const n: Vec3 = hit ? surfaceNormal([origin.x, origin.y, origin.z], [direction.x, direction.y, direction.z], Math.hypot(land[0] - origin.x, land[1] - origin.y, land[2] - origin.z)) : [0, 1, 0];
  const beamDeg = beamAngleOf(entry);
  axis.set(land[0] - origin.x, land[1] - origin.y, land[2] - origin.z);
  const distance = axis.length();
  if (distance > 1e-9) axis.divideScalar(distance);
  else axis.copy(direction);
  // two directions square to the axis
  u.set(Math.abs(axis.y) > 0.9 ? 1 : 0, Math.abs(axis.y) > 0.9 ? 0 : 1, 0).cross(axis).normalize();
  w.copy(axis).cross(u).normalize();
  const tan = Math.tan(((beamDeg / 2) * Math.PI) / 180);
  const outline: (Vec3 | null)[] = [];
  for (let i = 0; i < OUTLINE_RAYS; i++) {
    const a = (2 * Math.PI * i) / OUTLINE_RAYS;
    ray.copy(axis).addScaledVector(u, Math.cos(a) * tan).addScaledVector(w, Math.sin(a) * tan).normalize();
    outline.push(landing(origin, ray));
  }
  return { id, point: [...point], landing: land, normal: n, distance, beamDeg, outline, size: spotSize(outline, n) };
}

/** The longest distance across the outline, and its extent across that within the surface. */
export function spotSize(outline: readonly (Vec3 | null)[], n: Vec3): Throw["size"] {
  const pts = outline.filter((p): p is Vec3 => p !== null);
  if (pts.length < 3) return null;
  let long = 0;
  let ends: [Vec3, Vec3] = [pts[0], pts[0]];
  for (let i = 0; i < pts.length; i++)
    for (let j = i + 1; j < pts.length; j++) {
      const d = Math.hypot(pts[i][0] - pts[j][0], pts[i][1] - pts[j][1], pts[i][2] - pts[j][2]);
      if (d > long) {
        long = d;
        ends = [pts[i], pts[j]];
      }
    }
  const along = new THREE.Vector3(ends[1][0] - ends[0][0], ends[1][1] - ends[0][1], ends[1][2] - ends[0][2]).normalize();
  const across = new THREE.Vector3(...n).cross(along).normalize();
  let lo = Infinity;
  let hi = -Infinity;
  let loP = pts[0];
  let hiP = pts[0];
  for (const p of pts) {
    const s = across.x * p[0] + across.y * p[1] + across.z * p[2];
    if (s < lo) {
      lo = s;
      loP = p;
    }
    if (s > hi) {
      hi = s;
      hiP = p;
    }
  }
  return { long, short: Number.isFinite(hi - lo) ? hi - lo : 0, longEnds: ends, shortEnds: [loP, hiP] };
}

/** The outlines of the throws, closed loops without the edges that touch a ray that left the room. */
export class SpotOutlines {
  readonly lines = new ThickLines({ width: 1.5, color: MARK_COLOURS.selected, opacity: 0.95, order: 9 });

  constructor() {
    this.lines.object.name = "spot-outlines";
  }

  set(throws: readonly Throw[]): void {
    const positions: number[] = [];
    for (const t of throws)
      t.outline.forEach((p, i) => {
        const q = t.outline[(i + 1) % t.outline.length];
        if (p && q) positions.push(...p, ...q);
      });
    this.lines.setSegments(positions);
  }

  dispose(): void {
    this.lines.dispose();
  }
}

// ------------------------------------------------------------------ the floor grid

/** Lines at every whole metre across the room's floor, shown while pointing. */
export class FloorGrid {
  readonly lines: THREE.LineSegments;

  constructor() {
    this.lines = new THREE.LineSegments(
      new THREE.BufferGeometry(),
      new THREE.LineBasicMaterial({ color: "#b7d8f4", transparent: true, opacity: 0.13, depthWrite: false }),
    );
    this.lines.name = "floor-grid";
    this.lines.renderOrder = 8;
    this.lines.visible = false;
  }

  build(b: RoomBounds): void {
    const positions: number[] = [];
    const y = 0.025;
    for (let x = Math.ceil(-b.halfWidth); x <= b.halfWidth; x++) positions.push(x, y, b.backZ, x, y, b.frontZ);
    for (let z = Math.ceil(b.backZ); z <= b.frontZ; z++) positions.push(-b.halfWidth, y, z, b.halfWidth, y, z);
    this.lines.geometry.dispose();
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
    this.lines.geometry = g;
  }

  dispose(): void {
    this.lines.geometry.dispose();
    (this.lines.material as THREE.Material).dispose();
    this.lines.removeFromParent();
  }
}
