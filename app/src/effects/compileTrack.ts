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
import { blockAt, targetAt, type CueTarget, type LightTrack } from "./tracks";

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
  /** The values as a number (or, out of the usual ranges, as text): the cache's key. */
  key: number | string;
  /** Their channel values without an aim, once looked up (values are kept per mode and map). */
  plain: ChannelSet | null;
}

/** Two sets' channels as one segment lists them: the first's offsets, then the second's others. */
interface Merged {
  offsets: Uint16Array;
  from: Uint8Array;
  to: Uint8Array;
}

/**
 * One set of channel values: the offsets in the order the values were made,
 * the values beside them, and each offset's place among them (-1 for none).
 */
interface ChannelSet {
  offsets: Uint16Array;
  values: Float64Array;
  index: Int32Array;
  /** Merged with the set at the segment's end, as it comes. */
  pairs: Map<ChannelSet, Merged> | null;
}

function channelSet(values: Map<number, number>): ChannelSet {
  const offsets = new Uint16Array(values.size);
  const out = new Float64Array(values.size);
  let top = 0;
  let i = 0;
  for (const [k, v] of values) {
    offsets[i] = k;
    out[i++] = v;
    if (k + 1 > top) top = k + 1;
  }
  const index = new Int32Array(top).fill(-1);
  for (let j = 0; j < offsets.length; j++) index[offsets[j]] = j;
  return { offsets, values: out, index, pairs: null };
}

const indexOf = (set: ChannelSet, offset: number) => (offset < set.index.length ? set.index[offset] : -1);

/** Channel values kept from one `show` to the next are dropped beyond this many. */
const MOST_VALUES = 200_000;

interface AimEntry {
  aim: Aim | null;
  /** The aim as text, part of the channel values' key. */
  key: string;
}
const NO_AIM: AimEntry = { aim: null, key: "" };

/**
 * Channel values by mode, attribute map, aim and values, kept from one `show`
 * to the next (so dragging an option recompiles quickly), and aims, worked
 * out once per `show`.
 */
/** What is kept for one mode and attribute map. */
interface ModeTable {
  /** Channel values by aim key, then values key. */
  byAim: Map<string, Map<number | string, ChannelSet>>;
  /** Values by their key: levels (intensity and strobe) first, then colour, small whole numbers that hash fast. */
  levels: Map<number, Map<number, Values>>;
  /** Values outside the usual ranges, by their text key. */
  odd: Map<string, Values>;
  /** A small table of recent values in front of the maps. */
  recent: (Values | undefined)[];
}

export class CompileCache {
  private channels = new WeakMap<CompiledMode, Map<AttributeMap | null, ModeTable>>();
  private count = 0;
  private aims = new Map<string, AimEntry>();

  /** Forgets the aims (the stage may aim differently now) and, past the limit, the channel values. */
  startShow(): void {
    this.aims.clear();
    if (this.count > MOST_VALUES) {
      this.channels = new WeakMap();
      this.count = 0;
    }
  }

  /** What is kept for one mode and map. */
  tableFor(mode: CompiledMode, map: AttributeMap | null): ModeTable {
    let byMap = this.channels.get(mode);
    if (!byMap) this.channels.set(mode, (byMap = new Map()));
    let table = byMap.get(map);
    if (!table) byMap.set(map, (table = { byAim: new Map(), levels: new Map(), odd: new Map(), recent: new Array(RECENT) }));
    return table;
  }

  made(): void {
    this.count++;
  }

  aim(fixtureId: string, target: CueTarget | null, aimOf: AimOf): AimEntry {
    if (!target) return NO_AIM;
    const key = `${fixtureId}\u0000${JSON.stringify(target)}`;
    let entry = this.aims.get(key);
    if (entry === undefined) {
      const aim = aimOf(fixtureId, target) ?? null;
      this.aims.set(key, (entry = aim ? { aim, key: aim.pan + "," + aim.tilt } : NO_AIM));
    }
    return entry;
  }
}

const round3 = (x: number | null) => (x === null ? null : Math.round(x * 1000) / 1000);
/** Slots of the table of recent values (a power of two). */
const RECENT_BITS = 12;
const RECENT = 1 << RECENT_BITS;
/** Just before the end of a segment: its last value. */
const BEFORE = 0.001;

/** A level of 0..1 in thousandths plus one, 0 for none, or -1 out of range. */
function thousandths(x: number | null): number {
  if (x === null) return 0;
  const k = Math.round(x * 1000);
  return k >= 0 && k <= 1000 ? k + 1 : -1;
}

