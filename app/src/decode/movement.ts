// Movement shapes of moving heads and the solver that aims a head in a
// direction. Aims are fractions 0..1 of the head's pan and tilt ranges, 0.5
// being the centre.

import type { PhysicalData } from "../library/profile/types";

export interface Movement {
  shape: number;
  size: number;
  speed: number;
}

export interface Aim {
  pan: number;
  tilt: number;
}

export interface Inversion {
  pan?: boolean;
  tilt?: boolean;
}

export interface PathPoint extends Aim {
  past: boolean;
}

export const MOVEMENT_SHAPES: readonly string[] = [
  "Circle",
  "Horizontal Scan",
  "Vertical Scan",
  "Oval Horizontal",
  "Oval Vertical",
  "Figure 8 Horizontal",
  "Figure 8 Vertical",
  "Square",
  "Triple 8 Horizontal",
  "Triple 8 Vertical",
];

const TOLERANCE = 1e-9;
const PAN_BASE = 0.01;
const PAN_SLOPE = 0.09;
const TILT_BASE = 0.02;
const TILT_SLOPE = 0.18;
export const DEFAULT_PAN_DEG = 540;
export const DEFAULT_TILT_DEG = 270;

const SQUARE_PAN = [1, -1, -1, 1];
const SQUARE_TILT = [-1, -1, 1, 1];

/** Writes the point of the unit shape at angle θ into `out`. */
export function movementShape(shape: number, theta: number, out: Aim = { pan: 0, tilt: 0 }): Aim {
  const c = Math.cos(theta);
  const s = Math.sin(theta);
  switch (shape) {
    case 0:
      out.pan = c;
      out.tilt = -s;
      break;
    case 1:
      out.pan = c;
      out.tilt = 0.5 * c;
      break;
    case 2:
      out.pan = 0;
      out.tilt = c;
      break;
    case 3:
      out.pan = c;
      out.tilt = -0.5 * s;
      break;
    case 4:
      out.pan = 0.5 * c;
      out.tilt = -s;
      break;
    case 5:
      out.pan = c;
      out.tilt = -Math.sin(2 * theta);
      break;
    case 6:
      out.pan = -Math.cos(2 * theta);
      out.tilt = c;
      break;
    case 7: {
      const turn = theta / (2 * Math.PI);
      const q = 4 * (turn - Math.floor(turn));
      const i = Math.min(3, Math.floor(q));
      const f = q - i;
      const j = (i + 1) % 4;
      out.pan = SQUARE_PAN[i] + (SQUARE_PAN[j] - SQUARE_PAN[i]) * f;
      out.tilt = SQUARE_TILT[i] + (SQUARE_TILT[j] - SQUARE_TILT[i]) * f;
      break;
    }
    case 8:
      out.pan = c;
      out.tilt = -Math.sin(3 * theta);
      break;
    case 9:
      out.pan = -Math.sin(3 * theta);
      out.tilt = c;
      break;
    default:
      out.pan = 0;
      out.tilt = 0;
  }
  return out;
}

/** The largest |pan| and |tilt| of a shape. */
export function shapeExtent(shape: number): [number, number] {
  switch (shape) {
    case 0:
      return [1, 1];
    case 1:
    case 3:
      return [1, 0.5];
    case 2:
      return [0, 1];
    case 4:
      return [0.5, 1];
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return [1, 1];
    default:
      return [0, 0];
  }
}

const panAmplitude = (size: number) => PAN_BASE + PAN_SLOPE * size;
const tiltAmplitude = (size: number) => TILT_BASE + TILT_SLOPE * size;

/** The movement's offset from the aim at time t seconds, written into `out`. */
export function movementOffset(movement: Movement, timeS: number, out: Aim = { pan: 0, tilt: 0 }, inversion: Inversion = {}): Aim {
  movementShape(movement.shape, (2 * Math.PI * timeS) / (10 - 8 * movement.speed), out);
  out.pan *= panAmplitude(movement.size) * (inversion.pan ? -1 : 1);
  out.tilt *= tiltAmplitude(movement.size) * (inversion.tilt ? -1 : 1);
  return out;
}

/** n points of the movement's path around the centre aim; `past` marks points beyond the head's range. */
export function movementPath(centre: Aim, movement: Movement, n: number, inversion: Inversion = {}): PathPoint[] {
  const points: PathPoint[] = [];
  const unit: Aim = { pan: 0, tilt: 0 };
  const pa = panAmplitude(movement.size) * (inversion.pan ? -1 : 1);
  const ta = tiltAmplitude(movement.size) * (inversion.tilt ? -1 : 1);
  for (let k = 0; k < n; k++) {
    movementShape(movement.shape, (2 * Math.PI * k) / n, unit);
    const pan = centre.pan + unit.pan * pa;
    const tilt = centre.tilt + unit.tilt * ta;
    const out = (x: number) => x < -TOLERANCE || x > 1 + TOLERANCE;
    points.push({ pan, tilt, past: out(pan) || out(tilt) });
  }
  return points;
}

const margin = (x: number) => Math.min(x, 1 - x) + TOLERANCE;

export function movementFits(aim: Aim, movement: Movement): boolean {
  const [ep, et] = shapeExtent(movement.shape);
  return ep * panAmplitude(movement.size) <= margin(aim.pan) && et * tiltAmplitude(movement.size) <= margin(aim.tilt);
}

