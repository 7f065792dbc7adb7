// The camera director of show mode: it films the show in shots (wide, push,
// orbit, crane, low, side, tele, detail) chosen at random by weight, each
// planned to stay inside the room and clear of the objects while keeping the
// rig in frame, and cuts to the next when a shot ends or, once it has run
// long enough, on a hit in the DMX. Time and randomness come in as arguments.

import { ceilingAt, type RoomBounds } from "../../show/room";
import { arcPose, lerp, type Pose, type V3 } from "./reveal";

export type ShotKind = "wide" | "push" | "orbit" | "crane" | "low" | "side" | "tele" | "detail";

interface KindRow {
  kind: ShotKind;
  weight: number;
  ready: [number, number];
  length: [number, number];
  framing: "all" | "core" | "target";
  tight: boolean;
}

export const SHOT_KINDS: readonly KindRow[] = [
  { kind: "wide", weight: 1, ready: [6.5, 8.5], length: [10, 12], framing: "all", tight: false },
  { kind: "push", weight: 1.2, ready: [5, 7.5], length: [9, 11], framing: "core", tight: false },
  { kind: "orbit", weight: 1.6, ready: [5, 7.5], length: [9, 12], framing: "core", tight: false },
  { kind: "crane", weight: 1.1, ready: [5, 7], length: [8, 10], framing: "core", tight: false },
  { kind: "low", weight: 1.1, ready: [5, 6], length: [7, 9], framing: "target", tight: true },
  { kind: "side", weight: 1, ready: [5, 7], length: [8, 10], framing: "target", tight: false },
  { kind: "tele", weight: 0.9, ready: [6, 8], length: [9, 11], framing: "all", tight: false },
  { kind: "detail", weight: 1.2, ready: [5, 6], length: [6, 8], framing: "target", tight: true },
];
const ROW = new Map(SHOT_KINDS.map((r) => [r.kind, r]));

export interface ShotEnd {
  position: V3;
  target: V3;
  fov: number;
}

export interface Shot {
  kind: ShotKind;
  from: ShotEnd;
  to: ShotEnd;
  arc: boolean;
  /** Earliest cut on a kick, seconds into the shot. */
  ready: number;
  /** The shot's full duration, seconds. */
  length: number;
  /** The fallback still shot. */
  still?: boolean;
}

export interface Box3Like {
  min: V3;
  max: V3;
}

/** What the director films: the stage's structures, the lights, what the camera must not pass through, the room. */
export interface ShowFraming {
  stage: Box3Like | null;
  lights: readonly Box3Like[];
  obstacles: readonly Box3Like[];
  room: RoomBounds;
}

export const DIRECTOR = {
  wallMargin: 0.4,
  clearance: 0.3,
  lowest: 1,
  openTop: 7,
  fov: 50,
  cutAngleDeg: 30,
  cutZoom: 1.5,
  cutDistance: 2.5,
  attempts: 48,
  closeUpHeight: 1.5,
  beside: 4.5,
  behind: 2,
  inFront: 2.5,
  wallBand: 1,
  backWallBand: 0.5,
  nearLights: 3,
  defaultRig: { min: [-2.7, 0, -3.1] as V3, max: [2.7, 3, -2.2] as V3 },
} as const;

// ------------------------------------------------------------------ boxes

const centreOf = (b: Box3Like): V3 => [(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2];
const sizeOf = (b: Box3Like): V3 => [b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]];
const union = (a: Box3Like | null, b: Box3Like): Box3Like =>
  a
    ? {
        min: [Math.min(a.min[0], b.min[0]), Math.min(a.min[1], b.min[1]), Math.min(a.min[2], b.min[2])],
        max: [Math.max(a.max[0], b.max[0]), Math.max(a.max[1], b.max[1]), Math.max(a.max[2], b.max[2])],
      }
    : { min: [...b.min], max: [...b.max] };
const grow = (b: Box3Like, d: number): Box3Like => ({
  min: [b.min[0] - d, b.min[1] - d, b.min[2] - d],
  max: [b.max[0] + d, b.max[1] + d, b.max[2] + d],
});
const inDepth = (z: number, b: Box3Like) => z >= b.min[2] - DIRECTOR.behind && z <= b.max[2] + DIRECTOR.inFront;
const beside = (x: number, b: Box3Like) => Math.max(0, b.min[0] - x, x - b.max[0]) <= DIRECTOR.beside;

