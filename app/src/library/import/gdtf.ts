// GDTF fixture types (the description.xml of a .gdtf archive) into Open
// Fixture Library records, which the Open Fixture Library conversion then
// turns into profiles. Works on XML text only and keeps no state.

import { XMLParser, XMLValidator } from "fast-xml-parser";

type Node = Record<string, unknown>;

export interface GdtfResult {
  fixture: Record<string, unknown>;
  manufacturer: string;
  fixtureTypeId: string;
}

export const NOT_GDTF = "This isn't a GDTF fixture type.";
export const REFERENCE_CYCLE = "Its geometry references form a cycle.";
export const TOO_MANY_INSTANCES = "Its geometry references expand to too many instances.";
/** References nested past the bound below, the bound in the placeholder. */
export const NESTED_TOO_DEEP = "Its geometry references nest more than {0} levels deep.";
/** A channel name its references make past the bound below, the bound in the placeholder. */
export const NAME_TOO_LONG = "Its geometry references give a channel a name longer than {0} characters.";
export const NEEDS_MORE_ADDRESSES =
  "Its DMX modes need more than one DMX address or universe, which lumiko can't patch yet.";
export const NO_PATCHABLE_MODE = "It has no DMX mode lumiko can patch.";
/** A wheel past the bound below, its name, slot count and the bound in the placeholders. */
export const TOO_MANY_SLOTS = "Its wheel “{0}” has {1} slots, more than a DMX channel can select ({2}), so the file is damaged.";

/**
 * The most slots a wheel may hold: a wheel's channel has at most 16 bits, whose 65,536 values select at most as
 * many slots (lumiko reads a channel's first byte, so of those it shows at most 256). A wheel with more holds slots
 * no DMX value can select.
 */
export const MAX_WHEEL_SLOTS = 65_536;

/** A fixture type that can't be used, and why: `reason` with its placeholders filled by `values`. */
export class GdtfRefusal extends Error {
  constructor(
    readonly reason: string,
    readonly values: Readonly<Record<string, string | number>>,
  ) {
    super(reason);
  }
}

/** What is wrong with a text that isn't a fixture type: the place and the XML reader's words go in its placeholders. */
export const XML_BREAKS = "its XML breaks at line {0}, column {1}: {2}";
export const XML_UNREADABLE = "its XML can't be read: {0}";
export const NO_GDTF_ROOT = "its root element isn't GDTF";
export const NO_FIXTURE_TYPE = "it has no FixtureType element";
export const NO_DMX_MODE = "its fixture type has no DMX mode";

/** A failure whose message is NOT_GDTF, with what is wrong with the text in plain words (`detail`, its placeholders filled by `values`). */
export class NotGdtfError extends Error {
  constructor(
    readonly detail: string,
    readonly values: Readonly<Record<string, string | number>> = {},
  ) {
    super(NOT_GDTF);
  }
}

/** What the XML reader finds wrong with a text, with its place. */
function xmlFault(xml: string, error: unknown): NotGdtfError {
  const checked = XMLValidator.validate(xml);
  if (checked !== true) return new NotGdtfError(XML_BREAKS, { 0: checked.err.line, 1: checked.err.col, 2: checked.err.msg });
  return new NotGdtfError(XML_UNREADABLE, { 0: error instanceof Error ? error.message : String(error) });
}

/** Geometry element names, in the order a geometry's children are walked. */
export const GEOMETRY_TYPES = [
  "Geometry",
  "Axis",
  "FilterBeam",
  "FilterColor",
  "FilterGobo",
  "FilterShaper",
  "Beam",
  "MediaServerLayer",
  "MediaServerCamera",
  "MediaServerMaster",
  "Display",
  "GeometryReference",
  "Laser",
  "WiringObject",
  "Inventory",
  "Structure",
  "Support",
  "Magnet",
] as const;

const LISTS = new Set<string>([
  ...GEOMETRY_TYPES,
  "Model",
  "Wheel",
  "Slot",
  "DMXMode",
  "DMXChannel",
  "LogicalChannel",
  "ChannelFunction",
  "ChannelSet",
  "Break",
]);

const AT = "@_";
const parser = new XMLParser({
  ignoreAttributes: false,
  attributeNamePrefix: AT,
  parseAttributeValue: false,
  parseTagValue: false,
  isArray: (name, _path, _leaf, isAttribute) => !isAttribute && LISTS.has(name),
});

const MAX_EXPANSIONS = 4096;
/** The expansions of all of a description's mode geometries together: as many as 32 modes of the most instances. */
const MAX_ALL_EXPANSIONS = 32 * MAX_EXPANSIONS;

/** The DMX addresses of one universe: a mode that needs more can't be patched. */
const UNIVERSE = 512;

/**
 * How deep geometry references may nest: a reference inside the geometry another one instantiates is one level
 * deeper. Fixtures nest them a level or two (a bar's cells, a cell's pixels); the XML reader stops elements nested
 * 100 deep.
 */
export const MAX_REFERENCE_DEPTH = 64;

/**
 * The longest channel name references may make: each name holds the names of the references that reach its channel,
 * so one long reference name would be copied into every channel it instantiates.
 */
export const MAX_REFERENCED_NAME = 4096;

const isNode = (v: unknown): v is Node => typeof v === "object" && v !== null && !Array.isArray(v);
const list = (v: unknown): Node[] => (Array.isArray(v) ? v.filter(isNode) : isNode(v) ? [v] : []);
/** An attribute as text; absent when missing. */
const attr = (node: unknown, name: string): string | undefined => {
  if (!isNode(node)) return undefined;
  const v = node[AT + name];
  return typeof v === "string" ? v : undefined;
};
const trimmed = (node: unknown, name: string): string => (attr(node, name) ?? "").trim();
/** The plain number rule: empty or absent gives not-a-number. */
const num = (v: string | undefined): number => (v === undefined || v.trim() === "" ? NaN : Number(v));
export const round2 = (n: number): number => Math.round(n * 100) / 100;

// ------------------------------------------------------------------ text test

