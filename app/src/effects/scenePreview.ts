// The scene preview: a still scene on the stage as SoundSwitch would play it,
// over the live DMX, with the fade demo. `show` does the work (channel values
// per light); `read` runs for every fixture on every frame and allocates
// nothing.

import { decodeChannels, type DecodedChannels } from "../decode";
import type { Aim, Inversion } from "../decode/movement";
import type { CompiledMode } from "../library/compile/compile";
import type { FixtureProfile } from "../library/profile/types";
import { fixtureLibrary } from "../library/shared";
import { setChannelSources, type ChannelDriver, type PatchedFixture } from "../live/fixtureChannels";
import { dmxUniverses, type UniverseStore } from "../live/universes";
import { createListeners } from "../shell/listeners";
import { lightsBySharedAddress } from "../show/patch";
import type { Scene, SceneLight, SceneMovement } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { flashedChannels, scaledChannels, sceneChannelValues, type AttributeMap } from "../venue/channelValues";
import { homeOffsets, panTiltAxes } from "./axes";
import { fadeDemoLength, fadeDemoMix } from "./fades";
import { applyMovement, blinkedOff, fillLive, pageClock, type Clock } from "./liveBytes";

/** What the previews need of the fixture library. */
export interface PreviewLibrary {
  get(id: string): FixtureProfile | undefined;
  mode(id: string, modeId: string): CompiledMode | undefined;
}

