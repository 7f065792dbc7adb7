import { describe, expect, it } from "vitest";
import { emptyDecoded } from "../decode";
import { fixtureLibrary } from "../library/shared";
import { fixtureChannels, setChannelSources } from "../live/fixtureChannels";
import type { Autoloop, Scene, SceneLight } from "../show/scenes";
import { emptyLight } from "../show/scenes";
import type { LightTrack } from "./tracks";
import { AutoloopPlayer, type Generate } from "./autoloopPlayer";
import { fadeDemoMix, fadeFromSlider, fadeRampWidth, fadeSliderValue } from "./fades";
import { ScenePreview } from "./scenePreview";
import { fakeDeps, showFixture, universeFrame } from "./testing";

const light = (fixtureId: string, values: Partial<SceneLight>): SceneLight => ({ ...emptyLight(fixtureId), ...values });
const scene = (lights: SceneLight[], id = "s1"): Scene => ({ id, name: id, lights, fadeIn: 0, fadeOut: 0 });
const bytesOf = (preview: { held: Map<string, { buffer: Uint8Array }> }, id: string) => [...preview.held.get(id)!.buffer];
const mode = (id: string, modeId: string) => fixtureLibrary.mode(id, modeId)!;

describe("fade numbers", () => {
  it.each([
    ["slider of 5 s", fadeSliderValue(5), 50],
    ["slider of 30 s", fadeSliderValue(30), 100],
    ["slider of 60 s (held at 30)", fadeSliderValue(60), 100],
    ["slider of 2 s", fadeSliderValue(2), 20],
    ["seconds at 75", fadeFromSlider(75), 17.5],
    ["seconds at 10", fadeFromSlider(10), 1],
    ["seconds at 33 (to 0.1 s)", fadeFromSlider(33), 3.3],
    ["ramp of 30 s", fadeRampWidth(30), 90],
    ["ramp of 0 s", fadeRampWidth(0), 0],
  ])("%s", (_, got, want) => expect(got).toBeCloseTo(want, 6));

  it("a ramp of 0.1 s is about 14.6 units", () => expect(fadeRampWidth(0.1)).toBeCloseTo(14.62, 2));

  it.each([
    [0.5, 0],
    [2, 0.5],
    [4, 1],
    [6.5, 0.5],
    [8.5, 0],
    [9.5, 1],
  ])("the demo of fades 2 s in and 3 s out has the scene's share at %s s: %s", (t, share) => expect(fadeDemoMix(t, 2, 3)).toBeCloseTo(share, 9));

  it("a zero fade is a cut", () => {
    expect(fadeDemoMix(0.999, 0, 0)).toBe(0);
    expect(fadeDemoMix(1, 0, 0)).toBe(1);
    expect(fadeDemoMix(3, 0, 0)).toBe(0);
  });
});

