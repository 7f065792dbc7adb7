// The interface's own reading of SoundSwitchVenues.bin: its venues, each
// venue's lights with their DMX patch and light tree, SoundSwitch's fixture
// profiles behind them (modes, cells, attributes) and the project's
// Positions. It scans for byte patterns anywhere in the file and keeps what
// fits; nothing here throws, and a fault inside answers an empty result.
// Sends don't rest on it: the back end reads the file again.

import type { SoundSwitchCategory } from "../show/effectKinds";

export type ReadWhy = "missing" | "implausible" | "unaligned";
export type ReadField<T> = { ok: true; value: T } | { ok: false; why: ReadWhy };

export interface CellId {
  node: number;
  cell: number;
}

export interface SoundSwitchLight {
  node: number;
  name: string;
  cells: number;
  cellIds: CellId[];
  guid: ReadField<string>;
  mode: ReadField<number>;
  universe: ReadField<number>;
  address: ReadField<number>;
  invert: ReadField<{ pan: boolean; tilt: boolean }>;
  category?: SoundSwitchCategory;
}

export interface LightBranch {
  node: number;
  parent: number | null;
  children: number[];
  kind: "light" | "group";
}

export interface SoundSwitchVenue {
  id: string;
  name: string;
  lights: SoundSwitchLight[];
  branches: LightBranch[];
}

export interface AttributeRange {
  from: number;
  to: number;
  action: number;
}

export interface AttributeInfo {
  cell: number;
  id: number;
  channel: number;
  fine: number | null;
  from: number;
  to: number;
  ranges: AttributeRange[];
}

export interface ModeAttributes {
  list: AttributeInfo[];
  complete: boolean;
}

export interface ModeCells {
  count: number;
  panTilt: number | null;
}

export interface SoundSwitchProfile {
  name: string;
  manufacturer: string;
  modes: (number | null)[];
  cells: (ModeCells | null)[];
  attributes: (ModeAttributes | null)[];
}

export interface SoundSwitchPosition {
  id: string;
  name: string;
  color: [number, number, number];
  venues: Map<string, Map<number, { pan: number; tilt: number }>>;
}

export interface VenuesFile {
  venues: SoundSwitchVenue[];
  profiles: Map<string, SoundSwitchProfile>;
  positions: SoundSwitchPosition[] | null;
}

export const CATEGORY_CODES: Readonly<Record<number, SoundSwitchCategory>> = {
  2: "wash-primary",
  3: "wash-secondary",
  4: "wash-tertiary",
  5: "mover-primary",
  6: "mover-secondary",
  7: "mover-tertiary",
  8: "spot-primary",
  9: "spot-secondary",
  10: "spot-tertiary",
  11: "multi-cell-primary",
  12: "multi-cell-secondary",
  15: "strobe",
};

const MAX_UNITS = 301;
const MAX_CELLS = 1024;
const MAX_RANGES = 1024;
const MAX_TREE = 8192;
const MAX_DEPTH = 16;
const MAX_MODES = 65;
const MAX_POSITION_VENUES = 256;
const MAX_POSITION_NODES = 4096;
const HIGH_BIT = 0x80000000;
const ALL_BITS = 0xffffffff;
const CELL_TEXT = /^Fixture [0-9]+$/;

export function emptyVenuesFile(): VenuesFile {
  return { venues: [], profiles: new Map(), positions: null };
}

/** Little-endian reads that answer undefined outside the data (or outside a bound). */
class Bytes {
  constructor(
    readonly data: Uint8Array,
    readonly end: number = data.length,
  ) {}

  u32(p: number): number | undefined {
    if (p < 0 || p + 4 > this.end) return undefined;
    const d = this.data;
    return (d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (d[p + 3] << 24)) >>> 0;
  }

  u16(p: number): number | undefined {
    if (p < 0 || p + 2 > this.end) return undefined;
    return this.data[p] | (this.data[p + 1] << 8);
  }

  u8(p: number): number | undefined {
    return p < 0 || p >= this.end ? undefined : this.data[p];
  }

  is(p: number, value: number): boolean {
    return this.u32(p) === value;
  }

