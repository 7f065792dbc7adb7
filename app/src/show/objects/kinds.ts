// The kinds of object a stage holds besides fixtures: their parameters with
// defaults and limits, their sizes and what they do (stop beams, carry
// things, take a lift).

import type { Params, ParamValue, StageObject } from "../types";
import { clamp, isFiniteNumber, isObject } from "../util";
import { booths, isGeneric, speakers, stands, type CatalogRecord, type SpeakerRecord } from "./catalog";

export type ObjectCategory =
  | "seating"
  | "staging"
  | "rigging"
  | "decor"
  | "speakers"
  | "booths"
  | "totems"
  | "stands"
  | "presets";

/** The categories of the Add Objects dialog, in order, with their labels. */
export const objectCategories: readonly { id: ObjectCategory; label: string }[] = [
  { id: "seating", label: "Tables and seating" },
  { id: "staging", label: "Floors and stages" },
  { id: "rigging", label: "Truss" },
  { id: "decor", label: "Decor" },
  { id: "speakers", label: "Speakers" },
  { id: "booths", label: "DJ booths" },
  { id: "totems", label: "Totems" },
  { id: "stands", label: "Stands" },
  { id: "presets", label: "Presets" },
];

export interface ChoiceOption {
  value: string;
  label: string;
  /** Listed only while it is the current value; still a valid value. */
  hidden?: boolean;
}

interface ParamBase {
  key: string;
  label: string;
}

export interface NumberParam extends ParamBase {
  type: "number";
  default: number;
  min: number;
  max: number;
  step: number;
  unit?: "m";
  /** Limits that depend on the parameters normalised before this one (a stand's model). */
  limit?: (params: Params) => { min: number; max: number };
}

export interface ChoiceParam extends ParamBase {
  type: "choice";
  default: string;
  options: readonly ChoiceOption[] | ((params: Params) => readonly ChoiceOption[]);
}

export interface ColorParam extends ParamBase {
  type: "color";
  key: "color";
  default: string;
}

export type ParamDef = NumberParam | ChoiceParam | ColorParam;

export interface Bounds {
  halfW: number;
  halfD: number;
  height: number;
}

export interface Half {
  halfW: number;
  halfD: number;
}

export interface ObjectKind {
  id: string;
  label: string;
  category: ObjectCategory;
  description: string;
  render: "group" | "instanced";
  /** Stops beams: its boxes are obstacles for ray queries. */
  solid: boolean;
  /** The inspector offers a Lift (the height of its base). */
  liftable: boolean;
  /** Things can stand on it (for a speaker, decided per model). */
  surface: boolean | ((params: Params) => boolean);
  params: readonly ParamDef[];
  bounds: (params: Params, lift: number) => Bounds;
  surfaceHalf?: (params: Params) => Half;
}

// ------------------------------------------------------------------ sizes

/** Truss section of a totem, metres. */
export const TOTEM_SECTION = 0.29;
export const TOTEM_BASE_PLATE = { size: 0.6, thickness: 0.012 };
export const TOTEM_TOP_PLATE = { size: 0.35, thickness: 0.01 };
export const TOTEM_COVER_WIDTH = 0.34;
/** Radius of a tripod's feet and the height where its legs meet the pole. */
export const TRIPOD = { feetRadius: 0.55, legTop: 0.75 };
export const ROUND_TABLE = { radius: 0.9, height: 0.76, chairRing: 1.2, chairs: 10 };
export const COCKTAIL_TABLE = { radius: 0.4, height: 1.1 };
export const CHAIR = { halfW: 0.21, halfD: 0.21, height: 0.9 };
/** Half the section of a goalpost truss. */
export const TRUSS_HALF_SECTION = 0.145;
/** How much of each end of a truss beam a fixture can't use. */
export const TRUSS_END_MARGIN = 0.25;
/** Pole size of a speaker model that names none, mm. */
export const DEFAULT_SPEAKER_POLE_MM: [number, number] = [35, 35];
/** Tripod legs under a speaker top standing on the floor: width and height. */
export const SPEAKER_LEGS = { width: 1.1, height: 0.75 };

/** Where chair k of n sits around a table: angle in degrees on the ring, and the chair's turn toward the table. */
export function chairAngles(n: number): { angle: number; turn: number }[] {
  return Array.from({ length: n }, (_, k) => {
    const angle = ((k + 0.5) / n) * 360;
    return { angle, turn: angle + 180 };
  });
}

