// QLC+ fixture definitions (.qxf) into Open Fixture Library records, which
// the Open Fixture Library conversion then turns into profiles. Works on XML
// text only and keeps no state.

import { XMLParser } from "fast-xml-parser";
import { TextTree } from "./ofl/record";

type Node = Record<string, unknown>;

export interface QxfResult {
  fixture: Record<string, unknown>;
  manufacturer: string;
}

export const NOT_QXF = "This isn't a QLC+ fixture definition.";

const parser = new XMLParser({
  ignoreAttributes: false,
  attributeNamePrefix: "",
  textNodeName: "#text",
  parseAttributeValue: false,
  parseTagValue: false,
  isArray: (name, _path, _isLeaf, isAttribute) =>
    !isAttribute && ["Channel", "Capability", "Mode", "Head", "Alias"].includes(name),
});

const isNode = (v: unknown): v is Node => typeof v === "object" && v !== null && !Array.isArray(v);
const nodes = (v: unknown): Node[] => (Array.isArray(v) ? v : v === undefined ? [] : [v]).map((x) => (isNode(x) ? x : { "#text": x }));

/** An element's text: the element itself when plain text, else its text node; trimmed. */
function text(v: unknown): string {
  if (typeof v === "string") return v.trim();
  if (typeof v === "number") return String(v);
  if (isNode(v) && typeof v["#text"] === "string") return v["#text"].trim();
  if (isNode(v) && typeof v["#text"] === "number") return String(v["#text"]);
  return "";
}

/** An attribute's value, trimmed; absent when missing. */
function attr(node: unknown, name: string): string | undefined {
  if (!isNode(node)) return undefined;
  const v = node[name];
  return typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : undefined;
}

/** The plain number rule: empty or absent gives not-a-number. */
function num(v: string | undefined): number {
  return v === undefined || v.trim() === "" ? NaN : Number(v);
}

const COLOR_NAMES = ["Red", "Green", "Blue", "White", "Amber", "UV", "Lime", "Cyan", "Magenta", "Yellow", "Indigo"];
const isHexColor = (v: string | undefined): v is string => v !== undefined && /^#[0-9a-fA-F]{6}$/.test(v);
const hz = (v: string | undefined): string | undefined => {
  const n = num(v);
  return Number.isFinite(n) ? `${n}Hz` : undefined;
};
const word = (w: string) => new RegExp(`\\b${w}\\b`, "i");

/** The capability of a channel that has only its preset. */
export function qxfPresetCapability(preset: string, panMax: number, tiltMax: number): Node {
  const intensity = /^Intensity(.+)$/.exec(preset);
  if (intensity && COLOR_NAMES.includes(intensity[1])) return { type: "ColorIntensity", color: intensity[1] };
  if (/^Intensity(Master)?Dimmer$/.test(preset)) return { type: "Intensity" };
  if (preset === "PositionPan") return { type: "Pan", angleStart: "0deg", angleEnd: `${panMax > 0 ? panMax : 540}deg` };
  if (preset === "PositionTilt") return { type: "Tilt", angleStart: "0deg", angleEnd: `${tiltMax > 0 ? tiltMax : 270}deg` };
  if (/^Speed(Pan|Tilt|PanTilt)/.test(preset)) {
    const fastSlow = preset.endsWith("FastSlow");
    return { type: "PanTiltSpeed", speedStart: fastSlow ? "fast" : "slow", speedEnd: fastSlow ? "slow" : "fast" };
  }
  if (preset === "ColorMacro") return { type: "ColorPreset" };
  if (preset.startsWith("ColorCT")) return { type: "ColorTemperature" };
  if (preset.startsWith("ShutterStrobe")) return { type: "ShutterStrobe", shutterEffect: "Strobe", speedStart: "slow", speedEnd: "fast" };
  if (preset.startsWith("ShutterIris")) return { type: "Iris" };
  if (preset.startsWith("BeamFocus")) return { type: "Focus" };
  if (preset.startsWith("BeamZoom")) return { type: "Zoom" };
  if (preset.startsWith("PrismRotation")) return { type: "PrismRotation", speedStart: "slow CW", speedEnd: "fast CW" };
  if (preset === "NoFunction") return { type: "NoFunction" };
  return { type: "Generic" };
}

interface ChannelInfo {
  name: string;
  group: string;
  colour: string;
  wheelChannel: boolean;
}

const GOBO = Symbol("gobo");