  /** A GUID of 16 bytes, or undefined when they pass the end or are all zero. */
  guid(p: number): string | undefined {
    if (p < 0 || p + 16 > this.end) return undefined;
    const b = this.data.subarray(p, p + 16);
    if (b.every((x) => x === 0)) return undefined;
    const hex = (i: number) => b[i].toString(16).padStart(2, "0");
    const run = (idx: number[]) => idx.map(hex).join("");
    return `${run([3, 2, 1, 0])}-${run([5, 4])}-${run([7, 6])}-${run([8, 9])}-${run([10, 11, 12, 13, 14, 15])}`;
  }

  within(end: number): Bytes {
    return new Bytes(this.data, Math.min(end, this.end));
  }
}

export interface FoundString {
  offset: number;
  end: number;
  text: string;
}

const isHigh = (u: number) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u: number) => u >= 0xdc00 && u <= 0xdfff;

/** Where a SoundSwitch string at p keeps its units (u32 count 1..301, then the units, the last one zero). */
function stringSpan(b: Bytes, p: number): { first: number; last: number; end: number } | undefined {
  const n = b.u32(p);
  if (n === undefined || n < 1 || n > MAX_UNITS) return undefined;
  const first = p + 4;
  const end = first + 2 * n;
  if (end > b.end) return undefined;
  const last = end - 2;
  return b.data[last] === 0 && b.data[last + 1] === 0 ? { first, last, end } : undefined;
}

/** A SoundSwitch string at p whose units are all printable text. */
function strictString(b: Bytes, p: number): FoundString | undefined {
  const span = stringSpan(b, p);
  if (!span) return undefined;
  const d = b.data;
  const units: number[] = [];
  for (let at = span.first; at < span.last; at += 2) {
    const u = d[at] | (d[at + 1] << 8);
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u >= 0xfffe) return undefined;
    if (isHigh(u)) {
      if (at + 2 >= span.last) return undefined;
      const low = d[at + 2] | (d[at + 3] << 8);
      if (!isLow(low)) return undefined;
      units.push(u, low);
      at += 2;
      continue;
    }
    if (isLow(u)) return undefined;
    units.push(u);
  }
  return { offset: p, end: span.end, text: String.fromCharCode(...units) };
}

/** The end of a string at p whose units are at least 0x20, or undefined. */
function looseString(b: Bytes, p: number): number | undefined {
  const span = stringSpan(b, p);
  if (!span) return undefined;
  for (let at = span.first; at < span.last; at += 2) if ((b.data[at] | (b.data[at + 1] << 8)) < 0x20) return undefined;
  return span.end;
}

/** Every strict string of the data, from the start, each walk continuing after the string it found. */
export function scanStrings(data: Uint8Array): FoundString[] {
  const b = new Bytes(data);
  const out: FoundString[] = [];
  let p = 0;
  while (p + 6 <= data.length) {
    const s = strictString(b, p);
    if (s) {
      out.push(s);
      p = s.end;
    } else p += 1;
  }
  return out;
}

// ------------------------------------------------------------------ profiles

interface ProfileRecord {
  anchor: number;
  guid: string;
  profile: SoundSwitchProfile;
}

function findProfiles(b: Bytes, strings: FoundString[]): ProfileRecord[] {
  const out: ProfileRecord[] = [];
  for (let i = 0; i + 1 < strings.length; i++) {
    const a = strings[i];
    const m = strings[i + 1];
    if (a.text === "" || m.text === "") continue;
    if (!b.is(a.end, 1) || m.offset !== a.end + 4) continue;
    const anchor = m.end + 4;
    const guid = b.guid(anchor);
    // A profile carries its mode count marker 41 bytes after its id; the
    // value right after the maker's name differs between profiles.
    if (guid === undefined || !b.is(anchor + 41, 4)) continue;
    out.push({ anchor, guid, profile: { name: a.text, manufacturer: m.text, modes: [], cells: [], attributes: [] } });
  }
  return out;
}

interface ModeName {
  string: FoundString;
  channels: number;
}

