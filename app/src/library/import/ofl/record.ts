// The Open Fixture Library record as far as it is read, the words and colours
// its channels are recognised by, and the small readers the other parts share.

// Records come from outside and are read defensively, field by field.
export type Json = any;

export interface OflCapability {
  dmxRange?: [number, number];
  type?: string;
  color?: string;
  comment?: string;
  effectName?: string;
  effectPreset?: string;
  shutterEffect?: string;
  soundControlled?: boolean;
  randomTiming?: boolean;
  speed?: string | number;
  speedStart?: string | number;
  speedEnd?: string | number;
  angle?: string | number;
  angleStart?: string | number;
  angleEnd?: string | number;
  wheel?: string | string[];
  slotNumber?: number;
  slotNumberStart?: number;
  colors?: string[];
  switchChannels?: Record<string, string>;
  helpWanted?: string;
  [key: string]: unknown;
}

export interface OflChannel {
  name?: string;
  capability?: OflCapability;
  capabilities?: OflCapability[];
  fineChannelAliases?: string[];
  dmxValueResolution?: string;
  [key: string]: unknown;
}

export interface OflMode {
  name?: string;
  shortName?: string;
  channels?: (string | null | Record<string, unknown>)[];
  channelPixels?: (string | null)[];
  [key: string]: unknown;
}

export interface OflRecord {
  name?: string;
  categories?: string[];
  meta?: { authors?: string[]; lastModifyDate?: string; [key: string]: unknown };
  comment?: string;
  links?: { manual?: string[]; [key: string]: unknown };
  oflURL?: string;
  physical?: Record<string, Json>;
  availableChannels?: Record<string, OflChannel>;
  templateChannels?: Record<string, OflChannel>;
  matrix?: { pixelKeys?: (string | null)[][][]; pixelCount?: [number, number, number]; pixelGroups?: Record<string, Json> };
  wheels?: Record<string, { slots?: { type?: string; name?: string; colors?: string[]; [key: string]: unknown }[] }>;
  modes?: OflMode[];
  [key: string]: unknown;
}

// ---- constants

export const OFL_COLOR_ATTRIBUTES: Readonly<Record<string, string>> = {
  Red: "red",
  Green: "green",
  Blue: "blue",
  White: "white",
  "Warm White": "white",
  "Cold White": "white",
  Amber: "amber",
  UV: "uv",
  Lime: "lime",
  Cyan: "cyan",
  Magenta: "magenta",
  Yellow: "yellow",
};

export const EMITTER_ATTRIBUTES: readonly string[] = [
  "red", "green", "blue", "white", "amber", "uv", "lime", "cyan", "magenta", "yellow",
];

export const RING_ATTRIBUTES: readonly string[] = [
  ...EMITTER_ATTRIBUTES, "dimmer", "strobe", "program", "programSpeed", "effectSpeed",
];

/** Whole words that name a colour, in the order they are looked for. */
export const COLOR_WORDS: readonly [readonly string[], string][] = [
  [["red"], "#ff0000"],
  [["green"], "#00ff00"],
  [["blue"], "#0000ff"],
  [["yellow"], "#ffff00"],
  [["white"], "#ffffff"],
  [["cyan"], "#00ffff"],
  [["magenta", "pink"], "#ff00ff"],
  [["purple", "violet"], "#8000ff"],
  [["orange"], "#ff8000"],
  [["amber"], "#ffbf00"],
];

// ---- small helpers

export const isObj = (v: unknown): v is Record<string, Json> => typeof v === "object" && v !== null && !Array.isArray(v);
export const isText = (v: unknown): v is string => typeof v === "string";
export const list = <T = Json>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
export const texts = (v: unknown): string[] => list(v).filter(isText);
export const distinct = <T>(values: T[]): T[] => [...new Set(values)];
export const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
export const replacePixelKey = (text: string, pixel: string) => text.split("$pixelKey").join(pixel);

/** Lower case; runs of other characters than a–z and 0–9 become "-", none at the ends. */
export function slug(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
}

/** "Warm White" → warmWhite, "Program Speed" → programSpeed. */
export function camelName(text: string): string {
  const words = text
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim()
    .split(" ")
    .filter((w) => w !== "");
  return words
    .map((w, i) => (i === 0 ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()))
    .join("");
}

export function openFixtureId(library: string, key: string): string {
  const [first = "", ...rest] = key.split("/");
  const maker = slug(first);
  let model = slug(rest.join("-"));
  if (model.startsWith(`${maker}-`) && model.length > maker.length + 1) model = model.slice(maker.length + 1);
  return `${library}/${maker}/${model}`;
}

/** A number followed by a unit word ("10Hz", "10 hz"); anything else gives nothing. */
export function parseUnitNumber(text: unknown, unit: string): number | undefined {
  if (!isText(text)) return undefined;
  const m = new RegExp(`^(-?[0-9.]+)\\s*${escapeRegExp(unit)}$`, "i").exec(text.trim());
  if (!m) return undefined;
  const n = Number(m[1]);
  return Number.isFinite(n) ? n : undefined;
}

/** The colours whose word occurs in the text, by where they first occur. */
export function colorsFromName(text: string): string[] {
  const lower = text.toLowerCase();
  const found: [number, string][] = [];
  for (const [words, hex] of COLOR_WORDS) {
    let at = -1;
    for (const word of words) {
      const m = new RegExp(`\\b${word}\\b`).exec(lower);
      if (m && (at < 0 || m.index < at)) at = m.index;
    }
    if (at >= 0) found.push([at, hex]);
  }
  return found.sort((a, b) => a[0] - b[0]).map(([, hex]) => hex);
}

