// Composes SoundSwitch venues-file fragments byte by byte for the tests, so
// that each test shows the layout it is about.

export interface AttributeSpec {
  id: number;
  channel: number;
  fine?: number;
  from?: number;
  to?: number;
  ranges?: { from: number; to: number; action: number }[];
}

export interface CellSpec {
  attributes: AttributeSpec[];
  /** The attribute count the cell declares; the number of attributes when left out. */
  declared?: number;
}

export interface ModeSpec {
  name: string;
  channels: number;
  cells: CellSpec[];
}

export interface ProfileSpec {
  name: string;
  maker: string;
  guid: number[];
  modes: ModeSpec[];
  /** The mode count the profile states; the number of modes when left out. */
  statedModes?: number;
  /** The value right after the maker's name (SoundSwitch writes various). */
  afterMaker?: number;
}

export interface RecordSpec {
  /** Keys of the cells; one key a cell. */
  keys: number[];
  guid?: number[];
  mode?: number;
  channel?: number;
  category?: number;
  invert?: [number, number];
  /** Cut the record's fields short (they run past the end). */
  short?: boolean;
}

export type NodeSpec =
  | { leaf: number; name: string; ref: number }
  | { branch: number; name: string; children: NodeSpec[] };

export interface TreeSpec {
  /** Reference entries: identifier (0 first), key s and reference u. */
  entries: { id: number; key: number; ref: number }[];
  nodes: NodeSpec[];
}

export interface PositionSpec {
  name: string;
  color: number;
  guid: number[];
  venues: { guid: number[]; nodes: { node: number; pan: number; tilt: number }[] }[];
}

export function guidBytes(seed: number): number[] {
  return Array.from({ length: 16 }, (_, i) => (seed * 16 + i + 1) & 0xff);
}

/** The GUID text of `guidBytes(seed)`. */
export function guidText(seed: number): string {
  const b = guidBytes(seed).map((x) => x.toString(16).padStart(2, "0"));
  const pick = (idx: number[]) => idx.map((i) => b[i]).join("");
  return `${pick([3, 2, 1, 0])}-${pick([5, 4])}-${pick([7, 6])}-${pick([8, 9])}-${pick([10, 11, 12, 13, 14, 15])}`;
}

export class VenuesBuilder {
  bytes: number[] = [];

  get size(): number {
    return this.bytes.length;
  }

  u8(v: number): this {
    this.bytes.push(v & 0xff);
    return this;
  }

  u16(v: number): this {
    return this.u8(v).u8(v >>> 8);
  }

  u32(...values: number[]): this {
    for (const v of values) this.u16(v & 0xffff).u16(v >>> 16);
    return this;
  }

  zeros(n: number): this {
    for (let i = 0; i < n; i++) this.bytes.push(0);
    return this;
  }

  guid(bytes: number[]): this {
    this.bytes.push(...bytes);
    return this;
  }

  /** A string: unit count, the units, a terminating zero unit. Answers its offset. */
  str(text: string): number {
    const at = this.size;
    this.u32(text.length + 1);
    for (let i = 0; i < text.length; i++) this.u16(text.charCodeAt(i));
    this.u16(0);
    return at;
  }

  put32(at: number, v: number): void {
    for (let i = 0; i < 4; i++) this.bytes[at + i] = (v >>> (8 * i)) & 0xff;
  }

  profile(spec: ProfileSpec): this {
    this.str(spec.name);
    this.u32(1);
    this.str(spec.maker);
    this.u32(spec.afterMaker ?? 0);
    const anchor = this.size;
    this.guid(spec.guid);
    this.zeros(41 - 16).u32(4).u32(0).u32(spec.statedModes ?? spec.modes.length);
    // anchor + 53: the first mode's cell list
    spec.modes.forEach((mode, k) => {
      if (k === 0) this.cellList(mode);
      this.u32(mode.channels, 1);
      this.str(mode.name);
      if (k + 1 < spec.modes.length) this.cellList(spec.modes[k + 1]);
      else this.u32(0, 0, 1, 1);
    });
    void anchor;
    return this;
  }

  private cellList(mode: ModeSpec): void {
    this.u32(4, mode.cells.length);
    mode.cells.forEach((cell, i) => {
      if (i > 0) {
        this.u32(1);
        this.str("Cell");
        this.u8(0);
      }
      this.u32(3, 5, cell.declared ?? cell.attributes.length);
      for (const a of cell.attributes) this.attribute(a);
    });
    // the channel count and 1 before the mode's name are not part of the list
  }

