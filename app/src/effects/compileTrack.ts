// A fixture's generated track compiled for playback: the loop cut into
// segments within which every channel moves in a straight line (checked
// against the midpoint and split where it doesn't), each segment's channel
// values at its start and end, and the lists flat in typed arrays with start
// indices so the player's per-frame read allocates nothing.
//
// The work is done a window (a beat) at a time: `show` only lays the track
// out and compiles the window being played; the player compiles the rest in
// short slices after it, and a window the playhead reaches first is compiled
// then. A window whose inputs (cut times, the blocks it reads, their aims)
// are the same as in the fixture's previous record takes that record's
// segments, so editing one step recompiles only the beats it plays in.

import type { Aim, Inversion } from "../decode/movement";
import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile } from "../library/profile/types";
import type { Rgb } from "../show/colors";
import { flashedChannels, scaledChannels, sceneChannelValues, type AttributeMap } from "../venue/channelValues";
import { homeOffsets, panTiltAxes } from "./axes";
import { BEAT, blockAt, targetAt, CUE_KEYS, type CueTarget, type IntensityBlock, type LightTrack, type MovementBlock, type PositionBlock } from "./tracks";

/** A target's aim for one fixture, or nothing. */
export type AimOf = (fixtureId: string, target: CueTarget) => Aim | null | undefined;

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
  /** Scaled channels by whether intensity (2) and colour (1) are unset; flashed channels without and with a strobe. */
  scaled: (number[] | undefined)[];
  flashed: (number[] | undefined)[];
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
    if (!table) byMap.set(map, (table = { byAim: new Map(), levels: new Map(), odd: new Map(), recent: new Array(RECENT), scaled: [], flashed: [] }));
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

/** Per mode: the fine channels (left out of the straightness check), the pan/tilt axes and their home offsets. */
interface ModeFacts {
  fine: Uint8Array;
  axes: Int16Array;
  home: Uint16Array;
}
const modeFacts = new WeakMap<CompiledMode, ModeFacts>();
function factsOf(mode: CompiledMode): ModeFacts {
  let facts = modeFacts.get(mode);
  if (!facts) {
    const axes = panTiltAxes(mode);
    modeFacts.set(mode, (facts = { fine: fineOffsets(mode), axes, home: homeOffsets(axes) }));
  }
  return facts;
}

/** The length of a compile window, in units: one beat. */
export const WINDOW = BEAT;

/** What a track's windows are compiled from. */
interface Source {
  track: LightTrack;
  profile: FixtureProfile;
  mode: CompiledMode;
  map: AttributeMap | null;
  cache: CompileCache;
  /** Every cue target's aim, looked up when the track was laid out. */
  aims: Map<CueTarget, AimEntry>;
}

/** A segment's numbers, `SEG` of them in a row: */
export const SEG = 13;
export const START = 0;
export const END = 1;
/** 1 where the segment overrides anything. */
export const SETS = 2;
export const SCALE_FROM = 3;
export const SCALE_TO = 4;
/** Movement shape of the segment, -1 for none. */
export const SHAPE = 5;
export const MOVE_START = 6;
export const MOVE_END = 7;
export const SIZE_FROM = 8;
export const SIZE_TO = 9;
export const SPEED = 10;
/** The aim under the movement; NaN for none. */
export const PAN = 11;
export const TILT = 12;
/** Where a segment's entries of the channel, scaled and flashed lists begin, `LISTS` in a row; the next segment's end them. */
export const LISTS = 3;
export const CHANNELS = 0;
export const SCALED = 1;
export const FLASHED = 2;

// what a record holds before its first segment (nothing is ever written into them)
const NO_F64 = new Float64Array(0);
const NO_U8 = new Uint8Array(0);
const NO_U16 = new Uint16Array(0);

/**
 * A fixture's playback record. Segments are stored in the order their
 * windows were compiled (each window's segments together, in time order);
 * `first` and `count` find a window's segments, -1 while it is pending.
 */
