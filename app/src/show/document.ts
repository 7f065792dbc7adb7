// The show document: the empty show, the reader that turns whatever
// load_show answers into a valid current document, and the normalisation
// that runs after every change. All of them are pure over the document and
// answer the very same object when nothing changes.

import type { FixtureLibrary } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import { isOpenId, USER_PREFIX, validateProfile } from "../library/profile/validate";
import { layoutFurniture } from "./furniture";
import { migrateShow, ShowReadError } from "./migrate";
import { effectivePlacement, isTrussPlacement, nearestTruss, resolveAttachments, trussAttachment } from "./placement";
import { readSpaceEdit } from "./room";
import { isHead, readAutoloops, readReadyMade, readReadyMadeLoops, readScenes } from "./scenes";
import { spaceRegistry } from "./spaces";
import {
  SHOW_VERSION,
  type Attachment,
  type Params,
  type ShowDocument,
  type ShowFixture,
  type StageObject,
  type Vec3,
} from "./types";
import { isFiniteNumber, isNumberList, isObject, nowIso } from "./util";

/** What the show modules need of the fixture library. */
export type ShowLibrary = Pick<FixtureLibrary, "get" | "latest" | "currentModeId" | "setShow">;

export { readSpaceEdit, SPACE_EDIT_LIMITS } from "./room";

export const DEFAULT_HAZE = 0.35;
/** House light of a new show. */
export const NEW_SHOW_ROOM_LIGHT = 0.3;

/** The DJ booth every new show starts with. */
export function defaultBooth(): StageObject {
  return {
    id: "booth-main",
    kind: "booth",
    ref: "generic",
    name: "DJ booth",
    position: [0, 0, -2.55],
    rotation: [0, 0, 0],
    params: { model: "generic/wedding-booth", color: "black" },
  };
}

/** The standard truss of the reference stage. */
export function standardTruss(): StageObject {
  return {
    id: "truss-main",
    kind: "truss",
    ref: "generic",
    name: "Truss",
    position: [0, 0, -2.9],
    rotation: [0, 0, 0],
    params: { width: 5.4, height: 2.95 },
  };
}

export function newShow(): ShowDocument {
  return { version: SHOW_VERSION, fixtures: [], haze: DEFAULT_HAZE, updatedAt: nowIso() };
}

/** A profile a show keeps a copy of: the user's own and open-library fixtures. */
export function isKeptProfileId(id: string): boolean {
  return id.startsWith(USER_PREFIX) || isOpenId(id);
}

// ------------------------------------------------------------------ re-reading parts

export function readAttachment(value: unknown): Attachment | undefined {
  if (!isObject(value) || typeof value.to !== "string" || typeof value.mount !== "string") return undefined;
  const out: Attachment = { to: value.to, mount: value.mount };
  if (isFiniteNumber(value.t)) out.t = value.t;
  if (isNumberList(value.at, 2)) out.at = [value.at[0], value.at[1]];
  if (isFiniteNumber(value.turn)) out.turn = value.turn;
  return out;
}

function readParams(value: unknown): Params | undefined {
  if (!isObject(value)) return undefined;
  const out: Params = {};
  for (const [key, v] of Object.entries(value))
    if (typeof v === "string" || typeof v === "boolean" || isFiniteNumber(v)) out[key] = v;
  return out;
}

export function readObjects(value: unknown): StageObject[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: StageObject[] = [];
  for (const entry of value) {
    if (!isObject(entry)) continue;
    const { id, kind, ref, position, rotation } = entry;
    if (typeof id !== "string" || id === "" || seen.has(id)) continue;
    if (typeof kind !== "string" || typeof ref !== "string") continue;
    if (!isNumberList(position, 3) || !isNumberList(rotation, 3)) continue;
    seen.add(id);
    const object: StageObject = { id, kind, ref, position: [...position] as Vec3, rotation: [...rotation] as Vec3 };
    if (typeof entry.name === "string") object.name = entry.name;
    const params = readParams(entry.params);
    if (params) object.params = params;
    const attach = readAttachment(entry.attach);
    if (attach) object.attach = attach;
    if (typeof entry.group === "string") object.group = entry.group;
    if (entry.hidden === true) object.hidden = true;
    if (entry.locked === true) object.locked = true;
    out.push(object);
  }
  return out;
}

function readFixture(entry: unknown, library: ShowLibrary): ShowFixture | undefined {
  if (!isObject(entry)) return undefined;
  const { id, name, fixtureId, modeId, universe, address, position, rotation } = entry;
  if (typeof id !== "string" || typeof name !== "string" || typeof fixtureId !== "string" || typeof modeId !== "string")
    return undefined;
  if (!Number.isInteger(universe) || !Number.isInteger(address)) return undefined;
  if (!isNumberList(position, 3) || !isNumberList(rotation, 3)) return undefined;
  const fixture = { ...entry } as ShowFixture;
  fixture.modeId = library.currentModeId(fixtureId, modeId);
  if (Object.hasOwn(fixture, "attach")) {
    const attach = readAttachment(entry.attach);
    if (attach) fixture.attach = attach;
    else delete fixture.attach;
  }
  if (Object.hasOwn(fixture, "housing") && typeof fixture.housing !== "string") delete fixture.housing;
  return fixture;
}

// ------------------------------------------------------------------ reading

/**
 * The document of a stored show (null when the show has none yet), at the
 * current version and in shape. Throws `ShowReadError` with the message to
 * show when the stored value can't be read. The library's show layer is set
 * to the profiles the show keeps.
 */