/** Whether a text is a GDTF description: its root element is GDTF. */
export function isGdtfText(text: string): boolean {
  let rest = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const skip = (re: RegExp) => {
    for (;;) {
      const m = re.exec(rest);
      if (!m) return;
      rest = rest.slice(m[0].length);
    }
  };
  skip(/^\s*<\?xml[\s\S]*?\?>/);
  skip(/^\s*<!--[\s\S]*?-->/);
  skip(/^\s*<!doctype[^>]*>/i);
  skip(/^\s*<!--[\s\S]*?-->/);
  return /^\s*<GDTF[\s>/]/.test(rest);
}

// ------------------------------------------------------------------ values

/** The byte a DMX value stands for: "n" or "n/b" (b bytes, optionally "s"). */
export function dmxByte(value: string | undefined): number {
  const m = /^\s*(\d+)\s*(?:\/\s*(\d+)\s*(?:s\s*)?)?$/.exec(value ?? "");
  if (!m) return 0;
  const n = Number(m[1]);
  const bytes = m[2] !== undefined ? Number(m[2]) : n > 255 ? 2 : 1;
  const byte = Math.floor(n / 256 ** (bytes - 1));
  return Math.min(255, Math.max(0, Number.isFinite(byte) ? byte : 255));
}

type Range = [number, number];

/** The physical range of a function or channel set, when it says anything. */
export function physicalRange(node: unknown): Range | undefined {
  const fromText = attr(node, "PhysicalFrom");
  const toText = attr(node, "PhysicalTo");
  if (fromText === undefined && toText === undefined) return undefined;
  const from = fromText === undefined ? 0 : num(fromText);
  const to = toText === undefined ? 1 : num(toText);
  if (!Number.isFinite(from) || !Number.isFinite(to)) return undefined;
  if (from === 0 && to === 1) return undefined;
  return [from, to];
}

/** A CIE xyY colour as "#rrggbb"; absent when it is no valid xy. */
export function xyToHex(text: string | undefined): string | undefined {
  const parts = (text ?? "").split(",").map((p) => num(p));
  const [x, y] = parts;
  if (parts.length < 2 || !Number.isFinite(x) || !Number.isFinite(y) || x < 0 || y <= 0 || x + y > 1) return undefined;
  const X = x / y;
  const Y = 1;
  const Z = (1 - x - y) / y;
  let rgb = [
    3.2406 * X - 1.5372 * Y - 0.4986 * Z,
    -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
    0.0557 * X - 0.204 * Y + 1.057 * Z,
  ].map((v) => Math.max(0, v));
  const top = Math.max(...rgb);
  if (top > 0) rgb = rgb.map((v) => v / top);
  const curve = (v: number) => (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);
  return "#" + rgb.map((v) => Math.round(curve(v) * 255).toString(16).padStart(2, "0")).join("");
}

const D65 = "0.3127,0.3290,100";

// ------------------------------------------------------------------ functions

interface Fn {
  node: Node;
  attribute: string;
  start: number;
  end: number;
}

/** The functions of a DMX channel with the DMX ranges they cover. */
export function gdtfChannelFunctions(channel: Node): Fn[] {
  const all: (Fn & { master: boolean; masterOn: boolean })[] = [];
  for (const logical of list(channel.LogicalChannel)) {
    for (const fn of list(logical.ChannelFunction)) {
      const master = attr(fn, "ModeMaster") !== undefined;
      all.push({
        node: fn,
        attribute: attr(fn, "Attribute") ?? attr(logical, "Attribute") ?? "NoFeature",
        start: dmxByte(attr(fn, "DMXFrom")),
        end: 255,
        master,
        masterOn: master && dmxByte(attr(fn, "ModeFrom")) === 0,
      });
    }
  }
  let counted = all.filter((f) => !f.master || f.masterOn);
  if (counted.length === 0) counted = all;
  const sorted = counted
    .map((f, i) => ({ f, i }))
    .sort((a, b) => a.f.start - b.f.start || a.i - b.i)
    .map(({ f }) => f)
    .filter((f, i, arr) => i === 0 || arr[i - 1].start !== f.start);
  return sorted.map((f, i) => ({
    node: f.node,
    attribute: f.attribute,
    start: f.start,
    end: i + 1 < sorted.length ? sorted[i + 1].start - 1 : 255,
  }));
}

// ------------------------------------------------------------------ wheel plan

const FAMILY = /^(ColorMacro|Color|Gobo|Shutter|Prism|Frost|Focus|Effects)(\d+)(.*)$/;

export interface WheelPlan {
  first: Record<string, number>;
  rotatingGobo?: number;
  fixedGobo?: number;
  movingHead: boolean;
}

/** Which numbered attributes make wheels, and whether the fixture moves. */
export function gdtfWheelPlan(attributes: ReadonlySet<string>): WheelPlan {
  const first: Record<string, number> = {};
  const gobo = new Map<number, boolean>();
  for (const a of attributes) {
    const m = FAMILY.exec(a);
    if (!m) continue;
    const n = Number(m[2]);
    if (m[1] === "Gobo") gobo.set(n, (gobo.get(n) ?? false) || m[3].startsWith("Pos"));
    else if (first[m[1]] === undefined || n < first[m[1]]) first[m[1]] = n;
  }
  // the lowest of each kind, in a loop: a description may name more gobo wheels than a call takes arguments
  let rotatingGobo: number | undefined;
  let fixedGobo: number | undefined;
  for (const [n, rotating] of gobo) {
    if (rotating) rotatingGobo = rotatingGobo === undefined ? n : Math.min(rotatingGobo, n);
    else fixedGobo = fixedGobo === undefined ? n : Math.min(fixedGobo, n);
  }
  return { first, rotatingGobo, fixedGobo, movingHead: attributes.has("Pan") && attributes.has("Tilt") };
}

/** The wheel a plain Color<n> / Gobo<n> attribute names, if any. */
function wheelOf(family: string, n: number, plan: WheelPlan): string | undefined {
  if (family === "Color") return n === plan.first.Color ? "Color Wheel" : undefined;
  if (family === "Gobo") {
    if (n === plan.rotatingGobo) return "Rotating Gobo Wheel";
    if (n === plan.fixedGobo) return "Gobo Wheel";
  }
  return undefined;
}

