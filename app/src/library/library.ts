// The UI's one place to find a fixture profile: the built-in catalogue, the
// profiles the open show keeps, the user's own fixtures and the open library
// (converted on demand, one maker file at a time), with compiled modes,
// browse lists, search and change notification.

import { compareText } from "../shell/i18n";
import { compileMode, type CompiledMode } from "./compile/compile";
import type { Category, FixtureProfile } from "./profile/types";
import { USER_PREFIX, hasMovingHead, isOpenId, validateProfile } from "./profile/validate";

export type LayerName = "built-in" | "user" | "show" | "open";

/** Lookup order of `get`: a layer earlier in this list wins. */
export const LOOKUP_ORDER: readonly LayerName[] = ["built-in", "show", "user", "open"];

export interface LibraryLayer {
  byId: Map<string, FixtureProfile>;
  /** Compiled modes keyed by profile id, "#", mode id. */
  compiled: Map<string, CompiledMode>;
}

/** [mode name, channel count]. */
export type ModeSummary = [string, number];

export interface OpenLibraryRow {
  id: string;
  library: "ofl" | "qlcplus";
  key: string;
  file: string;
  manufacturer: string;
  model: string;
  category: Category;
  modes: ModeSummary[];
  hidden?: "duplicate";
  same?: string;
}

export interface LibraryEntry {
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  category: Category;
  channels: [number, number];
  modes: ModeSummary[];
}

export interface RejectedProfile {
  id: string;
  problems: string[];
}

export interface FixtureVersion {
  id: string;
  source: string;
  modes: ModeSummary[];
}

/** Fetches one open-library file: record key → record. */
export type OpenLoader = (file: string) => Promise<Record<string, unknown>>;

export interface OpenConversionContext {
  library: string;
  key: string;
  manufacturer: string;
}

/** Turns one open-library record into a profile, or says why it can't. */
export type OpenConverter = (
  record: unknown,
  context: OpenConversionContext,
) => { def: FixtureProfile } | { skip: string };

export interface FixtureLibraryOptions {
  convert: OpenConverter;
}

const emptyLayer = (): LibraryLayer => ({ byId: new Map(), compiled: new Map() });

export const modeKey = (id: string, modeId: string) => `${id}#${modeId}`;

function buildLayer(profiles: Iterable<FixtureProfile>): LibraryLayer {
  const layer = emptyLayer();
  for (const profile of profiles) addToLayer(layer, profile);
  return layer;
}

function addToLayer(layer: LibraryLayer, profile: FixtureProfile): void {
  layer.byId.set(profile.id, profile);
  for (const mode of profile.modes) layer.compiled.set(modeKey(profile.id, mode.id), compileMode(mode, profile));
}

function byMakerThenModel(a: { manufacturer: string; model: string }, b: { manufacturer: string; model: string }): number {
  return compareText(a.manufacturer, b.manufacturer) || compareText(a.model, b.model);
}

/** Lower case, white space runs made one space, trimmed. */
export function normalizeSearchText(text: string): string {
  return text.toLowerCase().replace(/\s+/g, " ").trim();
}

function searchText(p: { manufacturer: string; model: string; description?: string; category: string }): string {
  return normalizeSearchText([p.manufacturer, p.model, p.description ?? "", p.category].join(" "));
}

/** [smallest, largest] channel count above 0; [0, 0] when there is none. */
function channelSpan(counts: number[]): [number, number] {
  const used = counts.filter((n) => n > 0);
  return used.length === 0 ? [0, 0] : [Math.min(...used), Math.max(...used)];
}

function distinct<T>(values: T[]): T[] {
  return [...new Set(values)];
}

export class FixtureLibrary {
  readonly layers: Record<LayerName, LibraryLayer> = {
    "built-in": emptyLayer(),
    user: emptyLayer(),
    show: emptyLayer(),
    open: emptyLayer(),
  };
  readonly builtIn: FixtureProfile[];
  browsable: FixtureProfile[];
  openRows = new Map<string, OpenLibraryRow>();
  openLoader: OpenLoader | undefined = undefined;
  openFiles = new Map<string, Promise<void>>();
  entryList: LibraryEntry[] = [];
  rejectedBy: { user: RejectedProfile[]; show: RejectedProfile[] } = { user: [], show: [] };
  version = 0;
  private listeners: { callback: () => void }[] = [];
  private readonly convert: OpenConverter;

  /** The built-in profiles are trusted: they are not validated here. */
  constructor(builtIn: readonly FixtureProfile[], options: FixtureLibraryOptions) {
    this.convert = options.convert;
    this.builtIn = [...builtIn].sort(byMakerThenModel);
    this.layers["built-in"] = buildLayer(this.builtIn);
    this.browsable = this.builtIn;
    this.entryList = this.makeEntries();
  }

