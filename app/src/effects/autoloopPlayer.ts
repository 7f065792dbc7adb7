// The autoloop player: the generated tracks of an autoloop played on the
// stage at 128 beats a minute, or the still look of one selected step. `show`
// generates the tracks and compiles the beat being played; the rest of the
// loop is compiled in short slices after it (or when the playhead gets there
// first), reusing the beats an edit left as they were. `read` runs for every
// fixture on every frame and allocates nothing once its bar is compiled.

import { decodeChannels, type DecodedChannels } from "../decode";
import type { Aim } from "../decode/movement";
import type { CompiledMode } from "../library/compile/compile";
import { type ChannelDriver, type PatchedFixture } from "../live/fixtureChannels";
import { createListeners } from "../shell/listeners";
import type { SoundSwitchCategory } from "../show/effectKinds";
import { sharedAddressLeaders } from "../show/patch";
import { stepAsScene, type Autoloop } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import type { AttributeMap } from "../venue/channelValues";
import * as layout from "./compileTrack";
import { CompileCache, compileTrack, compileWindow, WINDOW, type AimOf, type CompiledTrack } from "./compileTrack";
import { BEAT, type AutoloopTracks, type CueTarget, type PlayedStep } from "./tracks";
import { applyMovement, blinkedOff, fillLive } from "./liveBytes";
import { pageDeps, ScenePreview, type PreviewDeps } from "./scenePreview";

export const BEATS_PER_MINUTE = 128;
const UNITS_PER_BEAT = BEAT;

/** The effects engine, as the player calls it (the library is the player's). */
export type Generate = (
  autoloop: Autoloop,
  fixtures: readonly ShowFixture[],
  categories: ReadonlyMap<string, SoundSwitchCategory>,
  positions: ReadonlyMap<string, ReadonlySet<string>> | undefined,
) => Pick<AutoloopTracks, "end" | "played" | "lights">;

export interface PlayerOptions {
  aimOf?: AimOf;
  soundSwitch?: ReadonlyMap<string, AttributeMap>;
  step?: string | null;
  categories?: ReadonlyMap<string, SoundSwitchCategory>;
  positions?: ReadonlyMap<string, ReadonlySet<string>>;
}

export interface Clock {
  anchorBeats: number;
  anchorMs: number;
  running: boolean;
}

const noAim: AimOf = () => null;

// a segment's layout as constants of this module: `read` uses them for every fixture on every frame
const { SEG, START, END, SETS, SCALE_FROM, SCALE_TO, SHAPE, MOVE_START, MOVE_END, SIZE_FROM, SIZE_TO, SPEED, PAN, TILT } = layout;
const { LISTS, CHANNELS, SCALED, FLASHED } = layout;

/** The rest of the loop is compiled in slices of about this many milliseconds, */
const SLICE_MS = 3;
/** this far apart, so the page keeps drawing meanwhile. */
const SLICE_GAP_MS = 4;

export class AutoloopPlayer implements ChannelDriver {
  held = new Map<string, CompiledTrack>();
  stepId: string | null = null;
  span: PlayedStep | null = null;
  shownId: string | null = null;
  loopBeats = 0;
  played: PlayedStep[] = [];
  loopClock: Clock = { anchorBeats: 0, anchorMs: 0, running: false };
  stepClock: Clock = { anchorBeats: 0, anchorMs: 0, running: false };
  version = 0;
  readonly stepPreview: ScenePreview;
  private movement = { shape: 0, size: 0, speed: 0 };
  private cache = new CompileCache();
  /** The records compiled (followers share their leader's), and the pending slice of the rest. */
  private compiled: CompiledTrack[] = [];
  private slice: unknown = null;
  /** Where the slices began (the window played at `show`) and how far they got, in windows times records. */
  private restFrom = 0;
  private restAt = 0;
  private offset: Aim = { pan: 0, tilt: 0 };
  private listeners = createListeners();
  private deps: PreviewDeps;

