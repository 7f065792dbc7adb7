// The built-in spaces: the rooms and open areas a show takes place in, with
// their size, shell, finishes, the light of the empty room, their dressing
// and the furniture they come with. The floor runs from the back wall line
// z = -4 toward the audience.

import type { Units } from "../shell/units";
import { formatLength, formatRoomSize } from "../shell/units";
import type { TextValues } from "../shell/i18n";
import type { Roof } from "./types";

export interface Finish {
  color: string;
  roughness: number;
  texture?: string;
}

export interface Drape {
  wall: "back" | "front" | "left" | "right" | "roof";
  fromM?: number;
  toM?: number;
  heightM?: number;
  color: string;
  foldM?: number;
  pitchM?: number;
}

export interface Hedge {
  from: [number, number];
  to: [number, number];
  heightM: number;
  depthM: number;
  color: string;
}

export interface StringLight {
  from: [number, number];
  to: [number, number];
  heightM: number;
  sagM: number;
  spanM: number;
}

export type FurnitureEntry =
  | { kind: "dance-floor"; sizeM: [number, number]; centerZ: number; style: string }
  | { kind: "round-tables" | "cocktail-tables"; area: [number, number, number, number]; spacingM: number }
  | { kind: "trees"; at: [number, number, number][] }
  | { kind: "festoons"; heightM: number; sagM: number; poles: boolean; spans: [[number, number], [number, number]][] };

export interface SpaceDefinition {
  id: string;
  name: string;
  description: string;
  sources: string[];
  widthM: number;
  depthM: number;
  heightM?: number;
  ridgeM?: number;
  behindM?: number;
  backWall: boolean;
  leftWall: boolean;
  rightWall: boolean;
  frontWall: boolean;
  roof: Roof;
  floor: Finish;
  walls?: Finish;
  ceiling?: Finish;
  ambient: { sky: string; ground: string; intensity: number };
  background: string;
  sky?: { zenith: string; horizon: string; stars: number };
  chandeliers?: { at: [number, number][]; diameterM: number; dropM: number };
  drapes?: Drape[];
  hedges?: Hedge[];
  stringLights?: StringLight[];
  treeLine?: { offsetM: number; heightM: [number, number]; color: string };
  furniture?: FurnitureEntry[];
  estimates: string[];
}

const finish = (color: string, roughness: number, texture?: string): Finish =>
  texture ? { color, roughness, texture } : { color, roughness };

const walls = (back: boolean, left: boolean, right: boolean, front: boolean) => ({
  backWall: back,
  leftWall: left,
  rightWall: right,
  frontWall: front,
});

const hedge = (from: [number, number], to: [number, number]): Hedge => ({
  from,
  to,
  heightM: 1.8,
  depthM: 0.9,
  color: "#1f3320",
});

const stringLight = (from: [number, number], to: [number, number]): StringLight => ({
  from,
  to,
  heightM: 2.8,
  sagM: 0.35,
  spanM: 3.7,
});

