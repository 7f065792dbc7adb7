// Pairing SoundSwitch lights with the fixture library and the show: which
// library profile and mode a light is, the rows of Import from SoundSwitch
// (their states, choices, names and the fixtures they become), and which
// venue light plays a show fixture in a scene.

import type { FixtureLibrary } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import { isOpenId, USER_PREFIX } from "../library/profile/validate";
import { lightsBySharedAddress, patchProblems, type Translate } from "../show/patch";
import { placeImportedFixtures } from "../show/placement";
import type { Scene, SceneLight } from "../show/scenes";
import type { ShowDocument, ShowFixture } from "../show/types";
import { newId } from "../show/util";
import { modelWithoutBrackets, normalizeName, SOUNDSWITCH_MAKERS } from "./makers";
import type { CellId, SoundSwitchLight, SoundSwitchProfile, SoundSwitchVenue, VenuesFile } from "./venuesFile";

export type PairingLibrary = Pick<FixtureLibrary, "get" | "mode" | "currentModeId" | "fixtures" | "entries">;
export type Profiles = ReadonlyMap<string, SoundSwitchProfile>;
type Patched = Pick<ShowFixture, "id" | "fixtureId" | "modeId" | "universe" | "address"> & { name?: string };

const DMX_CHANNELS = 512;

/** A light's readable value, or null. */
const value = <T>(field: { ok: true; value: T } | { ok: false }): T | null => (field.ok ? field.value : null);

/** The SoundSwitch profile of a light with a readable GUID. */
export function soundSwitchProfileOf(light: SoundSwitchLight, profiles: Profiles): SoundSwitchProfile | undefined {
  return light.guid.ok ? profiles.get(light.guid.value) : undefined;
}

/** The channel count of the light's SoundSwitch mode, or null. */
export function lightChannels(light: SoundSwitchLight, profiles: Profiles): number | null {
  const mode = value(light.mode);
  const profile = soundSwitchProfileOf(light, profiles);
  return mode === null || !profile ? null : (profile.modes[mode] ?? null);
}

// ------------------------------------------------------------------ profiles of a light

const linkGuid = (guid: string) => guid.toLowerCase().replace(/^\{/, "").replace(/\}$/, "");

export interface LinkedProfile {
  fixture: FixtureProfile | null;
  modeId: string | null;
  byName: string[];
}

/** The library profile whose SoundSwitch link names the light's profile, with the linked mode; else the profiles of the same name. */
export function linkedProfile(light: SoundSwitchLight, profiles: Profiles, library: PairingLibrary): LinkedProfile {
  const ss = soundSwitchProfileOf(light, profiles);
  const guid = light.guid.ok ? light.guid.value : null;
  const pairs = library.fixtures.flatMap((fixture) => (fixture.soundswitch ?? []).map((link) => ({ fixture, link })));
  const sameGuid = (l: (typeof pairs)[number]["link"]) => guid !== null && typeof l.guid === "string" && linkGuid(l.guid) === guid;
  const found =
    pairs.find(({ link }) => sameGuid(link) && ss !== undefined && link.profile === ss.name) ??
    pairs.find(({ link }) => sameGuid(link)) ??
    pairs.find(({ link }) => link.guid === undefined && ss !== undefined && link.profile === ss.name);
  if (!found) {
    const byName = ss && ss.manufacturer !== "" && ss.name !== "" ? profilesByName(ss.manufacturer, ss.name, library) : [];
    return { fixture: null, modeId: null, byName };
  }
  const mode = value(light.mode);
  const linked = mode === null ? undefined : found.link.modes[String(mode)];
  const current = linked === undefined ? null : library.currentModeId(found.fixture.id, linked);
  return {
    fixture: found.fixture,
    modeId: current !== null && library.mode(found.fixture.id, current) ? current : null,
    byName: [],
  };
}

function makerKey(manufacturer: string): string {
  const n = normalizeName(manufacturer);
  return SOUNDSWITCH_MAKERS[n]?.key ?? n;
}

const modelKey = (model: string) => normalizeName(modelWithoutBrackets(model));

const layerRank = (id: string) => (id.startsWith(USER_PREFIX) ? 1 : isOpenId(id) ? 2 : 0);

