// The show's link to a SoundSwitch project and venue: reading projects, the
// target a send goes to (project, venue, its slots and send history), the
// project's autoloop slots, and the link of the open scene or autoloop that
// the live preview follows, re-read when SoundSwitch saves the venues file.
// Every answer is keyed by its inputs and a refresh count: answers that come
// after the inputs changed are dropped.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { api, type AutoloopSlot, type LookSlot, type SendRecord, type SoundSwitchProjectEntry, type SoundSwitchRead } from "../api";
import { useFixtureLibrary } from "../library/shared";
import { errorText } from "../shell/errors";
import { followStored, readStored, writeStored } from "../shell/storage";
import type { SoundSwitchCategory } from "../show/effectKinds";
import { emptyLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { attributeMapOf, type AttributeMap } from "./channelValues";
import { chooseVenue, pairSceneWithVenue, type PairingLibrary } from "./pairing";
import { venueMaps, type PositionAvailability } from "./venueMaps";
import { readVenuesFile, type SoundSwitchVenue, type VenuesFile } from "./venuesFile";

export interface Link {
  project: string;
  venue: string;
}

/** The link of a list: the first item's mark that has one. */
export function listLink(items: readonly { sent?: { project: string; venue: string } }[], only?: string | null): Link | null {
  const own = only ? items.find((i) => (i as { id?: string }).id === only)?.sent : undefined;
  const mark = own ?? items.find((i) => i.sent)?.sent;
  return mark ? { project: mark.project, venue: mark.venue } : null;
}

/** A project in a list: one the back end found, or one the user picked (without a source). */
export type ProjectListEntry = Pick<SoundSwitchProjectEntry, "path" | "exists"> & { source?: SoundSwitchProjectEntry["source"] };

export interface SoundSwitchError {
  kind: string;
  message: string;
}

/** A rejected SoundSwitch call as {kind, message}; any other value becomes kind "io" with its text. */
export function replyError(error: unknown): SoundSwitchError {
  if (typeof error === "object" && error !== null) {
    const { kind, message } = error as { kind?: unknown; message?: unknown };
    if (typeof kind === "string" && typeof message === "string") return { kind, message };
  }
  return { kind: "io", message: errorText(error) };
}

/** The projects the back end finds; a failure is an empty list. */
export async function listProjects(): Promise<SoundSwitchProjectEntry[]> {
  try {
    return await api.soundSwitchProjects();
  } catch {
    return [];
  }
}

export interface ReadProject extends Omit<SoundSwitchRead, "venues"> {
  file: VenuesFile;
}

/** A project read and its venues file read; rejects with {kind, message}. */
export async function readProject(path: string): Promise<ReadProject> {
  let read: SoundSwitchRead;
  try {
    read = await api.readSoundSwitchProject(path);
  } catch (error) {
    throw replyError(error);
  }
  const { venues, ...rest } = read;
  return { ...rest, file: readVenuesFile(venues) };
}

/** The last path component without a final ".ssproj", then " · " and the venue's name. */
export function linkLabel(read: { project: string; venue: Pick<SoundSwitchVenue, "name"> }): string {
  const last = read.project.split(/[/\\]/).filter((p) => p !== "").pop() ?? read.project;
  return `${last.replace(/\.ssproj$/i, "")} · ${read.venue.name}`;
}

export interface FoundLink {
  project: string;
  file: VenuesFile;
  venue: SoundSwitchVenue;
  savedMs: number;
}

/** The project and venue a link leads to: the first existing project that reads (the link's first). */
export async function findSoundSwitchLink(
  projects: () => Promise<ProjectListEntry[]>,
  fixtures: readonly ShowFixture[],
  link: Link | null,
  library: PairingLibrary,
  read: (path: string) => Promise<ReadProject> = readProject,
): Promise<FoundLink | null> {
  const existing = (await projects()).filter((p) => p.exists).map((p) => p.path);
  const paths = link ? [link.project, ...existing.filter((p) => p !== link.project)] : existing;
  for (const path of paths) {
    let project: ReadProject;
    try {
      project = await read(path);
    } catch {
      continue;
    }
    const venue = chooseVenue(project.file, fixtures, path, library, link);
    return venue ? { project: path, file: project.file, venue, savedMs: project.venuesSavedMs } : null;
  }
  return null;
}

// ------------------------------------------------------------------ keyed answers

interface Answer<T> {
  key: string;
  value?: T;
  error?: unknown;
}

/** The answer of `ask` for the current key; asked again whenever the key changes, late answers dropped. Null key: nothing asked. */
function useKeyedAnswer<T>(key: string | null, ask: () => Promise<T>): Answer<T> | null {
  const [answer, setAnswer] = useState<Answer<T> | null>(null);
  const askRef = useRef(ask);
  askRef.current = ask;
  useEffect(() => {
    if (key === null) return;
    let live = true;
    askRef.current().then(
      (value) => live && setAnswer({ key, value }),
      (error: unknown) => live && setAnswer({ key, error }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return answer;
}

const fixturesKey = (fixtures: readonly ShowFixture[]) =>
  JSON.stringify(fixtures.map((f) => [f.id, f.fixtureId, f.modeId, f.universe, f.address]));

// ------------------------------------------------------------------ the send target

export interface SendTarget {
  projects: ProjectListEntry[] | null;
  path: string | null;
  file: VenuesFile | null;
  /** The file belongs to the current refresh count. */
  fileRead: boolean;
  venueId: string | null;
  venue: SoundSwitchVenue | null;
  slots: LookSlot[] | null;
  sends: SendRecord[] | null;
  error: SoundSwitchError | null;
}

/** The venues file of the chosen project is still being read (no file and no error yet). */
export const targetReading = (target: Pick<SendTarget, "projects" | "path" | "file" | "error">): boolean =>
  target.file === null && target.error === null && (target.projects === null || target.path !== null);

export function useSendTarget(
  link: Link | null,
  fixtures: readonly ShowFixture[],
  chosen: { path: string | null; venueId: string | null },
  refresh: number,
  active: boolean,
  wantSlots: boolean,
): SendTarget {
  const library = useFixtureLibrary();
  const linkProject = link?.project ?? null;
  const projectsAnswer = useKeyedAnswer(active ? JSON.stringify(["projects", linkProject]) : null, async (): Promise<ProjectListEntry[]> => {
    const list: ProjectListEntry[] = await listProjects();
    if (linkProject === null || list.some((p) => p.path === linkProject)) return list;
    const exists = await readProject(linkProject).then(
      () => true,
      () => false,
    );
    return [...list, { path: linkProject, exists }];
  });
  const projects = projectsAnswer?.key === JSON.stringify(["projects", linkProject]) ? (projectsAnswer.value ?? []) : null;
  const exists = (p: string | null) => p !== null && (projects ?? []).some((e) => e.path === p && e.exists);
  const path = exists(chosen.path) ? chosen.path : exists(linkProject) ? linkProject : ((projects ?? []).find((p) => p.exists)?.path ?? null);

  const readKey = active && path !== null ? JSON.stringify(["read", path, refresh]) : null;
  const readAnswer = useKeyedAnswer(readKey, () => readProject(path!));
  // the file of the same project stays shown while it is read again
  const held = useRef<{ path: string; file: VenuesFile } | null>(null);
  if (readAnswer?.key === readKey && readAnswer.value && path !== null) held.current = { path, file: readAnswer.value.file };
  const file = held.current && held.current.path === path ? held.current.file : null;
  const fileRead = readAnswer?.key === readKey && readAnswer.value !== undefined;

  const fixtureKey = fixturesKey(fixtures);
  const venue = useMemo(() => {
    if (!file || path === null) return null;
    return (
      file.venues.find((v) => v.id === chosen.venueId) ??
      chooseVenue(file, fixtures, path, library, link && link.project && link.venue ? link : null)
    );
    // fixtures by their patch; the library by its version
  }, [file, path, chosen.venueId, fixtureKey, link?.project, link?.venue, library.version]);
  const venueId = venue?.id ?? null;

  const slotsKey = active && wantSlots && path !== null && venueId !== null ? JSON.stringify(["slots", path, venueId, refresh]) : null;
  const slotsAnswer = useKeyedAnswer(slotsKey, () => api.soundSwitchLookSlots(path!, venueId!));
  const sendsKey = active && path !== null ? JSON.stringify(["sends", path, refresh]) : null;
  const sendsAnswer = useKeyedAnswer(sendsKey, () => api.soundSwitchSends(path!).catch((): SendRecord[] => []));

  const current = <T,>(a: Answer<T> | null, key: string | null) => (a && key !== null && a.key === key ? a : null);
  const readNow = current(readAnswer, readKey);
  const slotsNow = current(slotsAnswer, slotsKey);
  const error = readNow?.error !== undefined ? replyError(readNow.error) : slotsNow?.error !== undefined ? replyError(slotsNow.error) : null;
  return {
    projects,
    path,
    file,
    fileRead,
    venueId,
    venue,
    slots: slotsNow?.value ?? null,
    sends: current(sendsAnswer, sendsKey)?.value ?? null,
    error,
  };
}

export function useAutoloopSlots(path: string | null, refresh: number, active: boolean): { slots: AutoloopSlot[] | null; error: SoundSwitchError | null } {
  const key = active && path !== null ? JSON.stringify([path, refresh]) : null;
  const answer = useKeyedAnswer(key, () => api.soundSwitchAutoloopSlots(path!));
  if (!answer || answer.key !== key) return { slots: null, error: null };
  return { slots: answer.value ?? null, error: answer.error !== undefined ? replyError(answer.error) : null };
}

// ------------------------------------------------------------------ the live link

const LINK_POLL_MS = 2000;

export interface SoundSwitchLinkState {
  channels: Map<string, AttributeMap>;
  categories: Map<string, SoundSwitchCategory>;
  /** The Positions each fixture can take in the linked venue; absent without a link (then every Position holds). */
  positions: PositionAvailability | undefined;
  read: { project: string; file: VenuesFile; venue: SoundSwitchVenue } | null;
  reading: boolean;
}

/** The attribute maps, categories and usable Positions of the show's fixtures in a venue. */
export function linkDetails(found: Pick<FoundLink, "file" | "venue">, fixtures: readonly ShowFixture[], library: PairingLibrary) {
  const channels = new Map<string, AttributeMap>();
  for (const f of fixtures) {
    const map = attributeMapOf(f, found.venue, found.file.profiles, library);
    if (map) channels.set(f.id, map);
  }
  const pairing = pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, found.venue, found.file.profiles, library);
  const { categories, availability: positions } = venueMaps(pairing.paired, found.venue, found.file.positions);
  return { channels, categories, positions };
}

/** The project and venue the open scene or autoloop is linked to, followed while SoundSwitch saves it. */
export function useSoundSwitchLink(enabled: boolean, fixtures: readonly ShowFixture[], link: Link | null): SoundSwitchLinkState {
  const library = useFixtureLibrary();
  const [refresh, setRefresh] = useState(0);
  const linked = JSON.stringify([link?.project ?? null, link?.venue ?? null]);
  const inputs = JSON.stringify([fixturesKey(fixtures), linked]);
  const [answer, setHeld] = useState<{ inputs: string; linked: string; found: FoundLink | null } | null>(null);
  // What was found for another link is not shown while this one is read: its Positions belong to another project.
  const held = answer && answer.linked === linked ? answer : null;
  const fixturesRef = useRef(fixtures);
  fixturesRef.current = fixtures;

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const failed = () => live && setHeld((h) => (h && h.inputs === inputs ? h : { inputs, linked, found: null }));
    findSoundSwitchLink(listProjects, fixturesRef.current, link, library).then((found) => {
      if (!live) return;
      if (found) setHeld({ inputs, linked, found });
      else failed();
    }, failed);
    return () => {
      live = false;
    };
    // the link by its project and venue, the fixtures by their patch (both in `inputs`)
  }, [enabled, inputs, refresh, library, library.version]);

  const found = enabled && held ? held.found : null;
  const project = found?.project ?? null;
  const savedMs = found?.savedMs ?? null;

  const check = useCallback(() => {
    if (project === null) return;
    api.soundSwitchVenuesSaved(project).then(
      (ms) => {
        if (ms !== savedMs) setRefresh((r) => r + 1);
      },
      () => {},
    );
  }, [project, savedMs]);
  useEffect(() => {
    if (!enabled || project === null) return;
    const timer = setInterval(check, LINK_POLL_MS);
    window.addEventListener("focus", check);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", check);
    };
  }, [enabled, project, check]);

  return useMemo((): SoundSwitchLinkState => {
    if (!enabled) return { channels: new Map(), categories: new Map(), positions: undefined, read: null, reading: false };
    if (!found) return { channels: new Map(), categories: new Map(), positions: undefined, read: null, reading: held === null };
    return { ...linkDetails(found, fixtures, library), read: { project: found.project, file: found.file, venue: found.venue }, reading: false };
  }, [enabled, found, held === null, inputs, library.version]);
}

// ------------------------------------------------------------------ scenes or autoloops

export type ScenesKind = "scenes" | "autoloops";

const SCENES_KIND_KEY = "lumiko-scenes-kind";

const readKind = (): ScenesKind => (readStored(SCENES_KIND_KEY) === "autoloops" ? "autoloops" : "scenes");

const kindListeners = new Set<() => void>();

/** Whether the Scenes panel and the send dialog show scenes or autoloops, kept over restarts. */
export function useScenesKind(): [ScenesKind, (kind: ScenesKind) => void] {
  const kind = useSyncExternalStore((listener) => {
    kindListeners.add(listener);
    const stop = followStored(SCENES_KIND_KEY, listener);
    return () => {
      kindListeners.delete(listener);
      stop();
    };
  }, readKind);
  const set = useCallback((next: ScenesKind) => {
    writeStored(SCENES_KIND_KEY, next);
    for (const l of [...kindListeners]) l();
  }, []);
  return [kind, set];
}
