import { describe, expect, it, vi } from "vitest";
import * as THREE from "three";
import type { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { roomBounds, type RoomBounds } from "../../show/room";
import { spaceRegistry } from "../../show/spaces";
import { mulberry32 } from "../../shell/random";
import { CameraDirector, inView, rigBox, type Box3Like, type ShotKind, type ShowFraming } from "./director";
import { arcPose, KickDetector, RevealRun, revealOutput, type V3 } from "./reveal";
import { CameraWork } from "./camerawork";

const backEnd = vi.hoisted(() => ({ setDmxEveryFrame: vi.fn((_on: boolean) => Promise.resolve(null)) }));
vi.mock("../../api", () => ({ api: backEnd }));

describe("KickDetector", () => {
  it.each([
    ["a jump of 1.6 times and 1020 more", [1000, 2700], [false, true]],
    ["a jump of less than 1020", [100, 1000], [false, false]],
    ["a big jump under 1.6 times", [5000, 7000], [false, false]],
    ["from silence", [0, 1020], [false, true]],
    ["the level follows slowly", [1000, 1000, 2700, 2000], [false, false, true, false]],
  ])("%s", (_, sums, hits) => {
    const k = new KickDetector();
    expect(sums.map((s) => k.feed(s))).toEqual(hits);
  });
});

/** Steps a reveal on a fake clock every 100 ms; `dmx` gives the store at each time (ms). */
function runReveal(moveCamera: boolean, dmx: (ms: number) => { version: number; byteTotal: number }, until = 8000) {
  const run = new RevealRun(moveCamera);
  run.start(0, { centre: [0, 1.5, -3], size: [6, 3, 1] }, { position: [0, 1.7, 7.8], target: [0, 1.4, -2.4] }, dmx(0));
  const frames: { ms: number; out: ReturnType<RevealRun["step"]> }[] = [];
  for (let ms = 0; ms <= until; ms += 100) {
    const out = run.step(ms, dmx(ms));
    frames.push({ ms, out });
    if (out.done) break;
  }
  return frames;
}
const upAt = (frames: ReturnType<typeof runReveal>) => frames.find((f) => f.out.exposure > 0.04 && f.ms > 500)?.ms;

describe("reveal", () => {
  it("without DMX comes up at 2.1 s and ends at the front view", () => {
    const frames = runReveal(true, () => ({ version: 0, byteTotal: 0 }));
    // dark from the fade until the light comes up
    expect(frames.find((f) => f.ms === 2000)!.out.exposure).toBeCloseTo(0.03, 9);
    expect(upAt(frames)).toBe(2200);
    expect(frames.find((f) => f.ms === 600)!.out.cut).toBe(true);
    expect(frames.find((f) => f.ms === 500)!.out.cut).toBe(false);
    const last = frames.at(-1)!;
    expect(last.out).toMatchObject({ done: true, exposure: 1, haze: 1, bloom: 1, push: 1 });
    expect(last.out.pose).toEqual({ position: [0, 1.7, 7.8], target: [0, 1.4, -2.4] });
    // 5.2 s of push after the light came up (the fake clock steps 100 ms)
    expect(last.ms - 2100).toBeGreaterThanOrEqual(5200);
    expect(last.ms - 2100).toBeLessThanOrEqual(5300);
  });

  it("ignores a kick before 0.6 s and comes up at one after", () => {
    const dmx = (kickAt: number) => (ms: number) => (ms < kickAt ? { version: 1, byteTotal: 0 } : { version: 2, byteTotal: 3000 });
    expect(upAt(runReveal(true, dmx(300)))).toBe(2200);
    expect(upAt(runReveal(true, dmx(900)))).toBe(1000);
  });

  it("surges haze and bloom after the light comes up and keeps the camera without a move", () => {
    const frames = runReveal(false, () => ({ version: 0, byteTotal: 0 }));
    const peak = Math.max(...frames.map((f) => f.out.haze));
    expect(peak).toBeGreaterThan(1.3);
    expect(frames.every((f) => f.out.pose === null && !f.out.cut && f.out.push === 0)).toBe(true);
    // without a camera move it ends when the haze has settled
    expect(frames.at(-1)!.ms - 2100).toBeGreaterThanOrEqual(3500);
    expect(frames.at(-1)!.ms - 2100).toBeLessThanOrEqual(3600);
    expect(revealOutput(0.55, null, false).haze).toBe(0);
    expect(revealOutput(0.25, null, false).exposure).toBeCloseTo(1 - 0.97 * 0.25, 9);
  });

  it("arcs the short way round between two poses", () => {
    const from = { position: [0, 0, 5] as V3, target: [0, 0, 0] as V3 };
    const to = { position: [-5, 0, 0] as V3, target: [0, 0, 0] as V3 };
    const half = arcPose(from, to, 0.5);
    expect(half.position[0]).toBeCloseTo(-5 * Math.SQRT1_2, 9);
    expect(half.position[2]).toBeCloseTo(5 * Math.SQRT1_2, 9);
    expect(arcPose(from, to, 1).position.map((v) => Math.round(v * 1e9) / 1e9)).toEqual([-5, 0, 0]);
  });
});

const box = (min: V3, max: V3): Box3Like => ({ min, max });
const stageRoom = roomBounds(spaceRegistry.drawn("generic-stage"));
/** Heads on the truss and pars on the floor of the generic stage. */
const rigLights: Box3Like[] = [-2, -1, 0, 1, 2].map((x) => box([x - 0.15, 2.4, -3.05], [x + 0.15, 2.8, -2.75]));
const framing = (extra: Partial<ShowFraming> = {}): ShowFraming => ({
  stage: box([-2.9, 0, -3.05], [2.9, 3.1, -2.75]),
  lights: rigLights,
  obstacles: [box([-1, 0, -1.9], [1, 1.1, -1.1])],
  room: stageRoom,
  ...extra,
});

/** The kinds of n cuts of a director with a seeded random, stepping on a fake clock with kicks now and then. */
function film(f: ShowFraming, seed: number, cuts = 60): { kinds: ShotKind[]; director: CameraDirector; positions: V3[] } {
  const director = new CameraDirector(mulberry32(seed));
  const position: V3 = [0, 0, 0];
  const target: V3 = [0, 0, 0];
  director.begin(f, 16 / 9, 0, position, target);
  const kinds: ShotKind[] = [director.current!.kind];
  const positions: V3[] = [];
  for (let t = 0.5; director.cuts < cuts; t += 0.5) {
    director.update(t, Math.floor(t) % 7 === 0, 16 / 9, position, target);
    positions.push([...position]);
    if (kinds.length <= director.cuts) kinds.push(director.current!.kind);
  }
  return { kinds, director, positions };
}

describe("CameraDirector", () => {
  it("opens on a wide shot, never repeats a kind and keeps every camera in the room", () => {
    const { kinds, positions } = film(framing(), 7);
    const r = stageRoom;
    const outside = positions.filter(([x, y, z]) => Math.abs(x) > r.halfWidth - 0.35 || z < r.backZ + 0.35 || z > r.frontZ - 0.35 || y < 0.95);
    expect(outside).toEqual([]);
    expect(kinds[0]).toBe("wide");
    for (let i = 1; i < kinds.length; i++) expect(kinds[i]).not.toBe(kinds[i - 1]);
    expect(new Set(kinds).size).toBeGreaterThan(4);
  });

  it("never takes a tele shot in a room too shallow for it", () => {
    const shallow: RoomBounds = { ...stageRoom, frontZ: 2 };
    const { kinds } = film(framing({ room: shallow }), 3, 80);
    expect(kinds).not.toContain("tele");
    expect(film(framing(), 3, 80).kinds).toContain("tele");
  });

  it("never takes a detail shot without lights", () => {
    const { kinds } = film(framing({ lights: [] }), 11, 80);
    expect(kinds).not.toContain("detail");
    expect(film(framing(), 11, 80).kinds).toContain("detail");
  });

  it("falls back to the still shot when no candidate of 96 is valid", () => {
    // a room too low for the camera's lowest height with its margin
    const low: RoomBounds = { ...stageRoom, roof: "flat", height: 1.2, ridge: 1.2 };
    const director = new CameraDirector(mulberry32(5));
    const fill = vi.spyOn(director as unknown as { fill: (k: ShotKind) => unknown }, "fill");
    const position: V3 = [0, 0, 0];
    const target: V3 = [0, 0, 0];
    const fov = director.begin(framing({ room: low }), 16 / 9, 0, position, target);
    expect(fill).toHaveBeenCalledTimes(96);
    expect(director.current).toMatchObject({ kind: "wide", still: true, arc: false, ready: 6.5, length: 10 });
    expect(director.current!.from).toEqual(director.current!.to);
    expect(fov).toBeGreaterThanOrEqual(50);
  });

  it("cuts on a kick only once the shot is ready", () => {
    const director = new CameraDirector(mulberry32(1));
    const p: V3 = [0, 0, 0];
    const t: V3 = [0, 0, 0];
    director.begin(framing(), 16 / 9, 100, p, t);
    const ready = director.current!.ready;
    director.update(100 + ready - 0.1, true, 16 / 9, p, t);
    expect(director.cuts).toBe(0);
    director.update(100 + ready + 0.1, true, 16 / 9, p, t);
    expect(director.cuts).toBe(1);
  });

  it("frames the stage with the lights near it, else the densest cluster, else the default box", () => {
    const stage = box([-1, 0, -3], [1, 3, -2.8]);
    const near = [0, 1, 2].map((i) => box([i, 2, -3], [i + 0.3, 2.3, -2.7]));
    expect(rigBox(stage, near, stageRoom).max[0]).toBeCloseTo(2.3, 9);
    const far = [10, 10.5, 11].map((x) => box([x, 0, 4], [x + 0.2, 0.3, 4.2]));
    const cluster = rigBox(null, [...far, box([-6, 0, 0], [-5.8, 0.3, 0.2])], { ...stageRoom, halfWidth: 20 });
    expect(cluster.min[0]).toBeCloseTo(10, 9);
    expect(rigBox(null, [], stageRoom)).toEqual({ min: [-2.7, 0, -3.1], max: [2.7, 3, -2.2] });
  });

  it("tells whether a box is in view", () => {
    const pose = { position: [0, 1.5, 8] as V3, target: [0, 1.5, 0] as V3, fov: 50 };
    expect(inView(box([-1, 0, -1], [1, 3, 1]), pose, 16 / 9, 1.08)).toBe(true);
    expect(inView(box([-30, 0, -1], [30, 3, 1]), pose, 16 / 9, 1.08)).toBe(false);
    expect(inView(box([-1, 0, 9], [1, 3, 10]), pose, 16 / 9, 1.08)).toBe(false);
  });
});

describe("CameraWork", () => {
  it("takes every DMX frame exactly while the reveal or the director counts them", async () => {
    const onRevealEnd = vi.fn();
    const work = new CameraWork({
      camera: new THREE.PerspectiveCamera(),
      controls: { target: new THREE.Vector3(), maxPolarAngle: Math.PI, enableDamping: true, enabled: true } as unknown as OrbitControls,
      fixturesBox: () => ({ centre: [0, 1.5, -3], size: [6, 3, 1] }),
      framing: () => framing(),
      frontPose: () => ({ position: [0, 1.7, 7.8], target: [0, 1.4, -2.4] }),
      stopAnimation: () => null,
      setExposure: () => {},
      setBloom: () => {},
      applyProjection: () => {},
      jumpToFront: () => {},
      markMoved: () => {},
      userBusy: () => false,
      onRevealEnd,
      random: mulberry32(3),
    });
    /** What the window told the back end since the last look, once the page's queued work has run. */
    const told = async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const calls = backEnd.setDmxEveryFrame.mock.calls.map(([on]) => on);
      backEnd.setDmxEveryFrame.mockClear();
      return calls;
    };

    work.reveal(true);
    expect(await told()).toEqual([true]);
    for (let ms = 0; work.revealing && ms < 20000; ms += 100) work.step(ms);
    expect(onRevealEnd).toHaveBeenCalled();
    expect(await told()).toEqual([false]);

    work.setShowMode(true, false); // the front view, no director
    work.setShowMode(false, false);
    expect(await told()).toEqual([]);

    work.reveal(false);
    work.setShowMode(true, true); // ends the reveal: the director takes over without a gap
    expect(await told()).toEqual([true]);
    work.step(30000);
    work.setShowMode(false, true);
    expect(await told()).toEqual([false]);

    work.reveal(true);
    work.endReveal();
    work.setShowMode(true, true);
    work.dispose();
    expect(await told()).toEqual([]); // nothing while nothing settled on
    work.reveal(true);
    work.dispose();
    work.dispose();
    expect(await told()).toEqual([]);
  });
});