/** Library entries of the same maker and model (built-in first, then the user's, then the open library's). */
export function profilesByName(manufacturer: string, model: string, library: Pick<FixtureLibrary, "entries">): string[] {
  const maker = makerKey(manufacturer);
  const name = modelKey(model);
  const ids = library
    .entries()
    .filter((e) => makerKey(e.manufacturer) === maker && modelKey(e.model) === name)
    .map((e) => e.id);
  return ids
    .map((id, i) => ({ id, i }))
    .sort((a, b) => layerRank(a.id) - layerRank(b.id) || a.i - b.i)
    .map((x) => x.id);
}

/** The profile's only mode of that channel count; null for none, several, or no count. */
export function modeByFootprint(library: Pick<FixtureLibrary, "get" | "mode">, fixtureId: string, channels: number | null): string | null {
  if (channels === null) return null;
  const profile = library.get(fixtureId);
  if (!profile) return null;
  const fits = profile.modes.filter((m) => library.mode(fixtureId, m.id)?.footprint === channels);
  return fits.length === 1 ? fits[0].id : null;
}

// ------------------------------------------------------------------ import rows

export type Found = "chosen" | "link" | "name";

export interface ImportRow {
  light: SoundSwitchLight;
  profile: string | null;
  fixtureId: string | null;
  modeId: string | null;
  found: Found | null;
  channels: number | null;
  universe: number | null;
  address: number | null;
  include: boolean;
  asks: { mode: boolean; address: boolean };
}

export type RowState = "to-choose" | "address-not-read" | "past-the-end" | "already-here" | "suggested" | "ready";

/** A profile and mode the user picked for a SoundSwitch profile's mode, kept while the dialog is open. */
export interface RememberedChoice {
  guid: string;
  mode: number | null;
  fixtureId: string;
  modeId: string;
}

export const isAddable = (state: RowState) => state === "ready" || state === "suggested";

export function rowState(row: ImportRow, library: PairingLibrary, show: Pick<ShowDocument, "fixtures">): RowState {
  if (row.fixtureId === null || row.modeId === null || !library.get(row.fixtureId) || !library.mode(row.fixtureId, row.modeId))
    return "to-choose";
  if (row.universe === null || row.address === null || !Number.isInteger(row.address)) return "address-not-read";
  const footprint = library.mode(row.fixtureId, row.modeId)!.footprint;
  if (row.address < 1 || row.address + footprint - 1 > DMX_CHANNELS) return "past-the-end";
  const here = show.fixtures.some(
    (f) =>
      f.fixtureId === row.fixtureId &&
      library.currentModeId(f.fixtureId, f.modeId) === row.modeId &&
      f.universe === row.universe! - 1 &&
      f.address === row.address,
  );
  if (here) return "already-here";
  return row.found === "name" ? "suggested" : "ready";
}

/** The latest remembered choice for the light's SoundSwitch profile and mode, when the library still has it. */
function rememberedFor(light: SoundSwitchLight, library: PairingLibrary, remembered: readonly RememberedChoice[]) {
  if (!light.guid.ok) return undefined;
  const mode = value(light.mode);
  for (let i = remembered.length - 1; i >= 0; i--) {
    const r = remembered[i];
    if (r.guid !== light.guid.value || r.mode !== mode) continue;
    if (!library.get(r.fixtureId)) return undefined;
    const modeId = library.currentModeId(r.fixtureId, r.modeId);
    return library.mode(r.fixtureId, modeId) ? { fixtureId: r.fixtureId, modeId } : undefined;
  }
  return undefined;
}

/** The open-library profiles the rows of a venue could use: load them before `importRows`. */
export function openProfilesFor(
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  remembered: readonly RememberedChoice[],
): string[] {
  const ids = new Set<string>();
  for (const light of venue.lights) {
    const mode = value(light.mode);
    for (const r of remembered) if (light.guid.ok && r.guid === light.guid.value && r.mode === mode) ids.add(r.fixtureId);
    for (const id of linkedProfile(light, profiles, library).byName) ids.add(id);
  }
  return [...ids].filter((id) => isOpenId(id) && !library.get(id));
}

function restate(row: ImportRow, library: PairingLibrary, show: Pick<ShowDocument, "fixtures">): ImportRow {
  const state = rowState(row, library, show);
  return {
    ...row,
    asks: {
      mode: row.asks.mode || row.found === "name" || state === "to-choose",
      address: row.asks.address || state === "address-not-read" || state === "past-the-end",
    },
  };
}