function readModes(b: Bytes, strings: FoundString[], endsAt: Map<number, FoundString>, record: ProfileRecord, limit: number): void {
  const names: ModeName[] = [];
  for (const s of strings) {
    if (s.offset <= record.anchor) continue;
    if (s.offset >= limit) break;
    if (s.text === "" || !b.is(s.offset - 4, 1)) continue;
    const c = b.u32(s.offset - 8);
    if (c === undefined || c > 512) continue;
    const last = b.is(s.end + 8, 1) && b.is(s.end + 12, 1);
    const followed = b.is(s.end, 4) && b.is(s.end + 8, 3) && b.is(s.end + 12, 5);
    if (!last && !followed) continue;
    names.push({ string: s, channels: c });
    if (names.length > MAX_MODES) return;
    if (!last) continue;
    if (!b.is(record.anchor + 41, 4) || b.u32(record.anchor + 49) !== names.length) return;
    const p = record.profile;
    p.modes = names.map((n) => (n.channels === 0 ? null : n.channels));
    p.cells = [];
    p.attributes = [];
    names.forEach((name, k) => {
      const start = k === 0 ? firstCellList(b, record.anchor + 53, name.string.offset) : names[k - 1].string.end;
      const read = start === undefined ? null : readCells(b, endsAt, start, name.string.offset);
      p.cells.push(read ? read.cells : null);
      p.attributes.push(read ? read.attributes : null);
    });
    return;
  }
}

const isCellStart = (b: Bytes, q: number) => b.is(q, 3) && b.is(q + 4, 5);

function firstCellList(b: Bytes, from: number, before: number): number | undefined {
  for (let r = from; r < before; r++) if (b.is(r, 4) && isCellStart(b, r + 8)) return r;
  return undefined;
}

function readCells(
  b: Bytes,
  endsAt: Map<number, FoundString>,
  list: number,
  nameAt: number,
): { cells: ModeCells; attributes: ModeAttributes } | null {
  const count = b.u32(list + 4);
  if (!b.is(list, 4) || count === undefined || count < 1 || count > MAX_CELLS) return null;
  const starts: number[] = [];
  const attributes: AttributeInfo[] = [];
  const pans = new Set<number>();
  const tilts = new Set<number>();
  for (let q = list + 8; q < nameAt - 8; q++) {
    if (isCellStart(b, q)) {
      const after = endsAt.get(q - 1);
      if (q === list + 8 || (b.u8(q - 1) === 0 && after !== undefined && b.is(after.offset - 4, 1))) {
        starts.push(q);
        continue;
      }
    }
    if (!b.is(q, 2) || !b.is(q + 8, 1)) continue;
    const nameEnd = looseString(b, q + 12);
    if (nameEnd === undefined) continue;
    const id = b.u32(q + 4)!;
    const cell = starts.length - 1;
    if (id === 3) pans.add(cell);
    if (id === 4) tilts.add(cell);
    const detail = readDetail(b, nameEnd);
    if (detail && cell >= 0) attributes.push({ cell, id, ...detail });
  }
  if (starts.length !== count) return null;
  const pan = [...pans].filter((c) => c >= 0);
  const tilt = [...tilts].filter((c) => c >= 0);
  const panTilt = pan.length === 1 && tilt.length === 1 && pan[0] === tilt[0] ? pan[0] : null;
  let declared = 0;
  for (const s of starts) declared += b.u32(s + 8) ?? 0;
  return {
    cells: { count, panTilt },
    attributes: { list: attributes, complete: declared > 0 && attributes.length === declared },
  };
}