  // ---- lookup

  get(id: string): FixtureProfile | undefined {
    const layer = this.layerOf(id);
    return layer === undefined ? undefined : this.layers[layer].byId.get(id);
  }

  layerOf(id: string): LayerName | undefined {
    return LOOKUP_ORDER.find((name) => this.layers[name].byId.has(id));
  }

  inLayer(layer: LayerName, id: string): FixtureProfile | undefined {
    return this.layers[layer].byId.get(id);
  }

  /** The newest version a show's copy could be updated to. */
  latest(id: string): FixtureProfile | undefined {
    return this.layers.user.byId.get(id) ?? this.layers.open.byId.get(id);
  }

  mode(id: string, modeId: string): CompiledMode | undefined {
    const layer = this.layerOf(id);
    return layer === undefined ? undefined : this.layers[layer].compiled.get(modeKey(id, modeId));
  }

  currentModeId(id: string, modeId: string): string {
    if (this.mode(id, modeId)) return modeId;
    const retired = this.get(id)?.retiredModes;
    if (retired && Object.hasOwn(retired, modeId)) return retired[modeId];
    return modeId;
  }

  revision(id: string): number {
    return this.get(id)?.user?.revision ?? 0;
  }

  revisionKey(id: string): string {
    const profile = this.get(id);
    return profile?.source?.revision ?? String(profile?.user?.revision ?? 0);
  }

  get fixtures(): FixtureProfile[] {
    return this.browsable;
  }

  rejected(layer: "user" | "show"): RejectedProfile[] {
    return this.rejectedBy[layer];
  }

  // ---- setting layers

  setUser(values: readonly unknown[]): RejectedProfile[] {
    const { kept, refused } = this.sift(values, (id) => id.startsWith(USER_PREFIX));
    this.layers.user = buildLayer(kept);
    this.rejectedBy.user = refused;
    this.browsable = [...this.builtIn, ...kept].sort(byMakerThenModel);
    this.entryList = this.makeEntries();
    this.notify();
    return refused;
  }

  setShow(values: readonly unknown[]): RejectedProfile[] {
    const { kept, refused } = this.sift(values, (id) => id.startsWith(USER_PREFIX) || isOpenId(id));
    this.layers.show = buildLayer(kept);
    this.rejectedBy.show = refused;
    this.notify();
    return refused;
  }

  private sift(values: readonly unknown[], allowed: (id: string) => boolean) {
    const kept: FixtureProfile[] = [];
    const refused: RejectedProfile[] = [];
    const seen = new Set<string>();
    for (const value of values) {
      const raw = typeof value === "object" && value !== null ? (value as { id?: unknown }).id : undefined;
      const id = typeof raw === "string" ? raw : "";
      const problems = allowed(id) ? validateProfile(value) : [`id must start with "${USER_PREFIX}"`];
      if (seen.has(id)) problems.push("listed twice");
      seen.add(id);
      if (problems.length > 0) refused.push({ id, problems });
      else kept.push(value as FixtureProfile);
    }
    return { kept, refused };
  }

  setOpen(rows: readonly OpenLibraryRow[], loader: OpenLoader): void {
    this.openRows = new Map(rows.map((row) => [row.id, row]));
    this.openLoader = loader;
    this.openFiles = new Map();
    this.layers.open = emptyLayer();
    this.entryList = this.makeEntries();
    this.notify();
  }

  /** Loads and converts the open-library files holding these ids. */
  async loadOpen(ids: readonly string[]): Promise<void> {
    const loader = this.openLoader;
    if (!loader) return;
    const files: string[] = [];
    for (const id of ids) {
      const row = this.openRows.get(id);
      if (row && !this.layers.open.byId.has(id) && !files.includes(row.file)) files.push(row.file);
    }
    const loads = files.map((file) => {
      const pending = this.openFiles.get(file);
      if (pending) return pending;
      const load: Promise<void> = loader(file).then(
        (records) => this.takeIn(file, records),
        (error: unknown) => {
          if (this.openFiles.get(file) === load) this.openFiles.delete(file);
          throw error;
        },
      );
      this.openFiles.set(file, load);
      return load;
    });
    await Promise.all(loads);
  }

  private takeIn(file: string, records: Record<string, unknown>): void {
    const kept: FixtureProfile[] = [];
    for (const row of this.openRows.values()) {
      if (row.file !== file || !Object.hasOwn(records, row.key)) continue;
      const result = this.convert(records[row.key], { library: row.library, key: row.key, manufacturer: row.manufacturer });
      if ("def" in result && result.def.id === row.id) kept.push(result.def);
    }
    for (const profile of kept) addToLayer(this.layers.open, profile);
    this.notify();
  }