/** The box the camera frames: the stage and the lights near it, or the densest cluster of lights. */
export function rigBox(stage: Box3Like | null, lights: readonly Box3Like[], room: RoomBounds): Box3Like {
  const centres = lights.map(centreOf);
  const wall = centres.map((c) => Math.abs(c[0]) >= room.halfWidth - DIRECTOR.wallBand && c[2] > room.backZ + DIRECTOR.backWallBand);
  const core = lights.filter((_, i) => !wall[i]);
  const enough = (n: number) => n >= Math.min(DIRECTOR.nearLights, lights.length) && n > 0;
  let rig: Box3Like | null = null;
  if (stage) {
    const near = core.filter((l) => {
      const c = centreOf(l);
      return inDepth(c[2], stage) && beside(c[0], stage);
    });
    if (enough(near.length)) rig = near.reduce<Box3Like>((r, l) => union(r, l), stage);
    else {
      const walls = lights.filter((l, i) => wall[i] && inDepth(centreOf(l)[2], stage));
      if (walls.length > 0) rig = [...near, ...walls].reduce<Box3Like>((r, l) => union(r, l), stage);
    }
  }
  if (!rig && lights.length > 0) {
    const candidates = core.length > 0 ? core : lights;
    const cs = candidates.map(centreOf);
    const density = cs.map((c) => cs.filter((o) => Math.hypot(o[0] - c[0], o[2] - c[2]) <= 3).length);
    const top = Math.max(...density);
    let cluster: Box3Like | null = null;
    cs.forEach((c, i) => {
      if (density[i] >= top / 2) cluster = union(cluster, { min: [c[0], 0, c[2]], max: [c[0], 0, c[2]] });
    });
    if (cluster) {
      const box: Box3Like = cluster;
      let joined: Box3Like | null = null;
      candidates.forEach((l, i) => {
        if (inDepth(cs[i][2], box) && beside(cs[i][0], box)) joined = union(joined, l);
      });
      if (joined && stage) {
        const sc = centreOf(stage);
        if (inDepth(sc[2], joined) && beside(sc[0], joined)) joined = union(joined, stage);
      }
      rig = joined;
    }
  }
  return rig ?? stage ?? { min: [...DIRECTOR.defaultRig.min], max: [...DIRECTOR.defaultRig.max] };
}

// ------------------------------------------------------------------ the director

export type Random = () => number;

const DEG = Math.PI / 180;
const ease = (t: number) => {
  const c = Math.min(1, Math.max(0, t));
  return 0.6 * c + 0.4 * (0.5 - 0.5 * Math.cos(Math.PI * c));
};

export class CameraDirector {
  private readonly random: Random;
  private shot: Shot | null = null;
  private shotStart = 0;
  /** How many cuts so far. */
  cuts = 0;
  private framing: ShowFraming | null = null;
  private rig: Box3Like = { min: [...DIRECTOR.defaultRig.min], max: [...DIRECTOR.defaultRig.max] };
  private obstacles: Box3Like[] = [];
  private closeUps: V3[] = [];
  private target: V3 = [0, 1.4, -2.4];
  private rigTop = 3;
  private fit = 8;
  private aspect = 16 / 9;
  private history: ShotKind[] = [];
  private cutPose: ShotEnd | null = null;

  constructor(random: Random) {
    this.random = random;
  }

  get current(): Shot | null {
    return this.shot;
  }

  /** The kinds taken so far, the last four. */
  get recent(): readonly ShotKind[] {
    return this.history;
  }

  /** Starts filming: measures the rig and plans a wide shot; answers the field of view and writes the pose. */
  begin(framing: ShowFraming, aspect: number, now: number, position: V3, target: V3): number {
    this.framing = framing;
    this.rig = rigBox(framing.stage, framing.lights, framing.room);
    this.obstacles = [...framing.lights, ...framing.obstacles].map((b) => grow(b, DIRECTOR.clearance));
    const centres = framing.lights.map(centreOf);
    const high = centres.filter((c) => c[1] >= DIRECTOR.closeUpHeight);
    this.closeUps = high.length > 0 ? high : centres;
    this.history = [];
    this.cuts = 0;
    this.cutPose = null;
    this.measure(aspect);
    this.shot = this.plan("wide");
    this.shotStart = now;
    return this.update(now, false, aspect, position, target);
  }