describe("scene preview", () => {
  it("sets the scene's channels over the live bytes, pan and tilt in the middle without any DMX", () => {
    const deps = fakeDeps();
    const preview = new ScenePreview(deps);
    const par = showFixture("par", "generic/par-rgb", "3ch", 1);
    const spot = showFixture("spot", "generic/spot", "14ch", 10);
    preview.show(scene([light("par", { intensity: 1, color: [255, 0, 0] }), light("spot", { intensity: 1 })]), [par, spot]);
    expect(preview.read(par, mode("generic/par-rgb", "3ch"), emptyDecoded())?.head).toEqual({ red: 255, green: 0, blue: 0 });
    preview.read(spot, mode("generic/spot", "14ch"), emptyDecoded());
    const spotBytes = bytesOf(preview, "spot");
    expect([spotBytes[0], spotBytes[2]]).toEqual([128, 128]);
    expect(preview.has("par")).toBe(true);
    expect(preview.read(showFixture("other", "generic/par-rgb", "3ch", 20), mode("generic/par-rgb", "3ch"), emptyDecoded())).toBeNull();
  });

  it("scales the live colour by the intensity when the light gives no colour, and mixes toward the live bytes during the fade demo", () => {
    const deps = fakeDeps();
    deps.universes.apply(universeFrame(0, { 1: 200, 2: 100, 3: 50 }));
    const preview = new ScenePreview(deps);
    const par = showFixture("par", "generic/par-rgb", "3ch", 1);
    const m = mode("generic/par-rgb", "3ch");
    preview.show(scene([light("par", { intensity: 0.5 })]), [par]);
    expect(preview.read(par, m, emptyDecoded())!.head).toEqual({ red: 100, green: 50, blue: 25 });

    preview.show(scene([light("par", { intensity: 1, color: [0, 0, 255] })]), [par]);
    preview.playFade(2, 3);
    const at = (s: number) => {
      deps.clock.now = preview.fade!.start + s * 1000;
      return preview.read(par, m, emptyDecoded())!.head;
    };
    expect(at(0.5)).toEqual({ red: 200, green: 100, blue: 50 });
    expect(at(2)).toEqual({ red: 100, green: 50, blue: 153 });
    expect(at(4)).toEqual({ red: 0, green: 0, blue: 255 });
    expect(preview.fading()).toBe(true);
    deps.step(9000 - 4000);
    expect(preview.fading()).toBe(false);
    expect(preview.mix()).toBe(1);
  });

  it("holds an aim plus a movement past the end of the range at the end instead of wrapping", () => {
    const deps = fakeDeps();
    const preview = new ScenePreview(deps);
    const spot = showFixture("spot", "generic/spot", "14ch", 1);
    const wash = showFixture("wash", "generic/spot", "11ch", 20);
    const moving = { shape: 1, size: 1, speed: 0.5 };
    const aims = new Map([
      ["spot", { pan: 0.99, tilt: 0.5 }],
      ["wash", { pan: 0.99, tilt: 0.5 }],
    ]);
    preview.show(scene([light("spot", { point: [0, 0, 0], movement: moving }), light("wash", { point: [0, 0, 0], movement: moving })]), [spot, wash], aims);
    // a horizontal scan starts at its right end: 0.99 + 0.1 of the range
    deps.clock.now = preview.started;
    preview.read(spot, mode("generic/spot", "14ch"), emptyDecoded());
    preview.read(wash, mode("generic/spot", "11ch"), emptyDecoded());
    expect(bytesOf(preview, "spot").slice(0, 2)).toEqual([255, 255]);
    expect(bytesOf(preview, "wash")[0]).toBe(255);
  });

  it("restarts the movement phase only when the scene or a movement changes", () => {
    const deps = fakeDeps();
    const preview = new ScenePreview(deps);
    const spot = showFixture("spot", "generic/spot", "14ch", 1);
    const lights = [light("spot", { movement: { shape: 0, size: 0.5, speed: 0.5 } })];
    preview.show(scene(lights), [spot]);
    const first = preview.started;
    deps.clock.now += 500;
    preview.show(scene([{ ...lights[0], intensity: 0.3 }]), [spot]);
    expect(preview.started).toBe(first);
    deps.clock.now += 500;
    preview.show(scene([{ ...lights[0], movement: { shape: 0, size: 0.6, speed: 0.5 } }]), [spot]);
    expect(preview.started).toBe(first + 1000);
  });
});

describe("whether a preview changes with time", () => {
  it.each([
    ["nothing held", null, false],
    ["a still colour", [light("par", { intensity: 1, color: [255, 0, 0] })], false],
    ["a movement", [light("spot", { movement: { shape: 0, size: 0.5, speed: 0.5 } })], true],
  ] as const)("a scene preview with %s animates: %s", (_what, lights, animating) => {
    const preview = new ScenePreview(fakeDeps());
    const fixtures = [showFixture("par", "generic/par-rgb", "3ch", 1), showFixture("spot", "generic/spot", "14ch", 10)];
    preview.show(lights ? scene([...lights]) : null, fixtures);
    expect(preview.animating()).toBe(animating);
  });

  it("a still scene animates while its fade demo runs", () => {
    const deps = fakeDeps();
    const preview = new ScenePreview(deps);
    preview.show(scene([light("par", { intensity: 1, color: [255, 0, 0] })]), [showFixture("par", "generic/par-rgb", "3ch", 1)]);
    preview.playFade(1, 1);
    expect(preview.animating()).toBe(true);
    preview.stopFade();
    expect(preview.animating()).toBe(false);
  });

  it("an autoloop animates while it plays and not while paused", () => {
    const { player } = playerWith([{ index: 0, start: 0, end: 64 * 600 }], 64 * 600, [emptyTrack("par")]);
    player.show(loop(1), [showFixture("par", "generic/par-rgb", "3ch", 1)]);
    expect(player.held.size).toBeGreaterThan(0);
    expect(player.animating()).toBe(true);
    player.pause();
    expect(player.animating()).toBe(false);
  });
});

// ------------------------------------------------------------------ the player

const emptyTrack = (fixtureId: string): LightTrack => ({ fixtureId, intensity: [], colors: [], strobes: [], positions: [], movements: [] });

function playerWith(played: { index: number; start: number; end: number }[], end: number, lights: LightTrack[] = []) {
  const deps = fakeDeps();
  const generate: Generate = () => ({ end, played, lights });
  return { deps, player: new AutoloopPlayer(generate, deps) };
}

const loop = (steps: number): Autoloop => ({
  id: "loop",
  name: "Loop",
  bars: 16,
  steps: Array.from({ length: steps }, (_, i) => ({ id: `st${i}`, name: "", lights: [] as SceneLight[], beats: 16, effects: [] })),
});

