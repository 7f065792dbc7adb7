// The DMX patch of a show: how many channels each fixture takes, the
// problems of the patch (unknown fixtures, channels past 512, overlaps),
// fixtures that share one address on purpose, and free addresses.

import type { ShowLibrary } from "./document";
import type { ShowFixture } from "./types";

export type PatchProblemKind = "unknown-fixture" | "out-of-range" | "shared-address" | "overlap";

export interface PatchProblem {
  kind: PatchProblemKind;
  message: string;
}

export type Translate = (text: string, values?: Record<string, unknown>) => string;

export type PatchLibrary = Pick<ShowLibrary, "get"> & { mode: (id: string, modeId: string) => { footprint: number } | undefined };
type Patched = Pick<ShowFixture, "id" | "fixtureId" | "modeId" | "universe" | "address"> & { name?: string };

const DMX_CHANNELS = 512;

/** Channels the fixture takes in its mode; 1 when the library doesn't know the mode. */
export function footprintOf(library: PatchLibrary, fixture: Pick<ShowFixture, "fixtureId" | "modeId">): number {
  return library.mode(fixture.fixtureId, fixture.modeId)?.footprint ?? 1;
}

const knowsMode = (library: PatchLibrary, f: Pick<ShowFixture, "fixtureId" | "modeId">) =>
  library.mode(f.fixtureId, f.modeId) !== undefined;

/** Fixtures of a known mode on one universe and address with the same profile and mode: groups of two or more. */
export function sharedAddressGroups<F extends Patched>(library: PatchLibrary, fixtures: readonly F[]): F[][] {
  const groups = new Map<string, F[]>();
  for (const f of fixtures) {
    if (!knowsMode(library, f)) continue;
    const key = JSON.stringify([f.universe, f.address, f.fixtureId, f.modeId]);
    const group = groups.get(key);
    if (group) group.push(f);
    else groups.set(key, [f]);
  }
  return [...groups.values()].filter((g) => g.length > 1);
}

/** Every member of a shared-address group mapped to the group's first member. */
export function sharedLeaders(library: PatchLibrary, fixtures: readonly Patched[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const group of sharedAddressGroups(library, fixtures)) for (const f of group) out.set(f.id, group[0].id);
  return out;
}

/** Each fixture after the first of a shared-address group mapped to the group's first member, which plays for them. */
export function sharedAddressLeaders(library: PatchLibrary, fixtures: readonly Patched[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const group of sharedAddressGroups(library, fixtures)) for (const f of group.slice(1)) out.set(f.id, group[0].id);
  return out;
}

/**
 * Each fixture's light: for a member of a shared-address group, the light of
 * the first member (in fixture order) that has one, so fixtures on one
 * address always show one light.
 */
export function lightsBySharedAddress<L>(
  lights: ReadonlyMap<string, L>,
  fixtures: readonly Patched[],
  library: PatchLibrary,
): Map<string, L> {
  const out = new Map<string, L>();
  const grouped = new Set<string>();
  for (const group of sharedAddressGroups(library, fixtures)) {
    const first = group.find((f) => lights.has(f.id));
    for (const f of group) {
      grouped.add(f.id);
      if (first) out.set(f.id, lights.get(first.id)!);
    }
  }
  for (const f of fixtures) if (!grouped.has(f.id) && lights.has(f.id)) out.set(f.id, lights.get(f.id)!);
  return out;
}

/** Every show fixture's light, the light of its shared-address group where it is in one (see `lightsBySharedAddress`). */
export const groupLights = lightsBySharedAddress;

interface Range {
  index: number;
  start: number;
  end: number;
}

