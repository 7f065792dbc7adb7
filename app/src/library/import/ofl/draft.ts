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
import { attributeFromCapabilities } from "./attributes";
import { multiBlocks, pixelBlocks, splitBlocks, unitKindFromName } from "./blocks";
import { expandModeChannels, oflChannelMap, pixelGroups, pixelLayers } from "./channels";
import { physicalFromRecord } from "./physical";
import {
  camelName,
  capabilitiesOf,
  distinct,
  EMITTER_ATTRIBUTES,
  escapeRegExp,
  isObj,
  isText,
  list,
  type OflCapability,
  type OflMode,
  type OflRecord,
  RecordWheels,
  replacePixelKey,
  slug,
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

/** The pixel key or group name that occurs first in the key as a whole word (the longer one on a tie). */
function pixelInKey(key: string, names: readonly string[]): string | undefined {
  let best: { at: number; name: string } | undefined;
  for (const name of names) {
    if (name === "") continue;
    const m = new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(name)}(?![\\p{L}\\p{N}])`, "u").exec(key);
    if (!m) continue;
    if (!best || m.index < best.at || (m.index === best.at && name.length > best.name.length)) best = { at: m.index, name };
  }
  return best?.name;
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
  const several = distinct(pixels.map((p) => p.replace(/\s*\d+$/, "").toLowerCase())).length > 1;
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
  const unitsOfPixel = (pixel: string): string[] =>
    groups.has(pixel) && !pixels.includes(pixel) ? distinct(groups.get(pixel)!.map(unitId)) : [unitId(pixel)];

  const map = oflChannelMap(record);
  const recordWheels = new RecordWheels(record);
  const pixelNames = [...pixels, ...groups.keys()];

  // Modes and their channels.
  const idUses = new Map<string, number>();
  const draftModes = list<OflMode>(record.modes)
    .filter(isObj)
    .map((mode) => {
      const keys = expandModeChannels(record, mode);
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
        const caps = capabilitiesOf(coarse.ofl);
        const text =
          coarse.template !== undefined && coarse.pixel !== undefined ? replacePixelKey(coarse.template, coarse.pixel) : coarse.key;
        const ownName = isObj(coarse.ofl) && isText(coarse.ofl.name) ? coarse.ofl.name : text;
        const fine = entry.fineOf !== undefined ? "Fine" : "";
        const named = attributeFromCapabilities(text, caps, recordWheels, hint, ownName);
        const channel: DraftChannel = {
          key,
          attr: named.name + fine,
          recognised: named.recognised,
          mixed: named.mixed,
          units: [],
          capabilities: entry.fineOf !== undefined ? [] : caps,
        };
        if (hint !== undefined) channel.plain = attributeFromCapabilities(text, caps, recordWheels, undefined, ownName).name + fine;
        const listed = channelPixels?.[position];
        const pixel = isText(listed) ? listed : (entry.pixel ?? (several ? pixelInKey(key, pixelNames) : undefined));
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
    for (const pixel of pixels) {
      const id = unitId(pixel);
      const attrs = new Set(allChannels.filter((c) => c.units.includes(id)).map((c) => c.attr));
      const kind = unitKindFromName(pixel, attrs);
      if (kind === "flash") {
        flashUnits.add(id);
        if (!units.some((u) => u.id === "flash"))
          units.push({ id: "flash", name: "Flash", kind: "flash", positionMm: [0, 0, 0], physical: {} });
        continue;
      }
      let x = 0;
      let y = 0;
      const s = firstLayer.findIndex((row) => row.includes(pixel));
      if (s >= 0 && width !== undefined && columns > 0) {
        const c = firstLayer[s].indexOf(pixel);
        x = Math.round((c - (columns - 1) / 2) * (width / columns));
        if (firstLayer.length > 1) y = Math.round(((firstLayer.length - 1) / 2 - s) * (height / firstLayer.length));
      }
      units.push({ id, name: pixel, kind: (kind ?? "unknown") as FixtureUnit["kind"], positionMm: [x, y, 0], physical: {} });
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
        for (const u of channel.units) if (!unitStrobe.has(u)) unitStrobe.set(u, strobeParams(caps));
      } else if (!modeStrobe.has(mode)) modeStrobe.set(mode, strobeParams(caps));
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
    if (s.strobeHz !== undefined) target.strobeHz = s.strobeHz;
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
