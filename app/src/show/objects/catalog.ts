// The catalogues of real booth, speaker and stand models that the booth,
// speaker and stand kinds draw. Sizes are millimetres as the makers give them
// (or as estimated from their pictures); the kinds turn them into metres.

export interface CatalogRecord {
  /** Maker slug and model slug joined by "/". */
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  sources: string[];
  estimates: string[];
}

export interface SizeMm2 {
  sizeMm: [number, number];
}
export interface SizeMm3 {
  sizeMm: [number, number, number];
}

export type BoothShape = "box" | "facade" | "podium" | "panels";

export interface BoothColor {
  id: string;
  label: string;
  frame: string;
  scrim: string;
}

export interface BoothRecord extends CatalogRecord {
  shape: BoothShape;
  /** [width, height, depth]. */
  sizeMm: [number, number, number];
  worktop?: { heightMm: number; sizeMm: [number, number]; thicknessMm?: number };
  front?: SizeMm2;
  column?: SizeMm2;
  base?: SizeMm2;
  panels?: { count: number; sizeMm: [number, number]; angleDeg: number };
  colors: BoothColor[];
}

export type SpeakerKind = "column" | "top" | "sub";

export interface SpeakerColor {
  id: string;
  label: string;
  body: string;
  grille: string;
}

export interface SpeakerRecord extends CatalogRecord {
  kind: SpeakerKind;
  /** Assembled height. */
  heightMm: number;
  cabinet: SizeMm3;
  array?: SizeMm3;
  /** [width, depth]. */
  pole?: SizeMm2;
  colors: SpeakerColor[];
}

export interface StandColor {
  id: string;
  label: string;
  hex: string;
}

export interface StandRecord extends CatalogRecord {
  base: { sizeMm: [number, number]; thicknessMm: number };
  pole: { diameterMm: number; extensionMm: number };
  heightMm: { min: number; max: number };
  top: { sizeMm: [number, number]; thicknessMm: number };
  colors: StandColor[];
}

// ------------------------------------------------------------------ booths

// The makers give a booth's finish as one word; these are the frame and scrim
// colours the stage draws for those words.
const BOOTH_WHITE: BoothColor = { id: "white", label: "White", frame: "#e6e6e3", scrim: "#f2f2ef" };
const BOOTH_BLACK: BoothColor = { id: "black", label: "Black", frame: "#141417", scrim: "#1e1e22" };

const boothRows: BoothRecord[] = [
  {
    id: "generic/wedding-booth",
    manufacturer: "Generic",
    model: "Wedding booth",
    description: "A plain booth with a white scrim front, as at most weddings.",
    sources: [],
    estimates: ["Typical size of a rented wedding booth."],
    shape: "box",
    sizeMm: [2000, 1000, 800],
    worktop: { heightMm: 1000, sizeMm: [2000, 800] },
    colors: [{ id: "black", label: "Black, white front", frame: "#0f0f12", scrim: "#d9d9de" }],
  },
  {
    id: "adj/pro-event-table-ii",
    manufacturer: "ADJ",
    model: "Pro Event Table II",
    description: "A folding facade table with a scrim front.",
    sources: [],
    estimates: ["Front panel size from the maker's pictures."],
    shape: "facade",
    sizeMm: [1270, 1155, 610],
    worktop: { heightMm: 864, sizeMm: [1270, 610], thicknessMm: 18 },
    front: { sizeMm: [635, 572] },
    colors: [BOOTH_WHITE],
  },
  {
    id: "bunn-gear/command-center-2-0",
    manufacturer: "Bunn Gear",
    model: "Command Center 2.0",
    description: "A podium booth on a single column.",
    sources: [],
    estimates: ["Column and base sizes from the maker's pictures."],
    shape: "podium",
    sizeMm: [1194, 991, 610],
    worktop: { heightMm: 991, sizeMm: [1194, 610], thicknessMm: 127 },
    column: { sizeMm: [485, 305] },
    base: { sizeMm: [800, 394] },
    colors: [BOOTH_BLACK, BOOTH_WHITE],
  },
  {
    id: "headliner/indio",
    manufacturer: "Headliner",
    model: "Indio",
    description: "A facade booth with a lit scrim.",
    sources: [],
    estimates: [],
    shape: "facade",
    sizeMm: [1280, 1170, 645],
    worktop: { heightMm: 905, sizeMm: [1190, 600], thicknessMm: 18 },
    colors: [BOOTH_WHITE, BOOTH_BLACK],
  },
  {
    id: "headliner/malibu",
    manufacturer: "Headliner",
    model: "Malibu",
    description: "A podium booth with a wide top.",
    sources: [],
    estimates: ["Column and base sizes from the maker's pictures."],
    shape: "podium",
    sizeMm: [1200, 990, 610],
    worktop: { heightMm: 910, sizeMm: [1200, 610], thicknessMm: 80 },
    column: { sizeMm: [560, 420] },
    base: { sizeMm: [900, 560] },
    colors: [BOOTH_WHITE, BOOTH_BLACK],
  },
  {
    id: "humpter/b3",
    manufacturer: "Humpter",
    model: "B3",
    description: "A facade booth with a scrim front.",
    sources: [],
    estimates: [],
    shape: "facade",
    sizeMm: [1300, 1045, 680],
    worktop: { heightMm: 930, sizeMm: [1300, 610], thicknessMm: 25 },
    colors: [BOOTH_WHITE, BOOTH_BLACK],
  },
  {
    id: "rockville/rfaaw",
    manufacturer: "Rockville",
    model: "RFAAW",
    description: "A facade of four hinged scrim panels.",
    sources: [],
    estimates: [],
    shape: "panels",
    sizeMm: [2631, 1200, 275],
    panels: { count: 4, sizeMm: [700, 1200], angleDeg: 20 },
    colors: [BOOTH_WHITE, BOOTH_BLACK],
  },
];

