// The value tables a channel's capabilities describe: shutter and strobe,
// rotation, and the slots and ranges of a wheel.

import type { RangeTable, ValueRange, Wheel, WheelSlot } from "../../profile/types";
import {
  colorsFromName,
  isObj,
  isText,
  type OflCapability,
  type OflRecord,
  parseUnitNumber,
  rangeOf,
  type RecordWheels,
  texts,
  wheelNames,
  wheelsOf,
} from "./record";

/** Repairs a range table in place so that its rows cover 0–255 without gaps or overlaps. */
export function normalizeRanges(rows: ValueRange[], fillKind: string, fill: Record<string, unknown> = {}): ValueRange[] {
  if (rows.some((r) => typeof r.to === "number" && r.to > 255))
    for (const r of rows) {
      if (typeof r.from === "number") r.from = Math.floor(r.from / 256);
      if (typeof r.to === "number") r.to = Math.floor(r.to / 256);
    }
  const usable = rows
    .filter((r) => Number.isInteger(r.from) && Number.isInteger(r.to) && r.to >= r.from)
    .sort((a, b) => a.from - b.from || a.to - b.to);
  const kept: ValueRange[] = [];
  for (const row of usable) {
    const prev = kept[kept.length - 1];
    if (prev) {
      if (row.to <= prev.to) continue;
      if (row.from <= prev.to) row.from = prev.to + 1;
      else if (row.from > prev.to + 1) prev.to = row.from - 1;
    }
    kept.push(row);
  }
  if (kept.length === 0) kept.push({ from: 0, to: 255, kind: fillKind, ...structuredClone(fill) });
  kept[0].from = 0;
  kept[kept.length - 1].to = 255;
  rows.splice(0, rows.length, ...kept);
  return rows;
}

const FLASHING = ["strobe", "pulse", "burst", "random"];

function speedPair(cap: OflCapability, unit: string): [number, number] | undefined {
  const start = parseUnitNumber(cap.speedStart ?? cap.speed, unit);
  const end = parseUnitNumber(cap.speedEnd ?? cap.speed, unit);
  return start !== undefined && end !== undefined ? [start, end] : undefined;
}

export function shutterRanges(capabilities: readonly OflCapability[], notes: string[] = []): RangeTable {
  return capabilities.map((cap) => {
    const [from, to] = rangeOf(cap);
    let kind: string;
    if (cap.type === "NoFunction") kind = "open";
    else if (cap.type === "Intensity") {
      kind = "open";
      notes.push(`The shutter can't dim: values ${from}–${to} are drawn open.`);
    } else if (cap.shutterEffect === "Open") kind = "open";
    else if (cap.shutterEffect === "Closed") kind = "closed";
    else if (cap.randomTiming) kind = "random";
    else if (["Pulse", "RampUp", "RampDown", "RampUpDown"].includes(String(cap.shutterEffect))) kind = "pulse";
    else if (cap.shutterEffect === "Burst") kind = "burst";
    else kind = "strobe";
    const row: ValueRange = { from, to, kind };
    if (FLASHING.includes(kind)) {
      const hz = speedPair(cap, "Hz");
      if (hz) row.hz = hz;
    }
    return row;
  });
}

export function strobeParams(capabilities: readonly OflCapability[]): { strobeOffMax?: number; strobeHz?: [number, number] } {
  const out: { strobeOffMax?: number; strobeHz?: [number, number] } = {};
  const first = capabilities[0];
  if (first) {
    const [from, to] = rangeOf(first);
    if (from === 0 && (first.type === "NoFunction" || first.shutterEffect === "Open")) out.strobeOffMax = to;
  }
  const strobe = capabilities.find((c) => c.type === "ShutterStrobe" && c.shutterEffect === "Strobe" && !c.soundControlled);
  if (strobe) {
    const hz = speedPair(strobe, "Hz");
    if (hz) out.strobeHz = hz;
  }
  return out;
}

function speedText(v: unknown): string {
  return isText(v) ? v : typeof v === "number" ? String(v) : "";
}

function readDegrees(v: unknown): number {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  return parseUnitNumber(v, "deg") ?? 0;
}

/** A speed without its closing "cw" or "ccw" (any case) and the white space before it ("10rpm CCW" → "10rpm"). */
function withoutDirection(text: string): string {
  let end = text.slice(-3).toLowerCase() === "ccw" ? text.length - 3 : text.slice(-2).toLowerCase() === "cw" ? text.length - 2 : -1;
  if (end < 0) return text;
  while (end > 0 && /\s/.test(text[end - 1])) end--;
  return text.slice(0, end);
}

