// An autoloop of the show as the content of one SoundSwitch autoloop slot
// for one venue. The effects engine turns the autoloop into timed cues per
// show fixture; this maps them onto the venue's light tree: what all lights
// share in a step goes to SoundSwitch's Main track, what all children of a
// branch share is lifted onto the branch, and aimed points become one aim
// per step. Times are in 1/600 of a beat (a bar is 2400).

import type {
  AutoloopTracks as EngineTracks,
  ColorBlock,
  IntensityBlock,
  IntensityPoint,
  LightTrack,
  PlayedStep,
  StrobeBlock,
} from "../effects/tracks";
import { firstTrackProblem } from "../effects/tracks";
import { generateAutoloopTracks, type EngineLibrary } from "../effects/engine";
import type { Rgb } from "../show/colors";
import type { SoundSwitchCategory } from "../show/effectKinds";
import { cutName, emptyLight, isHead, type Autoloop } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import type { AimFor } from "../venue/aim";
import { loopRequestFingerprint, wholeHead } from "./fingerprint";
import { AIM_COLOR, headAim, type AimedHead, type AimToSend } from "./looks";
import { pairSceneWithVenue, type PairingLibrary } from "../venue/pairing";
import { venueMaps, type PositionAvailability } from "../venue/venueMaps";
import type { CellId, SoundSwitchLight, SoundSwitchVenue, VenuesFile } from "../venue/venuesFile";

// ------------------------------------------------------------------ what the effects engine gives

export type { IntensityBlock, IntensityPoint, PlayedStep };
export type ColorSpan = ColorBlock;
export type StrobeSpan = StrobeBlock;
export type FixtureTracks = LightTrack;
export interface AutoloopTracks extends EngineTracks {
  /** The first problem the engine found, or null. */
  problem?: { step: number | null; what: string } | null;
}

/** The effects engine: the autoloop's cues per show fixture, given the fixtures' categories and usable Positions. */
export type GenerateTracks = (
  autoloop: Pick<Autoloop, "name" | "bars" | "steps">,
  context: { categories: ReadonlyMap<string, SoundSwitchCategory>; positions: PositionAvailability },
) => AutoloopTracks;

/** The effects engine over the show's fixtures, with the first problem of its tracks. */
export function engineFor(fixtures: readonly ShowFixture[], library: EngineLibrary): GenerateTracks {
  return (autoloop, { categories, positions }) => {
    const tracks = generateAutoloopTracks(autoloop, fixtures, library, categories, positions);
    return { ...tracks, problem: firstTrackProblem(tracks) };
  };
}

// ------------------------------------------------------------------ what goes to SoundSwitch

export interface MovementSpan {
  start: number;
  end: number;
  shape: number;
  sizeFrom: number;
  sizeTo: number;
  speed: [number, number];
  reverse: boolean;
}
export type PositionCue = { time: number; position: string } | { time: number; aim: number };
export interface PositionSpan {
  start: number;
  end: number;
  cues: PositionCue[];
}
export interface AutoloopTrack {
  node: number;
  intensity: IntensityBlock[];
  colors: ColorSpan[];
  strobes: StrobeSpan[];
  positions: PositionSpan[];
  movements: MovementSpan[];
}
export interface MainCues {
  intensity: IntensityPoint[];
  colors: ColorSpan[];
  strobes: StrobeSpan[];
  movements: MovementSpan[];
}
export interface AutoloopToSend {
  venue: string;
  slot: number;
  name: string;
  bars: number;
  tracks: AutoloopTrack[];
  main: MainCues;
  aims: AimToSend[];
  fingerprint?: string;
}

export interface AutoloopBuild {
  built: { autoloop: AutoloopToSend; notAimed: ShowFixture[] };
  fingerprint: string;
  nothing: boolean;
  problem: { step: number | null; what: string } | null;
}

// ------------------------------------------------------------------ helpers

const WHITE: Rgb = [255, 255, 255];

/** Intensity points (s, 0) and (e − 1, 0), or only (s, 0) when the range is a unit long. */
export function silentBlock(start: number, end: number): IntensityBlock {
  return { start, end, points: end - 1 <= start ? [{ time: start, level: 0 }] : [{ time: start, level: 0 }, { time: end - 1, level: 0 }] };
}

const whiteSpan = (start: number, end: number): ColorSpan => ({ start, end, from: [...WHITE], to: [...WHITE] });