/** The problems of the patch, by fixture id (fixtures without any are not listed). */
export function patchProblems(
  library: PatchLibrary,
  fixtures: readonly Patched[],
  translate: Translate,
): Map<string, PatchProblem[]> {
  const out = new Map<string, PatchProblem[]>();
  const add = (id: string, kind: PatchProblemKind, message: string) => {
    const list = out.get(id);
    if (list) list.push({ kind, message });
    else out.set(id, [{ kind, message }]);
  };
  const known = fixtures.map((f) => knowsMode(library, f));
  const ranges: Range[] = fixtures.map((f, index) => ({
    index,
    start: f.address,
    end: f.address + (known[index] ? footprintOf(library, f) : 1) - 1,
  }));
  const nameOf = (f: Patched) => f.name ?? f.id;

  fixtures.forEach((f, i) => {
    if (!known[i]) add(f.id, "unknown-fixture", translate("Not in the fixture library"));
    const { start, end } = ranges[i];
    if (start < 1 || end > DMX_CHANNELS)
      add(f.id, "out-of-range", translate("Uses channels {0}–{1}, past 512", { 0: start, 1: end }));
  });

  for (const group of sharedAddressGroups(library, fixtures))
    for (const f of group) {
      const others = group.filter((o) => o !== f).map(nameOf);
      const names =
        others.length > 3
          ? translate("{0} and {1} more", { 0: others.slice(0, 2).join(", "), 1: others.length - 2 })
          : others.join(", ");
      add(f.id, "shared-address", translate("Same address as {0}: follows the same channels", { 0: names }));
    }

  // overlaps: a sweep over each universe's ranges sorted by start
  const byUniverse = new Map<number, Range[]>();
  for (const r of ranges) {
    const u = fixtures[r.index].universe;
    const list = byUniverse.get(u);
    if (list) list.push(r);
    else byUniverse.set(u, [r]);
  }
  const pairs: [number, number][] = [];
  for (const list of byUniverse.values()) {
    list.sort((a, b) => a.start - b.start || a.index - b.index);
    for (let i = 0; i < list.length; i++)
      for (let j = i + 1; j < list.length && list[j].start <= list[i].end; j++) {
        const [a, b] = list[i].index < list[j].index ? [list[i].index, list[j].index] : [list[j].index, list[i].index];
        const fa = fixtures[a];
        const fb = fixtures[b];
        const shared =
          known[a] && fa.fixtureId === fb.fixtureId && fa.modeId === fb.modeId && fa.address === fb.address;
        if (!shared) pairs.push([a, b]);
      }
  }
  pairs.sort((p, q) => p[0] - q[0] || p[1] - q[1]);
  for (const [a, b] of pairs) {
    add(fixtures[a].id, "overlap", translate("Shares channels with {0}", { 0: nameOf(fixtures[b]) }));
    add(fixtures[b].id, "overlap", translate("Shares channels with {0}", { 0: nameOf(fixtures[a]) }));
  }
  return out;
}

/** Per universe, the number of distinct channels the fixtures cover. */
export function channelsUsed(library: PatchLibrary, fixtures: readonly Patched[]): Map<number, number> {
  const used = new Map<number, Set<number>>();
  for (const f of fixtures) {
    let set = used.get(f.universe);
    if (!set) used.set(f.universe, (set = new Set()));
    const end = f.address + footprintOf(library, f) - 1;
    for (let c = Math.max(1, f.address); c <= Math.min(DMX_CHANNELS, end); c++) set.add(c);
  }
  return new Map([...used].map(([u, set]) => [u, set.size]));
}

/** `count` names "{model} {n}", n counting on from the fixtures of the profile and skipping names in use. */
export function fixtureNames(
  model: string,
  profileId: string,
  fixtures: readonly Pick<ShowFixture, "fixtureId" | "name">[],
  count: number,
): string[] {
  const taken = new Set(fixtures.map((f) => f.name));
  let n = fixtures.filter((f) => f.fixtureId === profileId).length;
  const out: string[] = [];
  for (let i = 0; i < count; i++) {
    let name: string;
    do name = `${model} ${++n}`;
    while (taken.has(name));
    taken.add(name);
    out.push(name);
  }
  return out;
}

/**
 * The first address from `first` at which a block of `width` channels touches
 * no fixture of the universe and ends at 512 or earlier; none when there is none.
 */
export function freeAddress(
  library: PatchLibrary,
  fixtures: readonly Patched[],
  universe: number,
  width: number,
  first = 1,
): number | undefined {
  const ranges = fixtures
    .filter((f) => f.universe === universe)
    .map((f) => [f.address, f.address + footprintOf(library, f) - 1] as const)
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let start = Math.max(1, first);
  const size = Math.max(1, width);
  for (const [s, e] of ranges) {
    if (e < start) continue;
    if (s > start + size - 1) break;
    start = e + 1;
  }
  return start + size - 1 <= DMX_CHANNELS ? start : undefined;
}

/** The name the window's frame knows the free-address search by. */
export const nextFreeAddress = freeAddress;