// ------------------------------------------------------------------ speakers

const SPEAKER_BLACK: SpeakerColor = { id: "black", label: "Black", body: "#1c1c1f", grille: "#2b2b2f" };
const SPEAKER_WHITE: SpeakerColor = { id: "white", label: "White", body: "#e9e9ec", grille: "#dcdce0" };

type SpeakerRow = [
  id: string,
  manufacturer: string,
  model: string,
  kind: SpeakerKind,
  heightMm: number,
  cabinet: [number, number, number],
  array: [number, number, number] | null,
  pole: [number, number] | null,
  white: boolean,
];

const speakerTable: SpeakerRow[] = [
  ["generic/column", "Generic", "Column", "column", 2100, [360, 600, 450], [110, 900, 130], [40, 40], true],
  ["generic/top-12", "Generic", "12-inch top", "top", 2000, [370, 600, 350], null, [35, 35], false],
  ["generic/top-15", "Generic", "15-inch top", "top", 2000, [440, 700, 420], null, [35, 35], false],
  ["generic/sub-18", "Generic", "18-inch sub", "sub", 660, [530, 660, 720], null, null, false],
  ["bose/l1-pro16", "Bose", "L1 Pro16", "column", 2011, [355, 660, 456], [110, 1044, 130], [110, 130], false],
  ["bose/l1-pro8", "Bose", "L1 Pro8", "column", 2000, [317, 483, 456], [90, 677, 100], [90, 100], false],
  ["electro-voice/evolve-50", "Electro-Voice", "EVOLVE 50", "column", 2045, [345, 530, 471], [102, 825, 172], [49, 55], true],
  ["electro-voice/evolve-70", "Electro-Voice", "EVOLVE 70", "column", 2259, [450, 622, 607], [131, 1090, 259], [66, 96], true],
  ["electro-voice/evolve-90", "Electro-Voice", "EVOLVE 90", "column", 2346, [510, 694, 680], [131, 1090, 259], [66, 96], true],
  ["jbl/prx-one", "JBL", "PRX ONE", "column", 2042, [446, 590, 375], [110, 1000, 110], [60, 60], false],
  ["ld-systems/maui-28-g3-mix", "LD Systems", "MAUI 28 G3 MIX", "column", 2052, [370, 527, 472], [104, 1525, 135], null, true],
  ["ld-systems/maui-28-g3", "LD Systems", "MAUI 28 G3", "column", 2052, [370, 527, 472], [104, 1525, 135], null, true],
  ["qsc/kc12", "QSC", "KC12", "column", 2270, [357, 655, 455], [141, 890, 158], [74, 46], true],
  ["qsc/ks118", "QSC", "KS118", "sub", 640, [520, 640, 785], null, null, false],
  ["rcf/evox-j11", "RCF", "EVOX J11", "column", 2285, [350, 560, 463], [130, 1180, 150], [40, 40], true],
  ["rcf/evox-j8", "RCF", "EVOX J8", "column", 2350, [350, 590, 450], [114, 501, 121], [38, 38], true],
  ["rcf/evox-j9", "RCF", "EVOX J9", "column", 2080, [350, 560, 463], [130, 780, 150], [40, 40], true],
];

const SPEAKER_DESCRIPTIONS: Record<SpeakerKind, string> = {
  column: "A column array on its bass cabinet.",
  top: "A full-range top on a pole.",
  sub: "A bass cabinet on the floor.",
};