describe("autoloop transport", () => {
  const beatsMs = (beats: number) => (beats * 60000) / 128;

  it("runs at 128 beats a minute, wraps at the loop's end, pauses and seeks", () => {
    const { deps, player } = playerWith([{ index: 0, start: 0, end: 64 * 600 }], 64 * 600);
    player.show(loop(1), []);
    expect(player.beats()).toBe(64);
    deps.step(beatsMs(10));
    expect(player.position()).toBeCloseTo(10, 9);
    player.pause();
    deps.step(beatsMs(5));
    expect(player.position()).toBeCloseTo(10, 9);
    expect(player.playing()).toBe(false);
    player.seek(100);
    expect(player.position()).toBeCloseTo(36, 9);
    player.play();
    deps.step(beatsMs(30));
    expect(player.position()).toBeCloseTo(2, 9);
  });

  it("a selected step that plays loops within its span; seeking outside it goes to its start", () => {
    const played = [
      { index: 0, start: 0, end: 16 * 600 },
      { index: 1, start: 16 * 600, end: 32 * 600 },
      { index: 0, start: 32 * 600, end: 48 * 600 },
      { index: 1, start: 48 * 600, end: 64 * 600 },
    ];
    const { deps, player } = playerWith(played, 64 * 600);
    player.show(loop(2), [], { step: "st1" });
    expect(player.stepSpan()).toEqual({ index: 1, start: 16, end: 32 });
    expect(player.position()).toBe(16);
    deps.step(beatsMs(20));
    expect(player.position()).toBeCloseTo(20, 9);
    expect(player.playingStep()).toEqual({ index: 1, start: 16, end: 32 });
    for (const target of [40, 4]) {
      player.seek(target);
      expect(player.position()).toBeCloseTo(16, 9);
    }
    expect(player.holdingStep).toBe(false);
    player.pause();
    expect(player.holdingStep).toBe(true);
    // the loop clock ran on meanwhile; showing again with the same loop and step keeps both clocks
    player.show(loop(2), [], { step: "st1" });
    expect(player.holdingStep).toBe(true);
    player.show(loop(2), [], { step: null });
    expect(player.position()).toBeCloseTo(20, 9);
  });

  it("an empty loop stands at 0; a step that is never played holds its still look", () => {
    const { player } = playerWith([], 0);
    player.show(loop(2), [], { step: "st0" });
    expect(player.position()).toBe(0);
    expect(player.holdingStep).toBe(true);
  });
});

describe("channel sources", () => {
  it("the player wins, then the scene preview where the loop sets nothing, then the tester, then live DMX", () => {
    const { deps, player } = playerWith(
      [{ index: 0, start: 0, end: 2400 }],
      4800,
      [{ ...emptyTrack("par"), colors: [{ start: 0, end: 2400, from: [255, 0, 0], to: [255, 0, 0] }] }],
    );
    const preview = new ScenePreview(deps);
    const par = showFixture("par", "generic/par-rgb", "3ch", 1);
    const m = mode("generic/par-rgb", "3ch");
    deps.universes.apply(universeFrame(0, { 1: 7, 2: 8, 3: 9 }));
    player.show(loop(1), [par]);
    player.pause();
    preview.show(scene([light("par", { intensity: 1, color: [0, 255, 0] })]), [par]);
    const tests = new Map<string, number[]>([["par", [1, 2, 3]]]);
    setChannelSources({ autoloopPlayer: player, scenePreview: preview, channelTester: { get: (id) => tests.get(id) } });
    try {
      const red = () => fixtureChannels(par, m, emptyDecoded(), deps.universes).head;
      expect(red()).toEqual({ red: 255, green: 0, blue: 0 });
      player.seek(6); // beat 6: the loop's colour block ended
      expect(red()).toEqual({ red: 0, green: 255, blue: 0 });
      preview.show(null, [par]);
      expect(red()).toEqual({ red: 1, green: 2, blue: 3 });
      tests.clear();
      expect(red()).toEqual({ red: 7, green: 8, blue: 9 });
    } finally {
      setChannelSources({ autoloopPlayer: null, scenePreview: null, channelTester: null });
    }
  });

  it("a paused selected step shows its still look even where the loop's tracks differ", () => {
    const { player } = playerWith(
      [
        { index: 0, start: 0, end: 2400 },
        { index: 1, start: 2400, end: 4800 },
      ],
      4800,
      [{ ...emptyTrack("par"), colors: [{ start: 0, end: 4800, from: [255, 0, 0], to: [255, 0, 0] }] }],
    );
    const par = showFixture("par", "generic/par-rgb", "3ch", 1);
    const l = loop(2);
    l.steps[1].lights = [light("par", { intensity: 1, color: [0, 0, 255] })];
    player.show(l, [par], { step: "st1" });
    expect(player.read(par, mode("generic/par-rgb", "3ch"), emptyDecoded())!.head).toEqual({ red: 255, green: 0, blue: 0 });
    player.pause();
    expect(player.read(par, mode("generic/par-rgb", "3ch"), emptyDecoded())!.head).toEqual({ red: 0, green: 0, blue: 255 });
  });
});