// ------------------------------------------------------------------ capabilities

const COLOR_ATTRIBUTES: Readonly<Record<string, string>> = {
  ColorAdd_R: "Red",
  ColorAdd_G: "Green",
  ColorAdd_B: "Blue",
  ColorAdd_W: "White",
  ColorAdd_WW: "Warm White",
  ColorAdd_CW: "Cold White",
  ColorAdd_RY: "Amber",
  ColorAdd_A: "Amber",
  ColorAdd_GY: "Lime",
  ColorAdd_UV: "UV",
  ColorAdd_C: "Cyan",
  ColorAdd_M: "Magenta",
  ColorAdd_Y: "Yellow",
  ColorRGB_Red: "Red",
  ColorRGB_Green: "Green",
  ColorRGB_Blue: "Blue",
  ColorRGB_Cyan: "Cyan",
  ColorRGB_Magenta: "Magenta",
  ColorRGB_Yellow: "Yellow",
  ColorSub_C: "Cyan",
  ColorSub_M: "Magenta",
  ColorSub_Y: "Yellow",
};

const STROBE_SUFFIXES: Readonly<Record<string, [string, boolean]>> = {
  Strobe: ["Strobe", false],
  StrobeEffect: ["Strobe", false],
  StrobePulse: ["Pulse", false],
  StrobePulseOpen: ["RampUp", false],
  StrobePulseClose: ["RampDown", false],
  StrobeRandom: ["Strobe", true],
  StrobeRandomPulse: ["Pulse", true],
  StrobeRandomPulseOpen: ["RampUp", true],
  StrobeRandomPulseClose: ["RampDown", true],
};

interface SetPart {
  from: number;
  to: number;
  name: string;
  physical?: Range;
  /** The set's `WheelSlotIndex`, when it gives a number. */
  index?: number;
}

/** A function's channel sets as DMX parts; sets sharing a start keep the first. */
function channelSets(fn: Fn): SetPart[] {
  const name = trimmed(fn.node, "Name");
  const physical = physicalRange(fn.node);
  const sets = list(fn.node.ChannelSet)
    .map((set, i) => ({ set, i, start: Math.min(fn.end, Math.max(fn.start, dmxByte(attr(set, "DMXFrom")))) }))
    .sort((a, b) => a.start - b.start || a.i - b.i)
    .filter((s, i, arr) => i === 0 || arr[i - 1].start !== s.start);
  if (sets.length === 0) return [{ from: fn.start, to: fn.end, name, physical }];
  const parts: SetPart[] = [];
  if (sets[0].start > fn.start) parts.push({ from: fn.start, to: sets[0].start - 1, name, physical });
  sets.forEach((s, i) => {
    const to = i + 1 < sets.length ? sets[i + 1].start - 1 : fn.end;
    if (to < s.start) return;
    const index = num(attr(s.set, "WheelSlotIndex"));
    const part: SetPart = { from: s.start, to, name: trimmed(s.set, "Name"), physical: physicalRange(s.set) ?? physical };
    if (Number.isFinite(index)) part.index = index;
    parts.push(part);
  });
  return parts;
}

/** A name reduced to its letters and digits, in lower case. */
const bare = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, "");

/** The words in a name's first brackets ("C01 (Deep Red)" gives "Deep Red"); empty without brackets. */
function bracketed(name: string): string {
  const open = name.indexOf("(");
  const close = open < 0 ? -1 : name.indexOf(")", open + 1);
  return close < 0 ? "" : name.slice(open + 1, close);
}

/** Whether a channel set's name names a wheel slot: one holds the other, the slot's name or the words in its brackets ("Deep red - Positioning" names "C01 (Deep Red)"). */
function namesSlot(setName: string, slot: Node | undefined): boolean {
  const name = bare(setName);
  if (name === "" || !slot || typeof slot.name !== "string") return false;
  let read = slotNames.get(slot);
  if (!read) {
    read = { names: [slot.name, bracketed(slot.name)].map(bare), verdicts: new Map() };
    slotNames.set(slot, read);
  }
  let verdict = read.verdicts.get(name);
  if (verdict === undefined) {
    verdict = read.names.some((s) => s !== "" && (name.includes(s) || s.includes(name)));
    read.verdicts.set(name, verdict);
  }
  return verdict;
}

/**
 * Each slot's names as sets are matched with them, and the set names already matched: every mode's channels, and
 * every placing of them, match their sets again.
 */
const slotNames = new WeakMap<Node, { names: string[]; verdicts: Map<string, boolean> }>();

/**
 * The wheel slot (counted from 1) each channel set selects. Slot indices count
 * from 1, but some files count them from 0 ("Open" 0, "Red" 1, …): read a
 * function's sets that way when their names agree with the wheel's slots one
 * further on more often than with the slots they give, or, with the names
 * saying no more either way, when the indices run 0, 1, ….
 */
function setSlots(parts: readonly SetPart[], slots: readonly Node[] | undefined): (part: SetPart) => number | undefined {
  const indexed = parts.filter((p) => p.index !== undefined && p.index >= 0);
  let given = 0;
  let shifted = 0;
  for (const p of indexed) {
    if (namesSlot(p.name, slots?.[p.index! - 1])) given++;
    if (namesSlot(p.name, slots?.[p.index!])) shifted++;
  }
  const fromZero = indexed.length >= 2 && indexed[0].index === 0 && indexed[1].index === 1;
  const shift = shifted > given || (shifted === given && fromZero) ? 1 : 0;
  return (p) => (p.index !== undefined && p.index + shift >= 1 ? p.index + shift : undefined);
}

/** Capabilities with the DMX values of others cut out of them, and those others put in. */
function cutIn(base: readonly Node[], inserts: readonly Node[]): Node[] {
  const out: Node[] = [];
  for (const cap of base) {
    let pieces: Range[] = [cap.dmxRange as Range];
    for (const insert of inserts) {
      const [c, d] = insert.dmxRange as Range;
      pieces = pieces.flatMap(([a, b]): Range[] => {
        if (d < a || c > b) return [[a, b]];
        const left: Range[] = c > a ? [[a, c - 1]] : [];
        return d < b ? [...left, [d + 1, b]] : left;
      });
    }
    out.push(...pieces.map((range) => ({ ...cap, dmxRange: range })));
  }
  return [...out, ...inserts].sort((x, y) => (x.dmxRange as Range)[0] - (y.dmxRange as Range)[0]);
}

