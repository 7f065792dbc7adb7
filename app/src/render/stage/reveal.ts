// The reveal: the picture fades to black, the camera cuts close to the rig,
// and when the incoming DMX first jumps (the show's first hit) the light comes
// up with a surge of haze and bloom while the camera pushes back to the front
// view. Pure timing and pose maths here; the stage view applies the outputs.

export type V3 = [number, number, number];

export interface Pose {
  position: V3;
  target: V3;
}

// ------------------------------------------------------------------ kicks

/** Tells a hit in the DMX: a byte total that jumps well above its running level. */
export class KickDetector {
  static readonly RATIO = 1.6;
  static readonly MIN_JUMP = 1020;
  private level = -1;

  /** Feeds the byte total of every universe; answers whether it is a hit. */
  feed(sum: number): boolean {
    if (this.level < 0) {
      this.level = sum;
      return false;
    }
    const hit = sum > KickDetector.RATIO * this.level && sum - this.level >= KickDetector.MIN_JUMP;
    this.level = 0.85 * this.level + 0.15 * sum;
    return hit;
  }

  reset(): void {
    this.level = -1;
  }
}

// ------------------------------------------------------------------ easing

export const clamp01 = (t: number) => Math.min(1, Math.max(0, t));
export const lerp = (a: number, b: number, t: number) => a + (b - a) * t;
export const quad = (t: number) => t * t;
export const outCubic = (t: number) => 1 - (1 - t) ** 3;
export const inOutCubic = (t: number) => (t < 0.5 ? 4 * t * t * t : 1 - (2 - 2 * t) ** 3 / 2);

// ------------------------------------------------------------------ the reveal's curves

export const REVEAL = {
  down: 0.5,
  cut: 0.55,
  ready: 0.6,
  longestWait: 1.5,
  up: 1.5,
  push: 5.2,
  hazeRise: 1.2,
  hazeSettle: 3.5,
  bloomRise: 0.6,
  bloomSettle: 2.5,
  dimExposure: 0.03,
  hazePeak: 1.35,
  bloomPeak: 1.3,
} as const;

export interface RevealOutput {
  exposure: number;
  /** Factor on the show's haze. */
  haze: number;
  /** Factor on the bloom strength. */
  bloom: number;
  /** The camera is at its close pose (or pushing back from it). */
  cut: boolean;
  /** 0..1 of the way from the close pose to the front view. */
  push: number;
  done: boolean;
}

/** What the reveal shows `t` seconds after it started, the light having come up at `on` (null: not yet). */
export function revealOutput(t: number, on: number | null, moveCamera: boolean): RevealOutput {
  const cut = moveCamera && t >= REVEAL.cut;
  if (on === null || t < on) {
    return {
      exposure: lerp(1, REVEAL.dimExposure, quad(clamp01(t / REVEAL.down))),
      haze: t >= REVEAL.cut ? 0 : 1,
      bloom: 1,
      cut,
      push: 0,
      done: false,
    };
  }
  const o = t - on;
  const end = Math.max(REVEAL.hazeSettle, moveCamera ? REVEAL.push : 0);
  if (o >= end) return { exposure: 1, haze: 1, bloom: 1, cut, push: moveCamera ? 1 : 0, done: true };
  const haze =
    o < REVEAL.hazeRise
      ? lerp(0, REVEAL.hazePeak, outCubic(o / REVEAL.hazeRise))
      : lerp(REVEAL.hazePeak, 1, inOutCubic(clamp01((o - REVEAL.hazeRise) / (REVEAL.hazeSettle - REVEAL.hazeRise))));
  const bloom =
    o < REVEAL.bloomRise
      ? lerp(1, REVEAL.bloomPeak, outCubic(o / REVEAL.bloomRise))
      : lerp(REVEAL.bloomPeak, 1, inOutCubic(clamp01((o - REVEAL.bloomRise) / (REVEAL.bloomSettle - REVEAL.bloomRise))));
  return {
    exposure: lerp(REVEAL.dimExposure, 1, outCubic(clamp01(o / REVEAL.up))),
    haze,
    bloom,
    cut,
    push: moveCamera ? inOutCubic(clamp01(o / REVEAL.push)) : 0,
    done: false,
  };
}

// ------------------------------------------------------------------ poses