// ------------------------------------------------------------------ parameters

const length = (key: string, label: string, def: number, min: number, max: number): NumberParam => ({
  key,
  label,
  type: "number",
  default: def,
  min,
  max,
  step: 0.05,
  unit: "m",
});

const color = (def: string): ColorParam => ({ key: "color", label: "Color", type: "color", default: def });

const choice = (key: string, label: string, def: string, options: ChoiceParam["options"]): ChoiceParam => ({
  key,
  label,
  type: "choice",
  default: def,
  options,
});

const opt = (value: string, label: string): ChoiceOption => ({ value, label });

/** A catalogue as options: "Generic" models plain, others hidden (kept when stored). */
function modelOptions(records: readonly CatalogRecord[]): ChoiceOption[] {
  return records.map((r) => ({
    value: r.id,
    label: isGeneric(r) ? r.model : `${r.manufacturer} ${r.model}`,
    ...(isGeneric(r) ? {} : { hidden: true }),
  }));
}

const text = (params: Params, key: string) => (typeof params[key] === "string" ? (params[key] as string) : undefined);
const num = (params: Params, key: string, fallback: number) =>
  isFiniteNumber(params[key]) ? (params[key] as number) : fallback;

const mm = (v: number) => v / 1000;

// ------------------------------------------------------------------ speaker parts

export type SpeakerPartKind = "cabinet" | "array" | "pole" | "legs";

export interface SpeakerPart {
  kind: SpeakerPartKind;
  x: number;
  z: number;
  /** Bottom of the part above the floor (a top's parts include its lift). */
  y0: number;
  size: [number, number, number];
}

function partsOf(record: SpeakerRecord, lift: number): SpeakerPart[] {
  const [cw, ch, cd] = record.cabinet.sizeMm.map(mm);
  const [pw, pd] = (record.pole?.sizeMm ?? DEFAULT_SPEAKER_POLE_MM).map(mm);
  const height = mm(record.heightMm);
  const part = (kind: SpeakerPartKind, y0: number, size: [number, number, number]): SpeakerPart => ({
    kind,
    x: 0,
    z: 0,
    y0,
    size,
  });
  const cabinet = part("cabinet", 0, [cw, ch, cd]);
  if (record.kind === "sub") return [cabinet];
  if (record.kind === "column") {
    const parts = [cabinet];
    if (record.array) {
      const [aw, ah, ad] = record.array.sizeMm.map(mm);
      const bottom = Math.max(ch, height - ah);
      if (record.pole && bottom - ch > 0.001) parts.push(part("pole", ch, [pw, bottom - ch, pd]));
      parts.push(part("array", bottom, [aw, ah, ad]));
    }
    return parts;
  }
  const L = lift > 0 ? lift : 0;
  const s = Math.max(L, height - ch);
  const parts: SpeakerPart[] = [];
  if (L === 0) parts.push(part("legs", 0, [SPEAKER_LEGS.width, SPEAKER_LEGS.height, SPEAKER_LEGS.width]));
  if (s - L > 0.001) parts.push(part("pole", L, [pw, s - L, pd]));
  parts.push(part("cabinet", s, [cw, ch, cd]));
  return parts;
}

/** The parts of a speaker object, from its drawn model. */
export function speakerParts(object: Pick<StageObject, "params" | "position">): SpeakerPart[] {
  return partsOf(speakers.drawn(text(object.params ?? {}, "model")), object.position[1]);
}

function speakerBounds(params: Params, lift: number): Bounds {
  const record = speakers.drawn(text(params, "model"));
  const parts = partsOf(record, lift);
  const halfW = Math.max(...parts.map((p) => p.size[0] / 2));
  const halfD = Math.max(...parts.map((p) => p.size[2] / 2));
  const top = Math.max(...parts.map((p) => p.y0 + p.size[1]));
  return { halfW, halfD, height: record.kind === "top" ? top - (lift > 0 ? lift : 0) : top };
}

// ------------------------------------------------------------------ the kinds

const boothColors = (params: Params) =>
  booths.drawn(text(params, "model")).colors.map((c) => opt(c.id, c.label));
const speakerColors = (params: Params) =>
  speakers.drawn(text(params, "model")).colors.map((c) => opt(c.id, c.label));
const standColors = (params: Params) => stands.drawn(text(params, "model")).colors.map((c) => opt(c.id, c.label));

const box = (params: Params): Bounds => ({
  halfW: num(params, "w", 1) / 2,
  halfD: num(params, "d", 1) / 2,
  height: num(params, "h", 1),
});

