// Sent marks and ready-made edits in the show. Own scenes and autoloops are
// stored whole; ready-made ones only as overrides by id (the user's edit, the
// sent mark, the hidden flag). These operations read and change both kinds
// alike. Each gives back a new show, or the same object when nothing changes.

import {
  type Autoloop,
  type AutoloopEffect,
  type AutoloopStep,
  type ReadyMadeLoopEntry,
  type ReadyMadeSceneEntry,
  type Scene,
  type SentMark,
} from "./scenes";
import type { ShowDocument } from "./types";
import { jsonEqual } from "./util";

export const READY_SCENE = "ready/";
export const READY_LOOP = "ready-loop/";
export const isReadyScene = (id: string) => id.startsWith(READY_SCENE);
export const isReadyLoop = (id: string) => id.startsWith(READY_LOOP);

export interface MergedReadyScene extends Scene {
  edited: boolean;
  hidden: boolean;
  /** How many lights the recipe built. */
  builtFor: number;
}

export interface MergedReadyLoop extends Autoloop {
  edited: boolean;
  hidden: boolean;
  /** How many fixtures the built autoloop's steps and effects use. */
  builtFor: number;
}

const copy = <T>(value: T): T => structuredClone(value);

// ------------------------------------------------------------------ effects the show can still play

/** The effects with their fixtures narrowed to the show's; an effect left with none goes. The same list when all fit. */
export function cleanLoopEffects(effects: AutoloopEffect[], fixtures: ReadonlySet<string>): AutoloopEffect[] {
  const fits = (e: AutoloopEffect) => e.fixtureIds === null || e.fixtureIds.every((id) => fixtures.has(id));
  if (effects.every(fits)) return effects;
  return effects.flatMap((e) => {
    if (fits(e)) return [e];
    const ids = e.fixtureIds!.filter((id) => fixtures.has(id));
    return ids.length > 0 ? [{ ...e, fixtureIds: ids }] : [];
  });
}

/** The steps with lights of missing fixtures dropped and their effects cleaned. */
function cleanSteps(steps: AutoloopStep[], fixtures: ReadonlySet<string>): AutoloopStep[] {
  return steps.map((s) => {
    const lights = s.lights.filter((l) => fixtures.has(l.fixtureId));
    const effects = cleanLoopEffects(s.effects, fixtures);
    return lights.length === s.lights.length && effects === s.effects ? s : { ...s, lights, effects };
  });
}

/** The show's own autoloops with their effects cleaned; the same list when nothing changes. */
export function cleanedAutoloops(loops: Autoloop[], fixtures: ReadonlySet<string>): Autoloop[] {
  let changed = false;
  const out = loops.map((loop) => {
    let stepChanged = false;
    const steps = loop.steps.map((s) => {
      const effects = cleanLoopEffects(s.effects, fixtures);
      if (effects === s.effects) return s;
      stepChanged = true;
      return { ...s, effects };
    });
    if (!stepChanged) return loop;
    changed = true;
    return { ...loop, steps };
  });
  return changed ? out : loops;
}

// ------------------------------------------------------------------ merging

const fixtureSet = (show: Pick<ShowDocument, "fixtures">) => new Set(show.fixtures.map((f) => f.id));

function loopFixtures(steps: readonly AutoloopStep[]): number {
  const ids = new Set<string>();
  for (const s of steps) {
    for (const l of s.lights) ids.add(l.fixtureId);
    for (const e of s.effects) for (const id of e.fixtureIds ?? []) ids.add(id);
  }
  return ids.size;
}