function readDetail(b: Bytes, d: number): Omit<AttributeInfo, "cell" | "id"> | undefined {
  if (!b.is(d, 1) || !b.is(d + 4, 1) || b.u16(d + 8) !== 0) return undefined;
  const width = b.u32(d + 10);
  const channel = b.u32(d + 14);
  const fine = b.u32(d + 18);
  if ((width !== 1 && width !== 2) || channel === undefined || channel > 511 || fine === undefined || fine > 511) return undefined;
  if (!b.is(d + 22, 1) || !b.is(d + 26, 1) || b.u16(d + 30) !== 0 || b.u8(d + 32) !== 0 || b.u8(d + 33) !== 1) return undefined;
  if (!b.is(d + 34, 1) || !b.is(d + 38, 1)) return undefined;
  const labelEnd = looseString(b, d + 42);
  if (labelEnd === undefined) return undefined;
  const count = b.u32(labelEnd);
  if (count === undefined || count > MAX_RANGES) return undefined;
  let p = labelEnd + 4;
  const ranges: AttributeRange[] = [];
  for (let i = 0; i < count; i++) {
    const from = b.u16(p + 4);
    const to = b.u16(p + 6);
    if (!b.is(p, 4) || from === undefined || to === undefined || !b.is(p + 8, 1)) return undefined;
    const end = looseString(b, p + 12);
    if (end === undefined || !b.is(end, 0)) return undefined;
    const action = b.u32(end + 4);
    if (action === undefined || b.u8(end + 8) === undefined) return undefined;
    ranges.push({ from, to, action });
    p = end + 9;
  }
  const from = b.u32(p);
  const to = b.u32(p + 4);
  if (from === undefined || to === undefined || to < from) return undefined;
  return { channel, fine: width === 2 ? fine : null, from, to, ranges };
}

// ------------------------------------------------------------------ venues

interface CellRecord {
  cells: FoundString[];
  fields: Omit<SoundSwitchLight, "node" | "name" | "cells" | "cellIds">;
}

interface VenueString {
  string: FoundString;
  id: string;
}

function findVenues(b: Bytes, strings: FoundString[]): VenueString[] {
  const out: VenueString[] = [];
  for (const s of strings) {
    if (s.text === "" || !b.is(s.offset - 24, 4) || !b.is(s.offset - 4, 1)) continue;
    if (!b.is(s.end, 15) || !b.is(s.end + 4, 2) || !b.is(s.end + 8, 1)) continue;
    out.push({ string: s, id: b.guid(s.offset - 20) ?? "" });
  }
  return out;
}

const missing = <T>(): ReadField<T> => ({ ok: false, why: "missing" });
const implausible = <T>(): ReadField<T> => ({ ok: false, why: "implausible" });
const unaligned = <T>(): ReadField<T> => ({ ok: false, why: "unaligned" });
const ok = <T>(value: T): ReadField<T> => ({ ok: true, value });

function recordFields(b: Bytes, e: number): CellRecord["fields"] {
  if (e + 211 > b.end)
    return { guid: missing(), mode: missing(), universe: missing(), address: missing(), invert: missing() };
  const tilt = b.u8(e + 166)!;
  const pan = b.u8(e + 167)!;
  const guid = b.guid(e + 186);
  const mode = b.u32(e + 203)!;
  const channel = b.u32(e + 207)!;
  const fields: CellRecord["fields"] = {
    guid: guid === undefined ? implausible() : ok(guid),
    mode: mode <= 64 ? ok(mode) : implausible(),
    universe: channel < 1024 ? ok(Math.floor(channel / 512) + 1) : implausible(),
    address: channel < 1024 ? ok((channel % 512) + 1) : implausible(),
    invert: pan <= 1 && tilt <= 1 ? ok({ pan: pan === 1, tilt: tilt === 1 }) : implausible(),
  };
  const code = b.u32(e + 215);
  const category = code === undefined ? undefined : CATEGORY_CODES[code];
  if (category) fields.category = category;
  return fields;
}

/** The venue's light records and the map from each cell's key to its record and cell index. */
function readRecords(b: Bytes, strings: FoundString[]) {
  const cellStrings = strings.filter((s) => CELL_TEXT.test(s.text));
  const records: CellRecord[] = [];
  const byKey = new Map<number, { record: CellRecord; cell: number } | null>();
  cellStrings.forEach((x, i) => {
    const n = b.u32(x.offset - 24);
    if (!b.is(x.offset - 28, 7) || n === undefined || n < 1 || n > MAX_CELLS) return;
    if (b.u32(x.offset - 20) !== 2 ** 32 - n || i + n > cellStrings.length) return;
    const cells = cellStrings.slice(i, i + n);
    const record: CellRecord = { cells, fields: recordFields(b, cells[n - 1].end) };
    records.push(record);
    cells.forEach((c, k) => {
      const raw = b.u32(c.offset - 16);
      if (raw === undefined || raw < HIGH_BIT) return;
      const key = raw - HIGH_BIT;
      byKey.set(key, byKey.has(key) ? null : { record, cell: k });
    });
  });
  return { records, byKey };
}