/** The block's level at a time: flat before the first and after the last point, linear between. */
export function levelAt(block: Pick<IntensityBlock, "points">, time: number): number {
  const p = block.points;
  if (p.length === 0) return 0;
  if (time <= p[0].time) return p[0].level;
  for (let i = 1; i < p.length; i++) {
    if (time <= p[i].time) {
      const a = p[i - 1];
      const b = p[i];
      return b.time === a.time ? b.level : a.level + ((b.level - a.level) * (time - a.time)) / (b.time - a.time);
    }
  }
  return p[p.length - 1].level;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const percent = (fraction: number) => Math.round(fraction * 100 * 1e6) / 1e6;
const text = (v: unknown) => JSON.stringify(v);

/** The parts of [start, end) that none of the spans covers. */
function uncovered(start: number, end: number, spans: readonly { start: number; end: number }[]): [number, number][] {
  const out: [number, number][] = [];
  let at = start;
  for (const s of [...spans].sort((a, b) => a.start - b.start)) {
    if (s.end <= at || s.start >= end) continue;
    if (s.start > at) out.push([at, s.start]);
    at = Math.max(at, s.end);
  }
  if (at < end) out.push([at, end]);
  return out;
}

/** The spans sorted into the played steps, or null when one lies across a step boundary. */
function byStep<S extends { start: number; end: number }>(spans: readonly S[], played: readonly PlayedStep[]): S[][] | null {
  const out = played.map((): S[] => []);
  for (const s of spans) {
    const i = played.findIndex((p) => s.start >= p.start && s.end <= p.end);
    if (i < 0) return null;
    out[i].push(s);
  }
  return out;
}

/** Main intensity as one line of points over 0..end: silent blocks in the gaps. */
export function flattenIntensity(blocks: readonly IntensityBlock[], end: number): IntensityPoint[] {
  if (blocks.length === 0) return [];
  const sorted = [...blocks].sort((a, b) => a.start - b.start);
  const all: IntensityBlock[] = [];
  let at = 0;
  for (const b of sorted) {
    if (b.start > at) all.push(silentBlock(at, b.start));
    all.push(b);
    at = Math.max(at, b.end);
  }
  if (at < end) all.push(silentBlock(at, end));
  const out: IntensityPoint[] = [];
  for (const b of all) {
    if (b.points.length === 0 || b.points[0].time !== b.start) out.push({ time: b.start, level: levelAt(b, b.start) });
    for (const p of b.points) if (p.time <= b.end - 1) out.push({ time: p.time, level: p.level });
    const last = b.points[b.points.length - 1];
    if (b.end - 1 > b.start && (!last || last.time < b.end - 1)) out.push({ time: b.end - 1, level: levelAt(b, b.end - 1) });
  }
  return out;
}

// ------------------------------------------------------------------ the build

interface Entry {
  fixture: ShowFixture;
  light: SoundSwitchLight;
  panTilt: CellId | null;
  head: boolean;
  intensity: IntensityBlock[];
  colors: ColorSpan[];
  strobes: StrobeSpan[];
  positions: { start: number; end: number; cues: ({ time: number; position: string } | { time: number; step: number })[] }[];
  movements: MovementSpan[];
}

const hasCues = (t: FixtureTracks) => t.intensity.length + t.colors.length + t.strobes.length + t.positions.length + t.movements.length > 0;

/** The autoloop as a request for one venue's section of a slot (slot 0), with its fingerprint. */
export function buildAutoloopRequest(
  autoloop: Pick<Autoloop, "name" | "bars" | "steps">,
  fixtures: readonly ShowFixture[],
  venue: SoundSwitchVenue,
  file: Pick<VenuesFile, "profiles" | "positions">,
  library: PairingLibrary,
  aimFor: AimFor,
  candidates: ReadonlyMap<string, SoundSwitchLight[]>,
  generate: GenerateTracks = engineFor(fixtures, library),
): AutoloopBuild {
  // 1. every fixture paired with the venue: categories and usable Positions for the engine
  const pairing = pairSceneWithVenue({ lights: fixtures.map((f) => emptyLight(f.id)) }, fixtures, venue, file.profiles, library, candidates);
  const { categories, availability: usable } = venueMaps(pairing.paired, venue, file.positions);
  const names = (id: string, node: number) => file.positions?.find((p) => p.id === id)?.venues.get(venue.id)?.has(node) ?? false;
  const tracks = generate(autoloop, { categories, positions: usable });
  const played = tracks.played;

  // 2.–3. the cues of each paired fixture, in show order
  const cued = new Map(tracks.lights.filter(hasCues).map((t) => [t.fixtureId, t]));
  const notAimed: ShowFixture[] = [];
  const miss = (f: ShowFixture) => notAimed.includes(f) || notAimed.push(f);
  const taken = new Set<SoundSwitchLight>();
  const entries: Entry[] = [];
  const stepHeads = new Map<number, AimedHead[]>();
  const blank = (p: (typeof pairing.paired)[number]): Entry => ({
    fixture: p.fixture,
    light: p.light,
    panTilt: p.panTilt,
    head: isHead(library.get(p.fixture.fixtureId)?.category),
    intensity: [],
    colors: [],
    strobes: [],
    positions: [],
    movements: [],
  });
  for (const p of pairing.paired) {
    const t = cued.get(p.fixture.id);
    if (!t) continue;
    if (tracks.unaimed.includes(p.fixture.id)) miss(p.fixture);
    if (taken.has(p.light)) continue;
    taken.add(p.light);
    const e = blank(p);
    e.intensity = t.intensity.map((b) => ({ ...b, points: b.points.map((q) => ({ time: q.time, level: clamp01(q.level) })) }));
    e.colors = t.colors.map((c) => ({ ...c }));
    e.strobes = t.strobes.map((s) => ({ start: s.start, end: s.end, from: percent(s.from), to: percent(s.to) }));
    if ((t.positions.length > 0 || t.movements.length > 0) && !p.panTilt) miss(p.fixture);
    else if (p.panTilt) {
      const cell = p.panTilt;
      e.movements = t.movements.map((m) => ({ start: m.start, end: m.end, shape: m.shape, sizeFrom: m.sizeFrom, sizeTo: m.sizeTo, speed: [m.speed, m.speed], reverse: m.reverse }));
      for (const span of t.positions) {
        const cues: Entry["positions"][number]["cues"] = [];
        for (const cue of span.cues) {
          if ("position" in cue.target) {
            if (names(cue.target.position.id, cell.node)) cues.push({ time: cue.time, position: cue.target.position.id });
            else miss(p.fixture);
            continue;
          }
          const aim = headAim(p.fixture, p.light, aimFor(p.fixture.id, cue.target.point), library);
          const step = played.find((s) => cue.time >= s.start && cue.time < s.end);
          if (!aim || !step) {
            miss(p.fixture);
            continue;
          }
          const heads = stepHeads.get(step.index) ?? [];
          if (!heads.some((h) => h.node === cell.node)) heads.push({ cell: cell.cell, node: cell.node, ...aim });
          stepHeads.set(step.index, heads);
          cues.push({ time: cue.time, step: step.index });
        }
        if (cues.length > 0) e.positions.push({ start: span.start, end: span.end, cues });
      }
    }
    entries.push(e);
  }
  // 4. with any cues at all, the unlit fixtures count for the Main track too
  if (entries.length > 0)
    for (const p of pairing.paired)
      if (!cued.has(p.fixture.id) && !taken.has(p.light)) {
        taken.add(p.light);
        entries.push(blank(p));
      }

  // 5. the Main track
  const main: MainCues = { intensity: [], colors: [], strobes: [], movements: [] };
  const mainIntensity: IntensityBlock[] = [];
  const toMainByMost = <S extends { start: number; end: number }>(kind: "intensity" | "colors", filler: (s: number, e: number) => S, into: S[]) => {
    const split = entries.map((e) => byStep(e[kind] as unknown as S[], played));
    if (split.some((s) => s === null)) return;
    const keep = entries.map((): S[] => []);
    played.forEach((_, i) => {
      const lists = split.map((s) => s![i]);
      if (lists.every((l) => l.length === 0)) return;
      const counts = new Map<string, number>();
      let best = "";
      let most = 0;
      for (const l of lists) {
        const key = text(l);
        const n = (counts.get(key) ?? 0) + 1;
        counts.set(key, n);
        if (n > most) {
          most = n;
          best = key;
        }
      }
      const chosen = lists.find((l) => text(l) === best)!;
      into.push(...chosen);
      lists.forEach((l, n) => {
        if (text(l) === best) return;
        const fill = chosen.flatMap((m) => uncovered(m.start, m.end, l).map(([s, e]) => filler(s, e)));
        keep[n].push(...[...l, ...fill].sort((a, b) => a.start - b.start));
      });
    });
    entries.forEach((e, n) => ((e[kind] as unknown as S[]) = keep[n]));
  };
  toMainByMost<IntensityBlock>("intensity", silentBlock, mainIntensity);
  toMainByMost<ColorSpan>("colors", whiteSpan, main.colors);

  const toMainWhenAll = <S extends { start: number; end: number }>(kind: "strobes" | "movements", who: Entry[], into: S[]) => {
    if (who.length === 0) return;
    const split = who.map((e) => byStep(e[kind] as unknown as S[], played));
    if (split.some((s) => s === null)) return;
    played.forEach((_, i) => {
      const lists = split.map((s) => s![i]);
      if (lists[0].length === 0 || !lists.every((l) => text(l) === text(lists[0]))) return;
      into.push(...lists[0]);
      who.forEach((e, n) => ((e[kind] as unknown as S[]) = (e[kind] as unknown as S[]).filter((s) => !lists[n].includes(s))));
    });
  };
  toMainWhenAll<StrobeSpan>("strobes", entries, main.strobes);
  toMainWhenAll<MovementSpan>(
    "movements",
    entries.filter((e) => e.head),
    main.movements,
  );
  main.intensity = flattenIntensity(mainIntensity, tracks.end);

  // 6. tracks per node
  const byNode = new Map<number, AutoloopTrack & { positionsOf: Entry["positions"] }>();
  const track = (node: number) => {
    let t = byNode.get(node);
    if (!t) byNode.set(node, (t = { node, intensity: [], colors: [], strobes: [], positions: [], movements: [], positionsOf: [] }));
    return t;
  };
  for (const e of entries) {
    for (const c of e.light.cellIds) {
      const t = track(c.node);
      t.intensity = e.intensity;
      t.colors = e.colors;
      t.strobes = e.strobes;
    }
    if (e.panTilt) {
      const t = track(e.panTilt.node);
      t.movements = e.movements;
      t.positionsOf.push(...e.positions);
    }
  }

  // 7. aims: steps whose heads aim alike share one
  const aims: AimToSend[] = [];
  const aimOfStep = new Map<number, number>();
  const seen: { key: string; index: number }[] = [];
  for (const index of [...stepHeads.keys()].sort((a, b) => a - b)) {
    const heads = [...stepHeads.get(index)!].sort((a, b) => a.node - b.node);
    const key = text(heads.map(wholeHead));
    const same = seen.find((s) => s.key === key);
    if (same) {
      aimOfStep.set(index, same.index);
      continue;
    }
    const at = aims.length;
    aims.push({ name: cutName(`lumiko · ${autoloop.name} · ${index + 1}`), color: [...AIM_COLOR], heads });
    seen.push({ key, index: at });
    aimOfStep.set(index, at);
  }
  for (const t of byNode.values())
    t.positions = t.positionsOf.map((span) => ({
      start: span.start,
      end: span.end,
      cues: span.cues.map((c): PositionCue => ("step" in c ? { time: c.time, aim: aimOfStep.get(c.step)! } : c)),
    }));

  // 8. what every child of a branch shares goes onto the branch
  const branches = new Map(venue.branches.map((b) => [b.node, b]));
  const preorder: number[] = [];
  const visit = (node: number) => {
    const b = branches.get(node);
    if (!b) return;
    preorder.push(node);
    for (const c of b.children) visit(c);
  };
  for (const b of venue.branches) if (b.parent === null || !branches.has(b.parent)) visit(b.node);
  const kinds = ["intensity", "colors", "strobes", "positions", "movements"] as const;
  for (const node of preorder.reverse()) {
    const children = branches.get(node)!.children;
    if (children.length === 0) continue;
    for (const kind of kinds) {
      const first = byNode.get(children[0])?.[kind];
      if (!first || first.length === 0) continue;
      const key = text(first);
      if (!children.every((c) => byNode.has(c) && text(byNode.get(c)![kind]) === key)) continue;
      (track(node)[kind] as unknown[]) = first;
      for (const c of children) (byNode.get(c)![kind] as unknown[]) = [];
    }
  }

  // 9. the request
  const out: AutoloopTrack[] = [...byNode.values()]
    .filter((t) => kinds.some((k) => t[k].length > 0))
    .sort((a, b) => a.node - b.node)
    .map((t) => ({ node: t.node, intensity: t.intensity, colors: t.colors, strobes: t.strobes, positions: t.positions, movements: t.movements }));
  const autoloop_: AutoloopToSend = { venue: venue.id, slot: 0, name: autoloop.name, bars: autoloop.bars, tracks: out, main, aims };
  const nothing = out.length === 0 && main.intensity.length === 0 && main.colors.length === 0 && main.strobes.length === 0 && main.movements.length === 0;
  return { built: { autoloop: autoloop_, notAimed }, fingerprint: loopRequestFingerprint(autoloop_), nothing, problem: tracks.problem ?? null };
}
