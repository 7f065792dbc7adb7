// Turns a profile's mode, written as blocks, into the flat list of channel
// slots that everything reading DMX walks: offsets from the fixture's start
// address, cells, the ring, and one compiled sub-mode per unit of a multi
// fixture. A compiled mode shares the profile's objects (the mode record,
// the rows of range tables); readers must not change it.

import type {
  ChannelBlock,
  FixtureProfile,
  FixtureUnit,
  Part,
  ProfileMode,
  TableMap,
} from "../profile/types";

export interface ChannelSlot {
  /** Channel position in the mode; read at DMX address start − 1 + offset. */
  offset: number;
  part: Part;
  /** Cell number of "cells" slots; −1 for head and ring. */
  cell: number;
  attr: string;
  /** Positions in the profile's `units` of the units the block drives. */
  units?: number[];
}

export interface CompiledUnit {
  unit: FixtureUnit;
  fixture: FixtureProfile;
  mode: CompiledMode;
}

export interface CompiledMode {
  def: ProfileMode;
  footprint: number;
  slots: ChannelSlot[];
  cellCount: number;
  hasRing: boolean;
  units: CompiledUnit[];
  shutter?: TableMap;
}

const MOVING_HEADS: readonly string[] = ["moving-head-wash", "moving-head-spot"];

function isMovingHead(kind: string): boolean {
  return MOVING_HEADS.includes(kind);
}

/** Later maps win on a shared key; an empty list gives no map. */
export function mergeShutterTables(maps: readonly TableMap[]): TableMap | undefined {
  if (maps.length === 0) return undefined;
  return Object.assign({}, ...maps) as TableMap;
}

function unitNames(unit: ChannelBlock["unit"]): string[] {
  if (typeof unit === "string") return [unit];
  return Array.isArray(unit) ? unit : [];
}

export function compileMode(mode: ProfileMode, profile: FixtureProfile): CompiledMode {
  const units = profile.category === "multi" && Array.isArray(profile.units) ? profile.units : [];
  const unitIndex = new Map<string, number>();
  units.forEach((u, i) => {
    if (!unitIndex.has(u.id)) unitIndex.set(u.id, i);
  });

  const slots: ChannelSlot[] = [];
  const unitNextCell = units.map(() => 0);
  const shutterPairs: { units: number[]; map: TableMap }[] = [];
  let offset = 0;
  let nextCell = 0;
  let hasRing = false;

  for (const block of mode.blocks) {
    const indexes: number[] = [];
    for (const name of unitNames(block.unit)) {
      const i = unitIndex.get(name);
      if (i !== undefined && !indexes.includes(i)) indexes.push(i);
    }
    const withUnits = (slot: ChannelSlot): ChannelSlot => (indexes.length > 0 ? { ...slot, units: indexes } : slot);

    if (block.shutter) {
      const prefix = block.part === "ring" ? "ring" : "head";
      const map: TableMap = {};
      for (const [attr, table] of Object.entries(block.shutter)) map[`${prefix}.${attr}`] = table;
      shutterPairs.push({ units: indexes, map });
    }

    if (block.part === "cells") {
      const repeat = block.repeat ?? 1;
      const first = block.cellStart ?? (indexes.length > 0 ? unitNextCell[indexes[0]] : nextCell);
      for (let k = 0; k < repeat; k++)
        for (const attr of block.channels) slots.push(withUnits({ offset: offset++, part: "cells", cell: first + k, attr }));
      const end = first + repeat;
      if (indexes.length > 0) for (const i of indexes) unitNextCell[i] = Math.max(unitNextCell[i], end);
      else nextCell = Math.max(nextCell, end);
    } else {
      if (block.part === "ring" && indexes.length === 0) hasRing = true;
      for (const attr of block.channels) slots.push(withUnits({ offset: offset++, part: block.part, cell: -1, attr }));
    }
  }

  const footprint = offset;
  const compiledUnits = units.map((unit, i): CompiledUnit => {
    const unitSlots = slots
      .filter((s) => s.units?.includes(i))
      .map(({ offset, part, cell, attr }): ChannelSlot => ({ offset, part, cell, attr }));
    const def: ProfileMode = { id: mode.id, name: mode.name, blocks: [] };
    const strobeOffMax = unit.strobeOffMax ?? mode.strobeOffMax;
    const strobeHz = unit.strobeHz ?? mode.strobeHz;
    if (strobeOffMax !== undefined) def.strobeOffMax = strobeOffMax;
    if (strobeHz !== undefined) def.strobeHz = strobeHz;
    if (mode.programOffMax !== undefined) def.programOffMax = mode.programOffMax;
    if (mode.mirrorZoomMin !== undefined) def.mirrorZoomMin = mode.mirrorZoomMin;
    const compiled: CompiledMode = {
      def,
      footprint,
      slots: unitSlots,
      cellCount: unitNextCell[i],
      hasRing: unitSlots.some((s) => s.part === "ring"),
      units: [],
    };
    const shutter = mergeShutterTables(shutterPairs.filter((p) => p.units.includes(i)).map((p) => p.map));
    if (shutter) compiled.shutter = shutter;
    return { unit, fixture: unitProfile(profile, unit), mode: compiled };
  });

  const result: CompiledMode = { def: mode, footprint, slots, cellCount: nextCell, hasRing, units: compiledUnits };
  const shutter = mergeShutterTables(shutterPairs.map((p) => p.map));
  if (shutter) result.shutter = shutter;
  return result;
}

/** The profile a unit of a multi fixture is drawn and decoded as. */
export function unitProfile(profile: FixtureProfile, unit: FixtureUnit): FixtureProfile {
  const kind = unit.kind;
  const inheritsShutter = isMovingHead(kind);
  const inheritsTables = isMovingHead(kind) || kind === "derby" || kind === "laser";
  const sub: FixtureProfile = {
    id: `${profile.id}#${unit.id}`,
    manufacturer: profile.manufacturer,
    model: `${profile.model} \u00b7 ${unit.name}`,
    description: "",
    category: kind,
    mount: "floor",
    physical: unit.physical ?? {},
    modes: [],
  };
  if (profile.housings !== undefined) sub.housings = profile.housings;
  const shutter = unit.shutter ?? (inheritsShutter ? profile.shutter : undefined);
  const rotations = unit.rotations ?? (inheritsTables ? profile.rotations : undefined);
  const wheels = unit.wheels ?? (inheritsTables ? profile.wheels : undefined);
  if (shutter !== undefined) sub.shutter = shutter;
  if (rotations !== undefined) sub.rotations = rotations;
  if (wheels !== undefined) sub.wheels = wheels;
  return sub;
}

/** Compiles every mode of a profile, keyed by mode id. */
export function compileProfile(profile: FixtureProfile): Map<string, CompiledMode> {
  const out = new Map<string, CompiledMode>();
  for (const mode of profile.modes) out.set(mode.id, compileMode(mode, profile));
  return out;
}