function rotationType(group: string): string {
  return group === "Gobo" ? "WheelSlotRotation" : group === "Colour" ? "WheelRotation" : group === "Prism" ? "PrismRotation" : "Rotation";
}

/** One capability, without its `comment` and range. */
function capabilityBody(cap: Node, channel: ChannelInfo): Node & { [GOBO]?: boolean } {
  const preset = attr(cap, "Preset") ?? "";
  const comment = text(cap);
  const res1 = attr(cap, "Res1") ?? attr(cap, "Res") ?? attr(cap, "Color");
  const res2 = attr(cap, "Res2") ?? attr(cap, "Color2");
  const colors = [res1, res2].filter(isHexColor);
  const { group, name } = channel;
  const lowerName = name.toLowerCase();
  const colorSlot = (): Node => (channel.wheelChannel ? { type: "WheelSlot", colors } : { type: "ColorPreset", colors });
  const goboSlot = (type: string) => ({ type, [GOBO]: true });
  const strobe = (): Node => ({ type: "ShutterStrobe", shutterEffect: "Strobe", speedStart: "slow", speedEnd: "fast" });

  if (preset === "ShutterOpen") return { type: "ShutterStrobe", shutterEffect: "Open" };
  if (preset === "ShutterClose") return { type: "ShutterStrobe", shutterEffect: "Closed" };
  if (preset.startsWith("Strobe")) {
    const fastToSlow = preset.includes("FastToSlow");
    const out: Node = { type: "ShutterStrobe", shutterEffect: "Strobe" };
    if (preset.includes("Random")) out.randomTiming = true;
    out.speedStart = hz(res1) ?? (fastToSlow ? "fast" : "slow");
    out.speedEnd = hz(res2) ?? hz(res1) ?? (fastToSlow ? "slow" : "fast");
    return out;
  }
  const effect = /^(Pulse|RampUp|RampDown)/.exec(preset);
  if (effect) return { type: "ShutterStrobe", shutterEffect: effect[1], speedStart: hz(res1) ?? "slow", speedEnd: hz(res2) ?? hz(res1) ?? "fast" };
  if (["ColorMacro", "ColorDoubleMacro", "ColorWheelIndex"].includes(preset)) return colorSlot();
  if (preset === "GoboMacro") return goboSlot("WheelSlot");
  if (preset === "GoboShakeMacro") return goboSlot("WheelShake");
  const rotation = /^Rotation(Clockwise|CounterClockwise)/.exec(preset);
  if (rotation) {
    const dir = rotation[1] === "Clockwise" ? " CW" : " CCW";
    const fastToSlow = preset.includes("FastToSlow");
    return { type: rotationType(group), speedStart: (fastToSlow ? "fast" : "slow") + dir, speedEnd: (fastToSlow ? "slow" : "fast") + dir };
  }
  if (preset === "RotationStop") return { type: rotationType(group), speed: "stop" };
  if (preset === "RotationIndexed") return { type: rotationType(group), angleStart: "0deg", angleEnd: "360deg" };
  if (preset === "PrismEffectOn") return { type: "Prism" };
  if (preset === "PrismEffectOff") return { type: "NoFunction" };
  if (/^(Reset|Lamp|Silent)/.test(preset)) return { type: "Maintenance" };
  if (group === "Speed" && preset === "SlowToFast") return { type: "EffectSpeed", speedStart: "slow", speedEnd: "fast" };
  if (group === "Speed" && preset === "FastToSlow") return { type: "EffectSpeed", speedStart: "fast", speedEnd: "slow" };
  if (/^(no function|off|none|nothing)\b/i.test(comment) && !lowerName.includes("strob")) return { type: "NoFunction" };
  switch (group) {
    case "Intensity": {
      const colour = COLOR_NAMES.find((c) => c.toLowerCase() === channel.colour.toLowerCase());
      return colour ? { type: "ColorIntensity", color: colour } : { type: "Intensity" };
    }
    case "Colour":
      return colorSlot();
    case "Gobo":
      return goboSlot("WheelSlot");
    case "Prism":
      return { type: "Prism" };
    case "Shutter": {
      const t = comment.toLowerCase();
      if (t.includes("open")) return { type: "ShutterStrobe", shutterEffect: "Open" };
      if (t.includes("close") || t.includes("black")) return { type: "ShutterStrobe", shutterEffect: "Closed" };
      if (t.includes("strob") || t.includes("flash")) return strobe();
      return { type: "Intensity" };
    }
    case "Beam": {
      const t = `${lowerName} ${comment.toLowerCase()}`;
      if (t.includes("zoom")) return { type: "Zoom" };
      if (t.includes("focus")) return { type: "Focus" };
      if (t.includes("iris")) return { type: "Iris" };
      if (t.includes("frost")) return { type: "Frost" };
      return { type: "Generic" };
    }
    case "Speed":
      if (lowerName.includes("strob")) return strobe();
      if (word("pan").test(name) || word("tilt").test(name) || lowerName.includes("p/t"))
        return { type: "PanTiltSpeed", speedStart: "fast", speedEnd: "slow" };
      return { type: "EffectSpeed", speedStart: "slow", speedEnd: "fast" };
    case "Effect":
      if (lowerName.includes("strob")) return strobe();
      return { type: "Effect", effectName: comment };
    case "Pan":
      return { type: "Pan", angleStart: "0deg", angleEnd: "540deg" };
    case "Tilt":
      return { type: "Tilt", angleStart: "0deg", angleEnd: "270deg" };
    case "Maintenance":
      return { type: "Maintenance" };
    case "Nothing":
      return { type: "NoFunction" };
    default:
      return { type: "Generic", comment };
  }
}