export function importRows(
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  show: Pick<ShowDocument, "fixtures">,
  remembered: readonly RememberedChoice[],
): ImportRow[] {
  return venue.lights.map((light) => {
    const channels = lightChannels(light, profiles);
    let fixtureId: string | null = null;
    let modeId: string | null = null;
    let found: Found | null = null;
    const chosen = rememberedFor(light, library, remembered);
    if (chosen) {
      ({ fixtureId, modeId } = chosen);
      found = "chosen";
    } else {
      const linked = linkedProfile(light, profiles, library);
      if (linked.fixture) {
        fixtureId = linked.fixture.id;
        modeId = linked.modeId;
        found = "link";
      } else {
        const have = linked.byName.filter((id) => library.get(id));
        const pick = have.find((id) => modeByFootprint(library, id, channels) !== null) ?? have[0];
        if (pick !== undefined) {
          fixtureId = pick;
          modeId = modeByFootprint(library, pick, channels);
          found = "name";
        }
      }
    }
    const row: ImportRow = {
      light,
      profile: soundSwitchProfileOf(light, profiles)?.name ?? null,
      fixtureId,
      modeId,
      found,
      channels,
      universe: value(light.universe),
      address: value(light.address),
      include: true,
      asks: { mode: false, address: false },
    };
    const state = rowState(row, library, show);
    return restate({ ...row, include: state !== "already-here" }, library, show);
  });
}

export type RowChange = Partial<Pick<ImportRow, "include" | "modeId" | "universe" | "address">>;

/** A row edited by the user; a mode set on a chosen profile is remembered. */
export function editRow(
  rows: readonly ImportRow[],
  index: number,
  change: RowChange,
  library: PairingLibrary,
  show: Pick<ShowDocument, "fixtures">,
): { rows: ImportRow[]; remember: RememberedChoice[] } {
  const row = rows[index];
  if (!row) return { rows: [...rows], remember: [] };
  const next = restate({ ...row, ...change }, library, show);
  const out = [...rows];
  out[index] = next;
  const remember: RememberedChoice[] = [];
  if (change.modeId !== undefined && next.found === "chosen" && next.light.guid.ok && next.fixtureId !== null && next.modeId !== null)
    remember.push({ guid: next.light.guid.value, mode: value(next.light.mode), fixtureId: next.fixtureId, modeId: next.modeId });
  return { rows: out, remember };
}

/** A profile picked for row i, given to every row of the same SoundSwitch profile. */
export function chooseProfile(
  rows: readonly ImportRow[],
  index: number,
  choice: { fixtureId: string; modeId: string },
  library: PairingLibrary,
  show: Pick<ShowDocument, "fixtures">,
): { rows: ImportRow[]; remember: RememberedChoice[] } {
  const target = rows[index];
  if (!target) return { rows: [...rows], remember: [] };
  const guid = target.light.guid.ok ? target.light.guid.value : null;
  const mode = value(target.light.mode);
  const remember: RememberedChoice[] = [];
  const out = rows.map((row, i) => {
    const same = i === index || (guid !== null && row.light.guid.ok && row.light.guid.value === guid);
    if (!same) return row;
    const sameMode = i === index || value(row.light.mode) === mode;
    const modeId = sameMode ? choice.modeId : modeByFootprint(library, choice.fixtureId, row.channels);
    const next = restate({ ...row, fixtureId: choice.fixtureId, modeId, found: "chosen" }, library, show);
    if (next.light.guid.ok && modeId !== null) {
      const entry = { guid: next.light.guid.value, mode: value(next.light.mode), fixtureId: choice.fixtureId, modeId };
      if (!remember.some((r) => r.guid === entry.guid && r.mode === entry.mode)) remember.push(entry);
    }
    return next;
  });
  return { rows: out, remember };
}

