// Object presets: ready-made groups of objects placed in one go, and the
// entries of the Add Objects dialog.

import type { Units } from "../../shell/units";
import { formatRoomSize } from "../../shell/units";
import { translate, type TextValues } from "../../shell/i18n";
import type { Params, StageObject } from "../types";
import { firstFreeName, newId, roundTo } from "../util";
import { booths, isGeneric, modelName, speakers, stands, type SpeakerKind } from "./catalog";
import { kindOf, normalizeParams, objectKinds, type ObjectCategory } from "./kinds";

export interface PresetPart {
  kindId: string;
  /** Offset from the placement point, [dx, dz]. */
  at: [number, number];
  params?: Params;
  name?: string;
  turn?: number;
  /** Index of an earlier part this one stands on. */
  on?: number;
}

export interface PresetCount {
  label: string;
  default: number;
  min: number;
  max: number;
}

type Translate = (text: string, values?: TextValues) => string;

export interface ObjectPreset {
  id: string;
  label: string;
  description: string;
  /** Where it goes when no point is given, [x, z]. */
  home: [number, number];
  size?: [number, number];
  count?: PresetCount;
  parts: (count: number) => PresetPart[];
  summary: (count: number, translate: Translate, units: Units) => string;
}

/** Positions of n items on a grid of c columns, odd rows shifted by `stagger`, centred on (0, 0). */
export function staggeredGrid(n: number, columns: number, dx: number, dz: number, stagger = 0): [number, number][] {
  const rows = Math.ceil(n / columns);
  return Array.from({ length: n }, (_, s) => {
    const r = Math.floor(s / columns);
    const m = Math.min(columns, n - r * columns);
    const x = roundTo(((s % columns) - (m - 1) / 2) * dx, 0.01) + (r % 2 === 1 ? stagger : 0);
    const z = roundTo((r - (rows - 1) / 2) * dz, 0.01);
    return [x, z];
  });
}

const columnsFor = (n: number, most: number) => Math.min(most, Math.max(1, Math.ceil(Math.sqrt(n))));

const plural = (translate: Translate, n: number, one: string, many: string) =>
  translate(n === 1 ? one : many, { 0: n });

export const objectPresets: readonly ObjectPreset[] = [
  {
    id: "dj-set",
    label: "DJ set",
    description: "A DJ booth with a subwoofer and a speaker on each side.",
    home: [0, -2.55],
    parts: (): PresetPart[] => [
      { kindId: "booth", at: [0, 0], name: "DJ booth" },
      { kindId: "speaker", at: [-2.4, 1.2], params: { model: "generic/sub-18" }, name: "Left sub" },
      { kindId: "speaker", at: [2.4, 1.2], params: { model: "generic/sub-18" }, name: "Right sub" },
      { kindId: "speaker", at: [-2.4, 1.2], params: { model: "generic/top-12" }, name: "Left speaker", on: 1 },
      { kindId: "speaker", at: [2.4, 1.2], params: { model: "generic/top-12" }, name: "Right speaker", on: 2 },
    ],
    summary: (_, translate) => translate("A DJ booth, two 18-inch subs and two 12-inch speakers on top of them."),
  },
  {
    id: "dance-floor-truss",
    label: "Dance floor with truss",
    description: "A dance floor with a goalpost truss behind it and a totem at each side.",
    home: [0, 1.5],
    size: [6, 6],
    parts: (): PresetPart[] => [
      { kindId: "dance-floor", at: [0, 0], params: { w: 6, d: 6 } },
      { kindId: "truss", at: [0, -3.6], params: { width: 6.4, height: 3.5 } },
      { kindId: "totem", at: [-4.2, -2.4] },
      { kindId: "totem", at: [4.2, -2.4] },
    ],
    summary: (_, translate, units) =>
      translate("A {0} dance floor, a goalpost truss behind it and two totems.", { 0: formatRoomSize([6, 6], units) }),
  },
  {
    id: "cocktail-area",
    label: "Cocktail area",
    description: "Cocktail tables scattered in a loose, staggered grid.",
    home: [0, 4],
    count: { label: "Tables", default: 8, min: 1, max: 40 },
    parts: (n) =>
      staggeredGrid(n, columnsFor(n, 6), 1.8, 1.6, 0.9).map((at): PresetPart => ({ kindId: "cocktail-table", at })),
    summary: (n, translate) => plural(translate, n, "{0} cocktail table.", "{0} cocktail tables."),
  },
  {
    id: "banquet",
    label: "Banquet",
    description: "Round tables with their chairs, in rows.",
    home: [0, 4],
    count: { label: "Tables", default: 6, min: 1, max: 30 },
    parts: (n) =>
      staggeredGrid(n, columnsFor(n, 5), 3.2, 3.2).map((at): PresetPart => ({ kindId: "table", at, params: { chairs: 8 } })),
    summary: (n, translate) =>
      plural(translate, n, "{0} round table with 8 chairs each.", "{0} round tables with 8 chairs each."),
  },
];