/** The values as one number when they lie in the usual ranges (exact below 2^53), else as text. */
function valuesKey(intensity: number | null, coloured: boolean, r: number, g: number, b: number, strobe: number | null): number | string {
  const i = thousandths(intensity);
  const s = thousandths(strobe);
  let c = 0;
  if (coloured) {
    if (Number.isInteger(r) && Number.isInteger(g) && Number.isInteger(b) && r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0 && b < 256)
      c = 1 + r * 65536 + g * 256 + b;
    else c = -1;
  }
  if (i >= 0 && s >= 0 && c >= 0) return (i * 1002 + s) * 16_777_217 + c;
  return intensity + "|" + (coloured ? r + "," + g + "," + b : "") + "|" + strobe;
}

/**
 * The index of the last item starting at or before t (-1 for none): a few
 * steps on from the hint when t moved forward from it, else by bisection.
 */
function lastStart(list: readonly { start: number }[], t: number, hint: number): number {
  if (hint < list.length && (hint < 0 || list[hint].start <= t)) {
    let i = hint;
    for (let steps = 0; steps < 8; steps++) {
      if (i + 1 < list.length && list[i + 1].start <= t) i++;
      else return i;
    }
  }
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid].start <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** As `lastStart`, for points by their time. */
function lastTime(list: readonly { time: number }[], t: number, hint: number): number {
  if (hint < list.length && (hint < 0 || list[hint].time <= t)) {
    let i = hint;
    for (let steps = 0; steps < 8; steps++) {
      if (i + 1 < list.length && list[i + 1].time <= t) i++;
      else return i;
    }
  }
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid].time <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

function merge(ca: ChannelSet, cb: ChannelSet): Merged {
  const offsets: number[] = [];
  const from: number[] = [];
  const to: number[] = [];
  for (let j = 0; j < ca.offsets.length; j++) {
    const k = ca.offsets[j];
    const x = ca.values[j];
    const y = indexOf(cb, k);
    offsets.push(k);
    from.push(x);
    to.push(y >= 0 ? cb.values[y] : x);
  }
  if (cb !== ca)
    for (let j = 0; j < cb.offsets.length; j++) {
      const k = cb.offsets[j];
      if (indexOf(ca, k) < 0) {
        offsets.push(k);
        from.push(cb.values[j]);
        to.push(cb.values[j]);
      }
    }
  return { offsets: Uint16Array.from(offsets), from: Uint8Array.from(from), to: Uint8Array.from(to) };
}

function fineOffsets(mode: CompiledMode): Uint8Array {
  let top = mode.footprint;
  for (const m of [mode, ...mode.units.map((u) => u.mode)]) for (const s of m.slots) if (s.offset + 1 > top) top = s.offset + 1;
  const out = new Uint8Array(top);
  for (const m of [mode, ...mode.units.map((u) => u.mode)]) for (const s of m.slots) if (s.attr.endsWith("Fine")) out[s.offset] = 1;
  return out;
}

