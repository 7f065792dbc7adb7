// What a describe request tells the maker's service: the catalogue of what
// exists (built-in fixtures, object kinds, presets, event spaces), a compact
// summary of the show, and the library fixtures the sentence names that the
// catalogue lacks.

import type { FixtureLibrary } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import { formatText } from "../shell/i18n";
import { furnitureLayout } from "../show/furniture";
import { objectKinds, optionsOf } from "../show/objects/kinds";
import { objectPresets } from "../show/objects/presets";
import { footprintOf } from "../show/patch";
import { allowedPlacements, totemRole } from "../show/placement";
import { effectiveSpace } from "../show/room";
import { GENERIC_STAGE, spaceRegistry, type SpaceDefinition } from "../show/spaces";
import type { ShowDocument } from "../show/types";
import { roundTo } from "../show/util";

export interface CatalogFixture {
  id: string;
  name: string;
  category: string;
  modes: string[];
  canAlsoGo: string[];
  usual?: true;
}

export interface DescribeCatalog {
  fixtures: CatalogFixture[];
  kinds: { id: string; label: string; params: { key: string; type: string; options?: string[]; unit?: string }[] }[];
  presets: { id: string; label: string; description: string; size?: string; count?: string; one: string }[];
  spaces: { id: string; name: string; size: string; walls: boolean; comesWith?: string }[];
}

export interface LightGroup {
  fixture: string;
  mode: string;
  count: number;
  universe: number;
  channels: [number, number];
  names: string[];
}

export interface ShowSummary {
  space: string;
  room?: { size: string; walls: string[]; roof: string };
  haze: number;
  objects: { name: string; kind: string; at: [number, number] }[];
  moreObjects: number;
  lights: LightGroup[];
  selection: string[];
  ownFixtures: CatalogFixture[];
}

export interface DescribeRequest {
  sentence: string;
  language: string;
  catalog: DescribeCatalog;
  show: ShowSummary;
  answers?: { question: string; answer: string }[];
  candidates?: CatalogFixture[];
}

type Library = Pick<FixtureLibrary, "get" | "mode" | "layerOf" | "builtIn" | "entries" | "loadOpen">;

const USUAL = new Set([
  "generic/uplight-rgbwa-uv",
  "generic/pixel-tube-rgb",
  "generic/spot",
  "generic/wash-rgbw",
  "generic/derby-rgbw",
  "generic/strobe",
  "generic/laser-rg",
  "generic/par-bar-4",
]);

const MAX_OBJECTS = 60;
const MAX_CANDIDATES = 5;

/** A fixture as the catalogue, the candidates and the show's own fixtures list it. */
export function catalogFixture(profile: FixtureProfile): CatalogFixture {
  const allowed = allowedPlacements(profile);
  const canAlsoGo: string[] = [];
  if (allowed.includes("hanging")) canAlsoGo.push("truss");
  if (allowed.includes("truss-top")) canAlsoGo.push("truss-top");
  const role = totemRole(profile);
  if (role === "top") canAlsoGo.push("totems", "stands");
  else if (role === "inside") canAlsoGo.push("totems");
  const entry: CatalogFixture = {
    id: profile.id,
    name: `${profile.manufacturer} ${profile.model}`,
    category: profile.category,
    modes: profile.modes.map((m) => m.id),
    canAlsoGo,
  };
  if (USUAL.has(profile.id)) entry.usual = true;
  return entry;
}

const sizeText = (w: number, d: number) => `${w} × ${d} m`;

/** What a space comes with: its furniture counted by kind, in order of first appearance. */
function comesWith(space: SpaceDefinition): string | undefined {
  const counts = new Map<string, { n: number; chairs: number }>();
  for (const piece of furnitureLayout(space)) {
    const c = counts.get(piece.kind) ?? { n: 0, chairs: 0 };
    c.n += 1;
    if (piece.kind === "table") c.chairs += Number(piece.params?.chairs ?? 0) || 0;
    counts.set(piece.kind, c);
  }
  if (counts.size === 0) return undefined;
  return [...counts]
    .map(([kind, c]) => (kind === "table" && c.chairs > 0 ? `${c.n} table (${c.chairs} chairs)` : `${c.n} ${kind}`))
    .join(", ");
}