const presetsById = new Map(objectPresets.map((p) => [p.id, p]));

export function presetOf(id: string): ObjectPreset | undefined {
  return presetsById.get(id);
}

/** The count a preset is placed with: rounded into its range, 1 for presets without a count. */
export function presetCount(preset: ObjectPreset, count: number | undefined): number {
  if (!preset.count) return 1;
  const n = Math.round(Number.isFinite(count) ? (count as number) : preset.count.default);
  return Math.min(preset.count.max, Math.max(preset.count.min, n));
}

/** The objects of one placement of a preset (none for an unknown preset). */
export function placePreset(
  presetId: string,
  count: number | undefined,
  existing: readonly StageObject[],
  point?: readonly [number, number],
): StageObject[] {
  const preset = presetOf(presetId);
  if (!preset) return [];
  const [px, pz] = point ?? preset.home;
  const group = `preset-${newId().slice(0, 8)}`;
  const names = new Set(existing.map((o) => o.name).filter((n): n is string => n !== undefined));
  const made: (StageObject | undefined)[] = [];
  for (const part of preset.parts(presetCount(preset, count))) {
    const kind = kindOf(part.kindId);
    if (!kind) {
      made.push(undefined);
      continue;
    }
    // a preset names its parts in the user's language
    const wanted = part.name !== undefined ? translate(part.name) : undefined;
    const name = wanted !== undefined && !names.has(wanted) ? wanted : firstFreeName(translate(kind.label), names);
    names.add(name);
    const object: StageObject = {
      id: newId(),
      kind: kind.id,
      ref: "generic",
      name,
      position: [roundTo(px + part.at[0], 0.01), 0, roundTo(pz + part.at[1], 0.01)],
      rotation: [0, part.turn ?? 0, 0],
      params: normalizeParams(kind, part.params),
      group,
    };
    const carrier = part.on !== undefined ? made[part.on] : undefined;
    if (carrier) object.attach = { to: carrier.id, mount: "top", at: [0, 0], turn: 0 };
    made.push(object);
  }
  return made.filter((o): o is StageObject => o !== undefined);
}

// ------------------------------------------------------------------ Add Objects dialog

export interface AddObjectsEntry {
  id: string;
  kind: string;
  label: string;
  description: string;
  category: ObjectCategory;
  manufacturer?: string;
  /** Parameters the entry fixes (a catalogue model, or a preset's first part). */
  params?: Params;
  preset?: string;
}

const SPEAKER_KIND_LABELS: Record<SpeakerKind, string> = {
  column: "Column speaker",
  top: "Speaker on a stand",
  sub: "Subwoofer",
};

/** Every entry of the Add Objects dialog, in kind order, then the presets. */
export function addObjectsCatalog(): AddObjectsEntry[] {
  const out: AddObjectsEntry[] = [];
  for (const kind of objectKinds) {
    const base = { kind: kind.id, category: kind.category };
    if (kind.id === "booth")
      for (const r of booths.records.filter(isGeneric))
        out.push({ ...base, id: `booth:${r.id}`, label: modelName(r), description: r.description, manufacturer: r.manufacturer, params: { model: r.id } });
    else if (kind.id === "speaker")
      for (const r of speakers.records.filter(isGeneric))
        out.push({
          ...base,
          id: `speaker:${r.id}`,
          label: modelName(r),
          description: `${SPEAKER_KIND_LABELS[r.kind]}. ${r.description}`,
          manufacturer: r.manufacturer,
          params: { model: r.id },
        });
    else if (kind.id === "stand")
      for (const r of stands.records.filter(isGeneric))
        out.push({ ...base, id: `stand:${r.id}`, label: modelName(r), description: r.description, manufacturer: r.manufacturer, params: { model: r.id } });
    else out.push({ ...base, id: kind.id, label: kind.label, description: kind.description });
  }
  for (const preset of objectPresets) {
    const first = preset.parts(presetCount(preset, undefined))[0];
    out.push({
      id: `preset:${preset.id}`,
      kind: first.kindId,
      label: preset.label,
      description: preset.description,
      category: "presets",
      ...(first.params ? { params: first.params } : {}),
      preset: preset.id,
    });
  }
  return out;
}