/** The close pose on a box of the rig (centre c, size d): a little right of it, looking at its upper middle. */
export function closePose(centre: V3, size: V3): Pose {
  const a = Math.min(8, Math.max(3, Math.hypot(...size) / 2));
  const target: V3 = [centre[0] - 0.08 * size[0], Math.min(2.4, Math.max(1.2, centre[1] + 0.6)), centre[2]];
  const n = Math.hypot(0.52, 0.03, 0.85);
  return { target, position: [target[0] + (a * 0.52) / n, target[1] + (a * 0.03) / n, target[2] + (a * 0.85) / n] };
}

function spherical(v: V3): [number, number, number] {
  const r = Math.hypot(...v);
  if (r === 0) return [0, 0, 0];
  return [r, Math.acos(Math.min(1, Math.max(-1, v[1] / r))), Math.atan2(v[0], v[2])];
}

/**
 * The pose `u` of the way along an arc between two poses: the target moves straight, the camera's offset from it
 * turns the short way round while its distance and height angle change evenly.
 */
export function arcPose(from: Pose, to: Pose, u: number): Pose {
  const target: V3 = [lerp(from.target[0], to.target[0], u), lerp(from.target[1], to.target[1], u), lerp(from.target[2], to.target[2], u)];
  const a = spherical([from.position[0] - from.target[0], from.position[1] - from.target[1], from.position[2] - from.target[2]]);
  const b = spherical([to.position[0] - to.target[0], to.position[1] - to.target[1], to.position[2] - to.target[2]]);
  let d = b[2] - a[2];
  while (d > Math.PI) d -= 2 * Math.PI;
  while (d <= -Math.PI) d += 2 * Math.PI;
  const r = lerp(a[0], b[0], u);
  const polar = lerp(a[1], b[1], u);
  const azimuth = a[2] + d * u;
  const s = Math.sin(polar);
  return {
    target,
    position: [target[0] + r * s * Math.sin(azimuth), target[1] + r * Math.cos(polar), target[2] + r * s * Math.cos(azimuth)],
  };
}

// ------------------------------------------------------------------ one reveal

export interface RevealFrame extends RevealOutput {
  /** The camera pose while cut; null when the camera stays. */
  pose: Pose | null;
}

/**
 * One reveal from start to end, stepped with the time and the DMX store's version and byte total. It waits while
 * the user drags; without DMX the light comes up at 2.1 s; a hit before 0.6 s doesn't count.
 */
export class RevealRun {
  readonly moveCamera: boolean;
  private t0: number | null = null;
  private on: number | null = null;
  private version = -1;
  private readonly kicks = new KickDetector();
  private from: Pose | null = null;
  private to: Pose | null = null;
  /** Seconds since the start at the last step. */
  elapsed = 0;

  constructor(moveCamera: boolean) {
    this.moveCamera = moveCamera;
  }

  get started(): boolean {
    return this.t0 !== null;
  }

  /** Seconds after the start when the light came up, or null before. */
  get lightOn(): number | null {
    return this.on;
  }

  /**
   * Starts the run at `now` ms: with the camera moving, from the close pose of the rig's box (none: the camera
   * stays) to the front view.
   */
  start(now: number, rig: { centre: V3; size: V3 } | null, front: Pose, dmx: { version: number; byteTotal: number }): void {
    this.t0 = now;
    this.version = dmx.version;
    this.kicks.feed(dmx.byteTotal);
    if (this.moveCamera && rig) {
      this.from = closePose(rig.centre, rig.size);
      this.to = front;
    }
  }

  /** The frame at `now` ms. */
  step(now: number, dmx: { version: number; byteTotal: number }): RevealFrame {
    const t = (now - (this.t0 ?? now)) / 1000;
    this.elapsed = t;
    if (this.on === null) {
      if (dmx.version !== this.version) {
        this.version = dmx.version;
        if (this.kicks.feed(dmx.byteTotal) && t >= REVEAL.ready) this.on = t;
      }
      if (this.on === null && t >= REVEAL.ready + REVEAL.longestWait) this.on = t;
    }
    const out = revealOutput(t, this.on, this.moveCamera);
    let pose: Pose | null = null;
    if (this.from && this.to && out.cut) pose = out.done ? this.to : arcPose(this.from, this.to, out.push);
    return { ...out, pose };
  }

  /** Whether the camera moves in this run (it has a rig to cut to). */
  get movesCamera(): boolean {
    return this.from !== null;
  }
}