  /** The pose at `now` s (writes position and target) and its field of view; cuts when the shot is over or on a kick. */
  update(now: number, kick: boolean, aspect: number, position: V3, target: V3): number {
    if (this.framing && this.shot) {
      const elapsed = now - this.shotStart;
      if (elapsed >= this.shot.length || (kick && elapsed >= this.shot.ready)) {
        this.cutPose = this.poseAt(this.shot, ease(elapsed / this.shot.length));
        if (Math.abs(aspect - this.aspect) > 1e-6) this.measure(aspect);
        this.shot = this.plan(null);
        this.shotStart = now;
        this.cuts++;
      }
    }
    if (!this.shot) return DIRECTOR.fov;
    const pose = this.poseAt(this.shot, ease((now - this.shotStart) / this.shot.length));
    position.splice(0, 3, ...pose.position);
    target.splice(0, 3, ...pose.target);
    return pose.fov;
  }

  private measure(aspect: number): void {
    this.aspect = aspect;
    const c = centreOf(this.rig);
    const d = sizeOf(this.rig);
    this.rigTop = this.rig.max[1];
    this.target = [c[0], Math.min(2.4, Math.max(1, c[1])), c[2] + 0.4];
    const k = Math.tan(25 * DEG);
    this.fit = Math.max(3, Math.max((d[0] / 2) * 1.1 / (k * aspect), (d[1] / 2) * 1.15 / k) + d[2] / 2);
  }

  private poseAt(shot: Shot, u: number): ShotEnd {
    const fov = lerp(shot.from.fov, shot.to.fov, u);
    if (shot.arc) {
      const p = arcPose(shot.from, shot.to, u);
      return { ...p, fov };
    }
    const mix = (a: V3, b: V3): V3 => [lerp(a[0], b[0], u), lerp(a[1], b[1], u), lerp(a[2], b[2], u)];
    return { position: mix(shot.from.position, shot.to.position), target: mix(shot.from.target, shot.to.target), fov };
  }

  private roofAt(x: number): number {
    const room = this.framing!.room;
    return room.roof === "none" || !Number.isFinite(ceilingAt(room, x)) ? DIRECTOR.openTop : ceilingAt(room, x);
  }

  private plan(forced: ShotKind | null): Shot {
    const last = this.history.at(-1) ?? null;
    const previous = this.history.at(-2) ?? null;
    let kind = forced;
    for (let pass = 0; pass < 2; pass++) {
      const relaxed = pass === 1;
      for (let attempt = 0; attempt < DIRECTOR.attempts; attempt++) {
        const pick = kind ?? this.pick(last, previous, relaxed);
        if (!pick) break;
        const shot = this.fill(pick);
        if (!shot || !this.valid(shot)) continue;
        if (kind !== null || relaxed || this.cutsAway(shot)) return this.take(shot);
      }
      kind = null;
    }
    return this.take(this.still());
  }

  private take(shot: Shot): Shot {
    this.history.push(shot.kind);
    if (this.history.length > 4) this.history.shift();
    return shot;
  }

  private pick(last: ShotKind | null, previous: ShotKind | null, relaxed: boolean): ShotKind | null {
    const lastTight = last !== null && ROW.get(last)!.tight;
    const allowed = SHOT_KINDS.filter((r) => {
      if (r.kind === last) return false;
      if (r.kind === "detail" && this.closeUps.length === 0) return false;
      if (relaxed) return true;
      if (r.kind === previous) return false;
      return !(r.tight && lastTight);
    });
    const sum = allowed.reduce((s, r) => s + r.weight, 0);
    if (allowed.length === 0 || sum <= 0) return null;
    let x = this.random() * sum;
    for (const r of allowed) {
      x -= r.weight;
      if (x < 0) return r.kind;
    }
    return allowed[allowed.length - 1].kind;
  }

  private cutsAway(shot: Shot): boolean {
    const at = this.cutPose;
    if (!at) return true;
    const a: V3 = [at.position[0] - at.target[0], at.position[1] - at.target[1], at.position[2] - at.target[2]];
    const b: V3 = [
      shot.from.position[0] - shot.from.target[0],
      shot.from.position[1] - shot.from.target[1],
      shot.from.position[2] - shot.from.target[2],
    ];
    const la = Math.hypot(...a);
    const lb = Math.hypot(...b);
    if (la === 0 || lb === 0) return true;
    const cos = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    if (Math.acos(Math.min(1, Math.max(-1, cos))) >= DIRECTOR.cutAngleDeg * DEG) return true;
    const zoom = Math.max(shot.from.fov, at.fov) / Math.min(shot.from.fov, at.fov);
    if (zoom >= DIRECTOR.cutZoom) return true;
    return Math.max(la, lb) / Math.min(la, lb) >= DIRECTOR.cutDistance;
  }

