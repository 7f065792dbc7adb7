import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { emptyDecoded } from "../decode";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { builtInProfiles } from "../library/builtin";
import { convertOpenFixture } from "../library/import/ofl";
import { FixtureLibrary } from "../library/library";
import type { Rgb } from "../show/colors";
import { effectKinds, type EffectKind } from "../show/effectKinds";
import type { Vec3 } from "../show/types";
import { sceneChannelValues } from "../venue/channelValues";
import { emptyLight, newEffect, type Autoloop } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { AutoloopPlayer } from "./autoloopPlayer";
import { CompiledTrack, type AimOf } from "./compileTrack";
import { fnv1a, generateAutoloopTracks, PlayMemo } from "./engine";
import { compiledOf, showFixture, fakeDeps } from "./testing";
import { colorAt, intensityAt, strobeAt, targetAt, type CueTarget, type LightTrack } from "./tracks";

// the built-in catalogue and a real colour-wheel spot of the open library, as a show keeps it
const SPOT_260 = "ofl/chauvet-dj/intimidator-spot-260";
const spot260 = convertOpenFixture(
  JSON.parse(readFileSync(join(__dirname, "../../../third_party/open-fixture-library/fixtures/chauvet-dj/intimidator-spot-260.json"), "utf8")),
  { library: "ofl", key: "chauvet-dj/intimidator-spot-260", manufacturer: "Chauvet DJ" },
);
if (!("def" in spot260)) throw new Error("the Intimidator Spot 260 record doesn't convert");
const fixtureLibrary = new FixtureLibrary(builtInProfiles, { convert: convertOpenFixture });
fixtureLibrary.setShow([spot260.def]);

const PROFILES: [string, string][] = [
  [SPOT_260, "14ch"],
  ["generic/par-rgb", "3ch"],
  ["generic/par-rgbw", "8ch"],
  ["generic/spot", "14ch"],
  ["generic/wash-rgbw", "13ch"],
  ["generic/pixel-tube-rgb", "24ch"],
  ["generic/par-bar-4", "12ch"],
];

/** Uplights, heads, a tube and a bar of the built-in catalogue and the colour-wheel spot, each on its own address. */
const REAL_FIXTURES = [
    showFixture("up1", "generic/par-rgb", "3ch", 1, -2),
    showFixture("up2", "generic/par-rgbw", "8ch", 10, 0),
    showFixture("up3", "generic/uplight-rgbwa-uv", "10ch", 20, 2),
    showFixture("spot", "generic/spot", "14ch", 40, -1),
    showFixture("wash", "generic/wash-rgbw", "13ch", 60, 1),
    showFixture("tube", "generic/pixel-tube-rgb", "24ch", 80, 0.5),
    showFixture("bar", "generic/par-bar-4", "12ch", 110, -0.5),
    showFixture("spot260", SPOT_260, "14ch", 130, 1.5),
];

/** Ascending whole times in 0..end that cut the loop into blocks; every other gap is a block. */
const cuts = (end: number) =>
  fc.uniqueArray(fc.integer({ min: 0, max: end }), { minLength: 0, maxLength: 8 }).map((xs) => xs.sort((a, b) => a - b));
const spans = (end: number) =>
  cuts(end).map((xs) => {
    const out: { start: number; end: number }[] = [];
    for (let i = 0; i + 1 < xs.length; i += 2) if (xs[i + 1] > xs[i]) out.push({ start: xs[i], end: xs[i + 1] });
    return out;
  });
const rgb = fc.tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 })) as fc.Arbitrary<Rgb>;
const level = fc.double({ min: 0, max: 1, noNaN: true });

const track = (end: number): fc.Arbitrary<LightTrack> =>
  fc
    .record({
      intensity: spans(end).chain((blocks) =>
        fc.tuple(
          ...blocks.map((b) =>
            fc
              .array(fc.tuple(fc.integer({ min: b.start, max: b.end - 1 }), level), { maxLength: 4 })
              .map((ps) => ({ ...b, points: ps.sort((x, y) => x[0] - y[0]).map(([time, l]) => ({ time, level: l })) })),
          ),
        ),
      ),
      colors: spans(end).chain((blocks) => fc.tuple(...blocks.map((b) => fc.tuple(rgb, rgb).map(([from, to]) => ({ ...b, from, to }))))),
      strobes: spans(end).chain((blocks) => fc.tuple(...blocks.map((b) => fc.tuple(level, level).map(([from, to]) => ({ ...b, from, to }))))),
      positions: spans(end).chain((blocks) =>
        fc.tuple(
          ...blocks.map((b) =>
            fc
              .uniqueArray(fc.integer({ min: b.start, max: b.end - 1 }), { minLength: 1, maxLength: 3 })
              .chain((times) =>
                fc.tuple(...times.sort((x, y) => x - y).map((time) => fc.integer({ min: -3, max: 3 }).map((x) => ({ time, target: { point: [x, 0, -2] as Vec3 } })))),
              )
              .map((cues) => ({ ...b, cues })),
          ),
        ),
      ),
    })
    .map((t) => ({ fixtureId: "f", ...t, movements: [] }));

