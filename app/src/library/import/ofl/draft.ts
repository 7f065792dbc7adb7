// A draft profile from a record: channels named, modes split into blocks,
// units placed, a category picked, the tables and the physical data read, and
// notes on whatever a person should review.

import type {
  Category,
  ChannelBlock,
  FixtureProfile,
  FixtureUnit,
  ProfileMode,
  TableMap,
  WheelMap,
} from "../../profile/types";
import { isDerbyColor } from "../../profile/validate";
import { attributeFromCapabilities, type AttributeName } from "./attributes";
import { multiBlocks, pixelBlocks, splitBlocks, unitKindFromName } from "./blocks";
import { type ChannelEntry, expandModeChannels, MatrixPixels, oflChannelMap, pixelGroups, pixelLayers } from "./channels";
import { physicalFromRecord } from "./physical";
import {
  camelName,
  capabilitiesOf,
  distinct,
  EMITTER_ATTRIBUTES,
  isObj,
  isText,
  list,
  type OflCapability,
  type OflMode,
  type OflRecord,
  RecordWheels,
  replacePixelKey,
  slug,
  TextTree,
  texts,
} from "./record";
import { rotationRanges, shutterRanges, strobeParams, wheelFromCapabilities } from "./tables";

export interface DraftChannel {
  key: string;
  attr: string;
  /** The name the channel would have without the effect hint. */
  plain?: string;
  recognised: boolean;
  mixed: boolean;
  pixel?: string;
  units: string[];
  capabilities: OflCapability[];
}

export interface DraftInfo {
  note: string;
  source: Record<string, unknown>;
  notes: string[];
  channels: string[];
}

export type DraftProfile = FixtureProfile & { draft: DraftInfo };

const MOVING_HEAD_CATEGORIES = ["moving-head-spot", "moving-head-wash"];
const isMovingHeadKind = (kind: string | undefined) => kind !== undefined && MOVING_HEAD_CATEGORIES.includes(kind);
const isCountName = (name: string, count: number) => {
  const m = /^(\d+)(?:[- ]?)(?:channels?|chs?)$/i.exec(name);
  return m !== null && Number(m[1]) === count;
};