export function rotationRanges(capabilities: readonly OflCapability[], label: string): RangeTable {
  const prismLabel = /prism/i.test(label);
  return capabilities.map((cap) => {
    const [from, to] = rangeOf(cap);
    if (cap.type === "NoFunction") return { from, to, kind: prismLabel ? "out" : "stop" };
    const stopped = cap.speed === "stop" || cap.speed === "0" || cap.speed === 0;
    const still =
      cap.type === "Prism" &&
      cap.speed === undefined &&
      cap.speedStart === undefined &&
      cap.angle === undefined &&
      cap.angleStart === undefined;
    if (stopped || still) return { from, to, kind: "stop" };
    if (cap.angle !== undefined || cap.angleStart !== undefined) {
      const start = readDegrees(cap.angleStart ?? cap.angle);
      const end = readDegrees(cap.angleEnd ?? cap.angle);
      return { from, to, kind: "index", deg: [start, end] };
    }
    const startText = speedText(cap.speedStart ?? cap.speed);
    const endText = speedText(cap.speedEnd ?? cap.speed);
    const direction = /ccw/i.test(`${startText} ${endText}`) ? -1 : 1;
    const strip = withoutDirection;
    const start = parseUnitNumber(strip(startText), "rpm");
    const end = parseUnitNumber(strip(endText), "rpm");
    const row: ValueRange = { from, to, kind: "spin" };
    if (start !== undefined && end !== undefined) row.rpm = [direction * start, direction * end];
    return row;
  });
}

function colorSlot(name: string, colors: string[], black: boolean): WheelSlot {
  if (colors.length === 1) return { name, hex: colors[0] };
  if (colors.length > 1 || black) return { name, mix: colors };
  return { name };
}

/** A wheel's slots and value table from a channel's capabilities; the slots they name come from the record's wheels (the record, or its wheels as one conversion reads them). */
export function wheelFromCapabilities(
  capabilities: readonly OflCapability[],
  wheels: OflRecord | RecordWheels,
  channelName: string,
  derbyColors: boolean,
  notes: string[] = [],
): Wheel {
  const book = wheelsOf(wheels);
  const slots: WheelSlot[] = [];
  const ranges: RangeTable = [];
  const byName = new Map<string, number>();
  const slotIndex = (slot: WheelSlot): number => {
    const at = byName.get(slot.name);
    if (at !== undefined) return at;
    byName.set(slot.name, slots.length);
    slots.push(slot);
    return slots.length - 1;
  };
  for (const cap of capabilities) {
    const [from, to] = rangeOf(cap);
    const type = cap.type;
    if (type === "ColorPreset") {
      const listed = texts(cap.colors);
      const black = listed.some((c) => c.toLowerCase() === "#000000");
      let colors = listed.filter((c) => c.toLowerCase() !== "#000000");
      if (colors.length === 0 && !black && isText(cap.comment)) colors = colorsFromName(cap.comment);
      const name = isText(cap.comment) && cap.comment.trim() !== "" ? cap.comment : colors.length > 0 ? colors.join(" + ") : "Off";
      ranges.push({ from, to, kind: "slot", slot: slotIndex(colorSlot(name, colors, black && colors.length === 0)) });
    } else if (type === "WheelSlot" || type === "WheelShake") {
      const wheel = book.get(wheelNames(cap, channelName)[0]).slots;
      const count = wheel.length;
      const number = cap.slotNumber;
      const counts =
        type === "WheelSlot"
          ? number !== undefined || cap.slotNumberStart !== undefined
          : Number.isInteger(number) && (number as number) >= 1 && (number as number) <= count;
      if (!counts) continue;
      if (cap.slotNumberStart !== undefined || !Number.isInteger(number)) {
        notes.push(`Values ${from}–${to} of ${channelName} show parts of two slots: add a "splits" range.`);
        continue;
      }
      const d = number as number;
      const source = wheel[d - 1];
      const name = isObj(source) && isText(source.name) && source.name !== ""
        ? source.name
        : isObj(source) && source.type === "Open"
          ? "Open"
          : `${isObj(source) && isText(source.type) ? source.type : "Slot"} ${d}`;
      let colors = isObj(source) ? texts(source.colors) : [];
      if (colors.length === 0 && derbyColors) colors = colorsFromName(name);
      const index = slotIndex(colorSlot(name, colors, false));
      if (type === "WheelShake") ranges.push({ from, to, kind: "shakes", width: to - from + 1, first: index });
      else ranges.push({ from, to, kind: "slot", slot: index });
    } else if (type === "WheelRotation" || type === "WheelSlotRotation") {
      ranges.push(...rotationRanges([cap], channelName));
    } else if (type === "NoFunction") {
      const name = isText(cap.comment) && cap.comment.trim() !== "" ? cap.comment : "Open";
      ranges.push({ from, to, kind: "slot", slot: slotIndex({ name }) });
    } else if (type === "Effect" && cap.effectPreset === "ColorJump") {
      ranges.push({ from, to, kind: "spin" });
    }
  }
  return { slots, ranges };
}