export const objectKinds: readonly ObjectKind[] = [
  {
    id: "booth",
    label: "DJ booth",
    category: "booths",
    description: "A DJ booth from the catalog, in the color you choose. Stops beams.",
    render: "group",
    solid: true,
    liftable: false,
    surface: false,
    params: [
      choice("model", "Model", booths.defaultId, modelOptions(booths.records)),
      choice("color", "Color", "black", boothColors),
    ],
    bounds: (params) => {
      const [w, h, d] = booths.drawn(text(params, "model")).sizeMm.map(mm);
      return { halfW: w / 2, halfD: d / 2, height: h };
    },
  },
  {
    id: "speaker",
    label: "Speaker",
    category: "speakers",
    description: "A column system, a top on a stand or a subwoofer. A top can stand on a sub. Stops beams.",
    render: "group",
    solid: true,
    liftable: false,
    surface: (params) => speakers.drawn(text(params, "model")).kind === "sub",
    params: [
      choice("model", "Model", speakers.defaultId, modelOptions(speakers.records)),
      choice("color", "Color", "black", speakerColors),
    ],
    bounds: speakerBounds,
  },
  {
    id: "totem",
    label: "Totem",
    category: "totems",
    description:
      "A truss column with a base and a top plate, bare or under a fabric cover. A head stands on top; an uplight goes inside.",
    render: "group",
    solid: false,
    liftable: false,
    surface: true,
    params: [
      length("height", "Height", 1.5, 0.5, 3),
      choice("cover", "Cover", "white", [opt("white", "White"), opt("black", "Black"), opt("none", "None (bare truss)")]),
      choice("truss", "Truss inside", "yes", [opt("yes", "Yes"), opt("no", "No")]),
    ],
    bounds: (params) => ({ halfW: 0.3, halfD: 0.3, height: num(params, "height", 1.5) }),
    surfaceHalf: () => ({ halfW: TOTEM_TOP_PLATE.size / 2, halfD: TOTEM_TOP_PLATE.size / 2 }),
  },
  {
    id: "stand",
    label: "Lighting stand",
    category: "stands",
    description: "A lighting stand from the catalog: a base, a telescoping pole and a plate a moving head stands on.",
    render: "group",
    solid: false,
    liftable: false,
    surface: true,
    params: [
      choice("model", "Model", stands.defaultId, modelOptions(stands.records)),
      choice("color", "Color", "black", standColors),
      {
        ...length("height", "Height", 1.9, 0.5, 4),
        limit: (params) => {
          const range = stands.drawn(text(params, "model")).heightMm;
          return { min: mm(range.min), max: mm(range.max) };
        },
      },
    ],
    bounds: (params) => {
      const r = stands.drawn(text(params, "model"));
      return {
        halfW: mm(Math.max(r.base.sizeMm[0], r.top.sizeMm[0])) / 2,
        halfD: mm(Math.max(r.base.sizeMm[1], r.top.sizeMm[1])) / 2,
        height: num(params, "height", 1.9) + mm(r.top.thicknessMm),
      };
    },
    surfaceHalf: (params) => {
      const [w, d] = stands.drawn(text(params, "model")).top.sizeMm.map(mm);
      return { halfW: w / 2, halfD: d / 2 };
    },
  },
  {
    id: "tree",
    label: "Tree",
    category: "decor",
    description: "A low-poly tree, for a garden or a tent.",
    render: "instanced",
    solid: false,
    liftable: false,
    surface: false,
    params: [length("height", "Height", 6, 1, 15)],
    bounds: (params) => {
      const h = num(params, "height", 6);
      return { halfW: (2.1 * h) / 6, halfD: (2.1 * h) / 6, height: h };
    },
  },
  {
    id: "festoon",
    label: "Festoon lights",
    category: "decor",
    description: "A string of warm bulbs hung between two points, with poles if you want them.",
    render: "group",
    solid: false,
    liftable: false,
    surface: false,
    params: [
      length("length", "Length", 6, 1, 75),
      length("height", "Height", 3, 1.5, 10),
      length("sag", "Sag", 0.35, 0, 2),
      choice("poles", "Poles", "no", [opt("no", "None"), opt("yes", "A pole at each end")]),
    ],
    bounds: (params) => ({ halfW: num(params, "length", 6) / 2, halfD: 0.1, height: num(params, "height", 3) + 0.15 }),
  },
  {
    id: "truss",
    label: "Goalpost truss",
    category: "rigging",
    description: "Two legs and a beam across, where fixtures hang. Set the width and the height of the legs.",
    render: "group",
    solid: false,
    liftable: false,
    surface: false,
    params: [length("width", "Width", 5.4, 1, 20), length("height", "Height", 2.95, 1, 8)],
    bounds: (params) => ({
      halfW: num(params, "width", 5.4) / 2 + TRUSS_HALF_SECTION,
      halfD: TRUSS_HALF_SECTION,
      height: num(params, "height", 2.95) + TRUSS_HALF_SECTION,
    }),
  },
  {
    id: "box",
    label: "Box",
    category: "staging",
    description: "A plain box: a screen, a bar, a cake table. Stops beams.",
    render: "group",
    solid: true,
    liftable: true,
    surface: true,
    params: [length("w", "Width", 1, 0.1, 10), length("h", "Height", 1, 0.1, 6), length("d", "Depth", 1, 0.1, 10), color("#2a2a2e")],
    bounds: box,
  },
  {
    id: "riser",
    label: "Riser",
    category: "staging",
    description: "A low platform. Stops beams.",
    render: "group",
    solid: true,
    liftable: true,
    surface: true,
    params: [length("w", "Width", 2, 0.5, 12), length("d", "Depth", 2, 0.5, 12), length("h", "Height", 0.4, 0.1, 1.2), color("#1c1c20")],
    bounds: (params) => ({ halfW: num(params, "w", 2) / 2, halfD: num(params, "d", 2) / 2, height: num(params, "h", 0.4) }),
  },
  {
    id: "dance-floor",
    label: "Dance floor",
    category: "staging",
    description: "Wood, checkered or white.",
    render: "group",
    solid: false,
    liftable: false,
    surface: true,
    params: [
      length("w", "Width", 4, 1, 20),
      length("d", "Depth", 4, 1, 20),
      choice("style", "Style", "wood", [opt("wood", "Wood"), opt("checker", "Checkered"), opt("white", "White")]),
    ],
    bounds: (params) => ({ halfW: num(params, "w", 4) / 2, halfD: num(params, "d", 4) / 2, height: 0.02 }),
  },
  {
    id: "table",
    label: "Round table",
    category: "seating",
    description: "A banquet table with its chairs around it (0 to 12).",
    render: "instanced",
    solid: false,
    liftable: false,
    surface: false,
    params: [{ key: "chairs", label: "Chairs", type: "number", default: ROUND_TABLE.chairs, min: 0, max: 12, step: 1 }],
    bounds: (params) => {
      const half = num(params, "chairs", ROUND_TABLE.chairs) > 0 ? 1.5 : ROUND_TABLE.radius;
      return { halfW: half, halfD: half, height: ROUND_TABLE.height };
    },
  },
  {
    id: "cocktail-table",
    label: "Cocktail table",
    category: "seating",
    description: "A high table with a spandex cover.",
    render: "instanced",
    solid: false,
    liftable: false,
    surface: false,
    params: [],
    bounds: () => ({ halfW: COCKTAIL_TABLE.radius, halfD: COCKTAIL_TABLE.radius, height: COCKTAIL_TABLE.height }),
  },
  {
    id: "chair",
    label: "Chair",
    category: "seating",
    description: "A single Chiavari chair.",
    render: "instanced",
    solid: false,
    liftable: false,
    surface: false,
    params: [],
    bounds: () => ({ ...CHAIR }),
  },
];