const definitions: SpaceDefinition[] = [
  {
    id: "generic-stage",
    name: "Generic stage",
    description: "A dark floor with a light-grey back wall, open at the sides and above. Fits any event.",
    sources: [],
    widthM: 14,
    depthM: 12,
    heightM: 5,
    ...walls(true, false, false, false),
    roof: "none",
    floor: finish("#4a4a52", 0.62, "deck"),
    walls: finish("#5a5a62", 0.92, "brick"),
    ambient: { sky: "#8890a8", ground: "#101014", intensity: 0.35 },
    background: "#07070a",
    drapes: [{ wall: "back", fromM: -5.6, toM: 5.6, heightM: 3, color: "#505058", foldM: 0.07 }],
    estimates: ["A typical small event stage: a back wall with a drape, open elsewhere."],
  },
  {
    id: "banquet-hall",
    name: "Banquet hall",
    description: "A wedding and party hall with a wood floor and white walls.",
    sources: [],
    widthM: 16,
    depthM: 22,
    heightM: 4.5,
    ...walls(true, true, true, true),
    roof: "flat",
    floor: finish("#6a4a30", 0.55, "parquet"),
    walls: finish("#9a9894", 0.9, "wallpaper"),
    ceiling: finish("#8c8a86", 0.92),
    ambient: { sky: "#a0a0a8", ground: "#140f0c", intensity: 0.3 },
    background: "#07070a",
    chandeliers: {
      at: [
        [-4.5, 6],
        [4.5, 6],
        [-4.5, 12],
        [4.5, 12],
        [0, 9],
      ],
      diameterM: 0.9,
      dropM: 0.8,
    },
    drapes: [
      { wall: "back", color: "#b6b2a8", foldM: 0.08 },
      { wall: "left", toM: 4, color: "#b6b2a8", foldM: 0.08 },
      { wall: "right", toM: 4, color: "#b6b2a8", foldM: 0.08 },
    ],
    furniture: [
      { kind: "dance-floor", sizeM: [6, 6], centerZ: 2, style: "white" },
      { kind: "round-tables", area: [-7.8, -1.5, 7.8, 17.5], spacingM: 3.3 },
    ],
    estimates: ["Sized for about 200 guests at round tables."],
  },
  {
    id: "conference-hall",
    name: "Conference hall",
    description: "A mid-size meeting hall with a lower ceiling, for corporate parties, launches and award nights.",
    sources: [],
    widthM: 14,
    depthM: 18,
    heightM: 4,
    ...walls(true, true, true, true),
    roof: "flat",
    floor: finish("#3c3f46", 0.95, "carpet-tile"),
    walls: finish("#74767c", 0.9, "acoustic-panels"),
    ceiling: finish("#7c7e82", 0.95, "ceiling-tiles"),
    ambient: { sky: "#9098a8", ground: "#101114", intensity: 0.3 },
    background: "#07070a",
    drapes: [{ wall: "back", fromM: -5, toM: 5, color: "#101012", foldM: 0.07 }],
    furniture: [
      { kind: "dance-floor", sizeM: [4.8, 4.8], centerZ: 1.4, style: "checker" },
      { kind: "cocktail-tables", area: [-6.6, -1.5, 6.6, 13.5], spacingM: 2.4 },
    ],
    estimates: ["A hotel meeting room for about 150 standing guests."],
  },
  {
    id: "hotel-ballroom",
    name: "Hotel ballroom",
    description: "A large carpeted ballroom with a high ceiling, for galas, corporate dinners and big weddings.",
    sources: [],
    widthM: 20,
    depthM: 28,
    heightM: 6,
    ...walls(true, true, true, true),
    roof: "flat",
    floor: finish("#4a3034", 0.95, "carpet"),
    walls: finish("#8a7a66", 0.9, "paneling"),
    ceiling: finish("#6e6a64", 0.92, "coffers"),
    ambient: { sky: "#a89880", ground: "#140f0c", intensity: 0.3 },
    background: "#07070a",
    chandeliers: {
      at: [
        [-5, 5],
        [5, 5],
        [-5, 12],
        [5, 12],
        [-5, 19],
        [5, 19],
        [0, 8.5],
        [0, 15.5],
      ],
      diameterM: 1.4,
      dropM: 1.3,
    },
    drapes: [{ wall: "back", fromM: -6, toM: 6, color: "#a89a82", foldM: 0.08, pitchM: 0.28 }],
    furniture: [
      { kind: "dance-floor", sizeM: [7.2, 7.2], centerZ: 2.4, style: "checker" },
      { kind: "round-tables", area: [-9.6, -1.5, 9.6, 23], spacingM: 3.4 },
    ],
    estimates: ["Sized for about 400 guests at round tables."],
  },
  {
    id: "outdoor-garden",
    name: "Outdoor garden",
    description: "A lawn inside hedges under the night sky, for outdoor parties. Beams go on into the sky.",
    sources: [],
    widthM: 40,
    depthM: 28,
    behindM: 12,
    ...walls(false, false, false, false),
    roof: "none",
    floor: finish("#2a3c2a", 0.95, "lawn-striped"),
    ambient: { sky: "#5a6890", ground: "#0c120c", intensity: 0.3 },
    background: "#060a14",
    sky: { zenith: "#020409", horizon: "#141b2e", stars: 900 },
    hedges: [
      hedge([-19.4, -15.4], [19.4, -15.4]),
      hedge([-19.4, -14.95], [-19.4, 23.4]),
      hedge([19.4, -14.95], [19.4, 23.4]),
      hedge([-18.95, 23.4], [-2.5, 23.4]),
      hedge([2.5, 23.4], [18.95, 23.4]),
    ],
    stringLights: [
      stringLight([-18.4, -14.4], [18.4, -14.4]),
      stringLight([-18.4, -14.4], [-18.4, 22.4]),
      stringLight([18.4, -14.4], [18.4, 22.4]),
    ],
    treeLine: { offsetM: 2.5, heightM: [7, 12], color: "#0e1a10" },
    furniture: [
      { kind: "dance-floor", sizeM: [7.2, 7.2], centerZ: 2.4, style: "wood" },
      { kind: "round-tables", area: [-13, -1.5, 13, 17], spacingM: 3.4 },
      {
        kind: "festoons",
        heightM: 4,
        sagM: 0.45,
        poles: true,
        spans: [
          [[-6, -1], [6, 7]],
          [[6, -1], [-6, 7]],
          [[-6, 7], [6, 15]],
          [[6, 7], [-6, 15]],
          [[-6, -1], [-6, 7]],
          [[-6, 7], [-6, 15]],
          [[6, -1], [6, 7]],
          [[6, 7], [6, 15]],
        ],
      },
      {
        kind: "trees",
        at: [
          [-15, -9, 6.5],
          [-9, -13, 7.5],
          [-2, -14, 6],
          [6, -13, 7],
          [13, -10, 6.5],
          [17, -3, 7],
          [-17, -2, 6],
          [-18, 8, 7.5],
          [18, 9, 6.5],
          [-16, 19, 7],
          [-6, 21, 6],
          [8, 21, 7.5],
          [16, 18, 6],
        ],
      },
    ],
    estimates: ["A large garden lawn with room behind the stage."],
  },
  {
    id: "wedding-tent",
    name: "Wedding tent",
    description: "A white marquee on a lawn, for outdoor weddings and garden parties.",
    sources: [],
    widthM: 12,
    depthM: 24,
    heightM: 3,
    ridgeM: 5.5,
    ...walls(true, true, true, true),
    roof: "pitched",
    floor: finish("#2e4226", 0.95, "lawn"),
    walls: finish("#b4b2ac", 0.85, "tent-vinyl"),
    ceiling: finish("#b4b2ac", 0.85, "tent-vinyl"),
    ambient: { sky: "#8890a8", ground: "#0e140c", intensity: 0.28 },
    background: "#05070c",
    drapes: [
      { wall: "roof", color: "#c2beb4", foldM: 0.06, pitchM: 0.3 },
      { wall: "back", color: "#c2beb4", foldM: 0.07 },
      { wall: "left", color: "#c2beb4", foldM: 0.06, pitchM: 0.3 },
      { wall: "right", color: "#c2beb4", foldM: 0.06, pitchM: 0.3 },
    ],
    furniture: [
      { kind: "dance-floor", sizeM: [6, 4.8], centerZ: 1.4, style: "wood" },
      { kind: "round-tables", area: [-5.8, -1.5, 5.8, 19.5], spacingM: 3.3 },
      {
        kind: "festoons",
        heightM: 2.85,
        sagM: 0.35,
        poles: false,
        spans: [0, 3, 6, 9, 12, 15, 18].map((z): [[number, number], [number, number]] => [
          [-5.9, z],
          [5.9, z],
        ]),
      },
    ],
    estimates: ["A 12 by 24 m marquee for about 150 guests."],
  },
];

