// The arithmetic of dragging things on the stage: snapping a moved box to the
// edges and centres of the others, the rounding of a dragged transform, and
// how a rolled uplight or effect fixture is told again as tilt and pan only.

export type Axis = 0 | 1 | 2;
export type V3 = [number, number, number];

export interface Box {
  min: V3;
  max: V3;
}

export interface Guide {
  axis: Axis;
  from: V3;
  to: V3;
}

export const SNAP_DISTANCE = 0.1;

const centre = (b: Box): V3 => [(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2];

/**
 * How far to move a dragged box so that, on each of the given axes, its nearest minimum, centre or maximum meets
 * a minimum, centre or maximum of a target within the snap distance; with a guide from the box's centre to the
 * target's centre on each snapped axis.
 */
export function snapBox(moved: Box, targets: readonly Box[], axes: readonly Axis[], within = SNAP_DISTANCE): { shift: V3; guides: Guide[] } {
  const shift: V3 = [0, 0, 0];
  const snapped: { axis: Axis; value: number; target: Box }[] = [];
  const mc = centre(moved);
  for (const axis of axes) {
    const own = [moved.min[axis], mc[axis], moved.max[axis]];
    let best: { d: number; value: number; target: Box } | null = null;
    for (const t of targets) {
      const tc = centre(t);
      for (const value of [t.min[axis], tc[axis], t.max[axis]])
        for (const v of own) {
          const d = Math.abs(value - v);
          if (d <= within && (!best || d < best.d)) best = { d, value, target: t };
        }
    }
    if (!best) continue;
    // the value of the moved box that was nearest decides the shift
    const nearest = own.reduce((a, v) => (Math.abs(best!.value - v) < Math.abs(best!.value - a) ? v : a));
    shift[axis] = best.value - nearest;
    snapped.push({ axis, value: best.value, target: best.target });
  }
  const guides = snapped.map(({ axis, value, target }) => {
    const from: V3 = [mc[0] + shift[0], mc[1] + shift[1], mc[2] + shift[2]];
    const to = centre(target);
    from[axis] = value;
    to[axis] = value;
    return { axis, from, to };
  });
  return { shift, guides };
}

/** A value rounded to a step, kept to at most 3 decimals. */
export function roundStep(value: number, step: number): number {
  const r = Math.round(value / step) * step;
  return Math.round(r * 1000) / 1000 || 0;
}

const DEG = Math.PI / 180;
/** An angle in [−180°, 180°). */
const wrap = (deg: number) => ((((deg + 180) % 360) + 360) % 360) - 180;
const turnDistance = (a: number, b: number) => Math.abs(wrap(a - b));

/** The direction of a fixture's local axis after its rotation [x, y, z] in degrees, applied in the order Y, X, Z. */
export function axisOf(rotation: readonly number[], local: V3): V3 {
  const [x, y, z] = rotation.map((r) => r * DEG);
  // R = Ry · Rx · Rz applied to the local vector
  let [vx, vy, vz] = local;
  [vx, vy] = [vx * Math.cos(z) - vy * Math.sin(z), vx * Math.sin(z) + vy * Math.cos(z)];
  [vy, vz] = [vy * Math.cos(x) - vz * Math.sin(x), vy * Math.sin(x) + vz * Math.cos(x)];
  [vx, vz] = [vx * Math.cos(y) + vz * Math.sin(y), -vx * Math.sin(y) + vz * Math.cos(y)];
  return [vx, vy, vz];
}

/**
 * An uplight's rotation told as [tilt, pan, 0] from the direction of its up axis: the tilt from vertical and the
 * pan its heading, of the two equal answers the one whose pan is nearer the stored pan.
 */
export function uplightTiltPan(up: V3, storedPan: number): V3 {
  const tilt = Math.acos(Math.min(1, Math.max(-1, up[1]))) / DEG;
  const pan = Math.hypot(up[0], up[2]) < 1e-9 ? storedPan : Math.atan2(up[0], up[2]) / DEG;
  const other = pan + 180;
  const [t, p] = turnDistance(other, storedPan) < turnDistance(pan, storedPan) ? [-tilt, other] : [tilt, pan];
  return [roundStep(t, 0.5), roundStep(wrap(p), 0.5), 0];
}

/** An effect fixture's rotation told as [tilt, pan, 0] from its forward axis; straight up or down keeps the stored pan. */
export function effectTiltPan(forward: V3, storedPan: number): V3 {
  const tilt = Math.asin(Math.min(1, Math.max(-1, -forward[1]))) / DEG;
  const pan = Math.hypot(forward[0], forward[2]) < 1e-6 ? storedPan : Math.atan2(forward[0], forward[2]) / DEG;
  return [roundStep(tilt, 0.5), roundStep(pan, 0.5), 0];
}

/**
 * The rotation a dragged fixture is stored with: rounded to 0.5°, and for uplights and effect fixtures that ended
 * up rolled (0.5° or more) told again as tilt and pan only.
 */
export function draggedRotation(rotation: readonly number[], kind: "uplight" | "effect" | "other", storedPan: number): V3 {
  const rounded = rotation.map((r) => roundStep(r, 0.5)) as V3;
  if (kind === "other" || Math.abs(rounded[2]) < 0.5) return rounded;
  if (kind === "uplight") return uplightTiltPan(axisOf(rotation, [0, 1, 0]), storedPan);
  return effectTiltPan(axisOf(rotation, [0, 0, 1]), storedPan);
}