/** Rotation speeds over a range from a physical range in degrees per second. */
export function rotationSpeedCapabilities(from: number, to: number, physical: Range | undefined, type: string): Node[] {
  if (!physical) return [{ dmxRange: [from, to], type, speedStart: "slow CW", speedEnd: "fast CW" }];
  const [a, b] = physical;
  if (a === 0 && b === 0) return [{ dmxRange: [from, to], type, speed: "stop" }];
  const rpm = (v: number, dir: string) => `${round2(Math.abs(v) / 6)}rpm ${dir}`;
  if (a * b >= 0) {
    const dir = a + b < 0 ? "CCW" : "CW";
    return [{ dmxRange: [from, to], type, speedStart: rpm(a, dir), speedEnd: rpm(b, dir) }];
  }
  const s = Math.min(to, Math.max(from, Math.round(from + ((to - from) * -a) / (b - a))));
  const out: Node[] = [];
  const dirA = a < 0 ? "CCW" : "CW";
  const dirB = b < 0 ? "CCW" : "CW";
  if (s - 1 >= from) out.push({ dmxRange: [from, s - 1], type, speedStart: rpm(a, dirA), speedEnd: rpm(0, dirA) });
  out.push({ dmxRange: [s, s], type, speed: "stop" });
  if (to >= s + 1) out.push({ dmxRange: [s + 1, to], type, speedStart: rpm(0, dirB), speedEnd: rpm(b, dirB) });
  return out;
}

const angles = (physical: Range | undefined) => ({
  angleStart: `${physical ? physical[0] : 0}deg`,
  angleEnd: `${physical ? physical[1] : 360}deg`,
});

/** The Open Fixture Library capabilities of one channel function; `wheels` are the record's wheels, whose slots its channel sets name. */
export function gdtfFunctionCapabilities(fn: Fn, plan: WheelPlan, wheels: Readonly<Record<string, { slots: Node[] }>> = {}): Node[] {
  const { attribute, start, end } = fn;
  const label = attr(fn.node, "Name") ?? attribute;
  const physical = physicalRange(fn.node);
  const range: Range = [start, end];
  const whole = (cap: Node): Node[] => [{ dmxRange: range, ...cap }];
  const generic = () => whole({ type: "Generic", comment: label });
  const perSet = (make: (part: SetPart) => Node) => channelSets(fn).map((p) => ({ dmxRange: [p.from, p.to], ...make(p) }));

  if (attribute === "NoFeature" || attribute === "Dummy" || attribute === "") return whole({ type: "NoFunction" });
  if (attribute === "Dimmer") return whole({ type: "Intensity" });
  if (COLOR_ATTRIBUTES[attribute]) return whole({ type: "ColorIntensity", color: COLOR_ATTRIBUTES[attribute] });
  if (attribute === "Pan" || attribute === "Tilt") {
    const size = physical ? Math.abs(physical[1] - physical[0]) : 0;
    return whole(size > 0 ? { type: attribute, angleStart: "0deg", angleEnd: `${round2(size)}deg` } : { type: attribute });
  }
  if (attribute === "PositionMSpeed" || attribute === "PanTiltSpeed")
    return whole({ type: "PanTiltSpeed", speedStart: "fast", speedEnd: "slow" });
  if (["CTO", "CTC", "CTB"].includes(attribute)) return whole({ type: "ColorTemperature" });
  if (attribute === "Zoom" || attribute === "Iris") return whole({ type: attribute });
  if (attribute === "PositionEffect") return whole({ type: "Effect", effectName: label });
  if (attribute === "PositionEffectRate") return whole({ type: "EffectSpeed", speedStart: "slow", speedEnd: "fast" });
  if (/^Control\d*$/.test(attribute) || attribute.endsWith("Reset") || attribute === "LampControl")
    return whole({ type: "Maintenance" });
  if (/^(Fog|Haze)\d*$/.test(attribute)) return whole({ type: "Fog" });

  const m = FAMILY.exec(attribute);
  if (!m) return generic();
  const [, family, digits, suffix] = m;
  const n = Number(digits);
  if (family === "Color" || family === "Gobo") {
    const wheel = wheelOf(family, n, plan);
    // Channel sets that name a slot of the wheel select that slot, whatever the function's suffix says the rest does.
    const parts = channelSets(fn);
    const slotOf = setSlots(parts, wheel === undefined ? undefined : wheels[wheel]?.slots);
    const selecting = wheel === undefined ? [] : parts.filter((p) => slotOf(p) !== undefined);
    const slotCapabilities = (type: string) =>
      selecting.map((p) => {
        const cap: Node = { dmxRange: [p.from, p.to], type, wheel, slotNumber: slotOf(p) };
        if (p.name !== "") cap.comment = p.name;
        return cap;
      });
    const withSlots = (rest: Node[]) => (selecting.length === 0 ? rest : cutIn(rest, slotCapabilities(/Shake/.test(suffix) ? "WheelShake" : "WheelSlot")));
    if (suffix.startsWith("Pos")) {
      if (family !== "Gobo" || n !== plan.rotatingGobo) return withSlots(generic());
      if (suffix === "PosRotate") return withSlots(rotationSpeedCapabilities(start, end, physical, "WheelSlotRotation"));
      if (suffix === "PosShake") return withSlots(whole({ type: "WheelSlotRotation", speed: "stop" }));
      return withSlots(whole({ type: "WheelSlotRotation", ...angles(physical) }));
    }
    if (wheel === undefined) return generic();
    const ofWheel = (caps: Node[]) => caps.map((cap) => ({ ...cap, wheel }));
    if (/^Wheel(Spin|Random|Audio|Shake)/.test(suffix))
      return withSlots(ofWheel(rotationSpeedCapabilities(start, end, physical, "WheelRotation")));
    if (suffix === "WheelIndex") return withSlots(whole({ type: "WheelRotation", wheel, ...angles(physical) }));
    if (suffix === "" || /^Select(Spin|Shake|Effects)/.test(suffix)) {
      const type = suffix.startsWith("SelectShake") ? "WheelShake" : "WheelSlot";
      if (selecting.length === 0) return whole({ type, wheel });
      return slotCapabilities(type);
    }
    return withSlots(generic());
  }
  if (n !== plan.first[family]) return generic();
  switch (family) {
    case "Shutter": {
      if (suffix === "")
        return perSet((p) => {
          const name = p.name.toLowerCase();
          const closed =
            !name.includes("open") &&
            (/clos|black|off/.test(name) || (p.physical !== undefined && p.physical[0] === 0 && p.physical[1] === 0));
          return { type: "ShutterStrobe", shutterEffect: closed ? "Closed" : "Open" };
        });
      const strobe = STROBE_SUFFIXES[suffix];
      if (!strobe) return generic();
      const cap: Node = { type: "ShutterStrobe", shutterEffect: strobe[0] };
      if (strobe[1]) cap.randomTiming = true;
      cap.speedStart = physical ? `${round2(physical[0])}Hz` : "slow";
      cap.speedEnd = physical ? `${round2(physical[1])}Hz` : "fast";
      return whole(cap);
    }
    case "Prism":
      if (suffix === "" || suffix === "Macro")
        return perSet((p) => ({ type: /open|out|off|no prism/i.test(p.name) ? "NoFunction" : "Prism" }));
      if (suffix === "PosRotate" || suffix === "SelectSpin")
        return rotationSpeedCapabilities(start, end, physical, "PrismRotation");
      if (suffix === "Pos") return whole({ type: "PrismRotation", ...angles(physical) });
      return generic();
    case "Frost":
    case "Focus":
      return suffix === "" ? whole({ type: family }) : generic();
    case "ColorMacro":
      if (suffix === "Rate") return whole({ type: "EffectSpeed", speedStart: "slow", speedEnd: "fast" });
      if (suffix === "") return perSet((p) => ({ type: "ColorPreset", comment: p.name !== "" ? p.name : label }));
      return generic();
    case "Effects":
      if (suffix === "Rate") return whole({ type: "EffectSpeed", speedStart: "slow", speedEnd: "fast" });
      if (suffix === "") return perSet((p) => ({ type: "Effect", effectName: p.name !== "" ? p.name : label }));
      return generic();
  }
  return generic();
}