export class CompiledTrack {
  /** Segments compiled so far. */
  segments = 0;
  /** Each segment's numbers (`SEG` apiece, see `START` and on). */
  seg: Float64Array = NO_F64;
  /** Each segment's list starts (`LISTS` apiece), and after the last one's the lists' ends. */
  at = new Int32Array(LISTS);
  /** The segments' channels with their values at the segment's start and end. */
  offsets: Uint16Array = NO_U16;
  from: Uint8Array = NO_U8;
  to: Uint8Array = NO_U8;
  /** Colour channels scaled by the intensity, and channels blanked while strobing. */
  scaled: Uint16Array = NO_U16;
  flashed: Uint16Array = NO_U16;
  /** Whether a compiled segment sets anything. */
  setsAny = false;
  /** The fixture's record of the last show, whose compiled windows this one takes where their inputs are the same. */
  reuse: CompiledTrack | null = null;
  /** Windows still to compile. */
  pending: number;
  readonly first: Int32Array;
  readonly count: Int32Array;
  readonly over: Int32Array;
  readonly home: Uint16Array;
  readonly axes: Int16Array;
  readonly invert: Inversion | null;
  readonly base: Uint8Array;
  readonly buffer: Uint8Array;

  constructor(
    /** Times where a block, point or cue starts or ends: the first 0, the last the loop's end. */
    readonly cuts: Float64Array,
    /** Per window, the first cut it starts at; the last entry ends the last window. */
    readonly windowCut: Int32Array,
    readonly source: Source,
  ) {
    const windows = windowCut.length - 1;
    this.pending = windows;
    // per window, the window of the segment going on at its start
    this.over = new Int32Array(windows);
    for (let w = 0, c = 0; w < windows; w++) {
      while (c + 1 < cuts.length - 1 && cuts[c + 1] <= w * WINDOW) c++;
      this.over[w] = Math.min(windows - 1, Math.floor(cuts[c] / WINDOW));
    }
    this.first = new Int32Array(windows);
    this.count = new Int32Array(windows).fill(-1);
    const { axes, home } = factsOf(source.mode);
    this.axes = axes;
    this.home = home;
    this.invert = source.map?.invert ?? null;
    this.base = new Uint8Array(source.mode.footprint);
    this.buffer = new Uint8Array(source.mode.footprint);
  }

  /** The window the segment at u lies in: u's own when a cut of it lies at or before u, else the one whose segment reaches over u's start. */
  windowAt(u: number): number {
    const last = this.count.length - 1;
    const w = u <= 0 ? 0 : Math.min(last, Math.floor(u / WINDOW));
    const c = this.windowCut[w];
    return c < this.windowCut[w + 1] && this.cuts[c] <= u ? w : this.over[w];
  }