  private attribute(a: AttributeSpec): void {
    this.u32(2, a.id, 1);
    this.str("Attribute");
    this.u32(1, 1).u16(0);
    this.u32(a.fine === undefined ? 1 : 2, a.channel, a.fine ?? 0);
    this.u32(1, 1).u16(0).u8(0).u8(1).u32(1, 1);
    this.str("Label");
    const ranges = a.ranges ?? [];
    this.u32(ranges.length);
    for (const r of ranges) {
      this.u32(4).u16(r.from).u16(r.to).u32(1);
      this.str("Range");
      this.u32(0, r.action).u8(0);
    }
    this.u32(a.from ?? 0, a.to ?? 255);
  }

  /** 4, id, 1, the name, 15, 2, 1. */
  venue(guid: number[], name: string): this {
    this.u32(4).guid(guid).u32(1);
    this.str(name);
    this.u32(15, 2, 1);
    return this;
  }

  /** A light record: its cell strings with their keys, then its fields. */
  record(spec: RecordSpec, firstCell = 1): this {
    const n = spec.keys.length;
    spec.keys.forEach((key, k) => {
      if (k === 0) this.u32(7, n, 2 ** 32 - n, 0x80000000 + key, 0, 0, 0);
      else this.u32(0, 0, 0, 0x80000000 + key, 0, 0, 0);
      this.str(`Fixture ${firstCell + k}`);
    });
    const e = this.size;
    if (spec.short) return this.zeros(100);
    this.zeros(219);
    const [tilt, pan] = spec.invert ?? [0, 0];
    this.bytes[e + 166] = tilt;
    this.bytes[e + 167] = pan;
    (spec.guid ?? guidBytes(1)).forEach((x, i) => (this.bytes[e + 186 + i] = x));
    this.put32(e + 203, spec.mode ?? 0);
    this.put32(e + 207, spec.channel ?? 0);
    this.put32(e + 215, spec.category ?? 0);
    return this;
  }

  tree(spec: TreeSpec): this {
    this.u32(spec.entries.length);
    for (const e of spec.entries) {
      this.u32(7, 0, 0, e.id, 1, e.key, 1);
      this.str("Entry");
      this.u32(0, 0, e.ref);
    }
    this.u32(0).u16(0xffff).u32(1, 0, 0, spec.nodes.length);
    for (const n of spec.nodes) this.node(n);
    return this;
  }

  private node(n: NodeSpec): void {
    if ("leaf" in n) {
      this.u32(1, 3, 2, n.leaf, 1);
      this.str(n.name);
      this.u32(n.ref, 0);
      return;
    }
    this.u32(0, 3, 2, n.branch, 1);
    this.str(n.name);
    this.u32(1);
    this.str("Group");
    this.u32(n.children.length);
    for (const c of n.children) this.node(c);
    this.u32(0);
  }

  /** A Position list: its records, the terminator, the count and the order. */
  positions(list: PositionSpec[], order: number[] = list.map((_, i) => i)): this {
    list.forEach((p, k) => {
      this.u32(k, 2, p.venues.length);
      for (const v of p.venues) {
        this.guid(v.guid).u32(2, v.nodes.length);
        for (const n of v.nodes) this.u32(n.node, 1, Math.round(n.pan * 0xffffffff), Math.round(n.tilt * 0xffffffff));
      }
      this.u32(1);
      this.str(p.name);
      this.u32(p.color).guid(p.guid);
    });
    this.u32(0xffffffff, list.length, ...order);
    return this;
  }

  data(): Uint8Array {
    return new Uint8Array(this.bytes);
  }
}

/** A venues file with one venue "Club" (guid 9) of two 7-channel spots (guid 1) at 137 and 144, cells 107 and 108. */
export function clubWithTwoSpots(): Uint8Array {
  const spot = guidBytes(1);
  const b = new VenuesBuilder();
  b.zeros(4).profile({ name: "Spot 36W", maker: "UKing", guid: spot, modes: [{ name: "7ch", channels: 7, cells: [{ attributes: [{ id: 1, channel: 0 }] }] }] });
  b.zeros(8).venue(guidBytes(9), "Club");
  b.zeros(12).record({ keys: [7], guid: spot, channel: 136 }, 1);
  b.zeros(12).record({ keys: [8], guid: spot, channel: 143 }, 2);
  b.zeros(16).tree({
    entries: [
      { id: 0, key: 7, ref: 107 },
      { id: 1, key: 8, ref: 108 },
    ],
    nodes: [
      { leaf: 2, name: "Spot 36W", ref: 107 },
      { leaf: 3, name: "Spot 36W", ref: 108 },
    ],
  });
  return b.zeros(8).data();
}