/** The catalogue of what the service may use, built from the library's built-in fixtures. */
export function describeCatalog(library: Pick<FixtureLibrary, "builtIn">): DescribeCatalog {
  return {
    fixtures: library.builtIn.map(catalogFixture),
    kinds: objectKinds.map((k) => ({
      id: k.id,
      label: k.label,
      params: k.params.map((p) => {
        const out: DescribeCatalog["kinds"][number]["params"][number] = { key: p.key, type: p.type };
        if (p.type === "choice" && typeof p.options !== "function") out.options = optionsOf(p, {}).filter((o) => !o.hidden).map((o) => o.value);
        if (p.type === "number" && p.unit) out.unit = p.unit;
        return out;
      }),
    })),
    presets: objectPresets.map((p) => {
      const out: DescribeCatalog["presets"][number] = { id: p.id, label: p.label, description: p.description, one: p.summary(1, formatText, "metric") };
      if (p.size) out.size = sizeText(p.size[0], p.size[1]);
      if (p.count) out.count = `${p.count.label}, ${p.count.min}–${p.count.max}`;
      return out;
    }),
    spaces: spaceRegistry.spaces.map((s) => {
      const out: DescribeCatalog["spaces"][number] = { id: s.id, name: s.name, size: sizeText(s.widthM, s.depthM), walls: s.leftWall && s.rightWall };
      const furniture = comesWith(s);
      if (furniture) out.comesWith = furniture;
      return out;
    }),
  };
}

/** The show as the service sees it: space, room, haze, objects, lights by group, the selection and its own fixtures. */
export function showSummary(show: ShowDocument, library: Pick<FixtureLibrary, "get" | "mode" | "layerOf">, selected: readonly string[]): ShowSummary {
  const space = show.space ?? GENERIC_STAGE;
  const visible = (show.objects ?? []).filter((o) => !o.hidden);
  const lights: LightGroup[] = [];
  const groups = new Map<string, LightGroup>();
  for (const f of show.fixtures) {
    const key = `${f.fixtureId}\n${f.modeId}\n${f.universe}`;
    const last = f.address + footprintOf(library, f) - 1;
    let g = groups.get(key);
    if (!g) {
      g = { fixture: f.fixtureId, mode: f.modeId, count: 0, universe: f.universe, channels: [f.address, last], names: [] };
      groups.set(key, g);
      lights.push(g);
    }
    g.count += 1;
    g.channels = [Math.min(g.channels[0], f.address), Math.max(g.channels[1], last)];
    g.names.push(f.name);
  }
  const fixtureById = new Map(show.fixtures.map((f) => [f.id, f]));
  const objectById = new Map(visible.map((o) => [o.id, o]));
  const selection = [
    ...selected.filter((id) => fixtureById.has(id)).map((id) => fixtureById.get(id)!.name),
    ...selected.filter((id) => objectById.has(id)).map((id) => objectById.get(id)!.name ?? objectById.get(id)!.kind),
  ];
  const own: string[] = [];
  for (const f of show.fixtures) if (!own.includes(f.fixtureId) && library.layerOf(f.fixtureId) !== "built-in") own.push(f.fixtureId);
  const summary: ShowSummary = {
    space,
    haze: show.haze,
    objects: visible.slice(0, MAX_OBJECTS).map((o) => ({
      name: o.name ?? o.kind,
      kind: o.kind,
      at: [roundTo(o.position[0], 0.1), roundTo(o.position[2], 0.1)],
    })),
    moreObjects: Math.max(0, visible.length - MAX_OBJECTS),
    lights,
    selection,
    ownFixtures: own.map((id) => library.get(id)).filter((p): p is FixtureProfile => p !== undefined).map(catalogFixture),
  };
  if (show.spaceEdit && spaceRegistry.get(space)) {
    const room = effectiveSpace(show);
    const walls = (["back", "left", "right", "front"] as const).filter((w) => room[`${w}Wall`]);
    const size = sizeText(room.widthM, room.depthM) + (room.heightM !== undefined ? `, ${room.heightM} m high` : "");
    summary.room = { size, walls, roof: room.roof };
  }
  return summary;
}