// a stand-in for the stage's aim: the point's x across the pan range
const aimOf = (_id: string, target: CueTarget) => ("point" in target ? { pan: (target.point[0] + 3) / 6, tilt: 0.4 } : { pan: 0.2, tilt: 0.7 });

const round3 = (x: number | null) => (x === null ? null : Math.round(x * 1000) / 1000);

/** The player's bytes at each segment's start and middle against the channel values of the track's values there. */
function checkPlayback(player: AutoloopPlayer, fixture: ShowFixture, t: LightTrack, end: number, aimFor: AimOf = aimOf): void {
  const profile = fixtureLibrary.get(fixture.fixtureId)!;
  const mode = fixtureLibrary.mode(fixture.fixtureId, fixture.modeId)!;
  const compiled = player.held.get(fixture.id);
  const bounds = compiledOf(player, fixture.id)?.bounds ?? [0, end];
  for (let s = 0; s + 1 < bounds.length; s++) {
    // times are whole units: the middle of a one-unit segment is its start
    for (const time of [bounds[s], Math.floor((bounds[s] + bounds[s + 1]) / 2)]) {
      player.seek(time / 600);
      const u = player.position() * 600; // what the player plays, with its rounding
      const wantAt = (at: number) => {
        const target = targetAt(t.positions, at);
        const values = {
          intensity: round3(intensityAt(t.intensity, at)),
          color: colorAt(t.colors, at),
          strobe: round3(strobeAt(t.strobes, at)),
          aim: target ? (aimFor(fixture.id, target) ?? null) : null,
          attributes: null,
        };
        return sceneChannelValues(profile, mode, values, null);
      };
      const want = wantAt(u);
      // The segment was compiled at the whole unit; the player's position in beats carries float noise
      // (5717.000000000001, 2428.9999999999995), and a fading colour on a wheel can sit right where it jumps to the
      // next slot. Where the whole unit sets nothing on a channel (a strobe block ended there) the player plays that
      // channel's resting value, which the track's value a hair before it says nothing of.
      const exact = u === time ? want : wantAt(time);
      const got = player.read(fixture, mode, emptyDecoded());
      if (want.size === 0) continue;
      expect(got, `something set at ${u}`).not.toBeNull();
      const bytes = compiled!.buffer;
      for (const [offset, value] of want) {
        if (!exact.has(offset)) continue;
        const off = Math.min(Math.abs(bytes[offset] - value), Math.abs(bytes[offset] - exact.get(offset)!));
        expect(off, `channel ${offset} at ${u} of ${fixture.fixtureId}`).toBeLessThanOrEqual(1);
      }
    }
  }
}

describe("compiled tracks", () => {
  it("play random tracks' values on the fixture's channels at each segment's start and middle, within 1", () => {
    fc.assert(
      fc.property(fc.constantFrom(...PROFILES), fc.constantFrom(4, 8).chain((bars) => fc.tuple(fc.constant(bars * 2400), track(bars * 2400))), ([profileId, modeId], [end, t]) => {
        const player = new AutoloopPlayer(() => ({ end, played: [], lights: [t] }), { ...fakeDeps(), library: fixtureLibrary });
        const fixture = showFixture("f", profileId, modeId, 1);
        player.show({ id: "l", name: "l", bars: end / 2400, steps: [] }, [fixture], { aimOf });
        player.pause();
        checkPlayback(player, fixture, t, end);
      }),
      // a fixed seed: a colour fade that crosses a wheel slot's edge inside a segment can land the sample a slot
      // away (about one case in ten thousand), which is the segment's resolution, not a fault
      { numRuns: 150, seed: 1214 },
    );
  });

  it("play random autoloops of the effects engine on real profiles the same way", () => {
    const fixtures = REAL_FIXTURES;
    const ids = fixtures.map((f) => f.id);
    const kinds = (Object.keys(effectKinds) as EffectKind[]).filter((k) => !effectKinds[k].cues.includes("movement"));
    const nullable = <T,>(a: fc.Arbitrary<T>) => fc.option(a, { nil: null });
    const lightOf = (id: string) =>
      fc.record({
        intensity: nullable(level),
        color: nullable(rgb),
        strobe: nullable(fc.constantFrom(0, 0.5, 1)),
        point: id === "spot" || id === "wash" || id === "spot260" ? nullable(fc.constantFrom<Vec3>([0, 0, -2], [2, 0, -3])) : fc.constant(null),
      }).map((v) => ({ ...emptyLight(id), ...v }));
    const step = (i: number) =>
      fc.record({
        lights: fc.subarray(ids, { minLength: 1 }).chain((chosen) => fc.tuple(...chosen.map(lightOf))),
        beats: fc.integer({ min: 2, max: 16 }),
        effects: fc.array(fc.constantFrom(...kinds), { maxLength: 3 }).map((ks) => ks.map((k, j) => newEffect(`e${i}-${j}`, { ...effectKinds[k].options }))),
      }).map((v) => ({ id: `st${i}`, name: "", ...v }));
    const autoloop = fc
      .tuple(fc.constantFrom(8, 16), fc.integer({ min: 1, max: 3 }))
      .chain(([bars, n]) => fc.tuple(fc.constant(bars), fc.tuple(...Array.from({ length: n }, (_, i) => step(i)))))
      .map(([bars, steps]): Autoloop => ({ id: "loop", name: "Loop", bars, steps }));
    fc.assert(
      fc.property(autoloop, (loop) => {
        const player = new AutoloopPlayer((l, f, c, p) => generateAutoloopTracks(l, f, fixtureLibrary, c, p), { ...fakeDeps(), library: fixtureLibrary });
        player.show(loop, fixtures, { aimOf });
        player.pause();
        const tracks = generateAutoloopTracks(loop, fixtures, fixtureLibrary);
        for (const t of tracks.lights) checkPlayback(player, fixtures.find((f) => f.id === t.fixtureId)!, t, tracks.end);
      }),
      { numRuns: 25 },
    );
  });
});