/** The name each added row's fixture gets, null for rows not added. */
export function importNames(rows: readonly ImportRow[], library: PairingLibrary, show: Pick<ShowDocument, "fixtures">): (string | null)[] {
  const taken = new Set(show.fixtures.map((f) => f.name));
  const named = new Map<string, number>();
  const unique = (name: string) => {
    let out = name;
    for (let n = 2; taken.has(out); n++) out = `${name} ${n}`;
    return out;
  };
  return rows.map((row) => {
    if (!row.include || !isAddable(rowState(row, library, show))) return null;
    const fixtureId = row.fixtureId!;
    const own = row.light.name.trim();
    let name: string;
    if (own !== "" && own !== row.profile) name = unique(own);
    else {
      const model = library.get(fixtureId)?.model ?? own;
      let n = show.fixtures.filter((f) => f.fixtureId === fixtureId).length + (named.get(fixtureId) ?? 0) + 1;
      while (taken.has(`${model} ${n}`)) n++;
      name = unique(`${model} ${n}`);
    }
    named.set(fixtureId, (named.get(fixtureId) ?? 0) + 1);
    taken.add(name);
    return name;
  });
}

/** The show fixtures the added rows become, each at its profile's default spot. */
export function importedFixtures(rows: readonly ImportRow[], library: PairingLibrary, show: Pick<ShowDocument, "fixtures">): ShowFixture[] {
  const names = importNames(rows, library, show);
  const fixtures: ShowFixture[] = [];
  rows.forEach((row, i) => {
    const name = names[i];
    if (name === null) return;
    fixtures.push({
      id: newId(),
      name,
      fixtureId: row.fixtureId!,
      modeId: row.modeId!,
      universe: row.universe! - 1,
      address: row.address!,
      position: [0, 0, 0],
      rotation: [0, 0, 0],
    });
  });
  return placeImportedFixtures(fixtures, show, (id) => library.get(id));
}

/** The overlap message of each added row that shares channels with the show or another added row. */
export function importOverlaps(
  rows: readonly ImportRow[],
  library: PairingLibrary,
  show: Pick<ShowDocument, "fixtures">,
  translate: Translate,
): Map<number, string> {
  const names = importNames(rows, library, show);
  const added: Patched[] = [];
  const rowOf = new Map<string, number>();
  rows.forEach((row, i) => {
    if (names[i] === null) return;
    const id = `import-row-${i}`;
    rowOf.set(id, i);
    added.push({ id, name: names[i]!, fixtureId: row.fixtureId!, modeId: row.modeId!, universe: row.universe! - 1, address: row.address! });
  });
  const problems = patchProblems(library, [...show.fixtures, ...added], translate);
  const out = new Map<number, string>();
  for (const [id, list] of problems) {
    const index = rowOf.get(id);
    const overlap = list.find((p) => p.kind === "overlap");
    if (index !== undefined && overlap) out.set(index, overlap.message);
  }
  return out;
}

// ------------------------------------------------------------------ lights playing show fixtures

/** Whether the light can play the show fixture: by the link of its profile, else by its channel count. */
export function lightPlaysFixture(fixture: Patched, light: SoundSwitchLight, profiles: Profiles, library: PairingLibrary): boolean {
  const linked = linkedProfile(light, profiles, library);
  if (linked.fixture && linked.fixture.id === fixture.fixtureId)
    return linked.modeId === null || linked.modeId === library.currentModeId(fixture.fixtureId, fixture.modeId);
  const channels = lightChannels(light, profiles);
  if (channels === null) return linked.fixture === null;
  return library.mode(fixture.fixtureId, library.currentModeId(fixture.fixtureId, fixture.modeId))?.footprint === channels;
}

/** Whether the light's readable patch is the fixture's. */
const atPatch = (fixture: Patched, l: SoundSwitchLight) =>
  l.universe.ok && l.address.ok && l.universe.value - 1 === fixture.universe && l.address.value === fixture.address;

/** The venue's lights at the fixture's patch that can play it. */
export function lightsForFixture(fixture: Patched, venue: SoundSwitchVenue, profiles: Profiles, library: PairingLibrary): SoundSwitchLight[] {
  return venue.lights.filter((l) => atPatch(fixture, l) && l.cellIds.length > 0 && lightPlaysFixture(fixture, l, profiles, library));
}

/**
 * Why no light of a venue plays a show fixture: no light at its patch, a light there with another channel count, only
 * lights without cells there (nothing a look can be written to), or another reason (a light linked to another mode or
 * profile).
 */
export type NoLight = { kind: "address" } | { kind: "channels"; light: number; mode: number } | { kind: "cells" } | { kind: "other" };

