// The effects engine: an autoloop turned into one track of timed cues per
// show fixture over the whole loop. The steps are laid out over the loop
// (repeating from the top until it is full), each effect of a played step
// makes cues for the fixtures it acts on, and the step's own values fill in
// every cue kind no effect made. The same tracks drive the preview on the
// stage and the autoloop sent to SoundSwitch, so what plays is what is sent.
// A pure function of its inputs: no I/O, no state between calls.

import { mulberry32 } from "../shell/random";
import { headsOnlyKind } from "../show/effectKinds";
import { sharedLeaders, type PatchLibrary } from "../show/patch";
import { isHead, type Autoloop, type AutoloopEffect, type AutoloopStep, type PositionRef, type SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import type { PositionAvailability } from "../venue/venueMaps";
import { generateEffect, type EffectLight } from "./generators";
import { BAR, BEAT, CUE_KEYS, type AutoloopTracks, type CueLists, type LightTrack, type PlayedStep } from "./tracks";

/** Show fixture id → SoundSwitch light category of the venue light that plays it (empty when not linked). */
export type CategoryMap = ReadonlyMap<string, string>;

/** What the engine needs of the fixture library: profile categories (heads) and modes (shared addresses). */
export type EngineLibrary = PatchLibrary;

// ------------------------------------------------------------------ layout

/** Where each step plays, in beats: the step list repeats from the top until the loop is full; the last play is cut. */
export function layoutSteps(autoloop: Pick<Autoloop, "bars" | "steps">): PlayedStep[] {
  const loopBeats = autoloop.bars * 4;
  const steps = autoloop.steps;
  if (steps.reduce((sum, s) => sum + Math.max(0, s.beats), 0) <= 0) return [];
  const out: PlayedStep[] = [];
  for (let r = 0, i = 0; r < loopBeats; i++) {
    const index = i % steps.length;
    const beats = steps[index].beats;
    if (!(beats > 0)) continue;
    out.push({ index, start: r, end: Math.min(loopBeats, r + beats) });
    r += beats;
  }
  return out;
}

// ------------------------------------------------------------------ targets

/**
 * The fixtures an effect acts on: its own list (or the step's fixtures),
 * heads only for aiming and moving kinds, narrowed to the fixtures whose
 * SoundSwitch category the effect lists when any of them has one.
 */
export function effectTargets(
  effect: Pick<AutoloopEffect, "kind" | "fixtureIds" | "categories">,
  stepFixtureIds: readonly string[],
  categories: CategoryMap,
  show: { all: ReadonlySet<string>; heads: ReadonlySet<string> },
): Set<string> {
  const eligible = headsOnlyKind(effect.kind) ? show.heads : show.all;
  const candidates = stepFixtureIds.filter((id) => eligible.has(id));
  const own = new Set(effect.fixtureIds ? effect.fixtureIds.filter((id) => eligible.has(id)) : candidates);
  const wanted = effect.categories;
  if (!wanted || wanted.length === 0 || categories.size === 0) return own;
  const joined = new Set<string>();
  for (const id of [...candidates, ...own]) {
    const category = categories.get(id);
    if (category !== undefined ? wanted.includes(category) : wanted.includes("default") && own.has(id)) joined.add(id);
  }
  return joined.size > 0 ? joined : own;
}

// ------------------------------------------------------------------ randomness

/** 32-bit FNV-1a over the text's UTF-16 code units. */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
  return h;
}

/** A reproducible source of numbers in [0, 1) for a text (an effect's id and the play count of its step). */
export const seededRandom = (text: string): (() => number) => mulberry32(fnv1a(text));

// ------------------------------------------------------------------ the tracks

const emptyLists = (): CueLists => ({ intensity: [], colors: [], strobes: [], positions: [], movements: [] });