const kindsById = new Map(objectKinds.map((k) => [k.id, k]));

export function kindOf(id: string): ObjectKind | undefined {
  return kindsById.get(id);
}

/** The label of a kind in the interface language; a kind this version doesn't know says so. */
export function kindLabel(kindId: string, translate: (text: string, values?: Record<string, unknown>) => string): string {
  const kind = kindOf(kindId);
  return kind ? translate(kind.label) : translate("Not in this version of lumiko: {0}", { 0: kindId });
}

/** What an object is called: its own name, else its kind's label. */
export function objectName(
  object: Pick<StageObject, "kind" | "name">,
  translate: (text: string, values?: Record<string, unknown>) => string,
): string {
  return object.name ?? kindLabel(object.kind, translate);
}

// ------------------------------------------------------------------ normalising

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function optionsOf(def: ChoiceParam, params: Params): readonly ChoiceOption[] {
  return typeof def.options === "function" ? def.options(params) : def.options;
}

/** Every parameter of the kind, from the stored values where they are valid. */
export function normalizeParams(kind: ObjectKind | string, stored: unknown): Params {
  const k = typeof kind === "string" ? kindOf(kind) : kind;
  const source: Record<string, unknown> = isObject(stored) ? stored : {};
  const out: Params = {};
  if (!k) {
    for (const [key, value] of Object.entries(source))
      if (typeof value === "string" || typeof value === "boolean" || isFiniteNumber(value)) out[key] = value;
    return out;
  }
  for (const def of k.params) {
    const value = source[def.key];
    let result: ParamValue;
    if (def.type === "number") {
      const limits = def.limit ? def.limit(out) : def;
      result = clamp(isFiniteNumber(value) ? value : def.default, limits.min, limits.max);
      if (def.step === 1) result = Math.round(result);
    } else if (def.type === "choice") {
      const options = optionsOf(def, out);
      if (typeof value === "string" && options.some((o) => o.value === value)) result = value;
      else if (options.some((o) => o.value === def.default)) result = def.default;
      else result = options[0]?.value ?? def.default;
    } else {
      result = typeof value === "string" && HEX_COLOR.test(value) ? value.toLowerCase() : def.default;
    }
    out[def.key] = result;
  }
  return out;
}