/** Growable scratch lists, reused from one compile to the next; each compile copies out what it keeps. */
class Scratch<A extends Uint8Array | Uint16Array | Float64Array> {
  length = 0;
  constructor(
    public data: A,
    private make: (n: number) => A,
  ) {}
  append(xs: ArrayLike<number>): void {
    let size = this.data.length;
    while (this.length + xs.length > size) size *= 2;
    if (size > this.data.length) {
      const bigger = this.make(size);
      bigger.set(this.data as never);
      this.data = bigger;
    }
    // element by element: faster than set() for the few channels of a segment
    const data = this.data;
    let at = this.length;
    for (let i = 0; i < xs.length; i++) data[at++] = xs[i];
    this.length = at;
  }
  push(x: number): void {
    if (this.length === this.data.length) {
      const bigger = this.make(this.data.length * 2);
      bigger.set(this.data as never);
      this.data = bigger;
    }
    this.data[this.length++] = x;
  }
  copy(): A {
    return this.data.slice(0, this.length) as A;
  }
}
const scratch = {
  times: new Float64Array(4096),
  bounds: new Scratch(new Float64Array(1024), (n) => new Float64Array(n)),
  offsets: new Scratch(new Uint16Array(4096), (n) => new Uint16Array(n)),
  from: new Scratch(new Uint8Array(4096), (n) => new Uint8Array(n)),
  to: new Scratch(new Uint8Array(4096), (n) => new Uint8Array(n)),
  scaled: new Scratch(new Uint16Array(1024), (n) => new Uint16Array(n)),
  flashed: new Scratch(new Uint16Array(1024), (n) => new Uint16Array(n)),
  /** Each segment's values at its start and just before its end. */
  starts: [] as Values[],
  ends: [] as Values[],
};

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
  const lists = [track.intensity, track.colors, track.strobes, track.positions, track.movements];
  let most = 2;
  for (const list of lists) most += 2 * list.length;
  for (const b of track.intensity) most += b.points.length;
  for (const b of track.positions) most += b.cues.length;
  if (scratch.times.length < most) scratch.times = new Float64Array(Math.max(most, 2 * scratch.times.length));
  const times = scratch.times;
  let length = 0;
  if (end >= 0) {
    times[length++] = 0;
    times[length++] = end;
  }
  for (const list of lists)
    for (const b of list) {
      if (b.start >= 0 && b.start <= end) times[length++] = b.start;
      if (b.end >= 0 && b.end <= end) times[length++] = b.end;
    }
  for (const b of track.intensity)
    for (const p of b.points) if (p.time >= 0 && p.time <= end) times[length++] = p.time;
  for (const b of track.positions)
    for (const c of b.cues) if (c.time >= 0 && c.time <= end) times[length++] = c.time;
  const sorted = times.subarray(0, length).sort();
  let count = 0;
  for (let i = 0; i < sorted.length; i++) if (i === 0 || sorted[i] !== sorted[i - 1]) sorted[count++] = sorted[i];
  if (count < 2) return null;
  const candidates = sorted.subarray(0, count);

  // values made once per key and kept with the mode and map, with their channel values
  const table = cache.tableFor(mode, map);
  const { levels: interned, odd, recent, byAim } = table;
  // the same readings as intensityAt, colorAt and strobeAt, walking on from the last time asked
  // (times mostly come in order)
  let hintI = -1;
  let hintP = -1;
  let hintC = -1;
  let hintS = -1;
  const intensityNow = (t: number): number | null => {
    const blocks = track.intensity;
    const i = lastStart(blocks, t, hintI);
    if (i !== hintI) hintP = -1;
    hintI = i;
    if (i < 0 || t >= blocks[i].end) return null;
    const p = blocks[i].points;
    if (p.length === 0) return 0;
    const j = lastTime(p, t, hintP);
    hintP = j;
    if (j < 0) return p[0].level;
    if (j === p.length - 1) return p[j].level;
    const a = p[j];
    const b = p[j + 1];
    return a.level + ((b.level - a.level) * (t - a.time)) / (b.time - a.time);
  };
  const valuesAt = (t: number): Values => {
    const intensity = round3(intensityNow(t));
    const strobes = track.strobes;
    const si = (hintS = lastStart(strobes, t, hintS));
    const sb = si >= 0 && t < strobes[si].end ? strobes[si] : null;
    const strobe = round3(sb ? sb.from + (sb.to - sb.from) * ((t - sb.start) / (sb.end - sb.start)) : null);
    const colors = track.colors;
    const ci = (hintC = lastStart(colors, t, hintC));
    const c = ci >= 0 && t < colors[ci].end ? colors[ci] : null;
    let r = 0;
    let g = 0;
    let bl = 0;
    if (c) {
      const f = (t - c.start) / (c.end - c.start);
      r = Math.floor(c.from[0] + (c.to[0] - c.from[0]) * f + 0.5);
      g = Math.floor(c.from[1] + (c.to[1] - c.from[1]) * f + 0.5);
      bl = Math.floor(c.from[2] + (c.to[2] - c.from[2]) * f + 0.5);
    }
    const key = valuesKey(intensity, c !== null, r, g, bl, strobe);
    let v: Values | undefined;
    if (typeof key === "string") {
      v = odd.get(key);
      if (!v) {
        odd.set(key, (v = { intensity, color: c ? [r, g, bl] : null, strobe, key, plain: null }));
        cache.made();
      }
      return v;
    }
    // a small table of recent values in front of the maps; small whole numbers hash fastest
    const levels = Math.floor(key / 16_777_217);
    const colour = key - levels * 16_777_217;
    const slot = (Math.imul(levels, 0x9e3779b1) ^ Math.imul(colour, 0x85ebca6b)) >>> (32 - RECENT_BITS);
    v = recent[slot];
    if (v && v.key === key) return v;
    let byColour = interned.get(levels);
    if (!byColour) interned.set(levels, (byColour = new Map()));
    v = byColour.get(colour);
    if (!v) {
      byColour.set(colour, (v = { intensity, color: c ? [r, g, bl] : null, strobe, key, plain: null }));
      cache.made();
    }
    recent[slot] = v;
    return v;
  };
  // targets are the track's own objects: look each up once by identity
  const aimsOf = new Map<CueTarget, AimEntry>();
  const aimAt = (t: number): AimEntry => {
    const target = targetAt(track.positions, t);
    if (!target) return NO_AIM;
    let entry = aimsOf.get(target);
    if (!entry) aimsOf.set(target, (entry = cache.aim(fixtureId, target, aimOf)));
    return entry;
  };
  const channels = (v: Values, aim: AimEntry): ChannelSet => {
    if (aim === NO_AIM && v.plain) return v.plain;
    let byValues = byAim.get(aim.key);
    if (!byValues) byAim.set(aim.key, (byValues = new Map()));
    let out = byValues.get(v.key);
    if (!out) {
      const { intensity, color, strobe } = v;
      byValues.set(v.key, (out = channelSet(sceneChannelValues(profile, mode, { intensity, color, strobe, aim: aim.aim, attributes: null }, map))));
      cache.made();
    }
    if (aim === NO_AIM) v.plain = out;
    return out;
  };
  const merged = (ca: ChannelSet, cb: ChannelSet): Merged => {
    if (!ca.pairs) ca.pairs = new Map();
    let out = ca.pairs.get(cb);
    if (!out) {
      ca.pairs.set(cb, (out = merge(ca, cb)));
      cache.made();
    }
    return out;
  };
  const fine = fineOffsets(mode);
  const isFine = (k: number) => k < fine.length && fine[k] === 1;

  // refine each pair of neighbouring bounds until every channel is straight between them
  const bounds = scratch.bounds;
  const { starts, ends } = scratch;
  bounds.length = starts.length = ends.length = 0;
  bounds.push(candidates[0]);
  // va: the values at a, vb: just before b
  const refine = (a: number, b: number, va: Values, vb: Values) => {
    const m = Math.floor((a + b) / 2);
    if (m > a && m < b && va.key !== vb.key) {
      const vm = valuesAt(m);
      if (!straight(a, b, m, va, vb, vm)) {
        refine(a, m, va, valuesAt(m - BEFORE));
        refine(m, b, vm, vb);
        return;
      }
    }
    bounds.push(b);
    starts.push(va);
    ends.push(vb);
  };
  const straight = (a: number, b: number, m: number, va: Values, vb: Values, vm: Values): boolean => {
    const aim = aimAt(a);
    const ca = channels(va, aim);
    const cb = channels(vb, aim);
    const cm = channels(vm, aim);
    for (const k of ca.offsets) if (!isFine(k) && indexOf(cm, k) < 0) return false;
    for (const k of cb.offsets) if (!isFine(k) && indexOf(cm, k) < 0) return false;
    const f = (m - a) / (b - BEFORE - a);
    const mo = cm.offsets;
    const mv = cm.values;
    for (let j = 0; j < mo.length; j++) {
      const k = mo[j];
      if (isFine(k)) continue;
      const x = indexOf(ca, k);
      const y = indexOf(cb, k);
      if (x < 0 && y < 0) return false;
      const from = x >= 0 ? ca.values[x] : cb.values[y];
      const to = y >= 0 ? cb.values[y] : ca.values[x];
      if (Math.abs(from + (to - from) * f - mv[j]) > 1) return false;
    }
    return true;
  };
  let at = valuesAt(candidates[0]);
  for (let i = 1; i < candidates.length; i++) {
    // in time order: just before the candidate, then at it
    const before = valuesAt(candidates[i] - BEFORE);
    const next = valuesAt(candidates[i]);
    refine(candidates[i - 1], candidates[i], at, before);
    at = next;
  }

  // the scaled and flashed channels depend only on whether intensity, colour and strobe are set
  const scaledCache: (number[] | undefined)[] = [undefined, undefined, undefined, undefined];
  const scaledFor = (v: Values) => {
    const key = (v.intensity === null ? 2 : 0) + (v.color === null ? 1 : 0);
    let out = scaledCache[key];
    if (!out) scaledCache[key] = out = scaledChannels(mode, v, map);
    return out;
  };
  const flashedCache: (number[] | undefined)[] = [undefined, undefined];
  const flashedFor = (strobe: number | null) => {
    const on = strobe !== null && strobe !== 0;
    let out = flashedCache[on ? 1 : 0];
    if (!out) flashedCache[on ? 1 : 0] = out = flashedChannels(profile, mode, { strobe: on ? 1 : null }, map);
    return out;
  };

  const n = bounds.length - 1;
  const axes = panTiltAxes(mode);
  const sets = new Uint8Array(n);
  const offsetStart = new Int32Array(n + 1);
  const scaledStart = new Int32Array(n + 1);
  const flashedStart = new Int32Array(n + 1);
  const { offsets, from, to, scaled, flashed } = scratch;
  offsets.length = from.length = to.length = scaled.length = flashed.length = 0;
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
    const a = bounds.data[s];
    const va = starts[s];
    const vb = ends[s];
    const aimEntry = aimAt(a);
    const aim = aimEntry.aim;
    const pair = merged(channels(va, aimEntry), channels(vb, aimEntry));
    offsets.append(pair.offsets);
    from.append(pair.from);
    to.append(pair.to);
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
  starts.length = ends.length = 0;
  if (!any) return null;
  return {
    bounds: bounds.copy(),
    sets,
    offsetStart,
    offsets: offsets.copy(),
    from: from.copy(),
    to: to.copy(),
    scaledStart,
    scaled: scaled.copy(),
    scaleFrom,
    scaleTo,
    flashedStart,
    flashed: flashed.copy(),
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