export function readShow(value: unknown, library: ShowLibrary): ShowDocument {
  if (value === null || value === undefined) {
    library.setShow([]);
    const base: ShowDocument = { ...newShow(), roomLight: NEW_SHOW_ROOM_LIGHT, objects: [defaultBooth()] };
    return normalizeShow(layoutFurniture(base, base), library);
  }
  const doc = migrateShow(value);
  if (!Array.isArray(doc.fixtures)) throw new ShowReadError("show.json is damaged: it has no fixtures list");

  const kept: FixtureProfile[] = [];
  if (Array.isArray(doc.customFixtures))
    for (const entry of doc.customFixtures) {
      const id = isObject(entry) ? entry.id : undefined;
      if (typeof id === "string" && isKeptProfileId(id) && validateProfile(entry as never).length === 0)
        kept.push(entry as FixtureProfile);
    }
  library.setShow(kept);

  const fixtures = doc.fixtures.map((f) => readFixture(f, library)).filter((f): f is ShowFixture => f !== undefined);
  const fixtureIds = new Set(fixtures.map((f) => f.id));
  const heads = new Set(fixtures.filter((f) => isHead(library.get(f.fixtureId)?.category)).map((f) => f.id));

  const show: ShowDocument = {
    version: SHOW_VERSION,
    fixtures,
    haze: isFiniteNumber(doc.haze) && doc.haze >= 0 && doc.haze <= 1 ? doc.haze : DEFAULT_HAZE,
    updatedAt: typeof doc.updatedAt === "string" ? doc.updatedAt : nowIso(),
  };
  if (typeof doc.space === "string") show.space = doc.space;
  const spaceEdit = readSpaceEdit(doc.spaceEdit, spaceRegistry.get(show.space ?? "generic-stage"));
  if (spaceEdit) show.spaceEdit = spaceEdit;
  if (isFiniteNumber(doc.roomLight) && doc.roomLight > 0 && doc.roomLight <= 1) show.roomLight = doc.roomLight;
  const objects = readObjects(doc.objects);
  if (objects.length > 0) show.objects = objects;
  if (kept.length > 0) show.customFixtures = kept;
  const scenes = readScenes(doc.scenes, fixtureIds, heads);
  if (scenes.length > 0) show.scenes = scenes;
  const readyMade = readReadyMade(doc.readyMade, fixtureIds, heads);
  if (readyMade.length > 0) show.readyMade = readyMade;
  const autoloops = readAutoloops(doc.autoloops, fixtureIds, heads);
  if (autoloops.length > 0) show.autoloops = autoloops;
  const readyMadeLoops = readReadyMadeLoops(doc.readyMadeLoops, fixtureIds, heads);
  if (readyMadeLoops.length > 0) show.readyMadeLoops = readyMadeLoops;
  return normalizeShow(show, library);
}

// ------------------------------------------------------------------ normalising

/** Fixtures on a truss placement without a carrier hang under (or stand on) the nearest visible truss. */
function attachTrussFixtures(show: ShowDocument, library: ShowLibrary): ShowDocument {
  const objects = show.objects ?? [];
  if (!objects.some((o) => o.kind === "truss" && !o.hidden)) return show;
  let changed = false;
  const fixtures = show.fixtures.map((f) => {
    if (f.attach) return f;
    const placement = effectivePlacement(f, library.get(f.fixtureId));
    if (!isTrussPlacement(placement)) return f;
    const truss = nearestTruss(objects, f.position[0], f.position[2]);
    if (!truss) return f;
    changed = true;
    return { ...f, attach: trussAttachment(f, truss, placement === "hanging" ? "under" : "on-top"), placement };
  });
  return changed ? { ...show, fixtures } : show;
}

/** The profiles the show keeps: one per non-built-in profile its fixtures use, sorted by id. */
function keepProfiles(show: ShowDocument, library: ShowLibrary): ShowDocument {
  const have = new Map((show.customFixtures ?? []).map((p) => [p.id, p]));
  const ids = [...new Set(show.fixtures.map((f) => f.fixtureId).filter(isKeptProfileId))];
  const kept = ids
    .map((id) => have.get(id) ?? library.latest(id))
    .filter((p): p is FixtureProfile => p !== undefined)
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const current = show.customFixtures ?? [];
  if (kept.length === current.length && kept.every((p, i) => p === current[i])) return show;
  const { customFixtures: _, ...rest } = show;
  return kept.length > 0 ? { ...rest, customFixtures: kept } : rest;
}

/** Runs after every change; the same document when nothing changes. */
export function normalizeShow(show: ShowDocument, library: ShowLibrary): ShowDocument {
  return keepProfiles(resolveAttachments(attachTrussFixtures(show, library)), library);
}

/** The show without these fixtures (and the profiles only they used). */
export function removeFixtures(show: ShowDocument, ids: readonly string[], library: ShowLibrary): ShowDocument {
  const gone = new Set(ids);
  const fixtures = show.fixtures.filter((f) => !gone.has(f.id));
  if (fixtures.length === show.fixtures.length) return show;
  return normalizeShow({ ...show, fixtures }, library);
}


/** The fixture with these members changed; the same show when none of them differs or nothing comes out changed. */
export function patchFixture(show: ShowDocument, id: string, changes: Partial<ShowFixture>, library: ShowLibrary): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  if (index < 0) return show;
  const fixture = show.fixtures[index];
  const differs = Object.entries(changes).some(([key, value]) => {
    const old = fixture[key];
    if (Array.isArray(value) && Array.isArray(old))
      return value.length !== old.length || value.some((v, i) => v !== old[i]);
    return value !== old;
  });
  if (!differs) return show;
  const next = { ...fixture, ...changes } as ShowFixture;
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  const fixtures = [...show.fixtures];
  fixtures[index] = next;
  const out = normalizeShow({ ...show, fixtures }, library);
  return JSON.stringify(out.fixtures) === JSON.stringify(show.fixtures) ? show : out;
}