const speakerRows: SpeakerRecord[] = speakerTable.map(
  ([id, manufacturer, model, kind, heightMm, cabinet, array, pole, white]) => ({
    id,
    manufacturer,
    model,
    description: SPEAKER_DESCRIPTIONS[kind],
    sources: [],
    estimates: [],
    kind,
    heightMm,
    cabinet: { sizeMm: cabinet },
    ...(array ? { array: { sizeMm: array } } : {}),
    ...(pole ? { pole: { sizeMm: pole } } : {}),
    colors: white ? [SPEAKER_BLACK, SPEAKER_WHITE] : [SPEAKER_BLACK],
  }),
);

// ------------------------------------------------------------------ stands

const standColors = (black: string, white: string): StandColor[] => [
  { id: "black", label: black, hex: "#34343a" },
  { id: "white", label: white, hex: "#ececea" },
];

const standRows: StandRecord[] = [
  {
    id: "generic/lighting-stand",
    manufacturer: "Generic",
    model: "Lighting stand",
    description: "A tripod lighting stand with a T-plate for one head.",
    sources: [],
    estimates: [],
    base: { sizeMm: [500, 500], thicknessMm: 10 },
    pole: { diameterMm: 40, extensionMm: 35 },
    heightMm: { min: 1400, max: 2400 },
    top: { sizeMm: [300, 300], thicknessMm: 20 },
    colors: standColors("Black", "White"),
  },
  {
    id: "gravity/ls-431",
    manufacturer: "Gravity",
    model: "LS 431",
    description: "A lighting stand with a square top plate.",
    sources: [],
    estimates: [],
    base: { sizeMm: [563, 563], thicknessMm: 15 },
    pole: { diameterMm: 40, extensionMm: 35 },
    heightMm: { min: 1420, max: 2420 },
    top: { sizeMm: [320, 320], thicknessMm: 20 },
    colors: standColors("Black (LS 431 B)", "White (LS 431 W)"),
  },
  {
    id: "rockville/rlf2",
    manufacturer: "Rockville",
    model: "RLF2",
    description: "A lighting stand with a wide top plate.",
    sources: [],
    estimates: [],
    base: { sizeMm: [550, 500], thicknessMm: 6 },
    pole: { diameterMm: 40, extensionMm: 35 },
    heightMm: { min: 1400, max: 2990 },
    top: { sizeMm: [280, 400], thicknessMm: 20 },
    colors: standColors("Black", "White"),
  },
];

// ------------------------------------------------------------------ lookup

const collator = new Intl.Collator("en", { numeric: true });
const GENERIC = "Generic";

export const isGeneric = (record: CatalogRecord) => record.manufacturer === GENERIC;

/** The model alone for "Generic" records, else the maker and the model. */
export function modelName(record: CatalogRecord): string {
  return isGeneric(record) ? record.model : `${record.manufacturer} ${record.model}`;
}

export interface Catalog<R extends CatalogRecord> {
  readonly records: readonly R[];
  readonly defaultId: string;
  get(id: string): R | undefined;
  /** The record, or the default model for an unknown id. */
  drawn(id: string | undefined): R;
}

function catalog<R extends CatalogRecord>(rows: R[], defaultId: string, order: (a: R, b: R) => number): Catalog<R> {
  const records = [...rows].sort(order);
  const byId = new Map(records.map((r) => [r.id, r]));
  const fallback = byId.get(defaultId)!;
  return {
    records,
    defaultId,
    get: (id) => byId.get(id),
    drawn: (id) => (id !== undefined && byId.get(id)) || fallback,
  };
}

const byMakerModel = (a: CatalogRecord, b: CatalogRecord) =>
  collator.compare(a.manufacturer, b.manufacturer) || collator.compare(a.model, b.model);

const firstThen =
  (id: string) =>
  (a: CatalogRecord, b: CatalogRecord): number =>
    Number(b.id === id) - Number(a.id === id) || byMakerModel(a, b);

const SPEAKER_KIND_ORDER: SpeakerKind[] = ["column", "top", "sub"];

export const booths = catalog(boothRows, "generic/wedding-booth", firstThen("generic/wedding-booth"));

export const speakers = {
  ...catalog(speakerRows, "generic/column", (a, b) => {
    return (
      SPEAKER_KIND_ORDER.indexOf(a.kind) - SPEAKER_KIND_ORDER.indexOf(b.kind) ||
      Number(isGeneric(b)) - Number(isGeneric(a)) ||
      byMakerModel(a, b)
    );
  }),
  ofKind(kind: SpeakerKind): SpeakerRecord[] {
    return speakers.records.filter((r) => r.kind === kind);
  },
};

export const stands = catalog(standRows, "generic/lighting-stand", firstThen("generic/lighting-stand"));