// ------------------------------------------------------------------ geometry

interface Geometry {
  name: string;
  type: string;
  element: Node;
  parent?: Geometry;
  top: Geometry;
}

export interface Reference {
  name: string;
  template: string;
  within: string;
  breaks: { dmxBreak: number; offset: number }[];
}

/** A DMX offset: "universe.address" or a plain address; 1 when it is neither. */
export function dmxOffset(text: string | undefined): number {
  const t = (text ?? "").trim();
  const dotted = /^(\d+)\.(\d+)$/.exec(t);
  const value = dotted ? (Number(dotted[1]) - 1) * 512 + Number(dotted[2]) : /^\d+$/.test(t) ? Number(t) : NaN;
  return Number.isInteger(value) && value >= 1 ? value : 1;
}

function walkGeometries(root: Node): { geometries: Map<string, Geometry>; order: Geometry[]; references: Reference[] } {
  const geometries = new Map<string, Geometry>();
  const order: Geometry[] = [];
  const references: Reference[] = [];
  const visit = (element: Node, type: string, parent: Geometry | undefined, top: Geometry | undefined) => {
    const name = attr(element, "Name") ?? "";
    const record: Geometry = { name, type, element, parent, top: top ?? (undefined as unknown as Geometry) };
    if (!top) record.top = record;
    if (!geometries.has(name)) geometries.set(name, record);
    order.push(record);
    if (type === "GeometryReference") {
      references.push({
        name,
        template: attr(element, "Geometry") ?? "",
        within: record.top.name,
        breaks: list(element.Break).map((b) => {
          const n = num(attr(b, "DMXBreak"));
          return { dmxBreak: Number.isFinite(n) && n !== 0 ? n : 1, offset: dmxOffset(attr(b, "DMXOffset")) };
        }),
      });
      return;
    }
    for (const childType of GEOMETRY_TYPES)
      for (const child of list(element[childType])) visit(child, childType, record, record.top);
  };
  for (const type of GEOMETRY_TYPES) for (const child of list(root[type])) visit(child, type, undefined, undefined);
  return { geometries, order, references };
}

// ------------------------------------------------------------------ modes

interface Placed {
  key: string;
  owner: string;
  attribute: string;
  offsets: number[];
  dmxBreak: number;
  functions: Fn[];
}

/**
 * A path of references from a mode's geometry: its innermost reference, the path to the geometry that holds that
 * reference (none at the mode's geometry) and its number of references. Paths share the part they have in common.
 */
export interface ReferencePath {
  ref: Reference;
  outer?: ReferencePath;
  length: number;
}

/** Every geometry name with the reference paths that instantiate it in a mode (none: the mode's geometry itself). */
export type Instances = Map<string, (ReferencePath | undefined)[]>;

/** A path's references, outermost first. */
export function pathReferences(path: ReferencePath | undefined): Reference[] {
  const refs: Reference[] = [];
  for (let p = path; p; p = p.outer) refs.push(p.ref);
  return refs.reverse();
}

/**
 * The instances of a description's geometries in its modes: the answer, given a mode's geometry, holds every geometry
 * name with the reference paths that instantiate it. Each geometry's references are read once and each mode geometry
 * is expanded once; besides each expansion's own bound, all of them together stay within MAX_ALL_EXPANSIONS, so that
 * many modes can't multiply the work.
 */
