// Open Fixture Library records into fixture profiles. Most fixtures the
// program offers come from records in that schema: the open library's own
// records, QLC+ definitions turned into the schema, imported files and what
// the GDTF and QLC+ converters produce. `draftFromOpenFixture` maps channels
// to attributes, splits modes into blocks, picks a category and builds the
// tables a person would review; `convertOpenFixture` finishes that draft into
// a profile that validates, or says why the fixture can't be shown. Records
// come from outside: nothing here trusts their shape, and the input is never
// changed.
//
// The reading is in parts under ofl/: the record and its shared readers,
// the channel map, channel names, value tables, blocks, physical data and
// the draft. This file finishes the draft and is where callers import all of
// them from.

import { fillPhysicalDefaults, fillUnitDefaults } from "../compile/defaults";
import { profileRevision } from "../compile/revision";
import type { FixtureProfile, TableMap, WheelMap } from "../profile/types";
import { isValidStrobeHz, isValidStrobeOffMax, validateProfile } from "../profile/validate";
import { draftFromOpenFixture } from "./ofl/draft";
import { distinct, isObj, isText, type OflRecord, openFixtureId, texts } from "./ofl/record";
import { normalizeRanges } from "./ofl/tables";

export {
  attributeFromCapabilities,
  type AttributeName,
} from "./ofl/attributes";
export {
  multiBlocks,
  pixelBlocks,
  splitBlocks,
  unitKindFromName,
  type PlacedChannel,
} from "./ofl/blocks";
export {
  expandModeChannels,
  oflChannelMap,
  pixelKeys,
  type ChannelEntry,
} from "./ofl/channels";
export {
  draftFromOpenFixture,
  type DraftChannel,
  type DraftInfo,
  type DraftProfile,
} from "./ofl/draft";
export {
  camelName,
  capabilitiesOf,
  COLOR_WORDS,
  colorsFromName,
  EMITTER_ATTRIBUTES,
  OFL_COLOR_ATTRIBUTES,
  openFixtureId,
  parseUnitNumber,
  RING_ATTRIBUTES,
  slug,
  type OflCapability,
  type OflChannel,
  type OflMode,
  type OflRecord,
} from "./ofl/record";
export {
  normalizeRanges,
  rotationRanges,
  shutterRanges,
  strobeParams,
  wheelFromCapabilities,
} from "./ofl/tables";

// ---- what a caller passes and gets back

export type OpenLibraryName = "ofl" | "qlcplus" | "gdtf" | "manual";

export interface OpenFixtureContext {
  library: OpenLibraryName | string;
  key: string;
  manufacturer: string;
  id?: string;
  version?: string;
  url?: string;
  authors?: string[];
  license?: string;
  uploader?: string;
}

export type OpenFixtureResult = { def: FixtureProfile } | { skip: string };

// ---- constants

export const SKIPPED_OFL_CATEGORIES: readonly string[] = ["Smoke", "Hazer", "Fan"];

/** Why a record is skipped, in words that follow "This fixture can't be used: ". */
export const NOT_AN_OFL_RECORD = "it is not an Open Fixture Library record";
export const NOTHING_TO_DRAW = "it has no pan and tilt, pixels or color channels lumiko can draw";
/** A skipped category's reason: "lumiko can't draw a hazer yet". */
export const cantDrawYet = (category: string) => `lumiko can't draw a ${category.toLowerCase()} yet`;

export const CONVERTED_GOBO_PICTURES: readonly string[] = [
  "dotCloud", "pebbles", "pinwheel", "snowflake", "ovalRings", "commas", "teardrops", "beamSwirl",
];

export const CONVERTED_LASER_PICTURES: readonly string[] = [
  "circle", "triangle", "square", "star", "spiral", "zigzag", "cross", "dots", "meander", "plus",
];

const ROTATION_SPEED_DEFAULT: [number, number] = [5, 60];
const WHEEL_SPEED_DEFAULT: [number, number] = [2, 30];
const STROBE_RATE_DEFAULT: [number, number] = [1, 20];