/** The cue lists a step's own light gives over one play, for the kinds no effect gave. */
function ownCues(
  light: SceneLight,
  head: boolean,
  aim: boolean,
  start: number,
  end: number,
  holds: (position: PositionRef) => boolean,
): CueLists {
  const out = emptyLists();
  if (light.intensity !== null)
    out.intensity.push({ start, end, points: [{ time: start, level: light.intensity }, { time: end - 1, level: light.intensity }] });
  if (light.color !== null) out.colors.push({ start, end, from: [...light.color], to: [...light.color] });
  if (light.strobe !== null) out.strobes.push({ start, end, from: light.strobe, to: light.strobe });
  if (!head) return out;
  if (aim && light.point !== null) out.positions.push({ start, end, cues: [{ time: start, target: { point: [...light.point] } }] });
  else if (aim && light.position !== null && holds(light.position))
    out.positions.push({ start, end, cues: [{ time: start, target: { position: { ...light.position } } }] });
  const m = light.movement;
  if (m !== null) out.movements.push({ start, end, shape: m.shape, sizeFrom: m.size, sizeTo: m.size, speed: m.speed, reverse: false });
  return out;
}

/** One play's cues per show fixture (followers left out), and the fixtures a Position did not hold for. */
interface PlayCues {
  lists: (CueLists | undefined)[];
  unaimed: string[];
}

/**
 * Each play's cues of the last call, for a caller that calls the engine
 * again and again with small changes (the player, while an option is
 * dragged): a play whose step, repeat count and span are the same, over the
 * same fixtures, categories and Positions, gives the same cues, so they are
 * taken instead of generated again. The blocks are then shared with the
 * earlier result; neither may be changed.
 */
export class PlayMemo {
  /** The fixtures, categories and Positions the plays were made for, as text. */
  context = "";
  plays = new Map<string, PlayCues>();
}

/** The engine's inputs besides the steps, as text: each fixture's id, stage x, head and leader, then the two maps. */
function contextOf(
  fixtures: readonly ShowFixture[],
  heads: ReadonlySet<string>,
  lead: (id: string) => string,
  categories: CategoryMap,
  availability: PositionAvailability | undefined,
): string {
  const parts: string[] = [];
  for (const f of fixtures) parts.push(`${f.id}\u0000${f.position[0]}\u0000${heads.has(f.id) ? 1 : 0}\u0000${lead(f.id)}`);
  parts.push(JSON.stringify([...categories]));
  parts.push(availability ? JSON.stringify([...availability].map(([id, set]) => [id, [...set]])) : "-");
  return parts.join("\u0001");
}

/**
 * The autoloop's cues per show fixture. `categories` is empty when the show
 * isn't linked to a venue; without `availability` every Position holds, with
 * it a Position holds for a fixture whose set has its id. With a `memo`,
 * plays that are the same as in the last call with that memo are taken from
 * it (the result is the same).
 */