/** The built ready-made scenes with the user's edits, marks and hidden flags. */
export function mergeReadyScenes(built: readonly Scene[], show: ShowDocument): MergedReadyScene[] {
  const fixtures = fixtureSet(show);
  const overrides = new Map((show.readyMade ?? []).map((o) => [o.id, o]));
  return built.map((scene) => {
    const o = overrides.get(scene.id);
    const merged: MergedReadyScene = {
      id: scene.id,
      name: scene.name,
      lights: scene.lights,
      fadeIn: scene.fadeIn,
      fadeOut: scene.fadeOut,
      edited: false,
      hidden: o?.hidden === true,
      builtFor: scene.lights.length,
    };
    if (o?.edit) {
      const lights = o.edit.lights.filter((l) => fixtures.has(l.fixtureId));
      if (lights.length > 0 || o.edit.lights.length === 0)
        Object.assign(merged, { lights, fadeIn: o.edit.fadeIn, fadeOut: o.edit.fadeOut, edited: true });
    }
    if (o?.sent) merged.sent = o.sent;
    return merged;
  });
}

/** The built ready-made autoloops with the user's edits, marks and hidden flags. */
export function mergeReadyLoops(built: readonly Autoloop[], show: ShowDocument): MergedReadyLoop[] {
  const fixtures = fixtureSet(show);
  const overrides = new Map((show.readyMadeLoops ?? []).map((o) => [o.id, o]));
  return built.map((loop) => {
    const o = overrides.get(loop.id);
    const merged: MergedReadyLoop = {
      id: loop.id,
      name: loop.name,
      bars: loop.bars,
      steps: loop.steps,
      edited: false,
      hidden: o?.hidden === true,
      builtFor: loopFixtures(loop.steps),
    };
    if (o?.edit) Object.assign(merged, { bars: o.edit.bars, steps: cleanSteps(o.edit.steps, fixtures), edited: true });
    if (o?.sent) merged.sent = o.sent;
    return merged;
  });
}

// ------------------------------------------------------------------ overrides

type Override = { id: string; edit?: unknown; sent?: SentMark; hidden?: true };

function writeOverride<K extends "readyMade" | "readyMadeLoops">(show: ShowDocument, key: K, next: Override): ShowDocument {
  const list = (show[key] ?? []) as Override[];
  const index = list.findIndex((o) => o.id === next.id);
  const keep = next.edit !== undefined || next.sent !== undefined || next.hidden === true;
  if (index >= 0 && keep && jsonEqual(list[index], next)) return show;
  if (index < 0 && !keep) return show;
  const out = [...list];
  if (index < 0) out.push(next);
  else if (keep) out[index] = next;
  else out.splice(index, 1);
  const { [key]: _, ...rest } = show;
  return (out.length > 0 ? { ...rest, [key]: out } : rest) as unknown as ShowDocument;
}

const sceneOverride = (show: ShowDocument, id: string): ReadyMadeSceneEntry => (show.readyMade ?? []).find((o) => o.id === id) ?? { id };
const loopOverride = (show: ShowDocument, id: string): ReadyMadeLoopEntry => (show.readyMadeLoops ?? []).find((o) => o.id === id) ?? { id };

/** The override with `member` set, or left out when the value is undefined. */
function withMember<T extends Override>(o: T, member: "edit" | "sent" | "hidden", value: unknown): T {
  const { [member]: _, ...rest } = o;
  return (value === undefined ? rest : { ...rest, [member]: value }) as T;
}

// ------------------------------------------------------------------ editing either kind

/** The scene changed, own or ready-made (then the change lands in its override). */
export function updateScene(show: ShowDocument, id: string, change: (scene: Scene) => Scene, merged: readonly MergedReadyScene[]): ShowDocument {
  if (!isReadyScene(id)) {
    const scenes = show.scenes ?? [];
    const index = scenes.findIndex((s) => s.id === id);
    if (index < 0) return show;
    const next = change(scenes[index]);
    if (next === scenes[index]) return show;
    const out = [...scenes];
    out[index] = next;
    return { ...show, scenes: out };
  }
  const scene = merged.find((s) => s.id === id);
  if (!scene) return show;
  const next = change(scene);
  let o: ReadyMadeSceneEntry = sceneOverride(show, id);
  const text = (s: Pick<Scene, "lights" | "fadeIn" | "fadeOut">) => JSON.stringify([s.lights, s.fadeIn, s.fadeOut]);
  if (text(next) !== text(scene)) o = withMember(o, "edit", copy({ lights: next.lights, fadeIn: next.fadeIn, fadeOut: next.fadeOut }));
  o = withMember(o, "sent", next.sent ? copy(next.sent) : undefined);
  return writeOverride(show, "readyMade", o);
}

