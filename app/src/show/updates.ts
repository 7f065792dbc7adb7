// Updates of the profiles a show keeps: when the user's fixture or the open
// library has a newer version of a kept profile, small updates are taken in
// silently and the others are offered with a list of what changed.

import { compileMode } from "../library/compile/compile";
import type { ChannelBlock, FixtureProfile } from "../library/profile/types";
import { CATEGORY_LABELS } from "../library/profile/validate";
import type { ShowDocument } from "./types";

export interface FixtureUpdateOffer {
  def: FixtureProfile;
  changes: string[];
  /** Number of the show's fixtures using the profile. */
  lights: number;
}

export interface FixtureUpdates {
  silent: FixtureProfile[];
  ask: FixtureUpdateOffer[];
}

const hasSourceRevision = (p: FixtureProfile) => typeof p.source?.revision === "string";

/** The source revision, else the user revision as text (0 when absent). */
export function revisionKey(p: FixtureProfile): string {
  return hasSourceRevision(p) ? (p.source!.revision as string) : String(p.user?.revision ?? 0);
}

function isNewer(latest: FixtureProfile, kept: FixtureProfile): boolean {
  if (hasSourceRevision(latest) || hasSourceRevision(kept)) return revisionKey(latest) !== revisionKey(kept);
  return (latest.user?.revision ?? 0) > (kept.user?.revision ?? 0);
}

function declined(kept: FixtureProfile, latest: FixtureProfile): boolean {
  const key = revisionKey(latest);
  if (hasSourceRevision(kept)) return kept.source?.declined === key;
  return kept.user?.declinedRevision !== undefined && String(kept.user.declinedRevision) === key;
}

const blockKey = (b: ChannelBlock) => JSON.stringify([b.part, b.unit ?? null, b.repeat ?? null, b.channels, b.cellStart ?? null]);

function footprint(profile: FixtureProfile, modeId: string): number {
  const mode = profile.modes.find((m) => m.id === modeId)!;
  return compileMode(mode, profile).footprint;
}

const article = (word: string) => (/^[aeiou]/i.test(word) ? "an" : "a");

/** What changed between the kept copy and the latest profile, for the modes the show uses. */
export function profileChanges(kept: FixtureProfile, latest: FixtureProfile, usedModes: readonly string[]): string[] {
  const changes: string[] = [];
  if (kept.category !== latest.category) {
    const label = (CATEGORY_LABELS[latest.category] ?? latest.category).toLowerCase();
    changes.push(`it is now ${article(label)} ${label}`);
  }
  const source = hasSourceRevision(kept) || hasSourceRevision(latest);
  for (const id of [...new Set(usedModes)].sort()) {
    const old = kept.modes.find((m) => m.id === id);
    if (!old) continue;
    const next = latest.modes.find((m) => m.id === id);
    if (!next) {
      const target = latest.retiredModes?.[id];
      const replacement = target !== undefined ? latest.modes.find((m) => m.id === target) : undefined;
      changes.push(replacement ? `mode ${id} is now ${replacement.name}` : `mode ${id} was removed`);
      continue;
    }
    const before = footprint(kept, id);
    const after = footprint(latest, id);
    if (before !== after) changes.push(`mode ${id} is now ${after} channels (was ${before})`);
    else if (source) {
      if (old.name === next.name) {
        if (old.blocks.map(blockKey).join() !== next.blocks.map(blockKey).join())
          changes.push(`mode ${id} reads its channels differently`);
      } else changes.push(`mode ${id} is now ${next.name}`);
    }
  }
  return changes;
}

/** The updates waiting for the show's kept profiles. */
export function fixtureUpdates(show: ShowDocument, latestOf: (id: string) => FixtureProfile | undefined): FixtureUpdates {
  const out: FixtureUpdates = { silent: [], ask: [] };
  for (const kept of show.customFixtures ?? []) {
    const latest = latestOf(kept.id);
    if (!latest || !isNewer(latest, kept) || declined(kept, latest)) continue;
    const users = show.fixtures.filter((f) => f.fixtureId === kept.id);
    const changes = profileChanges(
      kept,
      latest,
      users.map((f) => f.modeId),
    );
    if (changes.length === 0) out.silent.push(latest);
    else out.ask.push({ def: latest, changes, lights: users.length });
  }
  return out;
}

const byId = (a: FixtureProfile, b: FixtureProfile) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** The show with the latest profile in place of its copy; fixtures on a mode that's gone move to its successor. */
export function applyFixtureUpdate(show: ShowDocument, latest: FixtureProfile): ShowDocument {
  const kept = (show.customFixtures ?? []).filter((p) => p.id !== latest.id);
  const customFixtures = [...kept, latest].sort(byId);
  const modes = new Set(latest.modes.map((m) => m.id));
  const fixtures = show.fixtures.map((f) => {
    if (f.fixtureId !== latest.id || modes.has(f.modeId)) return f;
    const target = latest.retiredModes?.[f.modeId];
    const modeId = target !== undefined && modes.has(target) ? target : latest.modes[0].id;
    return { ...f, modeId };
  });
  return { ...show, fixtures, customFixtures };
}

/** The show whose copy remembers that the user declined this version. */
export function declineFixtureUpdate(show: ShowDocument, latest: FixtureProfile): ShowDocument {
  const list = show.customFixtures ?? [];
  const index = list.findIndex((p) => p.id === latest.id);
  if (index < 0) return show;
  const kept = list[index];
  let marked: FixtureProfile;
  if (hasSourceRevision(kept)) marked = { ...kept, source: { ...kept.source!, declined: revisionKey(latest) } };
  else
    marked = {
      ...kept,
      user: {
        ...(kept.user ?? { updated: "" }),
        revision: kept.user?.revision ?? 0,
        declinedRevision: latest.user?.revision ?? 0,
      },
    };
  const customFixtures = [...list];
  customFixtures[index] = marked;
  return { ...show, customFixtures };
}

/** A kept profile without its declined mark, before it becomes the user's own fixture. */
export function stripDeclined(profile: FixtureProfile): FixtureProfile {
  if (!profile.user || profile.user.declinedRevision === undefined) return profile;
  const { declinedRevision: _, ...user } = profile.user;
  return { ...profile, user };
}