interface TreeNode {
  kind: "leaf" | "branch";
  node: number;
  name: string;
  ref: number;
  children: TreeNode[];
}

interface Tree {
  refs: Map<number, number | null>;
  nodes: TreeNode[];
}

class TreeReader {
  count = 0;
  constructor(readonly b: Bytes) {}

  node(p: number, depth: number): { node: TreeNode; end: number } | undefined {
    const b = this.b;
    if (depth > MAX_DEPTH || ++this.count > MAX_TREE) return undefined;
    const kind = b.u32(p);
    const number = b.u32(p + 12);
    if ((kind !== 0 && kind !== 1) || !b.is(p + 4, 3) || !b.is(p + 8, 2) || number === undefined || !b.is(p + 16, 1))
      return undefined;
    const name = strictString(b, p + 20);
    if (!name) return undefined;
    if (kind === 1) {
      const ref = b.u32(name.end);
      if (ref === undefined || b.u32(name.end + 4) === undefined) return undefined;
      return { node: { kind: "leaf", node: number, name: name.text, ref, children: [] }, end: name.end + 8 };
    }
    if (!b.is(name.end, 1)) return undefined;
    const second = strictString(b, name.end + 4);
    if (!second) return undefined;
    const n = b.u32(second.end);
    if (n === undefined || n > MAX_TREE) return undefined;
    let at = second.end + 4;
    const children: TreeNode[] = [];
    for (let i = 0; i < n; i++) {
      const child = this.node(at, depth + 1);
      if (!child) return undefined;
      children.push(child.node);
      at = child.end;
    }
    if (b.u32(at) === undefined) return undefined;
    return { node: { kind: "branch", node: number, name: name.text, ref: 0, children }, end: at + 4 };
  }
}

function readTree(b: Bytes, at: number): Tree | undefined {
  const count = b.u32(at);
  if (count === undefined || count < 1 || count > MAX_TREE) return undefined;
  const refs = new Map<number, number | null>();
  const ids = new Set<number>();
  let p = at + 4;
  for (let i = 0; i < count; i++) {
    // the fourth value is the entry's identifier: SoundSwitch leaves gaps after re-patching
    const id = b.u32(p + 12);
    if (!b.is(p, 7) || !b.is(p + 4, 0) || !b.is(p + 8, 0) || id === undefined || ids.has(id) || !b.is(p + 16, 1))
      return undefined;
    ids.add(id);
    const s = b.u32(p + 20);
    if (s === undefined || !b.is(p + 24, 1)) return undefined;
    const name = strictString(b, p + 28);
    if (!name) return undefined;
    const list = b.u32(name.end + 4);
    if (b.u32(name.end) === undefined || list === undefined || list > 1024) return undefined;
    const u = b.u32(name.end + 8 + 4 * list);
    if (u === undefined) return undefined;
    refs.set(u, refs.has(u) || s === 0 || s >= HIGH_BIT ? null : s);
    p = name.end + 12 + 4 * list;
  }
  const o = p;
  const top = b.u32(o + 18);
  if (b.u32(o) === undefined || b.u16(o + 4) !== 0xffff || !b.is(o + 6, 1) || !b.is(o + 10, 0) || b.u32(o + 14) === undefined)
    return undefined;
  if (top === undefined || top > MAX_TREE) return undefined;
  const reader = new TreeReader(b);
  const nodes: TreeNode[] = [];
  let q = o + 22;
  for (let i = 0; i < top; i++) {
    const read = reader.node(q, 0);
    if (!read) return undefined;
    nodes.push(read.node);
    q = read.end;
  }
  return { refs, nodes };
}

function findTree(b: Bytes, from: number): Tree | undefined {
  let found: Tree | undefined;
  for (let a = from; a + 28 <= b.end; a++) {
    if (!b.is(a, 7) || !b.is(a + 4, 0) || !b.is(a + 8, 0) || !b.is(a + 12, 0) || !b.is(a + 16, 1) || !b.is(a + 24, 1)) continue;
    const tree = readTree(b, a - 4);
    if (!tree) continue;
    if (found) return undefined;
    found = tree;
  }
  return found;
}