export const GENERIC_STAGE = "generic-stage";

const collator = new Intl.Collator("en");
const sorted = [...definitions].sort(
  (a, b) => Number(b.id === GENERIC_STAGE) - Number(a.id === GENERIC_STAGE) || collator.compare(a.name, b.name),
);
const byId = new Map(sorted.map((d) => [d.id, d]));

export const spaceRegistry = {
  /** The spaces, the generic stage first, then by name. */
  spaces: sorted as readonly SpaceDefinition[],
  get(id: string | undefined): SpaceDefinition | undefined {
    return id === undefined ? undefined : byId.get(id);
  },
  /** The space, or the generic stage for an unknown id. */
  drawn(id: string | undefined): SpaceDefinition {
    return (id !== undefined && byId.get(id)) || byId.get(GENERIC_STAGE)!;
  },
};

export function hasWalls(space: SpaceDefinition): boolean {
  return space.backWall || space.leftWall || space.rightWall || space.frontWall;
}

const floorSize = (space: SpaceDefinition) => [space.widthM, space.depthM + (space.behindM ?? 0)];

/** Width and depth, and the ridge or height under a roof. */
export function spaceSize(space: SpaceDefinition, units: Units): string {
  const values = floorSize(space);
  if (space.roof === "pitched") values.push(space.ridgeM ?? space.heightM ?? 0);
  else if (space.roof === "flat" && space.heightM !== undefined) values.push(space.heightM);
  return formatRoomSize(values, units);
}

/** One line about the space: its floor and what closes it. */
export function spaceSummary(
  space: SpaceDefinition,
  translate: (text: string, values?: TextValues) => string,
  units: Units,
): string {
  const size = formatRoomSize(floorSize(space), units);
  const h = space.heightM;
  if (h === undefined) return translate("{0}, open air", { 0: size });
  const height = formatLength(h, units);
  if (space.roof === "flat") return translate("{0}, {1} ceiling", { 0: size, 1: height });
  if (space.roof === "pitched")
    return translate("{0}, {1} sides, {2} at the peak", { 0: size, 1: height, 2: formatLength(space.ridgeM ?? h, units) });
  if (space.leftWall || space.rightWall || space.frontWall)
    return translate("{0}, {1} walls, open above", { 0: size, 1: height });
  if (space.backWall) return translate("{0}, {1} back wall, open above", { 0: size, 1: height });
  return translate("{0}, open air", { 0: size });
}