export interface PreviewDeps {
  library: PreviewLibrary;
  universes: UniverseStore;
  now: Clock;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export const pageDeps = (): PreviewDeps => ({
  library: fixtureLibrary,
  universes: dmxUniverses,
  now: pageClock,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

/** One fixture's part of the shown scene. */
export interface HeldScene {
  offsets: Uint16Array;
  values: Uint8Array;
  scaled: Uint16Array;
  scale: number;
  flashed: Uint16Array;
  home: Uint16Array;
  base: Uint8Array;
  buffer: Uint8Array;
  movement: SceneMovement | null;
  axes: Int16Array;
  /** The mixed 16-bit value of each axis pair during a fade. */
  axisMix: Float64Array;
  center: Aim | null;
  invert: Inversion | null;
}

/** Restarts the movement phase when the scene or any light's movement changes. */
export function movementKey(scene: Pick<Scene, "id" | "lights">): string {
  let key = scene.id;
  for (const l of scene.lights) key += l.movement ? `|${l.fixtureId}:${l.movement.shape}:${l.movement.size}:${l.movement.speed}` : "|";
  return key;
}

const hasAim = (light: SceneLight) => light.point !== null || light.position !== null;

/** Sorted offsets and their values of a channel-value map. */
function sortedValues(channels: ReadonlyMap<number, number>): { offsets: Uint16Array; values: Uint8Array } {
  const offsets = Uint16Array.from([...channels.keys()].sort((a, b) => a - b));
  const values = Uint8Array.from(offsets, (o) => channels.get(o)!);
  return { offsets, values };
}

export class ScenePreview implements ChannelDriver {
  held = new Map<string, HeldScene>();
  started = 0;
  startedKey: string | null = null;
  fade: { start: number; fadeIn: number; fadeOut: number } | null = null;
  version = 0;
  /** A held light moves or blinks, so the preview changes with time. */
  private moving = false;
  private offset: Aim = { pan: 0, tilt: 0 };
  private fadeTimer: unknown = null;
  private listeners = createListeners();
  private deps: PreviewDeps;

  constructor(deps: Partial<PreviewDeps> = {}) {
    this.deps = { ...pageDeps(), ...deps };
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  changed(): void {
    this.listeners.notify();
  }

  /** Holds the scene's values on the show's fixtures (nothing for null). */
  show(
    scene: Pick<Scene, "id" | "lights"> | null,
    fixtures: readonly ShowFixture[],
    aims: ReadonlyMap<string, Aim> = new Map(),
    maps: ReadonlyMap<string, AttributeMap> = new Map(),
  ): void {
    const { library, now } = this.deps;
    this.held.clear();
    if (scene) {
      const key = movementKey(scene);
      if (key !== this.startedKey) {
        this.started = now();
        this.startedKey = key;
      }
      const own = new Map(scene.lights.map((l) => [l.fixtureId, l]));
      const lights = lightsBySharedAddress(own, fixtures, library);
      for (const f of fixtures) {
        const light = lights.get(f.id);
        const profile = light && library.get(f.fixtureId);
        const mode = profile && library.mode(f.fixtureId, f.modeId);
        if (!light || !profile || !mode) continue;
        const aim = hasAim(light) ? (aims.get(light.fixtureId) ?? null) : null;
        const map = maps.get(light.fixtureId) ?? null;
        const values = { intensity: light.intensity, color: light.color, strobe: light.strobe, aim, attributes: light.attributes };
        const { offsets, values: bytes } = sortedValues(sceneChannelValues(profile, mode, values, map));
        const axes = panTiltAxes(mode);
        this.held.set(f.id, {
          offsets,
          values: bytes,
          scaled: Uint16Array.from(scaledChannels(mode, values, map)),
          scale: light.intensity ?? 1,
          flashed: Uint16Array.from(flashedChannels(profile, mode, values, map)),
          home: homeOffsets(axes),
          base: new Uint8Array(mode.footprint),
          buffer: new Uint8Array(mode.footprint),
          movement: light.movement,
          axes,
          axisMix: new Float64Array(axes.length / 2),
          center: aim,
          invert: map?.invert ?? null,
        });
      }
    }
    this.moving = false;
    for (const h of this.held.values()) if (h.flashed.length > 0 || (h.movement && h.axes.length > 0)) this.moving = true;
    this.version += 1;
    this.changed();
  }

  /** Whether the held values change with time alone: a light moves or blinks, or the fade demo runs. */
  animating(): boolean {
    return this.held.size > 0 && (this.moving || this.fade !== null);
  }

  /** Runs the fade demo: a second without the scene, the fade in, two seconds held, the fade out, a second without. */
  playFade(fadeIn: number, fadeOut: number): void {
    const { now, setTimer, clearTimer } = this.deps;
    if (this.fadeTimer !== null) clearTimer(this.fadeTimer);
    this.fade = { start: now(), fadeIn, fadeOut };
    this.fadeTimer = setTimer(() => this.stopFade(), fadeDemoLength(fadeIn, fadeOut) * 1000);
    this.changed();
  }

  stopFade(): void {
    if (this.fadeTimer !== null) this.deps.clearTimer(this.fadeTimer);
    this.fadeTimer = null;
    if (this.fade === null) return;
    this.fade = null;
    this.changed();
  }

  fading(): boolean {
    return this.fade !== null;
  }

  /** The scene's share of the picture: 1 unless the fade demo runs. */
  mix(): number {
    const fade = this.fade;
    if (!fade) return 1;
    return fadeDemoMix((this.deps.now() - fade.start) / 1000, fade.fadeIn, fade.fadeOut);
  }

  has(id: string): boolean {
    return this.held.has(id);
  }

  read(fixture: PatchedFixture, mode: CompiledMode, reuse: DecodedChannels): DecodedChannels | null {
    const h = this.held.get(fixture.id);
    if (!h || h.buffer.length !== mode.footprint) return null;
    const now = this.deps.now();
    const { base, buffer } = h;
    fillLive(base, h.home, fixture, this.deps.universes);
    buffer.set(base);
    for (let i = 0; i < h.scaled.length; i++) buffer[h.scaled[i]] = Math.round(buffer[h.scaled[i]] * h.scale);
    for (let i = 0; i < h.offsets.length; i++) buffer[h.offsets[i]] = h.values[i];
    if (h.flashed.length > 0 && blinkedOff(now)) for (let i = 0; i < h.flashed.length; i++) buffer[h.flashed[i]] = 0;
    if (h.movement && h.axes.length > 0) {
      const center = h.center;
      applyMovement(buffer, h.axes, h.movement, (now - this.started) / 1000, center ? center.pan : NaN, center ? center.tilt : NaN, h.invert, this.offset);
    }
    const mix = this.mix();
    if (mix < 1) blend(h, mix);
    return decodeChannels(mode, buffer, 1, reuse);
  }
}

/** The buffer mixed toward the live bytes; 16-bit axis pairs mix as one value. */
function blend(h: HeldScene, mix: number): void {
  const { base, buffer, axes, axisMix } = h;
  for (let k = 0, j = 0; k < axes.length; k += 2, j++) {
    const c = axes[k];
    const f = axes[k + 1];
    if (c < 0 || f < 0) continue;
    const from = base[c] * 256 + base[f];
    axisMix[j] = from + (buffer[c] * 256 + buffer[f] - from) * mix;
  }
  for (let i = 0; i < buffer.length; i++) buffer[i] = Math.round(base[i] + (buffer[i] - base[i]) * mix);
  for (let k = 0, j = 0; k < axes.length; k += 2, j++) {
    const c = axes[k];
    const f = axes[k + 1];
    if (c < 0 || f < 0) continue;
    const whole = Math.round(axisMix[j]);
    buffer[c] = whole >> 8;
    buffer[f] = whole & 255;
  }
}

/** The page's scene preview, the stage's second channel source. */
export const scenePreview = new ScenePreview();
setChannelSources({ scenePreview });