interface Group {
  leaves: TreeNode[];
  record: CellRecord | null;
  branch: TreeNode | null;
}

function venueLights(
  tree: Tree,
  byKey: Map<number, { record: CellRecord; cell: number } | null>,
  profiles: Map<string, SoundSwitchProfile>,
): { lights: SoundSwitchLight[]; branches: LightBranch[] } {
  const resolve = (leaf: TreeNode) => {
    const key = tree.refs.get(leaf.ref);
    return key === undefined || key === null ? undefined : (byKey.get(key) ?? undefined);
  };
  const groups: Group[] = [];

  const walk = (list: TreeNode[], parent: TreeNode | null) => {
    const mine: Group[] = [];
    for (let i = 0; i < list.length; i++) {
      const n = list[i];
      if (n.kind === "branch") {
        walk(n.children, n);
        continue;
      }
      const at = resolve(n);
      if (at && at.cell === 0) {
        const size = at.record.cells.length;
        let k = 1;
        for (; k < size && i + k < list.length; k++) {
          const next = list[i + k];
          const r = next.kind === "leaf" ? resolve(next) : undefined;
          if (!r || r.record !== at.record || r.cell !== k) break;
        }
        if (k === size) {
          mine.push({ leaves: list.slice(i, i + size), record: at.record, branch: null });
          i += size - 1;
          continue;
        }
      }
      mine.push({ leaves: [n], record: null, branch: null });
    }
    if (parent && list.length >= 2 && list.every((n) => n.kind === "leaf")) {
      if (mine.length === 1 && mine[0].record) mine[0].branch = parent;
      else if (mine.every((g) => !g.record)) {
        groups.push({ leaves: mine.flatMap((g) => g.leaves), record: null, branch: parent });
        return;
      }
    }
    groups.push(...mine);
  };
  walk(tree.nodes, null);

  // leaves per record over all groups: a light is aligned when its record's cells all turn up once
  const leavesOf = new Map<CellRecord, number>();
  for (const g of groups)
    for (const leaf of g.leaves) {
      const r = resolve(leaf);
      if (r) leavesOf.set(r.record, (leavesOf.get(r.record) ?? 0) + 1);
    }
  const took = new Set<TreeNode>();
  const lights = groups.map((g): SoundSwitchLight => {
    const aligned = g.record !== null && leavesOf.get(g.record) === g.record.cells.length;
    if (aligned && g.branch) took.add(g.branch);
    const fields = aligned ? g.record!.fields : null;
    const own = g.branch ? g.branch.name : g.leaves.length === 1 ? g.leaves[0].name : "";
    const profile = fields && fields.guid.ok ? profiles.get(fields.guid.value) : undefined;
    const light: SoundSwitchLight = {
      node: (g.branch ?? g.leaves[0]).node,
      name: own !== "" ? own : (profile?.name ?? g.leaves[0].name),
      cells: g.leaves.length,
      cellIds: g.leaves.map((l) => ({ node: l.node, cell: l.ref })),
      guid: fields ? fields.guid : unaligned(),
      mode: fields ? fields.mode : unaligned(),
      universe: fields ? fields.universe : unaligned(),
      address: fields ? fields.address : unaligned(),
      invert: fields ? fields.invert : unaligned(),
    };
    if (fields?.category) light.category = fields.category;
    return light;
  });

  const branches: LightBranch[] = [];
  const list = (nodes: TreeNode[], parent: number | null) => {
    for (const n of nodes) {
      if (n.kind !== "branch") continue;
      branches.push({ node: n.node, parent, children: n.children.map((c) => c.node), kind: took.has(n) ? "light" : "group" });
      list(n.children, n.node);
    }
  };
  list(tree.nodes, null);
  return { lights, branches };
}

// ------------------------------------------------------------------ Positions