/**
 * The coarse channels (not fine) by where they stand in `info`, the first of each name (trimmed, lower case), of each
 * group and of each beginning of a preset.
 */
function indexCoarse(info: readonly { name: string; group: string; preset?: string; fine: boolean }[]) {
  const byName = new Map<string, number>();
  const byGroup = new Map<string, number>();
  const presets = new TextTree<number>();
  info.forEach((ch, at) => {
    if (ch.fine) return;
    const name = ch.name.trim().toLowerCase();
    if (!byName.has(name)) byName.set(name, at);
    if (!byGroup.has(ch.group)) byGroup.set(ch.group, at);
    if (ch.preset !== undefined) presets.add(ch.preset, at);
  });
  /** The first coarse channel whose preset begins with `stem` (not empty). */
  const byPreset = (stem: string): number | undefined => {
    const node = presets.find(stem);
    return node === undefined ? undefined : presets.through(node);
  };
  return { byName, byGroup, byPreset };
}

const FINE_WORD = /\(?\b(fine|lsb|16 ?bit)\b\)?/gi;

export function qxfToOpenFixture(xml: string): QxfResult {
  const doc = parser.parse(xml) as Node;
  const root = doc.FixtureDefinition;
  if (!isNode(root) || root.Model === undefined || nodes(root.Mode).length === 0) throw new Error(NOT_QXF);

  const type = text(root.Type);
  const physicalNode = isNode(root.Physical) ? root.Physical : {};
  const focus = physicalNode.Focus;
  const panMax = num(attr(focus, "PanMax"));
  const tiltMax = num(attr(focus, "TiltMax"));

  const channels = nodes(root.Channel).filter((c) => (attr(c, "Name") ?? "") !== "");
  const info = channels.map((c) => {
    const group = text(c.Group);
    const byte = attr(c.Group, "Byte");
    const preset = attr(c, "Preset");
    const name = attr(c, "Name")!;
    return { node: c, name, group, byte, preset, fine: (preset?.endsWith("Fine") ?? false) || byte === "1" };
  });

  // Fine channels fold into their coarse partner as its fine alias: the first coarse channel whose preset begins
  // with the fine one's preset stem, whose name is the fine one's without its fine word, or, for pan and tilt, of the
  // same group. The coarse channels are indexed by each of those once.
  const coarse = indexCoarse(info);
  const aliases = new Map<string, string[]>();
  const folded = new Set<string>();
  for (const ch of info) {
    if (!ch.fine) continue;
    const stem = ch.preset?.endsWith("Fine") ? ch.preset.slice(0, -"Fine".length) : undefined;
    const plainName = ch.name.replace(FINE_WORD, "").replace(/\s+/g, " ").trim().toLowerCase();
    const found = [
      stem !== undefined && stem !== "" ? coarse.byPreset(stem) : undefined,
      coarse.byName.get(plainName),
      ch.group === "Pan" || ch.group === "Tilt" ? coarse.byGroup.get(ch.group) : undefined,
    ].filter((at) => at !== undefined);
    if (found.length === 0) continue;
    const partner = info[Math.min(...found)];
    folded.add(ch.name);
    const those = aliases.get(partner.name);
    if (those) those.push(ch.name);
    else aliases.set(partner.name, [ch.name]);
  }

  const wheels: Record<string, { slots: Node[] }> = {};
  const availableChannels: Record<string, Node> = {};
  const wheelType = type === "Moving Head" || type === "Scanner";
  for (const ch of info) {
    if (folded.has(ch.name)) continue;
    const caps = nodes(ch.node.Capability);
    const entry: Node = {};
    if (caps.length === 0 || (caps.length === 1 && ch.preset !== undefined)) {
      entry.capability = qxfPresetCapability(ch.preset ?? "", panMax, tiltMax);
    } else {
      const channel: ChannelInfo = {
        name: ch.name,
        group: ch.group,
        colour: text(ch.node.Colour),
        wheelChannel: /wheel/i.test(ch.name) || wheelType,
      };
      const mapped = caps.map((cap) => {
        const body = capabilityBody(cap, channel);
        return { dmxRange: [num(attr(cap, "Min")), num(attr(cap, "Max"))], ...body, comment: text(cap) } as Node & { [GOBO]?: boolean };
      });
      const slots: Node[] = [];
      for (const cap of mapped) {
        if (cap.type === "WheelSlot") {
          const colors = Array.isArray(cap.colors) ? (cap.colors as string[]) : [];
          const comment = String(cap.comment ?? "");
          if (cap[GOBO]) slots.push({ type: "Gobo", name: comment });
          else if (colors.length === 0 && (word("open").test(comment) || word("white").test(comment))) slots.push({ type: "Open" });
          else slots.push({ type: "Color", name: comment, colors });
          cap.slotNumber = slots.length;
        } else if (cap.type === "WheelShake") cap.slotNumber = 0;
        if (String(cap.type).startsWith("Wheel")) cap.wheel = ch.name;
      }
      if (slots.length > 0) wheels[ch.name] = { slots };
      entry.capabilities = mapped
        .map((cap) => {
          const { [GOBO]: _gobo, ...plain } = cap;
          return plain;
        })
        .sort((a, b) => (a.dmxRange as number[])[0] - (b.dmxRange as number[])[0]);
    }
    const fine = aliases.get(ch.name);
    if (fine) entry.fineChannelAliases = fine;
    availableChannels[ch.name] = entry;
  }

  let heads = 0;
  const modes = nodes(root.Mode).map((mode) => {
    const listed = nodes(mode.Channel).map((c, i) => ({ at: isNode(c) && attr(c, "Number") !== undefined ? num(attr(c, "Number")) : i, name: text(c) }));
    listed.sort((a, b) => a.at - b.at);
    heads = Math.max(heads, nodes(mode.Head).length);
    const name = attr(mode, "Name");
    return { name: name !== undefined && name !== "" ? name : `${listed.length} channels`, channels: listed.map((c) => c.name) };
  });

  const fixture: Record<string, unknown> = {
    name: text(root.Model),
    categories: [type === "LED Bar (Pixels)" || type === "LED Bar (Beams)" ? "Pixel Bar" : type],
  };
  const author = isNode(root.Creator) ? text(root.Creator.Author) : "";
  if (author !== "") fixture.meta = { authors: [author] };
  const physical: Node = {};
  const dims = physicalNode.Dimensions;
  const width = num(attr(dims, "Width"));
  const height = num(attr(dims, "Height"));
  const depth = num(attr(dims, "Depth"));
  if (width > 0 && height > 0) physical.dimensions = [width, height, depth > 0 ? depth : Math.min(width, height)];
  const lens = physicalNode.Lens;
  const degMin = num(attr(lens, "DegreesMin"));
  const degMax = num(attr(lens, "DegreesMax"));
  if (degMax > 0) physical.lens = { degreesMinMax: [degMin > 0 ? degMin : degMax, degMax] };
  const focusOut: Node = {};
  if (panMax > 0) focusOut.panMax = panMax;
  if (tiltMax > 0) focusOut.tiltMax = tiltMax;
  if (Object.keys(focusOut).length > 0) physical.focus = focusOut;
  fixture.physical = physical;
  if (Object.keys(wheels).length > 0) fixture.wheels = wheels;
  fixture.availableChannels = availableChannels;
  fixture.modes = modes;
  if (heads > 1 && type !== "Moving Head") fixture.matrix = { pixelCount: [heads, 1, 1] };
  return { fixture, manufacturer: text(root.Manufacturer) };
}