export function referenceInstances(references: readonly Reference[]): (modeGeometry: string) => Instances {
  // each geometry's references, in document order: an expansion walks only its own
  const held = new Map<string, Reference[]>();
  for (const ref of references) {
    const within = ref.within;
    const those = held.get(within);
    if (those) those.push(ref);
    else held.set(within, [ref]);
  }
  const expanded = new Map<string, Instances>();
  let all = 0;
  return (modeGeometry) => {
    const known = expanded.get(modeGeometry);
    if (known) return known;
    const instances: Instances = new Map();
    // Depth first in document order, each geometry's references a frame of a list of our own rather than of the call
    // stack: however the references nest, no call goes deeper.
    const frames: { refs: readonly Reference[]; next: number; path: ReferencePath | undefined }[] = [];
    const instantiate = (geometry: string, path: ReferencePath | undefined) => {
      const paths = instances.get(geometry);
      if (paths) paths.push(path);
      else instances.set(geometry, [path]);
      const refs = held.get(geometry);
      if (refs) frames.push({ refs, next: 0, path });
    };
    instantiate(modeGeometry, undefined);
    let expansions = 0;
    while (frames.length > 0) {
      const frame = frames[frames.length - 1];
      if (frame.next === frame.refs.length) {
        frames.pop();
        continue;
      }
      const ref = frame.refs[frame.next++];
      let cycle = ref.template === modeGeometry;
      for (let p = frame.path; p && !cycle; p = p.outer) cycle = p.ref.template === ref.template;
      if (cycle) throw new Error(REFERENCE_CYCLE);
      if (++expansions > MAX_EXPANSIONS || ++all > MAX_ALL_EXPANSIONS) throw new Error(TOO_MANY_INSTANCES);
      const depth = (frame.path?.length ?? 0) + 1;
      if (depth > MAX_REFERENCE_DEPTH) throw new GdtfRefusal(NESTED_TOO_DEEP, { 0: MAX_REFERENCE_DEPTH });
      instantiate(ref.template, { ref, outer: frame.path, length: depth });
    }
    expanded.set(modeGeometry, instances);
    return instances;
  };
}

/** The instances of a mode's geometry, expanded on their own. */
export const instancesOf = (modeGeometry: string, references: readonly Reference[]): Instances =>
  referenceInstances(references)(modeGeometry);

function channelOffsets(channel: Node): number[] {
  const offset = attr(channel, "Offset");
  const texts = offset !== undefined ? offset.split(",") : ["Coarse", "Fine", "Ultra"].map((a) => attr(channel, a) ?? "");
  return texts.map((t) => t.trim()).filter((t) => /^\d+$/.test(t) && Number(t) >= 1).map(Number);
}

/**
 * A reference's break of a number (the first of that number), each reference's breaks read into a map once: every
 * channel placed through a reference, in every mode, looks one up.
 */
function breakFinder(): (ref: Reference, dmxBreak: number) => Reference["breaks"][number] | undefined {
  const indexed = new Map<Reference, Map<number, Reference["breaks"][number]>>();
  return (ref, dmxBreak) => {
    let byNumber = indexed.get(ref);
    if (!byNumber) {
      byNumber = new Map();
      for (const entry of ref.breaks) if (!byNumber.has(entry.dmxBreak)) byNumber.set(entry.dmxBreak, entry);
      indexed.set(ref, byNumber);
    }
    return byNumber.get(dmxBreak);
  };
}

/** Why a mode can't be patched. */
const NO_CHANNELS = "it has no DMX channels";
const SECOND_ADDRESS = "it needs a second DMX address";
const SECOND_UNIVERSE = "it needs more than one universe";

/**
 * A mode's channels, each placed once per path that instantiates its geometry's top, or why the mode can't be
 * patched. The addresses they take are counted before any is placed, from the number of paths: references can
 * multiply a mode's channels far past one universe (4,000 references to a cell of 1,000 channels are 4 million), and
 * such a mode is dropped without them.
 */
function placeChannels(
  mode: Node,
  modeGeometry: string,
  geometries: Map<string, Geometry>,
  instances: Instances,
  breakOf: (ref: Reference, dmxBreak: number) => Reference["breaks"][number] | undefined,
): { placed: Placed[] } | { dropped: string } {
  const channels = list(isNode(mode.DMXChannels) ? mode.DMXChannels.DMXChannel : undefined)
    .map((channel) => {
      const geometry = attr(channel, "Geometry") ?? modeGeometry;
      const top = geometries.get(geometry)?.top.name ?? modeGeometry;
      return { channel, offsets: channelOffsets(channel), geometry, top, paths: instances.get(top) ?? [] };
    })
    .filter((c) => c.offsets.length > 0);
  let addresses = 0;
  for (const c of channels) addresses += c.offsets.length * c.paths.length;
  if (addresses === 0) return { dropped: NO_CHANNELS };
  if (addresses > UNIVERSE) return { dropped: SECOND_UNIVERSE };

  const placed: Placed[] = [];
  for (const { channel, offsets, geometry, top, paths } of channels) {
    const attribute = attr(list(channel.LogicalChannel)[0], "Attribute") ?? "NoFeature";
    const functions = gdtfChannelFunctions(channel);
    const declared = attr(channel, "DMXBreak") ?? "1";
    const sub = geometry !== top ? `/${geometry}` : "";
    for (const path of paths) {
      let dmxBreak: number | "Overwrite" = declared === "Overwrite" ? "Overwrite" : Number.isFinite(num(declared)) ? num(declared) : 1;
      let moved = offsets;
      // from the innermost reference outwards
      for (let p = path; p; p = p.outer) {
        const ref = p.ref;
        const entry =
          dmxBreak === "Overwrite" ? ref.breaks[ref.breaks.length - 1] : breakOf(ref, dmxBreak);
        if (!entry) continue;
        dmxBreak = entry.dmxBreak;
        moved = moved.map((o) => o + entry.offset - 1);
      }
      if (path) {
        // the names of the references that reach the channel, measured before they are joined into its name
        let length = path.length + sub.length + attribute.length;
        for (let p: ReferencePath | undefined = path; p; p = p.outer) length += p.ref.name.length;
        if (length > MAX_REFERENCED_NAME) throw new GdtfRefusal(NAME_TOO_LONG, { 0: MAX_REFERENCED_NAME });
      }
      const owner = path ? pathReferences(path).map((r) => r.name).join("/") : geometry;
      placed.push({
        key: `${owner}${path ? sub : ""}_${attribute}`,
        owner,
        attribute,
        offsets: moved,
        dmxBreak: dmxBreak === "Overwrite" ? 1 : dmxBreak,
        functions,
      });
    }
  }
  return { placed };
}

