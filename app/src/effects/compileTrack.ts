// A fixture's generated track compiled for playback: the loop cut into
// segments within which every channel moves in a straight line (checked
// against the midpoint and split where it doesn't), each segment's channel
// values at its start and end, and the lists flat in typed arrays with start
// indices so the player's per-frame read allocates nothing.

import type { Aim, Inversion } from "../decode/movement";
import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile } from "../library/profile/types";
import { flashedChannels, scaledChannels, sceneChannelValues, type AttributeMap, type Rgb } from "../soundswitch/channelValues";
import { homeOffsets, panTiltAxes } from "./axes";
import { blockAt, colorAt, intensityAt, strobeAt, targetAt, type CueTarget, type LightTrack } from "./tracks";

/** A target's aim for one fixture, or nothing. */
export type AimOf = (fixtureId: string, target: CueTarget) => Aim | null | undefined;

export interface CompiledTrack {
  /** Segment times in 1/600 beat, ascending: the first 0, the last the loop's end. */
  bounds: Float64Array;
  /** 1 where the segment overrides anything. */
  sets: Uint8Array;
  offsetStart: Int32Array;
  offsets: Uint16Array;
  from: Uint8Array;
  to: Uint8Array;
  scaledStart: Int32Array;
  scaled: Uint16Array;
  scaleFrom: Float64Array;
  scaleTo: Float64Array;
  flashedStart: Int32Array;
  flashed: Uint16Array;
  /** Movement shape of the segment, -1 for none. */
  shape: Int8Array;
  moveStart: Float64Array;
  moveEnd: Float64Array;
  sizeFrom: Float64Array;
  sizeTo: Float64Array;
  speed: Float64Array;
  /** The aim under the movement; NaN for none. */
  pan: Float64Array;
  tilt: Float64Array;
  home: Uint16Array;
  axes: Int16Array;
  invert: Inversion | null;
  base: Uint8Array;
  buffer: Uint8Array;
}

interface Values {
  intensity: number | null;
  color: Rgb | null;
  strobe: number | null;
  /** The values as text, the cache's key. */
  key: string;
}

/** Channel values kept from one `show` to the next are dropped beyond this many. */
const MOST_VALUES = 200_000;

/**
 * Channel values by mode, attribute map and values, kept from one `show` to
 * the next (so dragging an option recompiles quickly), and aims, worked out
 * once per `show`.
 */
export class CompileCache {
  private channels = new WeakMap<CompiledMode, Map<AttributeMap | null, Map<string, Map<number, number>>>>();
  private count = 0;
  private aims = new Map<string, Aim | null>();

  /** Forgets the aims (the stage may aim differently now) and, past the limit, the channel values. */
  startShow(): void {
    this.aims.clear();
    if (this.count > MOST_VALUES) {
      this.channels = new WeakMap();
      this.count = 0;
    }
  }

  channelValues(profile: FixtureProfile, mode: CompiledMode, map: AttributeMap | null, values: Values, aim: Aim | null): Map<number, number> {
    let byMap = this.channels.get(mode);
    if (!byMap) this.channels.set(mode, (byMap = new Map()));
    let byValues = byMap.get(map);
    if (!byValues) byMap.set(map, (byValues = new Map()));
    const key = aim ? values.key + "|" + aim.pan + "," + aim.tilt : values.key;
    let out = byValues.get(key);
    if (!out) {
      const { intensity, color, strobe } = values;
      byValues.set(key, (out = sceneChannelValues(profile, mode, { intensity, color, strobe, aim, attributes: null }, map)));
      this.count++;
    }
    return out;
  }

  aim(fixtureId: string, target: CueTarget | null, aimOf: AimOf): Aim | null {
    if (!target) return null;
    const key = `${fixtureId}\u0000${JSON.stringify(target)}`;
    let aim = this.aims.get(key);
    if (aim === undefined) this.aims.set(key, (aim = aimOf(fixtureId, target) ?? null));
    return aim;
  }
}

const round3 = (x: number | null) => (x === null ? null : Math.round(x * 1000) / 1000);
/** Just before the end of a segment: its last value. */
const BEFORE = 0.001;

function fineOffsets(mode: CompiledMode): Set<number> {
  const out = new Set<number>();
  for (const m of [mode, ...mode.units.map((u) => u.mode)]) for (const s of m.slots) if (s.attr.endsWith("Fine")) out.add(s.offset);
  return out;
}