/** The largest size (in hundredths, at most the movement's own) that fits at the aim; null when not even 0 fits. */
export function fittingSize(aim: Aim, movement: Movement): number | null {
  const [ep, et] = shapeExtent(movement.shape);
  const axis = (extent: number, x: number, base: number, slope: number) =>
    extent === 0 ? Infinity : (margin(x) / extent - base) / slope;
  const size = Math.min(axis(ep, aim.pan, PAN_BASE, PAN_SLOPE), axis(et, aim.tilt, TILT_BASE, TILT_SLOPE));
  if (size < 0) return null;
  return Math.min(movement.size, Math.floor(size * 100 + TOLERANCE) / 100);
}

export function fitMovement(movement: Movement, aim: Aim | undefined | null): Movement | null {
  if (!aim) return { ...movement };
  const size = fittingSize(aim, movement);
  return size === null ? null : { ...movement, size };
}

/** The light of a scene as far as movements are concerned; other members travel along unchanged. */
export interface MovingLight {
  fixtureId: string;
  movement?: Movement | null;
  point?: unknown;
  position?: unknown;
  [key: string]: unknown;
}

export interface SceneWithLights {
  lights: MovingLight[];
  [key: string]: unknown;
}

/** A copy of the scene whose movements on the listed fixtures are shrunk to fit their aims. */
export function fitSceneMovements<S extends SceneWithLights>(
  scene: S,
  fixtureIds: Iterable<string>,
  aimOfPoint: (fixtureId: string, point: unknown) => Aim | null | undefined,
  aimOfPosition?: (fixtureId: string) => Aim | null | undefined,
): S {
  const listed = new Set(fixtureIds);
  const lights = scene.lights.map((light) => {
    const movement = light.movement;
    if (!listed.has(light.fixtureId) || !movement) return light;
    const hasPoint = light.point !== undefined && light.point !== null;
    const hasPosition = light.position !== undefined && light.position !== null;
    if (!hasPoint && !hasPosition) return light;
    const aim = hasPoint ? aimOfPoint(light.fixtureId, light.point) : aimOfPosition?.(light.fixtureId);
    if (!aim || movementFits(aim, movement)) return light;
    return { ...light, movement: fitMovement(movement, aim) };
  });
  return { ...scene, lights };
}

// ------------------------------------------------------------------ aiming

const DEG = Math.PI / 180;

function wrap(x: number): number {
  const w = ((((x % 360) + 540) % 360) + 360) % 360 - 180;
  return w === -180 ? 180 : w;
}

type AimPhysical = Pick<PhysicalData, "panDeg" | "tiltDeg" | "panHomeDeg">;

/** The direction [x, y, z] in the head's own frame that an aim points the beam along. */
export function beamDirection(aim: Aim, physical: AimPhysical = {}, inversion: Inversion = {}): [number, number, number] {
  const panDeg = physical.panDeg ?? DEFAULT_PAN_DEG;
  const tiltDeg = physical.tiltDeg ?? DEFAULT_TILT_DEG;
  const pan = (aim.pan - 0.5) * panDeg * (inversion.pan ? -1 : 1);
  const tilt = (aim.tilt - 0.5) * tiltDeg * (inversion.tilt ? -1 : 1) * DEG;
  const azimuth = ((physical.panHomeDeg ?? 0) + pan) * DEG;
  return [Math.sin(tilt) * Math.sin(azimuth), Math.cos(tilt), Math.sin(tilt) * Math.cos(azimuth)];
}

/**
 * The pan and tilt that point the beam along the direction, or null when the
 * head can't. Among equivalent answers it prefers room for a full-size
 * movement, the side the head faces at its reference pan, a pan within half a
 * turn of it, and then the shortest pan travel.
 */
export function aimPanTilt(direction: readonly [number, number, number], physical: AimPhysical = {}, inversion: Inversion = {}): Aim | null {
  const [x, y, z] = direction;
  const length = Math.hypot(x, y, z);
  if (!(length >= TOLERANCE)) return null;
  const P = physical.panDeg ?? DEFAULT_PAN_DEG;
  const T = physical.tiltDeg ?? DEFAULT_TILT_DEG;
  const H = physical.panHomeDeg ?? 0;
  const u = Math.acos(Math.min(1, Math.max(-1, y / length))) / DEG;
  const d = wrap(-H);
  const f = wrap(180 - H);
  let m = d;
  let p = 1;
  if (Math.abs(f) < Math.abs(d) - TOLERANCE) {
    m = f;
    p = -1;
  }
  const h = 0.1 * P;
  const result = (panDeg: number, tiltDeg: number): Aim => ({
    pan: (panDeg * (inversion.pan ? -1 : 1)) / P + 0.5,
    tilt: (tiltDeg * (inversion.tilt ? -1 : 1)) / T + 0.5,
  });

  if (Math.hypot(x, z) < TOLERANCE * length) {
    if (u > T / 2 + TOLERANCE) return null;
    const e = Math.max(0, P / 2 - h);
    return result(Math.min(e, Math.max(-e, m)), u * p);
  }

  const A = Math.atan2(x, z) / DEG;
  let best: { pan: number; tilt: number; score: number } | null = null;
  for (const [tilt, azimuth] of [
    [u, A],
    [-u, A + 180],
  ]) {
    if (Math.abs(tilt) > T / 2 + TOLERANCE) continue;
    for (let r = -3; r <= 3; r++) {
      const pan = azimuth + 360 * r - H;
      if (Math.abs(pan) > P / 2 + TOLERANCE) continue;
      let cls: number;
      if (P / 2 - Math.abs(pan) < h - TOLERANCE) cls = 2;
      else if (tilt * p < -TOLERANCE || Math.abs(pan - m) > 180 + TOLERANCE) cls = 1;
      else cls = 0;
      const score = cls * 1000 + Math.abs(pan - m);
      if (best === null || score < best.score - TOLERANCE) best = { pan, tilt, score };
    }
  }
  return best === null ? null : result(best.pan, best.tilt);
}