/** The pixels of a mode: owners sharing the most common set of colour attributes. */
function gdtfPixelOwners(placed: Placed[], modeGeometry: string): string[] {
  const owners = new Map<string, Set<string>>();
  for (const p of placed) {
    if (p.owner === modeGeometry) continue;
    const set = owners.get(p.owner) ?? new Set<string>();
    if (COLOR_ATTRIBUTES[p.attribute]) set.add(p.attribute);
    owners.set(p.owner, set);
  }
  const groups = new Map<string, string[]>();
  for (const [owner, set] of owners) {
    if (set.size === 0) continue;
    const key = [...set].sort().join(" ");
    const group = groups.get(key);
    if (group) group.push(owner);
    else groups.set(key, [owner]);
  }
  let best: string[] = [];
  for (const group of groups.values()) if (group.length > best.length) best = group;
  return best;
}

// ------------------------------------------------------------------ the record

/** A description's XML as the reader gives it (the first part of a conversion, and most of its time). */
export function readGdtfXml(xml: string): Record<string, unknown> {
  try {
    return parser.parse(xml, true) as Node;
  } catch (error) {
    throw xmlFault(xml, error);
  }
}

export function gdtfToOpenFixture(xml: string): GdtfResult {
  const doc = readGdtfXml(xml);
  const root = doc.GDTF;
  if (!isNode(root)) throw new NotGdtfError(NO_GDTF_ROOT);
  if (!isNode(root.FixtureType)) throw new NotGdtfError(NO_FIXTURE_TYPE);
  const type = root.FixtureType;
  const { geometries, order, references } = walkGeometries(isNode(type.Geometries) ? type.Geometries : {});
  const modes = list(isNode(type.DMXModes) ? type.DMXModes.DMXMode : undefined);
  if (modes.length === 0) throw new NotGdtfError(NO_DMX_MODE);

  // Every function of every mode, for the wheel plan and the physical data.
  const allFunctions: Fn[] = [];
  for (const mode of modes)
    for (const channel of list(isNode(mode.DMXChannels) ? mode.DMXChannels.DMXChannel : undefined))
      allFunctions.push(...gdtfChannelFunctions(channel));
  const plan = gdtfWheelPlan(new Set(allFunctions.map((f) => f.attribute)));

  // Wheels named by plain Color<first> / Gobo<n> functions; a wheel that none
  // of those finds is found by another function of its number whose channel
  // sets select its slots.
  // each name's first wheel, looked up by every function that names one (most name none that is there)
  const wheelElements = new Map<string, Node>();
  for (const element of list(isNode(type.Wheels) ? type.Wheels.Wheel : undefined)) {
    const name = attr(element, "Name");
    if (name !== undefined && !wheelElements.has(name)) wheelElements.set(name, element);
  }
  const wheels: Record<string, { slots: Node[] }> = {};
  const selectsSlots = (fn: Fn) => list(fn.node.ChannelSet).some((set) => num(attr(set, "WheelSlotIndex")) >= 0);
  const byPlainFirst = [
    ...allFunctions.filter((fn) => /^(Color|Gobo)\d+$/.test(fn.attribute)),
    ...allFunctions.filter((fn) => /^(Color|Gobo)\d+\D/.test(fn.attribute) && selectsSlots(fn)),
  ];
  for (const fn of byPlainFirst) {
    const m = /^(Color|Gobo)(\d+)/.exec(fn.attribute)!;
    const wheel = wheelOf(m[1], Number(m[2]), plan);
    if (wheel === undefined || wheels[wheel]) continue;
    const wanted = attr(fn.node, "Wheel") ?? `${m[1]}${m[2]}`;
    const element = wheelElements.get(wanted);
    if (!element) continue;
    const count = Array.isArray(element.Slot) ? element.Slot.length : 0;
    if (count > MAX_WHEEL_SLOTS) throw new GdtfRefusal(TOO_MANY_SLOTS, { 0: wanted, 1: count, 2: MAX_WHEEL_SLOTS });
    const isGobo = wheel !== "Color Wheel";
    wheels[wheel] = {
      slots: list(element.Slot).map((slot) => {
        const name = trimmed(slot, "Name");
        const open = /open|empty/i.test(name);
        if (open && isGobo) return { type: "Open", name: "Open" };
        const out: Node = open ? { type: "Open", name: "Open" } : { type: isGobo ? "Gobo" : "Color" };
        if (!open && name !== "") out.name = name;
        if (!isGobo) {
          const colour = attr(slot, "Color");
          const hex = colour !== undefined ? xyToHex(colour) : attr(slot, "Filter") === undefined ? xyToHex(D65) : undefined;
          if (hex) out.colors = [hex];
        }
        return out;
      }),
    };
  }

  // Modes: placed channels, the modes that can be patched, their channel lists.
  const availableChannels: Record<string, Node> = {};
  const oflModes: Node[] = [];
  const dropped: string[] = [];
  let pixelCount = 0;
  let firstKeptGeometry: string | undefined;
  const instancesIn = referenceInstances(references);
  const breakOf = breakFinder();
  modes.forEach((mode, k) => {
    const name = trimmed(mode, "Name") || `Mode ${k + 1}`;
    const modeGeometry = attr(mode, "Geometry") ?? "";
    const placing = placeChannels(mode, modeGeometry, geometries, instancesIn(modeGeometry), breakOf);
    if ("dropped" in placing) return void dropped.push(`${name}: ${placing.dropped}`);
    const { placed } = placing;
    if (placed.some((p) => p.dmxBreak !== 1)) return void dropped.push(`${name}: ${SECOND_ADDRESS}`);
    let footprint = 0;
    for (const p of placed) for (const offset of p.offsets) footprint = Math.max(footprint, offset);
    if (footprint > UNIVERSE) return void dropped.push(`${name}: ${SECOND_UNIVERSE}`);
    firstKeptGeometry ??= modeGeometry;

    const owners = gdtfPixelOwners(placed, modeGeometry);
    pixelCount = Math.max(pixelCount, owners.length);
    const pixels = !plan.movingHead && owners.length >= 2 ? new Set(owners) : undefined;
    const slots: (string | null)[] = new Array(footprint).fill(null);
    const slotPixels: (string | null)[] = new Array(footprint).fill(null);
    for (const p of placed) {
      const capabilities = p.functions.flatMap((f) => gdtfFunctionCapabilities(f, plan, wheels));
      let key = p.key;
      const entry = (k2: string): Node => {
        const out: Node = { capabilities };
        if (p.offsets.length >= 2) out.fineChannelAliases = [`${k2} fine`];
        return out;
      };
      if (availableChannels[key] !== undefined && JSON.stringify(availableChannels[key]) !== JSON.stringify(entry(key)))
        key = `${key} (${name})`;
      availableChannels[key] ??= entry(key);
      const pixel = pixels?.has(p.owner) ? p.owner : null;
      const [coarse, fine] = p.offsets;
      if (slots[coarse - 1] === null) {
        slots[coarse - 1] = key;
        slotPixels[coarse - 1] = pixel;
      }
      if (fine !== undefined && slots[fine - 1] === null) {
        slots[fine - 1] = `${key} fine`;
        slotPixels[fine - 1] = pixel;
      }
    }
    const out: Node = { name, channels: slots };
    if (pixels) out.channelPixels = slotPixels.map((p, i) => (slots[i] === null ? null : p));
    oflModes.push(out);
  });
  if (oflModes.length === 0) {
    const patchLater = dropped.every((r) => !r.endsWith(NO_CHANNELS));
    throw new Error(patchLater ? NEEDS_MORE_ADDRESSES : NO_PATCHABLE_MODE);
  }

  const attributes = new Set(allFunctions.map((f) => f.attribute));
  const has = (re: RegExp) => [...attributes].some((a) => re.test(a));
  const categories = has(/^Fog\d*$/)
    ? ["Smoke"]
    : has(/^Haze\d*$/)
      ? ["Hazer"]
      : order.some((g) => g.type === "Laser")
        ? plan.movingHead
          ? ["Laser", "Moving Head"]
          : ["Laser"]
        : plan.movingHead
          ? ["Moving Head"]
          : pixelCount > 1
            ? ["Pixel Bar"]
            : ["Color Changer"];

  const fixture: Record<string, unknown> = {
    name: trimmed(type, "Name") || trimmed(type, "LongName") || trimmed(type, "ShortName") || "GDTF fixture",
    categories,
  };
  const description = trimmed(type, "Description");
  if (description !== "") fixture.comment = description;
  fixture.meta = { authors: [] };
  fixture.physical = gdtfPhysical(type, order, geometries, firstKeptGeometry, allFunctions, plan.movingHead);
  if (Object.keys(wheels).length > 0) fixture.wheels = wheels;
  fixture.availableChannels = availableChannels;
  fixture.modes = oflModes;
  if (pixelCount > 1 && !plan.movingHead) fixture.matrix = { pixelCount: [pixelCount, 1, 1] };
  return {
    fixture,
    manufacturer: trimmed(type, "Manufacturer"),
    fixtureTypeId: trimmed(type, "FixtureTypeID").toLowerCase(),
  };
}