export function generateAutoloopTracks(
  autoloop: Pick<Autoloop, "bars" | "steps">,
  fixtures: readonly ShowFixture[],
  library: EngineLibrary,
  categories: CategoryMap = new Map(),
  availability?: PositionAvailability,
  memo?: PlayMemo,
): AutoloopTracks {
  const end = autoloop.bars * BAR;
  const played = layoutSteps(autoloop).map((p) => ({ index: p.index, start: p.start * BEAT, end: p.end * BEAT }));

  // shared-address groups: the first member leads and is the only one computed
  const leaderOf = sharedLeaders(library, fixtures);
  const lead = (id: string) => leaderOf.get(id) ?? id;
  const isFollower = (id: string) => lead(id) !== id;
  const all = new Set(fixtures.map((f) => f.id));
  const heads = new Set(fixtures.filter((f) => isHead(library.get(f.fixtureId)?.category)).map((f) => f.id));
  const effectLight = new Map<string, EffectLight>(fixtures.map((f) => [f.id, { id: f.id, x: f.position[0], head: heads.has(f.id) }]));

  const unaimed = new Set<string>();

  // one play's cues per fixture (leaders only, in show order)
  const playCues = (step: AutoloopStep, repeat: number, start: number, end: number): PlayCues => {
    const aimless = new Set<string>();
    const holdsHere = (fixtureId: string, position: PositionRef) => {
      if (!availability || availability.get(fixtureId)?.has(position.id)) return true;
      aimless.add(fixtureId);
      return false;
    };

    // the step's own lights, one per shared-address group (the first member's, in show order)
    const stepLights = new Map<string, SceneLight>();
    for (const l of step.lights) if (all.has(l.fixtureId) && !stepLights.has(l.fixtureId)) stepLights.set(l.fixtureId, l);
    const own = new Map<string, SceneLight>();
    for (const f of fixtures) {
      const light = stepLights.get(f.id);
      if (light && !own.has(lead(f.id))) own.set(lead(f.id), light);
    }
    const stepFixtures = [...stepLights.keys()];

    // the effects, later ones replacing earlier ones kind by kind
    const merged = new Map<string, Partial<CueLists>>();
    for (const effect of step.effects) {
      const targets = new Set([...effectTargets(effect, stepFixtures, categories, { all, heads })].map(lead));
      const lights = fixtures.filter((f) => targets.has(f.id)).map((f) => effectLight.get(f.id)!);
      const random = seededRandom(`${effect.id}:${repeat}`);
      for (const [id, lists] of generateEffect(effect, start, end, lights, random, holdsHere)) merged.set(id, { ...merged.get(id), ...lists });
    }

    const lists = fixtures.map((f): CueLists | undefined => {
      if (isFollower(f.id)) return undefined;
      const fromEffects = merged.get(f.id);
      const light = own.get(f.id);
      if (!fromEffects && !light) return undefined;
      // a Position of the light is only tested when no effect aims the fixture in this play
      const aim = fromEffects?.positions === undefined;
      const fromLight = light ? ownCues(light, heads.has(f.id), aim, start, end, (p) => holdsHere(f.id, p)) : undefined;
      const out = emptyLists();
      for (const key of CUE_KEYS) (out[key] as unknown[]) = (fromEffects?.[key] ?? fromLight?.[key] ?? []) as unknown[];
      return out;
    });
    return { lists, unaimed: [...aimless] };
  };

  const context = memo ? contextOf(fixtures, heads, lead, categories, availability) : "";
  const kept = memo && memo.context === context ? memo.plays : new Map<string, PlayCues>();
  const made = new Map<string, PlayCues>();
  const tracks = new Map<string, CueLists>();
  const plays = new Map<number, number>();
  for (const play of played) {
    const repeat = plays.get(play.index) ?? 0;
    plays.set(play.index, repeat + 1);
    const step = autoloop.steps[play.index];
    const key = memo ? `${repeat}:${play.start}:${play.end}:${JSON.stringify(step)}` : "";
    let cues = kept.get(key) ?? made.get(key);
    if (!cues) cues = playCues(step, repeat, play.start, play.end);
    if (memo) made.set(key, cues);
    for (const id of cues.unaimed) unaimed.add(id);
    for (let i = 0; i < fixtures.length; i++) {
      const lists = cues.lists[i];
      if (!lists) continue;
      let track = tracks.get(fixtures[i].id);
      if (!track) tracks.set(fixtures[i].id, (track = emptyLists()));
      for (const key of CUE_KEYS) {
        const into = track[key] as unknown[];
        for (const block of lists[key]) into.push(block);
      }
    }
  }
  if (memo) {
    memo.context = context;
    memo.plays = made;
  }

  const lights: LightTrack[] = [];
  for (const f of fixtures) {
    const track = tracks.get(lead(f.id));
    if (!track || CUE_KEYS.every((k) => track[k].length === 0)) continue;
    lights.push(isFollower(f.id) ? { fixtureId: f.id, ...structuredClone(track) } : { fixtureId: f.id, ...track });
  }
  return { bars: autoloop.bars, end, played, lights, unaimed: fixtures.filter((f) => unaimed.has(f.id)).map((f) => f.id) };
}