function readPositionList(b: Bytes, i: number): { list: SoundSwitchPosition[]; end: number } | undefined {
  const records: SoundSwitchPosition[] = [];
  let p = i;
  for (let k = 0; ; k++) {
    const head = b.u32(p);
    if (head === ALL_BITS) break;
    if (head !== k || !b.is(p + 4, 2)) return undefined;
    const count = b.u32(p + 8);
    if (count === undefined || count < 1 || count > MAX_POSITION_VENUES) return undefined;
    p += 12;
    const venues = new Map<string, Map<number, { pan: number; tilt: number }>>();
    for (let v = 0; v < count; v++) {
      const id = b.guid(p);
      const nodes = b.u32(p + 20);
      if (id === undefined || !b.is(p + 16, 2) || nodes === undefined || nodes > MAX_POSITION_NODES) return undefined;
      p += 24;
      const aims = new Map<number, { pan: number; tilt: number }>();
      for (let n = 0; n < nodes; n++) {
        const node = b.u32(p);
        const pan = b.u32(p + 8);
        const tilt = b.u32(p + 12);
        if (node === undefined || !b.is(p + 4, 1) || pan === undefined || tilt === undefined) return undefined;
        aims.set(node, { pan: pan / ALL_BITS, tilt: tilt / ALL_BITS });
        p += 16;
      }
      venues.set(id, aims);
    }
    if (!b.is(p, 1)) return undefined;
    const nameEnd = looseString(b, p + 4);
    if (nameEnd === undefined) return undefined;
    const color = b.u32(nameEnd);
    const id = b.guid(nameEnd + 4);
    if (color === undefined || id === undefined) return undefined;
    records.push({
      id,
      name: looseText(b, p + 4),
      color: [(color >>> 16) & 0xff, (color >>> 8) & 0xff, color & 0xff],
      venues,
    });
    p = nameEnd + 20;
  }
  const count = b.u32(p + 4);
  if (count !== records.length || count < 1) return undefined;
  const seen = new Set<number>();
  const order: number[] = [];
  for (let k = 0; k < count; k++) {
    const at = b.u32(p + 8 + 4 * k);
    if (at === undefined || at >= count || seen.has(at)) return undefined;
    seen.add(at);
    order.push(at);
  }
  return { list: order.map((k) => records[k]), end: p + 8 + 4 * count };
}

/** The text of a loose string (its units as they stand). */
function looseText(b: Bytes, p: number): string {
  const n = b.u32(p)!;
  const units: number[] = [];
  for (let k = 0; k < n - 1; k++) units.push(b.u16(p + 4 + 2 * k)!);
  return String.fromCharCode(...units);
}

function readPositions(b: Bytes): SoundSwitchPosition[] | null {
  let found: SoundSwitchPosition[] | null = null;
  for (let i = 0; i + 8 <= b.end; i++) {
    if (!b.is(i, 0) || !b.is(i + 4, 2)) continue;
    const read = readPositionList(b, i);
    if (!read) continue;
    if (found) return null;
    found = read.list;
    i = read.end - 1;
  }
  return found;
}

// ------------------------------------------------------------------ the whole file

export function readVenuesFile(data: Uint8Array): VenuesFile {
  try {
    return read(data);
  } catch {
    return emptyVenuesFile();
  }
}

function read(data: Uint8Array): VenuesFile {
  const b = new Bytes(data);
  const strings = scanStrings(data);
  const endsAt = new Map<number, FoundString>(strings.map((s) => [s.end, s]));

  const records = findProfiles(b, strings);
  const profiles = new Map<string, SoundSwitchProfile>();
  for (const r of records) if (!profiles.has(r.guid)) profiles.set(r.guid, r.profile);
  records.forEach((r, i) => readModes(b, strings, endsAt, r, i + 1 < records.length ? records[i + 1].anchor : data.length));

  const found = findVenues(b, strings);
  const venues = found.map((v, i): SoundSwitchVenue => {
    const end = i + 1 < found.length ? found[i + 1].string.offset : data.length;
    const inside = strings.filter((s) => s.offset >= v.string.offset && s.offset < end);
    const { byKey } = readRecords(b, inside);
    const tree = findTree(b.within(end), v.string.end + 4);
    const venue: SoundSwitchVenue = { id: v.id, name: v.string.text, lights: [], branches: [] };
    if (tree) Object.assign(venue, venueLights(tree, byKey, profiles));
    return venue;
  });

  return { venues, profiles, positions: readPositions(b) };
}