  /** The segment playing at u; its window is compiled first when it is still pending. */
  segmentAt(u: number): number {
    const w = this.windowAt(u);
    if (this.count[w] < 0) compileWindow(this, w);
    const seg = this.seg;
    let lo = this.first[w];
    let hi = lo + this.count[w] - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (seg[mid * SEG + START] <= u) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** Compiles every pending window; whether the track sets anything anywhere. */
  complete(): boolean {
    for (let w = 0; w < this.count.length && this.pending > 0; w++) if (this.count[w] < 0) compileWindow(this, w);
    return this.setsAny;
  }

  /** Appends a segment; its lists are appended by `channels` and `list` before the next one. */
  push(a: number, b: number, scaleFrom: number, scaleTo: number, move: MovementBlock | null, pan: number, tilt: number): number {
    const s = this.segments++;
    if (this.segments * SEG > this.seg.length) {
      // at first room for about all cuts; then twice as much
      const n = this.seg.length > 0 ? 2 * this.seg.length : SEG * Math.max(16, this.cuts.length + 8);
      const seg = new Float64Array(n);
      seg.set(this.seg);
      this.seg = seg;
      const at = new Int32Array((n / SEG + 1) * LISTS);
      at.set(this.at);
      this.at = at;
    }
    const seg = this.seg;
    const x = s * SEG;
    seg[x + START] = a;
    seg[x + END] = b;
    seg[x + SETS] = 0;
    seg[x + SCALE_FROM] = scaleFrom;
    seg[x + SCALE_TO] = scaleTo;
    seg[x + SHAPE] = move ? move.shape : -1;
    seg[x + MOVE_START] = move ? move.start : 0;
    seg[x + MOVE_END] = move ? move.end : 0;
    seg[x + SIZE_FROM] = move ? move.sizeFrom : 0;
    seg[x + SIZE_TO] = move ? move.sizeTo : 0;
    seg[x + SPEED] = move ? move.speed : 0;
    seg[x + PAN] = pan;
    seg[x + TILT] = tilt;
    const at = this.at;
    const y = s * LISTS;
    at[y + LISTS + CHANNELS] = at[y + CHANNELS];
    at[y + LISTS + SCALED] = at[y + SCALED];
    at[y + LISTS + FLASHED] = at[y + FLASHED];
    return s;
  }

  /** Appends channel offsets with their values at the segment's start and end to the last segment. */
  channels(offsets: ArrayLike<number>, from: ArrayLike<number>, to: ArrayLike<number>, start = 0, until = offsets.length): void {
    const end = this.segments * LISTS + CHANNELS;
    let k = this.at[end];
    const need = k + until - start;
    if (need > this.offsets.length) {
      const m = Math.max(need, 2 * this.offsets.length, 4 * (this.cuts.length + 8));
      this.offsets = grow(this.offsets, m);
      this.from = grow(this.from, m);
      this.to = grow(this.to, m);
    }
    const o = this.offsets;
    const f = this.from;
    const t = this.to;
    for (let i = start; i < until; i++, k++) {
      o[k] = offsets[i];
      f[k] = from[i];
      t[k] = to[i];
    }
    this.at[end] = k;
  }

  /** Appends scaled (or flashed) offsets to the last segment. */
  list(which: typeof SCALED | typeof FLASHED, offsets: ArrayLike<number>, start = 0, until = offsets.length): void {
    if (until <= start) return;
    const end = this.segments * LISTS + which;
    let k = this.at[end];
    let into = which === SCALED ? this.scaled : this.flashed;
    if (k + until - start > into.length) {
      into = grow(into, Math.max(k + until - start, 2 * into.length, 16));
      if (which === SCALED) this.scaled = into;
      else this.flashed = into;
    }
    for (let i = start; i < until; i++) into[k++] = offsets[i];
    this.at[end] = k;
  }

  /** Copies a compiled window of an earlier record of the same inputs. */
  take(old: CompiledTrack, w: number): void {
    this.first[w] = this.segments;
    const from = old.first[w];
    const o = old.seg;
    const at = old.at;
    for (let s = from; s < from + old.count[w]; s++) {
      const x = s * SEG;
      const t = this.push(o[x + START], o[x + END], o[x + SCALE_FROM], o[x + SCALE_TO], null, o[x + PAN], o[x + TILT]);
      for (let k = 0; k < SEG; k++) this.seg[t * SEG + k] = o[x + k];
      if (o[x + SETS]) this.setsAny = true;
      const y = s * LISTS;
      this.channels(old.offsets, old.from, old.to, at[y + CHANNELS], at[y + LISTS + CHANNELS]);
      this.list(SCALED, old.scaled, at[y + SCALED], at[y + LISTS + SCALED]);
      this.list(FLASHED, old.flashed, at[y + FLASHED], at[y + LISTS + FLASHED]);
    }
    this.count[w] = old.count[w];
    this.pending--;
  }
}

function grow<A extends Uint8Array | Uint16Array>(a: A, n: number): A {
  const b = new (a.constructor as new (n: number) => A)(n);
  b.set(a);
  return b;
}

/** Compiles one window of the track: each pair of neighbouring cuts in it, refined until every channel is straight. */
export function compileWindow(t: CompiledTrack, w: number): void {
  if (t.count[w] >= 0) return;
  const old = t.reuse;
  if (old && w < old.count.length && old.count[w] >= 0 && sameWindow(t, old, w)) t.take(old, w);
  else compileFresh(t, w);
  if (t.pending === 0) t.reuse = null;
}

function compileFresh(t: CompiledTrack, w: number): void {
  t.first[w] = t.segments;
  const from = t.windowCut[w];
  const until = t.windowCut[w + 1];
  if (until > from) {
    const compile = windowCompiler(t);
    for (let c = from; c < until; c++) compile(t.cuts[c], t.cuts[c + 1]);
  }
  t.count[w] = t.segments - t.first[w];
  t.pending--;
}

/** The refinement and segment writing over the track's source, reading its values in time order. */
function windowCompiler(t: CompiledTrack): (a: number, b: number) => void {
  const { track, profile, mode, map, cache, aims } = t.source;
  const { fine } = factsOf(mode);
  const table = cache.tableFor(mode, map);
  const { levels: interned, odd, recent, byAim } = table;
  // the same readings as intensityAt, colorAt and strobeAt, walking on from the last time asked
  // (times mostly come in order)
  let hintI = -1;
  let hintP = -1;
  let hintC = -1;
  let hintS = -1;
  const intensityNow = (time: number): number | null => {
    const blocks = track.intensity;
    const i = lastStart(blocks, time, hintI);
    if (i !== hintI) hintP = -1;
    hintI = i;
    if (i < 0 || time >= blocks[i].end) return null;
    const p = blocks[i].points;
    if (p.length === 0) return 0;
    const j = lastTime(p, time, hintP);
    hintP = j;
    if (j < 0) return p[0].level;
    if (j === p.length - 1) return p[j].level;
    const a = p[j];
    const b = p[j + 1];
    return a.level + ((b.level - a.level) * (time - a.time)) / (b.time - a.time);
  };
  const valuesAt = (time: number): Values => {
    const intensity = round3(intensityNow(time));
    const strobes = track.strobes;
    const si = (hintS = lastStart(strobes, time, hintS));
    const sb = si >= 0 && time < strobes[si].end ? strobes[si] : null;
    const strobe = round3(sb ? sb.from + (sb.to - sb.from) * ((time - sb.start) / (sb.end - sb.start)) : null);
    const colors = track.colors;
    const ci = (hintC = lastStart(colors, time, hintC));
    const c = ci >= 0 && time < colors[ci].end ? colors[ci] : null;
    let r = 0;
    let g = 0;
    let bl = 0;
    if (c) {
      const f = (time - c.start) / (c.end - c.start);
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
  const aimAt = (time: number): AimEntry => {
    const target = targetAt(track.positions, time);
    return target ? (aims.get(target) ?? NO_AIM) : NO_AIM;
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
  const isFine = (k: number) => k < fine.length && fine[k] === 1;
  // the scaled and flashed channels depend only on whether intensity, colour and strobe are set
  const scaledFor = (v: Values) => {
    const key = (v.intensity === null ? 2 : 0) + (v.color === null ? 1 : 0);
    let out = table.scaled[key];
    if (!out) table.scaled[key] = out = scaledChannels(mode, v, map);
    return out;
  };
  const flashedFor = (strobe: number | null) => {
    const on = strobe !== null && strobe !== 0;
    let out = table.flashed[on ? 1 : 0];
    if (!out) table.flashed[on ? 1 : 0] = out = flashedChannels(profile, mode, { strobe: on ? 1 : null }, map);
    return out;
  };
  const moving = t.axes.length > 0;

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
  // one segment [a, b) with its values at a and just before b
  const write = (a: number, b: number, va: Values, vb: Values) => {
    const aimEntry = aimAt(a);
    const aim = aimEntry.aim;
    const move = moving ? blockAt(track.movements, a) : null;
    const s = t.push(a, b, va.intensity ?? 1, vb.intensity ?? 1, move, move && aim ? aim.pan : NaN, move && aim ? aim.tilt : NaN);
    const pair = merged(channels(va, aimEntry), channels(vb, aimEntry));
    t.channels(pair.offsets, pair.from, pair.to);
    const sc = scaledFor(va);
    t.list(SCALED, sc);
    const strobe = va.strobe === null ? null : Math.max(va.strobe, vb.strobe ?? 0);
    t.list(FLASHED, flashedFor(strobe));
    if (pair.offsets.length > 0 || sc.length > 0 || move) {
      t.seg[s * SEG + SETS] = 1;
      t.setsAny = true;
    }
  };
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
    write(a, b, va, vb);
  };
  return (a, b) => refine(a, b, valuesAt(a), valuesAt(b - BEFORE));
}

// ------------------------------------------------------------------ laying out and reusing

const scratchTimes = { times: new Float64Array(4096), merged: new Float64Array(4096) };

/**
 * The cut times of a track: 0, the loop's end and every block's start and
 * end, point and cue inside it, ascending and each once. Each list gives its
 * times in order (blocks follow one another), so they are merged; a list out
 * of order is sorted instead.
 */
function cutsOf(track: LightTrack, end: number): Float64Array {
  let most = 2;
  for (const list of [track.intensity, track.colors, track.strobes, track.positions, track.movements]) most += 2 * list.length;
  for (const b of track.intensity) most += b.points.length;
  for (const b of track.positions) most += b.cues.length;
  if (scratchTimes.times.length < most) {
    scratchTimes.times = new Float64Array(Math.max(most, 2 * scratchTimes.times.length));
    scratchTimes.merged = new Float64Array(scratchTimes.times.length);
  }
  const times = scratchTimes.times;
  // each list's times in order (the loop's ends first), noting where each run ends
  let length = 0;
  if (end >= 0) {
    times[length++] = 0;
    times[length++] = end;
  }
  const runs = [length];
  runs.push((length = appendIntensity(times, length, track.intensity, end)));
  runs.push((length = appendBlocks(times, length, track.colors, end)));
  runs.push((length = appendBlocks(times, length, track.strobes, end)));
  runs.push((length = appendPositions(times, length, track.positions, end)));
  runs.push((length = appendBlocks(times, length, track.movements, end)));
  let inOrder = true;
  for (let r = 1; r < runs.length && inOrder; r++) for (let i = runs[r - 1] + 1; i < runs[r]; i++) if (times[i - 1] > times[i]) inOrder = false;
  const sorted = inOrder ? mergeRuns(times, scratchTimes.merged, runs) : times.subarray(0, length).sort();
  let count = 0;
  for (let i = 0; i < sorted.length; i++) if (i === 0 || sorted[i] !== sorted[i - 1]) sorted[count++] = sorted[i];
  return sorted.slice(0, count);
}

// Each block's start, the times of its points or cues and its end, where they lie in 0..end, appended at `at`
// (one function per list, each seeing one kind of block).
function appendBlocks(times: Float64Array, at: number, list: readonly { start: number; end: number }[], end: number): number {
  for (const b of list) {
    if (b.start >= 0 && b.start <= end) times[at++] = b.start;
    if (b.end >= 0 && b.end <= end) times[at++] = b.end;
  }
  return at;
}
function appendIntensity(times: Float64Array, at: number, list: readonly IntensityBlock[], end: number): number {
  for (const b of list) {
    if (b.start >= 0 && b.start <= end) times[at++] = b.start;
    for (const p of b.points) if (p.time >= 0 && p.time <= end) times[at++] = p.time;
    if (b.end >= 0 && b.end <= end) times[at++] = b.end;
  }
  return at;
}
function appendPositions(times: Float64Array, at: number, list: readonly PositionBlock[], end: number): number {
  for (const b of list) {
    if (b.start >= 0 && b.start <= end) times[at++] = b.start;
    for (const c of b.cues) if (c.time >= 0 && c.time <= end) times[at++] = c.time;
    if (b.end >= 0 && b.end <= end) times[at++] = b.end;
  }
  return at;
}

/** Merges ascending runs (each ending where `runs` says) into one ascending list, in one of the two arrays. */
function mergeRuns(times: Float64Array, other: Float64Array, runs: readonly number[]): Float64Array {
  const length = runs[runs.length - 1];
  let upTo = runs[0];
  for (let r = 1; r < runs.length; r++) {
    const until = runs[r];
    if (until === upTo) continue;
    let i = 0;
    let j = upTo;
    let k = 0;
    while (i < upTo && j < until) other[k++] = times[i] <= times[j] ? times[i++] : times[j++];
    while (i < upTo) other[k++] = times[i++];
    while (j < until) other[k++] = times[j++];
    upTo = k;
    other.set(times.subarray(until, length), k);
    const swap = times;
    times = other;
    other = swap;
  }
  return times.subarray(0, length);
}

/** Per window of the loop, the first cut it starts at, and the last cut after the last window. */
function windowsOf(cuts: Float64Array, end: number): Int32Array {
  const windows = Math.max(1, Math.ceil(end / WINDOW));
  const out = new Int32Array(windows + 1);
  const last = cuts.length - 1;
  let c = 0;
  for (let w = 0; w < windows; w++) {
    while (c < last && cuts[c] < w * WINDOW) c++;
    out[w] = c;
  }
  out[windows] = last;
  return out;
}

/** Index of the last block starting before t (-1 for none). */
function lastBefore(list: readonly { start: number }[], t: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid].start < t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** Whether the blocks a window from a to b reads (from the last one starting at or before a) are the same in both lists. */
function sameBlocks<B extends { start: number; end: number }>(
  now: readonly B[],
  then: readonly B[],
  a: number,
  b: number,
  same: (x: B, y: B) => boolean,
): boolean {
  const i = Math.max(0, lastStart(now, a, -1));
  const j = Math.max(0, lastStart(then, a, -1));
  const n = lastBefore(now, b) + 1 - i;
  if (n !== lastBefore(then, b) + 1 - j) return false;
  for (let k = 0; k < n; k++) {
    const x = now[i + k];
    const y = then[j + k];
    if (x.start !== y.start || x.end !== y.end || !same(x, y)) return false;
  }
  return true;
}

/** Whether two tracks hold the same block objects, their cues aiming the same way. */
function sameObjects(x: LightTrack, y: LightTrack, aimsNow: Map<CueTarget, AimEntry>, aimsThen: Map<CueTarget, AimEntry>): boolean {
  for (const key of CUE_KEYS) {
    const a = x[key] as readonly object[];
    const b = y[key] as readonly object[];
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  }
  for (const [target, entry] of aimsNow) if ((aimsThen.get(target) ?? NO_AIM).key !== entry.key) return false;
  return true;
}

/** Whether window w of two layouts of a fixture compiles to the same segments. */
function sameWindow(now: CompiledTrack, then: CompiledTrack, w: number): boolean {
  const c0 = now.windowCut[w];
  const c1 = now.windowCut[w + 1];
  const d0 = then.windowCut[w];
  if (then.windowCut[w + 1] - d0 !== c1 - c0) return false;
  for (let k = 0; k <= c1 - c0; k++) if (now.cuts[c0 + k] !== then.cuts[d0 + k]) return false;
  if (c1 === c0) return true;
  const a = now.cuts[c0];
  const b = now.cuts[c1];
  const x = now.source.track;
  const y = then.source.track;
  const aimsNow = now.source.aims;
  const aimsThen = then.source.aims;
  return (
    sameBlocks(x.intensity, y.intensity, a, b, (p, q) => {
      if (p === q) return true;
      if (p.points.length !== q.points.length) return false;
      for (let k = 0; k < p.points.length; k++) if (p.points[k].time !== q.points[k].time || p.points[k].level !== q.points[k].level) return false;
      return true;
    }) &&
    sameBlocks(x.colors, y.colors, a, b, (p, q) => p === q || (p.from[0] === q.from[0] && p.from[1] === q.from[1] && p.from[2] === q.from[2] && p.to[0] === q.to[0] && p.to[1] === q.to[1] && p.to[2] === q.to[2])) &&
    sameBlocks(x.strobes, y.strobes, a, b, (p, q) => p === q || (p.from === q.from && p.to === q.to)) &&
    // the same cue may aim elsewhere now: its aim is compared too
    sameBlocks(x.positions, y.positions, a, b, (p, q) => {
      if (p.cues.length !== q.cues.length) return false;
      for (let k = 0; k < p.cues.length; k++) {
        if (p.cues[k].time !== q.cues[k].time) return false;
        if ((aimsNow.get(p.cues[k].target) ?? NO_AIM).key !== (aimsThen.get(q.cues[k].target) ?? NO_AIM).key) return false;
      }
      return true;
    }) &&
    sameBlocks(x.movements, y.movements, a, b, (p, q) => p === q || (p.shape === q.shape && p.sizeFrom === q.sizeFrom && p.sizeTo === q.sizeTo && p.speed === q.speed))
  );
}

/**
 * The track's playback record with its windows still to compile, the one
 * the playhead is in (at `at`) compiled, or null when the track has fewer
 * than two cut times. Windows whose inputs equal those of `previous` (the
 * fixture's record of the last show) take its compiled segments; when every
 * window does, `previous` itself is the answer.
 */
export function compileTrack(
  track: LightTrack,
  fixtureId: string,
  profile: FixtureProfile,
  mode: CompiledMode,
  end: number,
  aimOf: AimOf,
  map: AttributeMap | null,
  cache: CompileCache,
  previous: CompiledTrack | null = null,
  at = 0,
): CompiledTrack | null {
  // every target's aim, once per target object (and once per show for its text)
  const aims = new Map<CueTarget, AimEntry>();
  for (const b of track.positions) for (const c of b.cues) if (!aims.has(c.target)) aims.set(c.target, cache.aim(fixtureId, c.target, aimOf));
  const then = previous?.source;
  const sameInputs = previous && then && then.mode === mode && then.map === map && then.profile === profile;
  // the very same blocks as last time (the engine kept their plays) aiming the same way: the same record
  if (sameInputs && previous.cuts[previous.cuts.length - 1] === end && sameObjects(track, then.track, aims, then.aims)) {
    previous.segmentAt(at);
    return previous;
  }
  const cuts = cutsOf(track, end);
  if (cuts.length < 2) return null;
  const compiled = new CompiledTrack(cuts, windowsOf(cuts, end), { track, profile, mode, map, cache, aims });
  const here = compiled.windowAt(at);
  if (sameInputs) {
    // the same inputs all through (checked from the playhead on, where an edit shows first): the same record
    const windows = compiled.count.length;
    let same = windows === previous.count.length && cuts.length === previous.cuts.length;
    for (let k = 0; k < windows && same; k++) same = sameWindow(compiled, previous, (here + k) % windows);
    if (same) {
      previous.segmentAt(at);
      return previous;
    }
    previous.reuse = null;
    compiled.reuse = previous;
  }
  compileWindow(compiled, here);
  return compiled;
}