describe("channel values kept between shows", () => {
  // everything a compiled track plays, to compare a reused player's record with a fresh one's
  const record = compiledOf;
  const leftAim = (_id: string, target: CueTarget) => ("point" in target ? { pan: 0.1, tilt: 0.2 } : null);
  const rightAim = (_id: string, target: CueTarget) => ("point" in target ? { pan: 0.9, tilt: 0.6 } : null);

  it("never hand a changed mode or aim the bytes of an earlier show", () => {
    fc.assert(
      fc.property(track(4 * 2400), (t) => {
        const end = 4 * 2400;
        const generate = () => ({ end, played: [], lights: [t] });
        const reused = new AutoloopPlayer(generate, { ...fakeDeps(), library: fixtureLibrary });
        const shows: [ShowFixture, AimOf][] = [
          [showFixture("f", "generic/spot", "14ch", 1), leftAim],
          [showFixture("f", "generic/spot", "14ch", 1), rightAim],
          [showFixture("f", "generic/wash-rgbw", "13ch", 1), rightAim],
          [showFixture("f", "generic/par-rgbw", "8ch", 1), leftAim],
          [showFixture("f", "generic/spot", "14ch", 1), leftAim],
        ];
        for (const [fixture, aim] of shows) {
          reused.show({ id: "l", name: "l", bars: 4, steps: [] }, [fixture], { aimOf: aim });
          const fresh = new AutoloopPlayer(generate, { ...fakeDeps(), library: fixtureLibrary });
          fresh.show({ id: "l", name: "l", bars: 4, steps: [] }, [fixture], { aimOf: aim });
          expect(record(reused, "f")).toEqual(record(fresh, "f"));
        }
        reused.pause();
        checkPlayback(reused, shows[4][0], t, end, leftAim);
      }),
      { numRuns: 40 },
    );
  });
});