// ------------------------------------------------------------------ candidates

/** Words of a text: accents dropped, lower case, split at anything but a–z and 0–9. */
export function words(text: string): string[] {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((w) => w !== "");
}

const GENERIC_WORDS = [
  "led", "par", "pars", "spot", "wash", "beam", "moving", "head", "heads", "bar", "light", "lights", "strobe", "laser",
  "derby", "uplight", "tube", "pixel", "profile", "flood", "effect", "scanner", "fog", "haze", "machine", "dmx", "color",
  "colour", "hybrid", "mini", "pro", "fx", "zoom", "rgb", "rgbw", "rgba", "rgbaw", "rgbwa", "uv", "quad", "tri", "hex",
].sort((a, b) => b.length - a.length);

/** Does the text keep two letters in a row once the generic words and the digits are gone? */
export function isDistinct(text: string): boolean {
  let rest = text;
  for (const w of GENERIC_WORDS) rest = rest.split(w).join("");
  return /[a-z]{2}/.test(rest.replace(/[0-9]/g, ""));
}

function phrasesOf(sentence: string): Set<string> {
  const w = words(sentence);
  const out = new Set<string>();
  for (let i = 0; i < w.length; i++) {
    let joined = "";
    for (let k = i; k < Math.min(w.length, i + 6); k++) {
      joined += w[k];
      out.add(joined);
      if (joined.endsWith("s")) out.add(joined.slice(0, -1));
    }
  }
  return out;
}

/**
 * Library fixtures the sentence names by model that the catalogue and the
 * show don't list yet (at most 5), their open-library data loaded first.
 */
export async function fixtureCandidates(
  sentence: string,
  library: Library,
  catalog: Pick<DescribeCatalog, "fixtures">,
  summary: Pick<ShowSummary, "ownFixtures">,
): Promise<CatalogFixture[]> {
  const phrases = phrasesOf(sentence);
  const knownIds = new Set([...catalog.fixtures.map((f) => f.id), ...summary.ownFixtures.map((f) => f.id)]);
  const knownModels = new Set<string>();
  for (const id of knownIds) {
    const p = library.get(id);
    if (p) knownModels.add(words(p.model).join(""));
  }
  const found: { id: string; maker: boolean; whole: boolean; length: number }[] = [];
  for (const entry of library.entries()) {
    if (knownIds.has(entry.id)) continue;
    const modelWords = words(entry.model);
    const m = modelWords.join("");
    if (m === "" || knownModels.has(m)) continue;
    let s: string | undefined = phrases.has(m) ? m : undefined;
    if (s === undefined) {
      for (let k = modelWords.length - 1; k >= 1; k--) {
        const prefix = modelWords.slice(0, k);
        if (/[0-9]/.test(prefix[k - 1]) && phrases.has(prefix.join(""))) {
          s = prefix.join("");
          break;
        }
      }
    }
    if (s === undefined || knownModels.has(s)) continue;
    const makerWords = words(entry.manufacturer);
    const maker = makerWords.length > 0 && (phrases.has(makerWords.join("")) || phrases.has(makerWords[0]));
    if (m.length < 4 && !maker) continue;
    if (s !== m && (s.length < 4 || !isDistinct(s))) continue;
    if (!maker && !isDistinct(s)) continue;
    found.push({ id: entry.id, maker, whole: s === m, length: s.length });
  }
  found.sort((a, b) => Number(b.maker) - Number(a.maker) || Number(b.whole) - Number(a.whole) || b.length - a.length);
  const ids = found.slice(0, MAX_CANDIDATES).map((f) => f.id);
  if (ids.length > 0) await library.loadOpen(ids).catch(() => undefined);
  return ids.map((id) => library.get(id)).filter((p): p is FixtureProfile => p !== undefined).map(catalogFixture);
}