  private valid(shot: Shot): boolean {
    const room = this.framing!.room;
    const m = DIRECTOR.wallMargin;
    const row = ROW.get(shot.kind)!;
    for (let i = 0; i <= 16; i++) {
      const u = i / 16;
      const pose = this.poseAt(shot, u);
      const [x, y, z] = pose.position;
      if (Math.abs(x) > room.halfWidth - m || z < room.backZ + m || z > room.frontZ - m) return false;
      if (y < DIRECTOR.lowest || y > this.roofAt(x) - m) return false;
      for (const o of this.obstacles)
        if (x >= o.min[0] && x <= o.max[0] && y >= o.min[1] && y <= o.max[1] && z >= o.min[2] && z <= o.max[2]) return false;
      if (i % 4 === 0 && !shot.still && !this.frames(row.framing, pose)) return false;
    }
    return true;
  }

  private frames(framing: KindRow["framing"], pose: ShotEnd): boolean {
    if (framing === "target") return Math.hypot(pose.position[0] - pose.target[0], pose.position[1] - pose.target[1], pose.position[2] - pose.target[2]) >= 1.4;
    let box = this.rig;
    let margin = 1.08;
    if (framing === "core") {
      const w = box.max[0] - box.min[0];
      box = { min: [box.min[0] + 0.2 * w, box.min[1], box.min[2]], max: [box.max[0] - 0.2 * w, box.max[1], box.max[2]] };
      margin = 1.05;
    }
    return inView(box, pose, this.aspect, margin);
  }

  private fill(kind: ShotKind): Shot | null {
    const r = this.random;
    const U = (a: number, b: number) => a + (b - a) * r();
    const sigma = r() < 0.5 ? -1 : 1;
    const row = ROW.get(kind)!;
    const ready = U(...row.ready);
    const length = U(...row.length);
    const T = this.target;
    const F = this.fit;
    const room = this.framing!.room;
    const top = Math.min(this.roofAt(0) - DIRECTOR.wallMargin, DIRECTOR.openTop);
    const around = (c: V3, angle: number, distance: number, height: number): V3 => [
      c[0] + distance * Math.sin(angle),
      height,
      c[2] + distance * Math.cos(angle),
    ];
    const end = (position: V3, target: V3 = T, fov: number = DIRECTOR.fov): ShotEnd => ({ position, target: [...target], fov });
    const shot = (from: ShotEnd, to: ShotEnd, arc = false): Shot => ({ kind, from, to, arc, ready, length });
    switch (kind) {
      case "wide": {
        const a = U(-0.35, 0.35);
        const d = Math.min(F * U(1.15, 1.45), room.frontZ - 0.6 - T[2]);
        const h = Math.min(U(2.6, 3.4), top);
        return shot(end(around(T, a, d, h)), end(around(T, 0.8 * a, 0.88 * d, h - 0.25), T, 46));
      }
      case "push": {
        const a = sigma * U(0.15, 0.6);
        const h = T[1] + U(0.2, 0.7);
        const d = Math.min(1.1 * F, room.frontZ - 0.6 - T[2]);
        const from = end(around(T, a, d, h), T, 46);
        const to = end(around(T, a, 0.62 * d, h - 0.1), T, 46);
        return r() < 0.4 ? shot(to, from) : shot(from, to);
      }
      case "orbit": {
        const a = U(-1, 1);
        const sweep = -(a === 0 ? sigma : Math.sign(a)) * U(0.35, 0.6);
        const d = F * U(0.62, 0.85);
        const h = T[1] + U(0.3, 1.3);
        return shot(end(around(T, a, d, h)), end(around(T, a + sweep, d, h + U(-0.3, 0.3))), true);
      }
      case "crane": {
        const a = U(-0.6, 0.6);
        const d = F * U(0.6, 0.85);
        const from = end(around(T, a, d, 1.15), [T[0], T[1] + 0.5, T[2]]);
        const to = end(around(T, a + 0.12 * sigma, 0.95 * d, Math.min(this.rigTop + 1.8, top)), [T[0], T[1] - 0.4, T[2]]);
        return r() < 0.45 ? shot(to, from) : shot(from, to);
      }
      case "low": {
        const a = U(-0.4, 0.4);
        const d = F * U(0.42, 0.6);
        const h = U(1.02, 1.25);
        const s = sigma * U(0.9, 1.5);
        const p = around(T, a, d, h);
        const y = Math.max(T[1], 0.8 * this.rigTop);
        return shot(
          end([p[0] - s, p[1], p[2]], [T[0] - 0.4 * s, y, T[2] - 0.4], 60),
          end([p[0] + s, p[1], p[2]], [T[0] + 0.4 * s, y, T[2] - 0.4], 60),
        );
      }
      case "side": {
        const a = sigma * U(1.05, 1.3);
        const d = F * U(0.55, 0.75);
        const h = U(1.6, 2.4);
        return shot(end(around(T, a, d, h), T, 48), end(around(T, a - sigma * U(0.2, 0.3), d, h), T, 48), true);
      }
      case "tele": {
        const z = room.frontZ - 0.7;
        const depth = z - T[2];
        if (depth < 1.6 * F) return null;
        const x = U(-0.3, 0.3) * room.halfWidth;
        const h = U(1.8, 2.6);
        const size = sizeOf(this.rig);
        const half = Math.atan((Math.max(size[0] / this.aspect, size[1]) / 2) * 1.08 / (depth - size[2] / 2));
        const fov = Math.min(36, Math.max(14, (2 * half) / DEG));
        return shot(end([x, h, z], T, fov), end([x + 0.6 * sigma, h + 0.1, z], T, 0.86 * fov));
      }
      case "detail": {
        if (this.closeUps.length === 0) return null;
        const P = this.closeUps[Math.min(this.closeUps.length - 1, Math.floor(r() * this.closeUps.length))];
        const a = U(-0.8, 0.8);
        const d = U(1.7, 2.5);
        const height = Math.max(1.1, P[1] > 2 ? P[1] - U(0.6, 1.1) : P[1] + U(0.6, 1));
        return shot(end(around(P, a, d, height), P, 40), end(around(P, a + sigma * U(0.25, 0.4), 0.92 * d, height), P, 40), true);
      }
    }
  }