// ------------------------------------------------------------------ measures

const turnOf = (o: Pick<StageObject, "rotation">) => o.rotation[1];

/** Half width, half depth and height of an object, or none for an unknown kind. */
export function objectBounds(object: Pick<StageObject, "kind" | "params" | "position">): Bounds | undefined {
  const k = kindOf(object.kind);
  if (!k) return undefined;
  return k.bounds(normalizeParams(k, object.params), object.position[1]);
}

export function hasSurface(object: Pick<StageObject, "kind" | "params">): boolean {
  const k = kindOf(object.kind);
  if (!k) return false;
  return typeof k.surface === "function" ? k.surface(normalizeParams(k, object.params)) : k.surface;
}

/** Half extents of the object's top, or none when nothing can stand on it. */
export function surfaceHalf(object: Pick<StageObject, "kind" | "params" | "position">): Half | undefined {
  const k = kindOf(object.kind);
  if (!k || !hasSurface(object)) return undefined;
  const params = normalizeParams(k, object.params);
  if (k.surfaceHalf) return k.surfaceHalf(params);
  const b = k.bounds(params, object.position[1]);
  return { halfW: b.halfW, halfD: b.halfD };
}

export interface ObstacleBox {
  cx: number;
  cz: number;
  halfW: number;
  halfD: number;
  y0: number;
  y1: number;
  turn: number;
}

/** The boxes of a solid, visible object that stop beams. */
export function obstacleBoxes(object: StageObject): ObstacleBox[] {
  const k = kindOf(object.kind);
  if (!k || !k.solid || object.hidden) return [];
  const [x, y, z] = object.position;
  const turn = turnOf(object);
  if (k.id === "speaker") {
    const record = speakers.drawn(text(object.params ?? {}, "model"));
    const lift = record.kind === "top" ? 0 : y;
    return speakerParts(object)
      .filter((p) => p.kind !== "legs")
      .map((p) => {
        const r = (turn * Math.PI) / 180;
        return {
          cx: x + p.x * Math.cos(r) + p.z * Math.sin(r),
          cz: z - p.x * Math.sin(r) + p.z * Math.cos(r),
          halfW: p.size[0] / 2,
          halfD: p.size[2] / 2,
          y0: p.y0 + lift,
          y1: p.y0 + lift + p.size[1],
          turn,
        };
      });
  }
  const b = k.bounds(normalizeParams(k, object.params), y);
  return [{ cx: x, cz: z, halfW: b.halfW, halfD: b.halfD, y0: y, y1: y + b.height, turn }];
}

export interface TrussGeometry {
  /** Height of the beam's underside. */
  under: number;
  /** Height of the beam's top. */
  onTop: number;
  /** Usable half length of the beam. */
  limit: number;
}

export function trussGeometry(object: StageObject): TrussGeometry | undefined {
  if (object.kind !== "truss") return undefined;
  const params = normalizeParams("truss", object.params);
  const width = params.width as number;
  const height = params.height as number;
  const y = object.position[1];
  return {
    under: y + height - TRUSS_HALF_SECTION,
    onTop: y + height + TRUSS_HALF_SECTION,
    limit: width / 2 - TRUSS_END_MARGIN,
  };
}