/** The autoloop changed, own or ready-made. */
export function updateAutoloop(
  show: ShowDocument,
  id: string,
  change: (loop: Autoloop) => Autoloop,
  merged: readonly MergedReadyLoop[],
): ShowDocument {
  if (!isReadyLoop(id)) {
    const loops = show.autoloops ?? [];
    const index = loops.findIndex((l) => l.id === id);
    if (index < 0) return show;
    const next = change(loops[index]);
    if (next === loops[index]) return show;
    const out = [...loops];
    out[index] = next;
    return { ...show, autoloops: out };
  }
  const loop = merged.find((l) => l.id === id);
  if (!loop) return show;
  const next = change(loop);
  let o: ReadyMadeLoopEntry = loopOverride(show, id);
  const text = (l: Pick<Autoloop, "bars" | "steps">) => JSON.stringify([l.bars, l.steps]);
  if (text(next) !== text(loop)) o = withMember(o, "edit", copy({ bars: next.bars, steps: next.steps }));
  o = withMember(o, "sent", next.sent ? copy(next.sent) : undefined);
  return writeOverride(show, "readyMadeLoops", o);
}

// ------------------------------------------------------------------ marks

function setOwnMark<K extends "scenes" | "autoloops">(show: ShowDocument, key: K, id: string, mark: SentMark | undefined): ShowDocument {
  const list = (show[key] ?? []) as (Scene | Autoloop)[];
  const index = list.findIndex((i) => i.id === id);
  if (index < 0 || jsonEqual(list[index].sent, mark)) return show;
  const out = [...list];
  const { sent: _, ...rest } = list[index];
  out[index] = mark ? { ...rest, sent: mark } : rest;
  return { ...show, [key]: out };
}

export function setSceneMark(show: ShowDocument, id: string, mark: SentMark | undefined): ShowDocument {
  if (!isReadyScene(id)) return setOwnMark(show, "scenes", id, mark);
  return writeOverride(show, "readyMade", withMember(sceneOverride(show, id), "sent", mark));
}

export function setLoopMark(show: ShowDocument, id: string, mark: SentMark | undefined): ShowDocument {
  if (!isReadyLoop(id)) return setOwnMark(show, "autoloops", id, mark);
  return writeOverride(show, "readyMadeLoops", withMember(loopOverride(show, id), "sent", mark));
}

const sameLookSlot = (a: SentMark, b: Pick<SentMark, "project" | "venue" | "slot">) =>
  a.project === b.project && a.venue === b.venue && a.slot === b.slot;
const sameLoopSlot = (a: SentMark, b: Pick<SentMark, "project" | "slot">) => a.project === b.project && a.slot === b.slot;

/** Every marked item, own and ready-made, by id. */
function marked(show: ShowDocument, kind: "scenes" | "loops"): [string, SentMark][] {
  const own = (kind === "scenes" ? show.scenes : show.autoloops) ?? [];
  const ready = (kind === "scenes" ? show.readyMade : show.readyMadeLoops) ?? [];
  return [...own, ...ready].flatMap((i): [string, SentMark][] => (i.sent ? [[i.id, i.sent]] : []));
}

function applySent(
  show: ShowDocument,
  marks: ReadonlyMap<string, SentMark>,
  kind: "scenes" | "loops",
  same: (a: SentMark, b: SentMark) => boolean,
  set: (show: ShowDocument, id: string, mark: SentMark | undefined) => ShowDocument,
): ShowDocument {
  let out = show;
  const fresh = [...marks.values()];
  for (const [id, mark] of marked(show, kind)) if (!marks.has(id) && fresh.some((m) => same(mark, m))) out = set(out, id, undefined);
  for (const [id, mark] of marks) out = set(out, id, mark);
  return out;
}