  /** The fallback: a still wide shot straight in front of the target. */
  private still(): Shot {
    const T = this.target;
    const F = this.fit;
    const room = this.framing!.room;
    const z = Math.min(room.frontZ - 0.4, T[2] + 1.2 * F);
    const y = Math.min(this.roofAt(0) - 0.4, Math.max(1, T[1] + 0.8));
    const zoom = Math.min(1.6, Math.max(1, (1.2 * F) / Math.max(0.5, z - T[2])));
    const fov = Math.min(75, DIRECTOR.fov * zoom);
    const at: ShotEnd = { position: [T[0], y, z], target: [...T], fov };
    return { kind: "wide", from: at, to: { ...at, position: [...at.position], target: [...at.target] }, arc: false, ready: 6.5, length: 10, still: true };
  }
}

/** Whether every corner of the box is in front of the camera and inside its view, widened by `margin`. */
export function inView(box: Box3Like, pose: Pose & { fov: number }, aspect: number, margin: number): boolean {
  const p = pose.position;
  const f = [pose.target[0] - p[0], pose.target[1] - p[1], pose.target[2] - p[2]];
  const fl = Math.hypot(f[0], f[1], f[2]);
  if (fl === 0) return false;
  const fw: V3 = [f[0] / fl, f[1] / fl, f[2] / fl];
  // right = forward × up, up' = right × forward
  let right: V3 = [-fw[2], 0, fw[0]];
  const rl = Math.hypot(...right);
  if (rl < 1e-9) return false;
  right = [right[0] / rl, right[1] / rl, right[2] / rl];
  const up: V3 = [right[1] * fw[2] - right[2] * fw[1], right[2] * fw[0] - right[0] * fw[2], right[0] * fw[1] - right[1] * fw[0]];
  const v = Math.tan((pose.fov * DEG) / 2) * margin;
  const h = v * aspect;
  for (let i = 0; i < 8; i++) {
    const c = [i & 1 ? box.max[0] : box.min[0], i & 2 ? box.max[1] : box.min[1], i & 4 ? box.max[2] : box.min[2]];
    const d = [c[0] - p[0], c[1] - p[1], c[2] - p[2]];
    const depth = d[0] * fw[0] + d[1] * fw[1] + d[2] * fw[2];
    if (depth < 0.3) return false;
    if (Math.abs(d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / depth > h) return false;
    if (Math.abs(d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / depth > v) return false;
  }
  return true;
}