  openRow(id: string): OpenLibraryRow | undefined {
    return this.openRows.get(id);
  }

  /** For a hidden duplicate row, the id it repeats; otherwise the id itself. */
  rowOf(id: string): string {
    const row = this.openRows.get(id);
    return row?.hidden === "duplicate" && row.same !== undefined ? row.same : id;
  }

  /** The sources that hold this fixture: itself first, then its duplicates. */
  versions(id: string): FixtureVersion[] {
    const target = this.rowOf(id);
    const duplicates = [...this.openRows.values()].filter((r) => r.hidden === "duplicate" && r.same === target);
    const ordered = [...duplicates.filter((r) => r.library !== "qlcplus"), ...duplicates.filter((r) => r.library === "qlcplus")];
    const out: FixtureVersion[] = [];
    const row = this.openRows.get(target);
    const profile = row ? undefined : this.get(target);
    if (row) out.push({ id: target, source: row.library, modes: row.modes });
    else if (profile)
      out.push({
        id: target,
        source: target.startsWith(USER_PREFIX) ? "user" : "lumiko",
        modes: profile.modes.map((m): ModeSummary => [m.name, this.mode(target, m.id)?.footprint ?? 0]),
      });
    for (const dup of ordered) out.push({ id: dup.id, source: dup.library, modes: dup.modes });
    return out;
  }

  // ---- browsing and search

  private makeEntries(): LibraryEntry[] {
    const entries: LibraryEntry[] = this.browsable.map((p) => {
      const modes = p.modes.map((m): ModeSummary => [m.name, this.mode(p.id, m.id)?.footprint ?? 0]);
      return {
        id: p.id,
        manufacturer: p.manufacturer,
        model: p.model,
        description: p.description ?? "",
        category: p.category,
        channels: channelSpan(modes.map((m) => m[1])),
        modes,
      };
    });
    for (const row of this.openRows.values()) {
      if (row.hidden) continue;
      entries.push({
        id: row.id,
        manufacturer: row.manufacturer,
        model: row.model,
        description: "",
        category: row.category,
        channels: channelSpan(row.modes.map((m) => m[1])),
        modes: row.modes,
      });
    }
    return entries.sort(byMakerThenModel);
  }

  entries(): LibraryEntry[] {
    return this.entryList;
  }

  makers(): string[] {
    return distinct(this.entryList.map((e) => e.manufacturer));
  }

  manufacturers(): string[] {
    return distinct(this.browsable.map((p) => p.manufacturer));
  }

  /** Entries whose text holds every word of the query. */
  searchEntries(text: string): LibraryEntry[] {
    const query = normalizeSearchText(text);
    if (query === "") return this.entryList;
    const words = query.split(" ");
    return this.entryList.filter((e) => {
      const hay = searchText(e);
      return words.every((w) => hay.includes(w));
    });
  }

  /** Browsable profiles whose text holds the whole query. */
  search(text: string): FixtureProfile[] {
    const query = normalizeSearchText(text);
    if (query === "") return this.browsable;
    return this.browsable.filter((p) => searchText(p).includes(query));
  }

  // ---- change notification

  subscribe(callback: () => void): () => void {
    const entry = { callback };
    this.listeners.push(entry);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== entry);
    };
  }

  private notify(): void {
    this.version += 1;
    for (const { callback } of [...this.listeners]) callback();
  }
}

/**
 * A loader over the lazily loaded open-library modules, registered as
 * "./open/{file}.json" with a default value of {fixtures}.
 */
export function openModuleLoader(modules: Record<string, () => Promise<unknown>>): OpenLoader {
  return async (file) => {
    const importer = modules[`./open/${file}.json`];
    if (!importer) throw new Error(`No open-library file ${file}`);
    const mod = (await importer()) as { default: { fixtures: Record<string, unknown> } };
    return mod.default.fixtures;
  };
}

export interface UsageSummary {
  lights: number;
  customLights: number;
  fixtureProfiles: string[];
  movingHeads: boolean;
}

/** What the usage report says about the show's fixtures. */
export function usageSummary(fixtures: readonly { fixtureId: string }[], library: FixtureLibrary): UsageSummary {
  const custom = fixtures.filter((f) => f.fixtureId.startsWith(USER_PREFIX)).length;
  const ids = distinct(fixtures.map((f) => f.fixtureId))
    .filter((id) => !id.startsWith(USER_PREFIX) && library.get(id) !== undefined)
    .sort();
  const movingHeads = ids.some((id) => hasMovingHead(library.get(id)!));
  return { lights: fixtures.length, customLights: custom, fixtureProfiles: ids, movingHeads };
}