/** A name with its trailing number and the white space before it taken off ("Par 12" → "Par"). */
function withoutNumber(name: string): string {
  let end = name.length;
  while (end > 0 && name.charCodeAt(end - 1) >= 48 && name.charCodeAt(end - 1) <= 57) end--;
  if (end === name.length) return name;
  while (end > 0 && /\s/.test(name[end - 1])) end--;
  return name.slice(0, end);
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** Whether the code point that ends just before `at` is a letter or digit. */
function wordBefore(text: string, at: number): boolean {
  if (at === 0) return false;
  const low = text.charCodeAt(at - 1);
  const pair = at >= 2 && low >= 0xdc00 && low <= 0xdfff && text.charCodeAt(at - 2) >= 0xd800 && text.charCodeAt(at - 2) <= 0xdbff;
  return LETTER_OR_DIGIT.test(text.slice(pair ? at - 2 : at - 1, at));
}

/** Whether `at` falls between the two halves of a surrogate pair. */
function insidePair(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  const b = text.charCodeAt(at - 1);
  return at > 0 && c >= 0xdc00 && c <= 0xdfff && b >= 0xd800 && b <= 0xdbff;
}

/**
 * The pixel key or group name that occurs first in a key as a whole word (the longer one on a tie), from a tree of
 * the names built once: a key is walked from each place a word may start, not searched once per name.
 */
function pixelFinder(names: readonly string[]): (key: string) => string | undefined {
  const tree = new TextTree<string>();
  for (const name of names) if (name !== "") tree.add(name, name);
  const wordAfter = (key: string, at: number) => at < key.length && LETTER_OR_DIGIT.test(String.fromCodePoint(key.codePointAt(at)!));
  return (key) => {
    for (let at = 0; at < key.length; at++) {
      if (insidePair(key, at) || wordBefore(key, at)) continue;
      let found: string | undefined;
      let node: number | undefined = 0;
      for (let i = at; node !== undefined; i++) {
        const name = tree.ending(node);
        if (name !== undefined && !insidePair(key, i) && !wordAfter(key, i)) found = name;
        node = i < key.length ? tree.child(node, key.charCodeAt(i)) : undefined;
      }
      if (found !== undefined) return found;
    }
    return undefined;
  };
}

export function draftFromOpenFixture(
  record: OflRecord,
  options: { key: string; manufacturer: string; folder: string },
): DraftProfile {
  const notes: string[] = [];
  const name = isText(record.name) ? record.name : "";
  const categories = texts(record.categories);
  const layers = pixelLayers(record);
  const pixels = layers.flat(2).filter(isText);
  const groups = pixelGroups(record, pixels);
  const several = distinct(pixels.map((p) => withoutNumber(p).toLowerCase())).length > 1;
  const nameHint = /\blaser\b/i.test(name) ? "laser" : /derby|moonflower/i.test(name) ? "derby" : undefined;
  const hint = several
    ? undefined
    : categories.includes("Laser")
      ? "laser"
      : categories.includes("Flower")
        ? "derby"
        : pixels.length <= 1
          ? nameHint
          : undefined;
  const unitId = (pixel: string) => camelName(pixel) || "unit";
  const isPixel = new Set(pixels);
  const pixelUnits = new Map<string, string[]>();
  const unitsOfPixel = (pixel: string): string[] => {
    let those = pixelUnits.get(pixel);
    if (!those) {
      those = groups.has(pixel) && !isPixel.has(pixel) ? distinct(groups.get(pixel)!.map(unitId)) : [unitId(pixel)];
      pixelUnits.set(pixel, those);
    }
    return those;
  };

  const map = oflChannelMap(record);
  const recordWheels = new RecordWheels(record);
  const pixelInKey = pixelFinder([...pixels, ...groups.keys()]);
  const matrix = new MatrixPixels(record);
  // A channel's capabilities and names, read once however many modes list it.
  const read = new Map<ChannelEntry, { caps: OflCapability[]; text: string; named: AttributeName; plain?: string }>();
  const readChannel = (coarse: ChannelEntry) => {
    let found = read.get(coarse);
    if (!found) {
      const caps = capabilitiesOf(coarse.ofl);
      const text =
        coarse.template !== undefined && coarse.pixel !== undefined ? replacePixelKey(coarse.template, coarse.pixel) : coarse.key;
      const ownName = isObj(coarse.ofl) && isText(coarse.ofl.name) ? coarse.ofl.name : text;
      found = { caps, text, named: attributeFromCapabilities(text, caps, recordWheels, hint, ownName) };
      if (hint !== undefined) found.plain = attributeFromCapabilities(text, caps, recordWheels, undefined, ownName).name;
      read.set(coarse, found);
    }
    return found;
  };

  // Modes and their channels.
  const idUses = new Map<string, number>();
  const draftModes = list<OflMode>(record.modes)
    .filter(isObj)
    .map((mode) => {
      const keys = expandModeChannels(record, mode, matrix);
      const count = keys.length;
      const short = isText(mode.shortName) ? mode.shortName : "";
      let id = /^\d+ch$/i.test(short) ? short.toLowerCase() : `${count}ch`;
      const uses = (idUses.get(id) ?? 0) + 1;
      idUses.set(id, uses);
      if (uses > 1) id = `${id}-${uses}`;
      const modeName = isText(mode.name) ? mode.name.trim() : "";
      const label = `${count} channels${modeName === "" || isCountName(modeName, count) ? "" : ` (${modeName})`}`;
      const channelPixels = Array.isArray(mode.channelPixels) ? mode.channelPixels : undefined;
      const channels = keys.map((key, position): DraftChannel => {
        if (key === null) return { key: "(unused)", attr: "unused", recognised: true, mixed: false, units: [], capabilities: [] };
        const entry = map.get(key);
        if (!entry) {
          notes.push(`Channel "${key}" is not described in the record.`);
          return { key, attr: camelName(key) || "unknown", recognised: false, mixed: false, units: [], capabilities: [] };
        }
        const coarse = entry.fineOf !== undefined ? (map.get(entry.fineOf) ?? entry) : entry;
        const { caps, named, plain } = readChannel(coarse);
        const fine = entry.fineOf !== undefined ? "Fine" : "";
        const channel: DraftChannel = {
          key,
          attr: named.name + fine,
          recognised: named.recognised,
          mixed: named.mixed,
          units: [],
          capabilities: entry.fineOf !== undefined ? [] : caps,
        };
        if (plain !== undefined) channel.plain = plain + fine;
        const listed = channelPixels?.[position];
        const pixel = isText(listed) ? listed : (entry.pixel ?? (several ? pixelInKey(key) : undefined));
        if (pixel !== undefined) channel.pixel = pixel;
        if (several && pixel !== undefined) channel.units = unitsOfPixel(pixel);
        if (!named.recognised) notes.push(`Channel "${key}" drives nothing lumiko draws (named ${channel.attr}).`);
        else if (named.mixed) notes.push(`Channel "${key}" does several things; it is read as ${channel.attr}.`);
        return channel;
      });
      return { id, name: label, channels, channelPixels: channelPixels !== undefined };
    });
  const allChannels = draftModes.flatMap((m) => m.channels);

  // Units of a fixture of several lights.
  const units: FixtureUnit[] = [];
  if (several) {
    const flashUnits = new Set<string>();
    const firstLayer = layers[0] ?? [];
    const columns = Math.max(0, ...firstLayer.map((row) => row.length));
    const dims = list<number>(record.physical?.dimensions);
    const [width, height] = dims.length === 3 && dims.every((d) => typeof d === "number" && Number.isFinite(d)) ? dims : [];
    // each unit's attributes and each pixel's first place in the first layer, gathered once
    const unitAttributes = new Map<string, Set<string>>();
    for (const c of allChannels)
      for (const u of c.units) {
        const attrs = unitAttributes.get(u);
        if (attrs) attrs.add(c.attr);
        else unitAttributes.set(u, new Set([c.attr]));
      }
    const places = new Map<string, [number, number]>();
    firstLayer.forEach((row, s) => row.forEach((key, c) => void (key !== null && !places.has(key) && places.set(key, [s, c]))));
    const unitIds = new Set<string>();
    for (const pixel of pixels) {
      const id = unitId(pixel);
      const attrs = unitAttributes.get(id) ?? new Set<string>();
      const kind = unitKindFromName(pixel, attrs);
      if (kind === "flash") {
        flashUnits.add(id);
        if (!unitIds.has("flash")) {
          units.push({ id: "flash", name: "Flash", kind: "flash", positionMm: [0, 0, 0], physical: {} });
          unitIds.add("flash");
        }
        continue;
      }
      let x = 0;
      let y = 0;
      const [s, c] = places.get(pixel) ?? [-1, -1];
      if (s >= 0 && width !== undefined && columns > 0) {
        x = Math.round((c - (columns - 1) / 2) * (width / columns));
        if (firstLayer.length > 1) y = Math.round(((firstLayer.length - 1) / 2 - s) * (height / firstLayer.length));
      }
      units.push({ id, name: pixel, kind: (kind ?? "unknown") as FixtureUnit["kind"], positionMm: [x, y, 0], physical: {} });
      unitIds.add(id);
    }
    for (const c of allChannels) c.units = distinct(c.units.map((u) => (flashUnits.has(u) ? "flash" : u)));
  }

  // Category.
  const names = new Set(allChannels.map((c) => c.attr));
  const emitters = [...names].filter((n) => EMITTER_ATTRIBUTES.includes(n));
  let category: Category | "unsupported";
  if (several) category = "multi";
  else if (hint === "laser") category = "laser";
  else if (names.has("pan") && names.has("tilt"))
    category = names.has("gobo") || names.has("rotatingGobo") || names.has("colorWheel") ? "moving-head-spot" : "moving-head-wash";
  else if (hint === "derby" && pixels.length <= 1) category = "derby";
  else if (categories[0] === "Strobe" || (categories.includes("Strobe") && emitters.every((n) => n === "white")))
    category = "flash";
  else if (pixels.length > 1) category = "pixel-tube";
  else if (emitters.length > 0) category = "uplight";
  else category = "unsupported";
  if (hint !== undefined && category !== hint)
    for (const c of allChannels) if (c.plain !== undefined) c.attr = c.plain;

  if (category === "derby") {
    const renamed = new Map<string, string>();
    for (const c of allChannels)
      if (c.attr === "derbyColor") {
        if (!renamed.has(c.key)) renamed.set(c.key, renamed.size === 0 ? "derbyColor" : `derbyColor${renamed.size + 1}`);
        c.attr = renamed.get(c.key)!;
      }
  }
  const movingHead = isMovingHeadKind(category);
  if (movingHead)
    for (const c of allChannels)
      if (c.attr === "rotation" && /\blens\b/i.test(c.key) && !/offset/i.test(c.key)) c.attr = "mirror";

  // Blocks, with each channel's block remembered for the tables.
  const modes: ProfileMode[] = [];
  const blockOf: { mode: ProfileMode; block: ChannelBlock; channel: DraftChannel }[] = [];
  for (const dm of draftModes) {
    let blocks: ChannelBlock[];
    if (several) blocks = multiBlocks(dm.channels);
    else if (dm.channelPixels && !movingHead) blocks = pixelBlocks(dm.channels);
    else blocks = splitBlocks(dm.channels.map((c) => c.attr), movingHead);
    const mode: ProfileMode = { id: dm.id, name: dm.name, blocks };
    modes.push(mode);
    let at = 0;
    for (const block of blocks) {
      const size = block.channels.length * (block.part === "cells" ? (block.repeat ?? 1) : 1);
      for (let k = 0; k < size; k++) blockOf.push({ mode, block, channel: dm.channels[at + k] });
      at += size;
    }
  }

  // Tables.
  const shutter: TableMap = {};
  const rotations: TableMap = {};
  const wheels: WheelMap = {};
  const unitStrobe = new Map<string, { strobeOffMax?: number; strobeHz?: [number, number] }>();
  const modeStrobe = new Map<ProfileMode, { strobeOffMax?: number; strobeHz?: [number, number] }>();
  const unitKind = new Map(units.map((u) => [u.id, String(u.kind)]));
  // strobe settings by capability list: the modes and units that share a channel share its list
  const strobeOf = new Map<OflCapability[], ReturnType<typeof strobeParams>>();
  const strobeSettings = (caps: OflCapability[]) => {
    let found = strobeOf.get(caps);
    if (!found) strobeOf.set(caps, (found = strobeParams(caps)));
    return found;
  };
  const effectProfile = category === "derby" || category === "flash" || category === "laser";
  for (const { mode, block, channel } of blockOf) {
    const { attr, capabilities: caps } = channel;
    if (caps.length === 0) continue;
    const headChannel = movingHead || channel.units.some((u) => isMovingHeadKind(unitKind.get(u)));
    if (attr === "strobe") {
      if (headChannel) {
        shutter["head.strobe"] ??= shutterRanges(caps, notes);
      } else if (effectProfile) {
        block.shutter ??= {};
        block.shutter.strobe ??= shutterRanges(caps, notes);
      } else if (channel.units.length > 0) {
        for (const u of channel.units) if (!unitStrobe.has(u)) unitStrobe.set(u, strobeSettings(caps));
      } else if (!modeStrobe.has(mode)) modeStrobe.set(mode, strobeSettings(caps));
    } else if (["rotation", "mirror", "goboRotation", "prism"].includes(attr)) {
      const laserOnly = channel.units.length > 0 && channel.units.every((u) => unitKind.get(u) === "laser");
      if (!laserOnly) rotations[`head.${attr}`] ??= rotationRanges(caps, `head.${attr}`);
    } else if (["colorWheel", "gobo", "rotatingGobo", "laserColor", "laserPattern"].includes(attr) || isDerbyColor(attr)) {
      if (!Object.hasOwn(wheels, attr)) {
        const entry = map.get(channel.key);
        const coarse = entry?.fineOf !== undefined ? map.get(entry.fineOf) : entry;
        const wheelName = isObj(coarse?.ofl) && isText(coarse.ofl.name) ? coarse.ofl.name : (coarse?.key ?? channel.key);
        wheels[attr] = wheelFromCapabilities(caps, recordWheels, wheelName, isDerbyColor(attr), notes);
      }
    }
  }
  const applyStrobe = (target: { strobeOffMax?: number; strobeHz?: [number, number] }, s: typeof target) => {
    if (s.strobeOffMax !== undefined) target.strobeOffMax = s.strobeOffMax;
    if (s.strobeHz !== undefined) target.strobeHz = [...s.strobeHz];
  };
  for (const unit of units) {
    const s = unitStrobe.get(unit.id);
    if (s) applyStrobe(unit, s);
  }
  for (const [mode, s] of modeStrobe) applyStrobe(mode, s);

  const ph = isObj(record.physical) ? record.physical : {};
  const physical = physicalFromRecord(ph, allChannels, several, movingHead);

  const meta = isObj(record.meta) ? record.meta : {};
  const manuals = isObj(record.links) ? texts(record.links.manual) : [];
  const draft: DraftProfile = {
    id: `${options.folder}/${slug(name)}`,
    manufacturer: options.manufacturer,
    model: name,
    description: "",
    category: category as Category,
    mount: categories.includes("Stand") ? "stand" : movingHead ? "truss" : "floor",
    manual: manuals[0] ?? "",
    physical,
    estimates: "",
    soundswitch: [],
    modes,
    checks: [],
    draft: {
      note: "Converted from an Open Fixture Library record; review the channels, tables and physical data before use.",
      source: {
        key: options.key,
        url: isText(record.oflURL) ? record.oflURL : "",
        authors: texts(meta.authors),
        lastModifyDate: isText(meta.lastModifyDate) ? meta.lastModifyDate : "",
        categories,
        comment: isText(record.comment) ? record.comment : "",
        weight: ph.weight,
        power: ph.power,
      },
      notes,
      channels: [...map.keys()],
    },
  };
  if (Object.keys(shutter).length > 0) draft.shutter = shutter;
  if (Object.keys(rotations).length > 0) draft.rotations = rotations;
  if (Object.keys(wheels).length > 0) draft.wheels = wheels;
  if (units.length > 0) draft.units = units;
  // Keep the catalogue's key order: tables and units before the modes.
  const { modes: ordered, checks, draft: info, ...head } = draft;
  return { ...head, modes: ordered, checks, draft: info } as DraftProfile;
}