export function rangeOf(cap: OflCapability): [number, number] {
  const r = cap.dmxRange;
  if (Array.isArray(r) && r.length === 2 && typeof r[0] === "number" && typeof r[1] === "number") return [r[0], r[1]];
  return [0, 255];
}

/** A channel's capabilities, a single capability spanning the whole range. */
export function capabilitiesOf(channel: OflChannel | undefined): OflCapability[] {
  if (!isObj(channel)) return [];
  if (Array.isArray(channel.capabilities)) return channel.capabilities.filter(isObj) as OflCapability[];
  if (isObj(channel.capability)) {
    const whole: [number, number] = channel.dmxValueResolution === "16bit" ? [0, 65535] : [0, 255];
    return [{ dmxRange: whole, ...channel.capability }];
  }
  return [];
}

/** The wheels a capability names: its `wheel` (one name or a list), else the channel's name. */
export function wheelNames(cap: OflCapability, channelName: string): string[] {
  if (isText(cap.wheel)) return [cap.wheel];
  const named = texts(cap.wheel);
  return named.length > 0 ? named : [channelName];
}

/**
 * Texts in a tree of their UTF-16 code units: a text's beginnings are walked from the root (node 0) one unit at a
 * time, where looking each text up in turn would read every text again. A node keeps its first branch in typed
 * arrays and any others in a map of its own (most nodes of long texts have one); its texts are kept by number.
 */
export class TextTree<T> {
  private readonly texts: T[] = [];
  private nodes = 1;
  /** Per node: the code unit of its first branch (-1: none), that branch's node, and the numbers (from 1; 0: none) of the first text added through it and of the first that ends there. */
  private firstUnit = new Int32Array(64).fill(-1);
  private firstChild = new Int32Array(64);
  private firstThrough = new Int32Array(64);
  private firstEnding = new Int32Array(64);
  private readonly others = new Map<number, Map<number, number>>();

  add(text: string, value: T): void {
    this.texts.push(value);
    const number = this.texts.length;
    let node = 0;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      let next = this.child(node, unit);
      if (next === undefined) {
        next = this.newNode(number);
        if (this.firstUnit[node] < 0) {
          this.firstUnit[node] = unit;
          this.firstChild[node] = next;
        } else {
          const more = this.others.get(node);
          if (more) more.set(unit, next);
          else this.others.set(node, new Map([[unit, next]]));
        }
      }
      node = next;
    }
    if (this.firstEnding[node] === 0) this.firstEnding[node] = number;
  }

  private newNode(through: number): number {
    if (this.nodes === this.firstUnit.length) {
      const grown = (from: Int32Array, fill: number) => {
        const to = new Int32Array(from.length * 2).fill(fill);
        to.set(from);
        return to;
      };
      this.firstUnit = grown(this.firstUnit, -1);
      this.firstChild = grown(this.firstChild, 0);
      this.firstThrough = grown(this.firstThrough, 0);
      this.firstEnding = grown(this.firstEnding, 0);
    }
    this.firstThrough[this.nodes] = through;
    return this.nodes++;
  }

  /** The node one code unit on from `node`, if any text goes on that way. */
  child(node: number, unit: number): number | undefined {
    return this.firstUnit[node] === unit ? this.firstChild[node] : this.others.get(node)?.get(unit);
  }

  /** The node a text leads to from the root, if some added text begins with it. */
  find(text: string): number | undefined {
    let node: number | undefined = 0;
    for (let i = 0; i < text.length && node !== undefined; i++) node = this.child(node, text.charCodeAt(i));
    return node;
  }

  /** The value of the first text added through a node (none at the root). */
  through(node: number): T | undefined {
    return this.firstThrough[node] === 0 ? undefined : this.texts[this.firstThrough[node] - 1];
  }

  /** The value of the first text that ends at a node. */
  ending(node: number): T | undefined {
    return this.firstEnding[node] === 0 ? undefined : this.texts[this.firstEnding[node] - 1];
  }
}

/** A wheel of a record: its slots (the entries that are objects) and the slot types among them. */
export interface WheelSlots {
  slots: readonly Record<string, Json>[];
  types: ReadonlySet<unknown>;
}

const NO_WHEEL: WheelSlots = { slots: [], types: new Set() };

/**
 * A record's wheels, each read once, when first asked for: a channel's capabilities look a wheel up again and
 * again, and a wheel may hold far more slots than they name.
 */
export class RecordWheels {
  private readonly read = new Map<string, WheelSlots>();

  constructor(private readonly record: OflRecord) {}

  get(wheel: string): WheelSlots {
    let found = this.read.get(wheel);
    if (found === undefined) {
      const wheels = isObj(this.record.wheels) ? this.record.wheels : {};
      const w = Object.hasOwn(wheels, wheel) ? wheels[wheel] : undefined;
      const slots = isObj(w) ? list(w.slots).filter(isObj) : [];
      found = slots.length === 0 ? NO_WHEEL : { slots, types: new Set(slots.map((s) => s.type)) };
      this.read.set(wheel, found);
    }
    return found;
  }
}

/** The wheels of a record, or the reader given. */
export const wheelsOf = (source: OflRecord | RecordWheels): RecordWheels =>
  source instanceof RecordWheels ? source : new RecordWheels(source);