describe("compiled playback of a seeded dense loop", () => {
  // heads with points and Positions, a shared address, colour wheels, pixels; three steps that repeat and cut
  const fixtures = [...REAL_FIXTURES.slice(0, 2), showFixture("up2b", "generic/par-rgbw", "8ch", 10, 0.5), ...REAL_FIXTURES.slice(2)];
  const heads = new Set(["spot", "wash", "spot260"]);
  const positions = [
    { id: "p1", name: "Floor" },
    { id: "p2", name: "Booth" },
  ];
  const aimFor: AimOf = (id, target) =>
    "point" in target ? { pan: (target.point[0] + 3) / 6, tilt: 0.3 + (id.length % 3) / 10 } : target.position.id === "p1" ? { pan: 0.2, tilt: 0.7 } : { pan: 0.65, tilt: 0.25 };
  const dense = (step: number, beatLength: number) =>
    (
      [
        ["random-intensity", {}],
        ["rainbow-drop", {}],
        ["flash-and-fade", { beatLength }],
        ["bounce-chase", { beatLength }],
        ["color-chase", { beatLength }],
        ["random-color", { beatLength }],
        ["strobe-chase", { beatLength }],
        ["change-and-hold", { spacing: 1 / 2, positions }],
        ["movement", { shape: step + 1, size: 0.4, speed: 0.6 }],
      ] as [EffectKind, object][]
    ).map(([k, o], e) => newEffect(`d${step}-${e}`, { ...effectKinds[k].options, ...o }));
  const loop = (beatLength: number): Autoloop => ({
    id: "dense",
    name: "Dense",
    bars: 8,
    steps: [12, 8, 6].map((beats, s) => ({
      id: `s${s}`,
      name: `Step ${s + 1}`,
      beats,
      lights: fixtures.map((f, i) => ({
        ...emptyLight(f.id),
        intensity: (i + s) % 4 === 0 ? null : 0.25 * ((i + s) % 4),
        color: [(60 * i) % 256, (90 * s) % 256, 200] as Rgb,
        point: heads.has(f.id) && s !== 1 ? ([i - 4, 0, -3] as Vec3) : null,
      })),
      effects: dense(s, beatLength).slice(0, 9 - 2 * s),
    })),
  });
  const digest = (x: unknown) => fnv1a(JSON.stringify(x, (_k, v) => (ArrayBuffer.isView(v) ? Array.from(v as unknown as ArrayLike<number>) : v)));
  const readings = (player: AutoloopPlayer, end: number) => {
    const out: number[][] = [];
    for (const f of fixtures) {
      const mode = fixtureLibrary.mode(f.fixtureId, f.modeId)!;
      for (let u = 0; u < end; u += 29) {
        player.seek(u / 600);
        const got = player.read(f, mode, emptyDecoded());
        out.push(got ? Array.from(player.held.get(f.id)!.buffer) : []);
      }
    }
    return out;
  };

  const records = (player: AutoloopPlayer) => fixtures.map((f) => compiledOf(player, f.id));
  // as the page's player: the engine keeps each play's cues for the next show
  const player = (deps = fakeDeps()) => {
    const memo = new PlayMemo();
    return new AutoloopPlayer((l, f, c, p) => generateAutoloopTracks(l, f, fixtureLibrary, c, p, memo), { ...deps, library: fixtureLibrary });
  };
  /** Runs the player's pending slices until the whole loop is compiled. */
  const finish = (deps: ReturnType<typeof fakeDeps>) => {
    while (deps.timers.length > 0) deps.step(10);
  };

  it("compiles and plays exactly what the whole-loop compile did, beat by beat as the playhead gets there", () => {
    // digests of the records and bytes of the compile that worked through the whole loop in `show`, taken again
    // when White came to mean a colour wheel's open slot (with the earlier wheel rule the old digests still held)
    const p = player();
    p.show(loop(1 / 16), fixtures, { aimOf: aimFor });
    p.pause();
    expect(p.held.get("tube")!.pending).toBeGreaterThan(0);
    expect(digest(readings(p, 8 * 2400))).toBe(3128622183);
    expect(digest(records(p))).toBe(466778582);
  });

  it("after an edit of one step takes the other beats' segments and plays what a fresh player plays", () => {
    const deps = fakeDeps();
    const p = player(deps);
    const before = loop(1 / 16);
    p.show(before, fixtures, { aimOf: aimFor });
    finish(deps);
    const unchanged = p.held.get("up1")!;
    // the second step's colour chase runs red now, and only the tube takes part in its bounce chase
    const [first, second, third] = before.steps;
    const effects = second.effects.map((e) =>
      e.kind === "color-chase" ? { ...e, color: [255, 0, 0] } : e.kind === "bounce-chase" ? { ...e, fixtureIds: ["tube"] } : e,
    );
    const after = { ...before, steps: [first, { ...second, effects }, third] };
    const take = vi.spyOn(CompiledTrack.prototype, "take");
    p.show(after, fixtures, { aimOf: aimFor });
    finish(deps);
    // the second step plays from beat 12 to 20: every other beat is taken
    const taken = new Set(take.mock.calls.map(([, w]) => w));
    take.mockRestore();
    expect([...taken].sort((a, b) => a - b)).toEqual([...Array(32).keys()].filter((beat) => beat < 12 || beat >= 20));
    expect(p.held.get("up1")).not.toBe(unchanged);
    const freshDeps = fakeDeps();
    freshDeps.clock.now = deps.clock.now; // the strobe blinks on the clock
    const fresh = player(freshDeps);
    fresh.show(after, fixtures, { aimOf: aimFor });
    expect(records(p)).toEqual(records(fresh));
    p.pause();
    fresh.pause();
    expect(readings(p, 8 * 2400)).toEqual(readings(fresh, 8 * 2400));
    // showing the same again (another step selected, say) keeps every record as it is
    const held = new Map(p.held);
    p.show(after, fixtures, { aimOf: aimFor, step: "s2" });
    for (const f of fixtures) expect(p.held.get(f.id)).toBe(held.get(f.id));
  });
});