/** Why no light of the venue plays the show fixture; null when one does. */
export function whyNoLight(fixture: Patched, venue: SoundSwitchVenue, profiles: Profiles, library: PairingLibrary): NoLight | null {
  if (lightsForFixture(fixture, venue, profiles, library).length > 0) return null;
  const here = venue.lights.filter((l) => atPatch(fixture, l));
  if (here.length === 0) return { kind: "address" };
  const footprint = library.mode(fixture.fixtureId, library.currentModeId(fixture.fixtureId, fixture.modeId))?.footprint;
  for (const l of here) {
    const channels = lightChannels(l, profiles);
    if (l.cellIds.length === 0 || channels === null || footprint === undefined || channels === footprint) continue;
    if (linkedProfile(l, profiles, library).fixture?.id === fixture.fixtureId) continue;
    return { kind: "channels", light: channels, mode: footprint };
  }
  return here.every((l) => l.cellIds.length === 0) ? { kind: "cells" } : { kind: "other" };
}

/** For each added row whose fixture no light of the venue would play, why: scenes and autoloops never reach it. */
export function importSendGaps(
  rows: readonly ImportRow[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  show: Pick<ShowDocument, "fixtures">,
): Map<number, NoLight> {
  const out = new Map<number, NoLight>();
  rows.forEach((row, i) => {
    if (!row.include || !isAddable(rowState(row, library, show))) return;
    const fixture = { id: `import-row-${i}`, fixtureId: row.fixtureId!, modeId: row.modeId!, universe: row.universe! - 1, address: row.address! };
    const why = whyNoLight(fixture, venue, profiles, library);
    if (why) out.set(i, why);
  });
  return out;
}

/** The cell of the light that carries pan and tilt, or null. */
export function panTiltCell(light: SoundSwitchLight, profiles: Profiles): CellId | null {
  if (light.cells === 1 && light.cellIds.length === 1) return light.cellIds[0];
  const mode = value(light.mode);
  const profile = soundSwitchProfileOf(light, profiles);
  if (mode === null || !profile || light.cellIds.length !== light.cells) return null;
  const cells = profile.cells[mode];
  if (!cells || cells.panTilt === null || cells.count !== light.cells) return null;
  return light.cellIds[cells.panTilt] ?? null;
}

export interface ScenePairing {
  paired: { fixture: ShowFixture; light: SoundSwitchLight; panTilt: CellId | null; plays: SceneLight }[];
  missing: ShowFixture[];
}

/** Which venue light plays each fixture of the scene. */
export function pairSceneWithVenue(
  scene: Pick<Scene, "lights">,
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  profiles: Profiles,
  library: PairingLibrary,
  candidates?: ReadonlyMap<string, SoundSwitchLight[]>,
): ScenePairing {
  const own = new Map(scene.lights.map((l) => [l.fixtureId, l]));
  const plays = lightsBySharedAddress(own, fixtures, library);
  const byId = new Map(fixtures.map((f) => [f.id, f]));
  const used = new Set<SoundSwitchLight>();
  const out: ScenePairing = { paired: [], missing: [] };
  for (const sceneLight of scene.lights) {
    const fixture = byId.get(sceneLight.fixtureId);
    if (!fixture) continue;
    const lights = candidates?.get(fixture.id) ?? lightsForFixture(fixture, venue, profiles, library);
    if (lights.length === 0) {
      out.missing.push(fixture);
      continue;
    }
    const light = lights.find((l) => !used.has(l)) ?? lights[lights.length - 1];
    used.add(light);
    out.paired.push({ fixture, light, panTilt: panTiltCell(light, profiles), plays: plays.get(fixture.id) ?? sceneLight });
  }
  return out;
}

/** The venue a send goes to: the link's, else the one whose lights play the most show fixtures. */
export function chooseVenue(
  file: VenuesFile,
  fixtures: readonly ShowFixture[],
  project: string,
  library: PairingLibrary,
  link?: { project: string; venue: string } | null,
): SoundSwitchVenue | null {
  if (link && link.project === project) {
    const linked = file.venues.find((v) => v.id === link.venue);
    if (linked) return linked;
  }
  let best: SoundSwitchVenue | null = null;
  let most = -1;
  for (const venue of file.venues) {
    const count = fixtures.filter((f) => lightsForFixture(f, venue, file.profiles, library).length > 0).length;
    if (count > most) {
      best = venue;
      most = count;
    }
  }
  return best;
}