/** The track's playback record, or null when it sets nothing. */
export function compileTrack(
  track: LightTrack,
  fixtureId: string,
  profile: FixtureProfile,
  mode: CompiledMode,
  end: number,
  aimOf: AimOf,
  map: AttributeMap | null,
  cache: CompileCache,
): CompiledTrack | null {
  const times = new Set<number>([0, end]);
  const lists = [track.intensity, track.colors, track.strobes, track.positions, track.movements];
  for (const list of lists)
    for (const b of list) {
      times.add(b.start);
      times.add(b.end);
    }
  for (const b of track.intensity) for (const p of b.points) times.add(p.time);
  for (const b of track.positions) for (const c of b.cues) times.add(c.time);
  const candidates = [...times].filter((t) => t >= 0 && t <= end).sort((a, b) => a - b);
  if (candidates.length < 2) return null;

  const seen = new Map<number, Values>();
  const valuesAt = (t: number): Values => {
    let v = seen.get(t);
    if (!v) {
      const intensity = round3(intensityAt(track.intensity, t));
      const color = colorAt(track.colors, t);
      const strobe = round3(strobeAt(track.strobes, t));
      const key = intensity + "|" + (color ? color[0] + "," + color[1] + "," + color[2] : "") + "|" + strobe;
      v = { intensity, color, strobe, key };
      seen.set(t, v);
    }
    return v;
  };
  const aimAt = (t: number) => cache.aim(fixtureId, targetAt(track.positions, t), aimOf);
  const channels = (v: Values, aim: Aim | null) => cache.channelValues(profile, mode, map, v, aim);
  const fine = fineOffsets(mode);

  // refine each pair of neighbouring bounds until every channel is straight between them
  const bounds: number[] = [candidates[0]];
  const refine = (a: number, b: number) => {
    const m = Math.floor((a + b) / 2);
    if (m > a && m < b && !straight(a, b, m)) {
      refine(a, m);
      refine(m, b);
      return;
    }
    bounds.push(b);
  };
  const straight = (a: number, b: number, m: number): boolean => {
    const va = valuesAt(a);
    const vb = valuesAt(b - BEFORE);
    if (va.key === vb.key) return true;
    const aim = aimAt(a);
    const ca = channels(va, aim);
    const cb = channels(vb, aim);
    const cm = channels(valuesAt(m), aim);
    for (const k of ca.keys()) if (!fine.has(k) && !cm.has(k)) return false;
    for (const k of cb.keys()) if (!fine.has(k) && !cm.has(k)) return false;
    const f = (m - a) / (b - BEFORE - a);
    for (const [k, vm] of cm) {
      if (fine.has(k)) continue;
      const x = ca.get(k);
      const y = cb.get(k);
      if (x === undefined && y === undefined) return false;
      const from = x ?? y!;
      const to = y ?? x!;
      if (Math.abs(from + (to - from) * f - vm) > 1) return false;
    }
    return true;
  };
  for (let i = 1; i < candidates.length; i++) refine(candidates[i - 1], candidates[i]);

  // the scaled and flashed channels depend only on whether intensity, colour and strobe are set
  const scaledCache = new Map<string, number[]>();
  const scaledFor = (v: Values) => {
    const key = `${v.intensity === null}${v.color === null}`;
    let out = scaledCache.get(key);
    if (!out) scaledCache.set(key, (out = scaledChannels(mode, v, map)));
    return out;
  };
  const flashedCache = new Map<boolean, number[]>();
  const flashedFor = (strobe: number | null) => {
    const on = strobe !== null && strobe !== 0;
    let out = flashedCache.get(on);
    if (!out) flashedCache.set(on, (out = flashedChannels(profile, mode, { strobe: on ? 1 : null }, map)));
    return out;
  };

  const n = bounds.length - 1;
  const axes = panTiltAxes(mode);
  const sets = new Uint8Array(n);
  const offsetStart = new Int32Array(n + 1);
  const scaledStart = new Int32Array(n + 1);
  const flashedStart = new Int32Array(n + 1);
  const offsets: number[] = [];
  const from: number[] = [];
  const to: number[] = [];
  const scaled: number[] = [];
  const flashed: number[] = [];
  const scaleFrom = new Float64Array(n);
  const scaleTo = new Float64Array(n);
  const shape = new Int8Array(n).fill(-1);
  const moveStart = new Float64Array(n);
  const moveEnd = new Float64Array(n);
  const sizeFrom = new Float64Array(n);
  const sizeTo = new Float64Array(n);
  const speed = new Float64Array(n);
  const pan = new Float64Array(n).fill(NaN);
  const tilt = new Float64Array(n).fill(NaN);
  let any = false;
  for (let s = 0; s < n; s++) {
    const a = bounds[s];
    const b = bounds[s + 1];
    const va = valuesAt(a);
    const vb = valuesAt(b - BEFORE);
    const aim = aimAt(a);
    const ca = channels(va, aim);
    const cb = channels(vb, aim);
    for (const [k, x] of ca) {
      offsets.push(k);
      from.push(x);
      to.push(cb.get(k) ?? x);
    }
    if (cb !== ca)
      for (const [k, y] of cb)
        if (!ca.has(k)) {
          offsets.push(k);
          from.push(y);
          to.push(y);
        }
    offsetStart[s + 1] = offsets.length;
    const sc = scaledFor(va);
    for (const o of sc) scaled.push(o);
    scaledStart[s + 1] = scaled.length;
    scaleFrom[s] = va.intensity ?? 1;
    scaleTo[s] = vb.intensity ?? 1;
    const strobe = va.strobe === null ? null : Math.max(va.strobe, vb.strobe ?? 0);
    for (const o of flashedFor(strobe)) flashed.push(o);
    flashedStart[s + 1] = flashed.length;
    const move = axes.length > 0 ? blockAt(track.movements, a) : null;
    if (move) {
      shape[s] = move.shape;
      moveStart[s] = move.start;
      moveEnd[s] = move.end;
      sizeFrom[s] = move.sizeFrom;
      sizeTo[s] = move.sizeTo;
      speed[s] = move.speed;
      if (aim) {
        pan[s] = aim.pan;
        tilt[s] = aim.tilt;
      }
    }
    if (offsetStart[s + 1] > offsetStart[s] || sc.length > 0 || move) {
      sets[s] = 1;
      any = true;
    }
  }
  if (!any) return null;
  return {
    bounds: Float64Array.from(bounds),
    sets,
    offsetStart,
    offsets: Uint16Array.from(offsets),
    from: Uint8Array.from(from),
    to: Uint8Array.from(to),
    scaledStart,
    scaled: Uint16Array.from(scaled),
    scaleFrom,
    scaleTo,
    flashedStart,
    flashed: Uint16Array.from(flashed),
    shape,
    moveStart,
    moveEnd,
    sizeFrom,
    sizeTo,
    speed,
    pan,
    tilt,
    home: homeOffsets(axes),
    axes,
    invert: map?.invert ?? null,
    base: new Uint8Array(mode.footprint),
    buffer: new Uint8Array(mode.footprint),
  };
}