/** The marks of a look send set; items whose marks named the same slots lose theirs. */
export const applySentScenes = (show: ShowDocument, marks: ReadonlyMap<string, SentMark>) => applySent(show, marks, "scenes", sameLookSlot, setSceneMark);

/** The marks of an autoloop send set; autoloop marks name a slot by project and number only. */
export const applySentLoops = (show: ShowDocument, marks: ReadonlyMap<string, SentMark>) => applySent(show, marks, "loops", sameLoopSlot, setLoopMark);

function applyUndone(
  show: ShowDocument,
  hit: (mark: SentMark) => boolean,
  kind: "scenes" | "loops",
  set: (show: ShowDocument, id: string, mark: SentMark | undefined) => ShowDocument,
): ShowDocument {
  let out = show;
  for (const [id, mark] of marked(show, kind)) {
    if (mark.undone || !hit(mark)) continue;
    const { fingerprint: _, ...rest } = mark;
    out = set(out, id, { ...rest, undone: true });
  }
  return out;
}

/** Marks on the slots an undo put back read `undone`, without their fingerprints. */
export const applyUndoneScenes = (show: ShowDocument, project: string, looks: readonly { venue: string; slot: number }[]) =>
  applyUndone(show, (m) => looks.some((l) => sameLookSlot(m, { project, ...l })), "scenes", setSceneMark);

export const applyUndoneLoops = (show: ShowDocument, project: string, autoloops: readonly { slot: number }[]) =>
  applyUndone(show, (m) => autoloops.some((l) => sameLoopSlot(m, { project, slot: l.slot })), "loops", setLoopMark);

// ------------------------------------------------------------------ ready-made items

export const resetReadyScene = (show: ShowDocument, id: string) => writeOverride(show, "readyMade", withMember(sceneOverride(show, id), "edit", undefined));
export const resetReadyLoop = (show: ShowDocument, id: string) => writeOverride(show, "readyMadeLoops", withMember(loopOverride(show, id), "edit", undefined));
export const hideReadyScene = (show: ShowDocument, id: string, hidden: boolean) =>
  writeOverride(show, "readyMade", withMember(sceneOverride(show, id), "hidden", hidden ? true : undefined));
export const hideReadyLoop = (show: ShowDocument, id: string, hidden: boolean) =>
  writeOverride(show, "readyMadeLoops", withMember(loopOverride(show, id), "hidden", hidden ? true : undefined));

// ------------------------------------------------------------------ copies and own autoloops

export function copySceneAs(scene: Pick<Scene, "lights" | "fadeIn" | "fadeOut">, id: string, name: string): Scene {
  return { id, name, lights: copy(scene.lights), fadeIn: scene.fadeIn, fadeOut: scene.fadeOut };
}

export function copyLoopAs(loop: Pick<Autoloop, "bars" | "steps">, id: string, name: string, newId: () => string): Autoloop {
  return {
    id,
    name,
    bars: loop.bars,
    steps: copy(loop.steps).map((s) => ({ ...s, id: newId(), effects: s.effects.map((e) => ({ ...e, id: newId() })) })),
  };
}

export const addAutoloop = (show: ShowDocument, loop: Autoloop): ShowDocument => ({ ...show, autoloops: [...(show.autoloops ?? []), loop] });

export function removeAutoloop(show: ShowDocument, id: string): ShowDocument {
  const loops = show.autoloops ?? [];
  if (!loops.some((l) => l.id === id)) return show;
  const rest = loops.filter((l) => l.id !== id);
  const { autoloops: _, ...other } = show;
  return rest.length > 0 ? { ...other, autoloops: rest } : other;
}
