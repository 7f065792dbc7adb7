import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { emptyDecoded } from "../decode";
import { fixtureLibrary } from "../library/shared";
import type { Vec3 } from "../show/types";
import type { CueTarget, FixtureTracks } from "../soundswitch/autoloopRequest";
import { sceneChannelValues, type Rgb } from "../soundswitch/channelValues";
import { AutoloopPlayer } from "./autoloopPlayer";
import { showFixture, fakeDeps } from "./testing";
import { colorAt, intensityAt, strobeAt, targetAt } from "./trackReading";

const PROFILES: [string, string][] = [
  ["generic/par-rgb", "3ch"],
  ["generic/par-rgbw", "8ch"],
  ["generic/spot", "14ch"],
  ["generic/wash-rgbw", "13ch"],
  ["generic/pixel-tube-rgb", "24ch"],
  ["generic/par-bar-4", "12ch"],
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

const track = (end: number): fc.Arbitrary<FixtureTracks> =>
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
const aimOf = (_id: string, target: CueTarget) => ("point" in target ? { pan: (target.point[0] + 3) / 6, tilt: 0.4 } : null);

describe("compiled tracks", () => {
  it("play the track's values on the fixture's channels at each segment's start and middle, within 1", () => {
    fc.assert(
      fc.property(fc.constantFrom(...PROFILES), fc.constantFrom(4, 8).chain((bars) => fc.tuple(fc.constant(bars * 2400), track(bars * 2400))), ([profileId, modeId], [end, t]) => {
        const deps = fakeDeps();
        const player = new AutoloopPlayer(() => ({ end, played: [], lights: [t] }), deps);
        const fixture = showFixture("f", profileId, modeId, 1);
        const profile = fixtureLibrary.get(profileId)!;
        const mode = fixtureLibrary.mode(profileId, modeId)!;
        player.show({ id: "l", name: "l", bars: end / 2400, steps: [] }, [fixture], { aimOf });
        player.pause();
        const compiled = player.held.get("f");
        const bounds = compiled ? [...compiled.bounds] : [0, end];
        const round3 = (x: number | null) => (x === null ? null : Math.round(x * 1000) / 1000);
        for (let s = 0; s + 1 < bounds.length; s++) {
          // times are whole units: the middle of a one-unit segment is its start
          for (const time of [bounds[s], Math.floor((bounds[s] + bounds[s + 1]) / 2)]) {
            player.seek(time / 600);
            const u = player.position() * 600; // what the player plays, with its rounding
            const target = targetAt(t.positions, u);
            const values = {
              intensity: round3(intensityAt(t.intensity, u)),
              color: colorAt(t.colors, u),
              strobe: round3(strobeAt(t.strobes, u)),
              aim: target ? aimOf("f", target) : null,
              attributes: null,
            };
            const want = sceneChannelValues(profile, mode, values, null);
            const got = player.read(fixture, mode, emptyDecoded());
            if (want.size === 0) continue;
            expect(got, `something set at ${u}`).not.toBeNull();
            const bytes = compiled!.buffer;
            for (const [offset, value] of want) expect(Math.abs(bytes[offset] - value), `channel ${offset} at ${u} of ${profileId}`).toBeLessThanOrEqual(1);
          }
        }
      }),
      { numRuns: 150 },
    );
  });
});