// ------------------------------------------------------------------ physical data

function gdtfPhysical(
  type: Node,
  order: Geometry[],
  geometries: Map<string, Geometry>,
  modeGeometry: string | undefined,
  functions: Fn[],
  movingHead: boolean,
): Node {
  const models = new Map<string, [number, number, number]>();
  for (const model of list(isNode(type.Models) ? type.Models.Model : undefined)) {
    const name = attr(model, "Name") ?? "";
    if (!models.has(name))
      models.set(name, [num(attr(model, "Length")), num(attr(model, "Width")), num(attr(model, "Height"))]);
  }
  const modelOf = (g: Geometry): [number, number, number] | undefined => {
    const m = models.get(attr(g.element, "Model") ?? "");
    return m && m.every((v) => v > 0) ? m : undefined;
  };
  const body = (modeGeometry !== undefined ? geometries.get(modeGeometry) : undefined) ?? order.find((g) => !g.parent);
  const under = (g: Geometry, ancestor: Geometry) => {
    for (let p = g.parent; p; p = p.parent) if (p === ancestor) return true;
    return false;
  };
  const beam = body ? order.find((g) => g.type === "Beam" && under(g, body)) : undefined;
  const physical: Node = {};
  const mm = (v: number) => Math.round(v * 1000);
  if (movingHead && beam) {
    const chain: Geometry[] = [];
    for (let g: Geometry | undefined = beam.parent; g; g = g.parent) chain.unshift(g);
    const sized = chain.filter((g) => g.type !== "Beam").map(modelOf).filter((m) => m !== undefined);
    if (sized.length > 0) {
      const height = sized.reduce((sum, m, i) => sum + (i === sized.length - 1 ? m[2] / 2 : m[2]), 0);
      physical.dimensions = [mm(Math.max(...sized.map((m) => m[0]))), mm(height), mm(Math.max(...sized.map((m) => m[1])))];
    }
  } else if (body) {
    const own = modelOf(body);
    if (own) physical.dimensions = own.map(mm);
  }
  const zoom = functions.find((f) => f.attribute === "Zoom");
  const zoomRange = zoom ? physicalRange(zoom.node) : undefined;
  if (zoomRange) {
    physical.lens = { degreesMinMax: [round2(Math.min(...zoomRange)), round2(Math.max(...zoomRange))] };
  } else if (beam) {
    const angle = num(attr(beam.element, "BeamAngle"));
    if (angle > 0 && angle !== 25) physical.lens = { degreesMinMax: [round2(angle), round2(angle)] };
  }
  const focus: Node = {};
  for (const [key, attribute] of [
    ["panMax", "Pan"],
    ["tiltMax", "Tilt"],
  ] as const) {
    const fn = functions.find((f) => f.attribute === attribute);
    const range = fn ? physicalRange(fn.node) : undefined;
    const size = range ? round2(Math.abs(range[1] - range[0])) : 0;
    if (size > 0) focus[key] = size;
  }
  if (Object.keys(focus).length > 0) physical.focus = focus;
  return physical;
}