  constructor(
    private generate: Generate,
    deps: Partial<PreviewDeps> = {},
  ) {
    this.deps = { ...pageDeps(), ...deps };
    this.stepPreview = new ScenePreview(this.deps);
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  private changed(): void {
    this.version += 1;
    this.listeners.notify();
  }

  show(autoloop: Autoloop | null, fixtures: readonly ShowFixture[], options: PlayerOptions = {}): void {
    const { library, now } = this.deps;
    const previous = this.held;
    this.held = new Map();
    this.compiled = [];
    if (autoloop && autoloop.id !== this.shownId) this.loopClock = { anchorBeats: 0, anchorMs: now(), running: true };
    this.shownId = autoloop?.id ?? null;
    this.loopBeats = 0;
    this.played = [];
    this.span = null;
    const maps = options.soundSwitch ?? new Map<string, AttributeMap>();
    const aimOf = options.aimOf ?? noAim;
    const tracks = autoloop ? this.generate(autoloop, fixtures, options.categories ?? new Map(), options.positions) : null;
    if (tracks) {
      this.loopBeats = tracks.end / UNITS_PER_BEAT;
      this.played = tracks.played.map((p) => ({ index: p.index, start: p.start / UNITS_PER_BEAT, end: p.end / UNITS_PER_BEAT }));
    }
    const stepId = autoloop && options.step ? options.step : null;
    const index = stepId === null ? -1 : autoloop!.steps.findIndex((s) => s.id === stepId);
    const step = index >= 0 ? autoloop!.steps[index] : null;
    this.span = step ? (this.played.find((p) => p.index === index) ?? null) : null;
    if (step && step.id !== this.stepId) this.stepClock = { anchorBeats: 0, anchorMs: now(), running: true };
    this.stepId = step ? step.id : null;
    if (tracks) {
      // each record is compiled where the loop plays now; the rest follows in slices
      const at = this.position() * UNITS_PER_BEAT;
      const followers = sharedAddressLeaders(library, fixtures);
      const byId = new Map(fixtures.map((f) => [f.id, f]));
      const cache = this.cache;
      cache.startShow();
      for (const track of tracks.lights) {
        const f = byId.get(track.fixtureId);
        if (!f || followers.has(f.id)) continue;
        const profile = library.get(f.fixtureId);
        const mode = profile && library.mode(f.fixtureId, f.modeId);
        if (!profile || !mode) continue;
        const map = maps.get(f.id) ?? null;
        const compiled = compileTrack(track, f.id, profile, mode, tracks.end, aimOf, map, cache, previous.get(f.id) ?? null, at);
        if (compiled) {
          this.held.set(f.id, compiled);
          this.compiled.push(compiled);
        }
      }
      for (const [follower, leader] of followers) {
        const compiled = this.held.get(leader);
        if (compiled) this.held.set(follower, compiled);
      }
    }
    if (step) {
      const aims = new Map<string, Aim>();
      for (const l of step.lights) {
        const target: CueTarget | null = l.point ? { point: l.point } : l.position ? { position: l.position } : null;
        const aim = target && aimOf(l.fixtureId, target);
        if (aim) aims.set(l.fixtureId, aim);
      }
      this.stepPreview.show(stepAsScene(step), fixtures, aims, maps);
    } else this.stepPreview.show(null, fixtures);
    this.restFrom = Math.floor((this.position() * UNITS_PER_BEAT) / WINDOW);
    this.restAt = 0;
    this.compileRestLater();
    this.changed();
  }

  private compileRestLater(): void {
    if (this.slice !== null) this.deps.clearTimer(this.slice);
    this.slice = this.compiled.some((t) => t.pending > 0) ? this.deps.setTimer(this.compileRest, SLICE_GAP_MS) : null;
  }

  /** One slice of the pending windows, from where the loop played at `show` on, each fixture in turn. */
  private compileRest = (): void => {
    this.slice = null;
    const tracks = this.compiled;
    if (tracks.length === 0) return;
    const until = performance.now() + SLICE_MS;
    const windows = tracks[0].count.length;
    for (let i = this.restAt; i < windows * tracks.length; i++) {
      const t = tracks[i % tracks.length];
      const w = (this.restFrom + Math.floor(i / tracks.length)) % windows;
      if (w >= t.count.length || t.count[w] >= 0) continue;
      compileWindow(t, w);
      if (performance.now() >= until) {
        this.restAt = i + 1;
        this.compileRestLater();
        return;
      }
    }
  };

  shown(): string | null {
    return this.shownId;
  }

  /** The step clock while the selected step plays a span of the loop, else the loop clock. */
  get transport(): Clock {
    return this.span ? this.stepClock : this.loopClock;
  }

  /** A step is selected and shows its own still look: it never plays, or its clock is paused. */
  get holdingStep(): boolean {
    return this.stepId !== null && (this.span === null || !this.stepClock.running);
  }

  stepSpan(): PlayedStep | null {
    return this.span;
  }

  playing(): boolean {
    return this.transport.running;
  }

  /** Whether what it plays changes with time alone: the loop or a step's span plays, or a held step moves. */
  animating(): boolean {
    if (this.holdingStep) return this.stepPreview.animating();
    return this.held.size > 0 && this.transport.running;
  }

  private ran(clock: Clock): number {
    return clock.anchorBeats + (clock.running ? ((this.deps.now() - clock.anchorMs) * BEATS_PER_MINUTE) / 60000 : 0);
  }

  play(): void {
    const clock = this.transport;
    if (clock.running) return;
    clock.anchorMs = this.deps.now();
    clock.running = true;
    this.changed();
  }

  pause(): void {
    const clock = this.transport;
    if (!clock.running) return;
    clock.anchorBeats = this.ran(clock);
    clock.running = false;
    this.changed();
  }

  /** Plays on from that beat; with a step span, from within the span. */
  seek(beats: number): void {
    const clock = this.transport;
    const span = this.span;
    clock.anchorBeats = Math.max(0, span ? Math.min(beats, span.end) - span.start : beats);
    clock.anchorMs = this.deps.now();
    this.changed();
  }

  /** Where the loop is, in beats; a step span loops on its own. */
  position(): number {
    if (this.loopBeats <= 0) return 0;
    const span = this.span;
    if (span) {
      const length = span.end - span.start;
      return length > 0 ? span.start + (this.ran(this.stepClock) % length) : span.start;
    }
    return this.ran(this.loopClock) % this.loopBeats;
  }

  beats(): number {
    return this.loopBeats;
  }

  /** The play of a step going on at the position. */
  playingStep(): PlayedStep | null {
    const at = this.position();
    for (const p of this.played) if (p.end > at) return p;
    return null;
  }

  /** Whether the loop sets anything on the fixture (its whole track is compiled to tell). */
  has(id: string): boolean {
    return this.holdingStep ? this.stepPreview.has(id) : (this.held.get(id)?.complete() ?? false);
  }

  read(fixture: PatchedFixture, mode: CompiledMode, reuse: DecodedChannels): DecodedChannels | null {
    if (this.holdingStep) return this.stepPreview.read(fixture, mode, reuse);
    const t = this.held.get(fixture.id);
    if (!t || t.buffer.length !== mode.footprint) return null;
    const u = this.position() * UNITS_PER_BEAT;
    const s = t.segmentAt(u);
    const seg = t.seg;
    const x = s * SEG;
    if (seg[x + SETS] === 0) return null;
    const f = (u - seg[x + START]) / (seg[x + END] - seg[x + START]);
    const { base, buffer, at } = t;
    const y = s * LISTS;
    fillLive(base, t.home, fixture, this.deps.universes);
    buffer.set(base);
    const scale = seg[x + SCALE_FROM] + (seg[x + SCALE_TO] - seg[x + SCALE_FROM]) * f;
    for (let i = at[y + SCALED]; i < at[y + LISTS + SCALED]; i++) buffer[t.scaled[i]] = Math.round(buffer[t.scaled[i]] * scale);
    for (let i = at[y + CHANNELS]; i < at[y + LISTS + CHANNELS]; i++) buffer[t.offsets[i]] = Math.round(t.from[i] + (t.to[i] - t.from[i]) * f);
    if (at[y + LISTS + FLASHED] > at[y + FLASHED] && blinkedOff(this.deps.now()))
      for (let i = at[y + FLASHED]; i < at[y + LISTS + FLASHED]; i++) buffer[t.flashed[i]] = 0;
    if (seg[x + SHAPE] >= 0) {
      const length = seg[x + MOVE_END] - seg[x + MOVE_START];
      const into = u - seg[x + MOVE_START];
      const m = this.movement;
      m.shape = seg[x + SHAPE];
      m.size = seg[x + SIZE_FROM] + ((seg[x + SIZE_TO] - seg[x + SIZE_FROM]) * into) / length;
      m.speed = seg[x + SPEED];
      applyMovement(buffer, t.axes, m, ((into / UNITS_PER_BEAT) * 60) / BEATS_PER_MINUTE, seg[x + PAN], seg[x + TILT], t.invert, this.offset);
    }
    return decodeChannels(mode, buffer, 1, reuse);
  }
}