export const LIBRARY_NAMES: Readonly<Record<string, string>> = {
  ofl: "Open Fixture Library",
  qlcplus: "QLC+",
  gdtf: "the GDTF file",
  manual: "the manual",
};

export const LICENSES: Readonly<Record<string, string>> = {
  ofl: "MIT License, Copyright (c) 2017 Florian & Felix Edelmann and the Open Fixture Library contributors",
  qlcplus: "Apache License 2.0, Copyright (c) Heikki Junnila, Massimo Callegari and the QLC+ contributors",
  gdtf: "GDTF file (DIN SPEC 15800); its author keeps its rights",
  manual: "",
};

export const OFL_SITE = "https://open-fixture-library.org/";

// ---- finishing

interface Counters {
  gobo: number;
  laser: number;
}

function repairTables(owner: { shutter?: TableMap; rotations?: TableMap; wheels?: WheelMap }, counters: Counters, guesses: string[]): void {
  for (const rows of Object.values(owner.shutter ?? {})) normalizeRanges(rows, "open");
  for (const [key, rows] of Object.entries(owner.rotations ?? {})) {
    normalizeRanges(rows, key === "head.prism" ? "out" : "stop");
    for (const row of rows)
      if (row.kind === "spin" && row.rpm === undefined) {
        row.rpm = [...ROTATION_SPEED_DEFAULT];
        guesses.push("rotation speeds");
      }
  }
  if (!owner.wheels) return;
  for (const [name, wheel] of Object.entries(owner.wheels)) {
    if (wheel.slots.length === 0) wheel.slots = [{ name: "Open" }];
    wheel.slots.forEach((slot, i) => {
      if (!isText(slot.name) || slot.name.trim() === "") slot.name = i === 0 ? "Open" : `Slot ${i}`;
      if (slot.hex !== undefined && !(isText(slot.hex) && /^#[0-9a-fA-F]{6}$/.test(slot.hex))) delete slot.hex;
      if (/gobo/i.test(name) && i > 0 && slot.pattern === undefined && !/open/i.test(slot.name)) {
        slot.pattern = CONVERTED_GOBO_PICTURES[counters.gobo++ % CONVERTED_GOBO_PICTURES.length];
        guesses.push("gobo pictures");
      }
      if (name === "laserPattern" && slot.pattern === undefined && !/off|blackout|open/i.test(slot.name)) {
        slot.pattern = CONVERTED_LASER_PICTURES[counters.laser++ % CONVERTED_LASER_PICTURES.length];
        guesses.push("laser pictures");
      }
    });
    const count = wheel.slots.length;
    const rows = wheel.ranges.filter((r) => r.kind !== "slot" || (Number.isInteger(r.slot) && (r.slot as number) >= 0 && (r.slot as number) < count));
    if (rows.length === 0) {
      delete owner.wheels[name];
      continue;
    }
    for (const row of rows)
      if (row.kind === "index") {
        row.kind = "stop";
        delete row.deg;
      }
    normalizeRanges(rows, "slot", { slot: 0 });
    for (const row of rows)
      if (row.kind === "spin" && row.rpm === undefined) {
        row.rpm = [...WHEEL_SPEED_DEFAULT];
        guesses.push("wheel speeds");
      }
    wheel.ranges = rows;
  }
  if (Object.keys(owner.wheels).length === 0) delete owner.wheels;
}

export function convertOpenFixture(record: unknown, context: OpenFixtureContext): OpenFixtureResult {
  if (!isObj(record)) return { skip: NOT_AN_OFL_RECORD };
  try {
    return convert(record as OflRecord, context);
  } catch (error) {
    // A record of a shape nobody foresaw must not take the caller down.
    return { skip: `its record can't be read (${error instanceof Error ? error.message : String(error)})` };
  }
}

function convert(record: OflRecord, context: OpenFixtureContext): OpenFixtureResult {
  const categories = texts(record.categories);
  const skipped = categories.find((c) => SKIPPED_OFL_CATEGORIES.includes(c));
  if (skipped !== undefined && record.matrix === undefined) return { skip: cantDrawYet(skipped) };

  const { draft: _info, estimates: _estimates, ...drafted } = draftFromOpenFixture(record, {
    key: context.key,
    manufacturer: context.manufacturer,
    folder: context.library,
  });
  if ((drafted.category as string) === "unsupported")
    return { skip: NOTHING_TO_DRAW };

  const { soundswitch: _ss, checks: _checks, ...p } = drafted;
  const profile = p as FixtureProfile;
  // GDTF and hand-made sources bring their own id; the libraries' ids come
  // from the record's key unless the caller names one.
  const ownId = context.library === "gdtf" || context.library === "manual";
  profile.id = (ownId ? context.id : (context.id ?? openFixtureId(context.library, context.key))) ?? "";
  profile.manufacturer = context.manufacturer;
  if (profile.manual === "") delete profile.manual;

  const url = context.url ?? (context.library === "ofl" ? `${OFL_SITE}${context.key}` : "");
  const source: FixtureProfile["source"] = {
    library: context.library as NonNullable<FixtureProfile["source"]>["library"],
    key: context.key,
  } as NonNullable<FixtureProfile["source"]>;
  if (context.version !== undefined) source.version = context.version;
  if (url !== "") source.url = url;
  source.authors = context.authors ?? texts(isObj(record.meta) ? record.meta.authors : undefined);
  source.license = context.license ?? LICENSES[context.library] ?? "";
  if (context.uploader !== undefined) source.uploader = context.uploader;

  const guesses: string[] = [];
  profile.physical = fillPhysicalDefaults(profile, guesses);

  if (profile.units) {
    const seen = new Set<string>();
    const kept = profile.units.filter((u) => !seen.has(u.id) && seen.add(u.id));
    profile.units = kept.map((u, i) => fillUnitDefaults(u, i, kept.length, guesses));
  }

  for (const mode of profile.modes) {
    if (mode.strobeHz !== undefined && !isValidStrobeHz(mode.strobeHz)) delete mode.strobeHz;
    if (mode.strobeOffMax !== undefined && !isValidStrobeOffMax(mode.strobeOffMax)) delete mode.strobeOffMax;
  }
  for (const unit of profile.units ?? []) {
    if (unit.strobeHz !== undefined && !isValidStrobeHz(unit.strobeHz)) delete unit.strobeHz;
    if (unit.strobeOffMax !== undefined && !isValidStrobeOffMax(unit.strobeOffMax)) delete unit.strobeOffMax;
  }

  if (profile.category === "multi") {
    const all = (profile.units ?? []).map((u) => u.id);
    for (const mode of profile.modes) for (const block of mode.blocks) if (block.unit === undefined) block.unit = [...all];
  }

  const counters: Counters = { gobo: 0, laser: 0 };
  repairTables(profile, counters, guesses);
  for (const unit of profile.units ?? []) repairTables(unit, counters, guesses);
  for (const mode of profile.modes)
    for (const block of mode.blocks)
      for (const rows of Object.values(block.shutter ?? {})) {
        normalizeRanges(rows, "open");
        for (const row of rows)
          if (!["open", "closed", "dim"].includes(row.kind) && row.hz === undefined) {
            row.hz = [...STROBE_RATE_DEFAULT];
            guesses.push("strobe rates");
          }
      }

  const { modes, ...rest } = profile;
  const finished = { ...rest } as FixtureProfile;
  if (guesses.length > 0)
    finished.estimates = `Not in ${LIBRARY_NAMES[context.library] ?? context.library}, so typical values: ${distinct(guesses).join("; ")}.`;
  finished.modes = modes;
  finished.source = source;
  const problems = validateProfile(finished);
  if (problems.length > 0) return { skip: problems.join("; ") };
  finished.source = { ...source, revision: profileRevision(finished) };
  return { def: finished };
}
