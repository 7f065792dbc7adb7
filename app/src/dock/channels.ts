// The DMX monitor as pure functions: the names of a universe's channels from
// the show's fixtures, and the geometry of its grid of 512 cells.
import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile } from "../library/profile/types";
import { UNIVERSE_SIZE } from "../live/universes";

/** "panFine" → "Pan fine", "colorWheel2" → "Color wheel 2", "uv" → "UV", "rgbMacro" → "RGB macro". */
export function readableAttribute(attr: string): string {
  const words = attr
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2")
    .replace(/([A-Za-z])(\d)/g, "$1 $2")
    .replace(/(\d)([A-Za-z])/g, "$1 $2")
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => (w === "uv" || w === "rgb" ? w.toUpperCase() : w));
  const text = words.join(" ");
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export interface NamedFixture {
  name: string;
  /** 1-based. */
  address: number;
  profile: FixtureProfile;
  mode: CompiledMode;
}

/**
 * The names of a universe's channels (1-based) from the fixtures on it, in
 * the show's order: every channel of a fixture's footprint gets its name,
 * each of its slots the name, " · " and the slot's label; a channel an
 * earlier fixture named keeps its name. Channels past 512 are left out.
 */
export function channelNames(fixtures: readonly NamedFixture[], translate: (text: string, values?: Record<string, unknown>) => string): Map<number, string> {
  const names = new Map<number, string>();
  for (const f of fixtures) {
    const own = new Map<number, string>();
    for (let i = 0; i < f.mode.footprint; i++) own.set(f.address + i, f.name);
    for (const slot of f.mode.slots) {
      const parts: string[] = [];
      for (const u of slot.units ?? []) {
        const unit = f.profile.units?.[u];
        if (unit?.name) parts.push(unit.name);
      }
      if (slot.part === "ring") parts.push(translate("Ring"));
      if (slot.part === "cells" && f.mode.cellCount > 1) parts.push(translate("Cell {0}", { 0: slot.cell + 1 }));
      parts.push(translate(readableAttribute(slot.attr)));
      own.set(f.address + slot.offset, `${f.name} · ${parts.join(" ")}`);
    }
    for (const [channel, name] of own) if (channel >= 1 && channel <= UNIVERSE_SIZE && !names.has(channel)) names.set(channel, name);
  }
  return names;
}

export const COLUMNS = 32;
export const ROWS = 16;
export const GUTTER = 40;

export interface GridGeometry {
  cellWidth: number;
  rowHeight: number;
  gap: number;
  gutterFont: number;
  valueFont: number;
  /** Values are written in the cells. */
  values: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The grid in a canvas of the given CSS size: 32 columns right of the 40 px gutter, 16 rows. */
export function gridGeometry(width: number, height: number): GridGeometry {
  const cellWidth = Math.max(0, width - GUTTER) / COLUMNS;
  const rowHeight = Math.max(0, height) / ROWS;
  return {
    cellWidth,
    rowHeight,
    gap: clamp(cellWidth * 0.06, 1, 3),
    gutterFont: clamp(rowHeight * 0.28, 8, 11),
    valueFont: clamp(Math.min(cellWidth * 0.36, rowHeight * 0.42), 8, 14),
    values: cellWidth >= 18 && rowHeight >= 18,
  };
}

/** The channel (1-based) under a point of the canvas, or none over the gutter or outside. */
export function channelAt(x: number, y: number, g: GridGeometry): number | null {
  if (x < GUTTER || y < 0 || g.cellWidth <= 0 || g.rowHeight <= 0) return null;
  const column = Math.min(COLUMNS - 1, Math.floor((x - GUTTER) / g.cellWidth));
  const row = Math.min(ROWS - 1, Math.floor(y / g.rowHeight));
  return row * COLUMNS + column + 1;
}

/** How long a changed channel's outline fades. */
export const FLASH_MS = 450;

/** The change flash's opacity: 0.55 at the change, falling linearly to 0 at 450 ms. */
export function flashOpacity(sinceChangeMs: number): number {
  if (!(sinceChangeMs >= 0) || sinceChangeMs >= FLASH_MS) return 0;
  return 0.55 * (1 - sinceChangeMs / FLASH_MS);
}

/** The value bar's opacity. */
export function barOpacity(value: number): number {
  return 0.25 + 0.45 * (value / 255);
}
