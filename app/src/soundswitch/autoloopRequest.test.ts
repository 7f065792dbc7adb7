import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { emptyLight } from "../show/scenes";
import { fixture, makeLibrary, userProfile } from "../show/testing/fixtures";
import type { ShowFixture } from "../show/types";
import {
  buildAutoloopRequest,
  flattenIntensity,
  type AutoloopTracks,
  type ColorSpan,
  type FixtureTracks,
  type GenerateTracks,
} from "./autoloopRequest";
import { lightsForFixture } from "../venue/pairing";
import { readVenuesFile, type SoundSwitchLight, type SoundSwitchProfile, type SoundSwitchVenue } from "../venue/venuesFile";

const SAMPLES = join(import.meta.dirname, "../../../../shared/data/soundswitch-samples");
const PAR = "cccccccc-0000-4000-8000-000000000001";
const HEAD = "cccccccc-0000-4000-8000-000000000002";
const ok = <T>(value: T) => ({ ok: true as const, value });
const BAR = 2400;

const par = userProfile("user/par", { soundswitch: [{ guid: PAR, profile: "Par", modes: { "0": "m" } }] }, [4]);
par.modes[0] = { id: "m", name: "m", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue"] }] };
const head = userProfile("user/head", { category: "moving-head-spot", soundswitch: [{ guid: HEAD, profile: "Head", modes: { "0": "m" } }] }, [2]);
head.modes[0] = { id: "m", name: "m", blocks: [{ part: "head", channels: ["pan", "tilt"] }] };
const library = makeLibrary([par, head]);
const profiles = new Map<string, SoundSwitchProfile>([
  [PAR, { name: "Par", manufacturer: "M", modes: [4], cells: [{ count: 1, panTilt: null }], attributes: [null] }],
  [HEAD, { name: "Head", manufacturer: "M", modes: [2], cells: [{ count: 1, panTilt: 0 }], attributes: [null] }],
]);

const light = (node: number, address: number, guid = PAR): SoundSwitchLight => ({
  node,
  name: "L",
  cells: 1,
  cellIds: [{ node, cell: node + 100 }],
  guid: ok(guid),
  mode: ok(0),
  universe: ok(1),
  address: ok(address),
  invert: ok({ pan: false, tilt: false }),
});

/** Five pars on nodes 1..5, two heads on 6 and 7; nodes 1 and 2 form group 20, the heads group 21. */
const venue: SoundSwitchVenue = {
  id: "venue",
  name: "V",
  lights: [...[1, 2, 3, 4, 5].map((n) => light(n, n * 10)), light(6, 60, HEAD), light(7, 70, HEAD)],
  branches: [
    { node: 20, parent: null, children: [1, 2], kind: "group" },
    { node: 21, parent: null, children: [6, 7], kind: "group" },
  ],
};
const pars = [1, 2, 3, 4, 5].map((n) => fixture({ id: `p${n}`, fixtureId: "user/par", modeId: "m", address: n * 10 }));
const heads = [6, 7].map((n) => fixture({ id: `h${n}`, fixtureId: "user/head", modeId: "m", address: n * 10 }));

const RED: ColorSpan = { start: 0, end: BAR, from: [255, 0, 0], to: [255, 0, 0] };
const BLUE: ColorSpan = { start: 0, end: BAR, from: [0, 0, 255], to: [0, 0, 255] };
const empty = (fixtureId: string): FixtureTracks => ({ fixtureId, intensity: [], colors: [], strobes: [], positions: [], movements: [] });
const played = [
  { index: 0, start: 0, end: BAR },
  { index: 1, start: BAR, end: 2 * BAR },
];

function build(lights: Partial<FixtureTracks>[], fixtures: ShowFixture[] = [...pars, ...heads], aim = () => ({ pan: 0.31, tilt: 0.62 })) {
  const tracks: AutoloopTracks = { bars: 8, end: 8 * BAR, played, lights: lights.map((l) => ({ ...empty(l.fixtureId!), ...l })), unaimed: [] };
  const generate: GenerateTracks = () => tracks;
  const candidates = new Map(fixtures.map((f) => [f.id, lightsForFixture(f, venue, profiles, library)]));
  return buildAutoloopRequest({ name: "Loop", bars: 8, steps: [] }, fixtures, venue, { profiles, positions: null }, library, aim, candidates, generate);
}
const trackOf = (b: ReturnType<typeof build>, node: number) => b.built.autoloop.tracks.find((t) => t.node === node);

describe("autoloop request builder", () => {
  it("sends a colour every light has in a step once, in Main", () => {
    const b = build(pars.map((p) => ({ fixtureId: p.id, colors: [RED] })), pars);
    expect(b.built.autoloop.main.colors).toEqual([RED]);
    expect(b.built.autoloop.tracks).toEqual([]);
  });

  it("keeps a different colour on its light and fills a light without one with white", () => {
    const b = build([{ fixtureId: "p1", colors: [RED] }, { fixtureId: "p2", colors: [RED] }, { fixtureId: "p3", colors: [RED] }, { fixtureId: "p4", colors: [BLUE] }], pars);
    expect(b.built.autoloop.main.colors).toEqual([RED]);
    expect(trackOf(b, 4)?.colors).toEqual([BLUE]);
    expect(trackOf(b, 5)?.colors).toEqual([{ start: 0, end: BAR, from: [255, 255, 255], to: [255, 255, 255] }]);
    expect(trackOf(b, 1)).toBeUndefined();
  });

  it("keeps every strobe in the tracks when one crosses a step boundary", () => {
    const across = { start: BAR / 2, end: BAR + 10, from: 0.5, to: 0.5 };
    const b = build(pars.map((p) => ({ fixtureId: p.id, strobes: [across] })), pars);
    expect(b.built.autoloop.main.strobes).toEqual([]);
    expect(trackOf(b, 3)?.strobes).toEqual([{ ...across, from: 50, to: 50 }]);
  });

  it.each([
    [0.5, 50],
    [0.1234567, 12.34567],
    [0.12345678, 12.345678],
  ])("strobe %s is sent as %s percent", (fraction, sent) => {
    const b = build([{ fixtureId: "p1", strobes: [{ start: 0, end: BAR, from: fraction, to: fraction }] }, { fixtureId: "p2", colors: [RED] }], pars);
    expect(trackOf(b, 1)?.strobes[0].from).toBe(sent);
  });

  it("lifts what both children of a group share onto the group", () => {
    const block = { start: 0, end: BAR, points: [{ time: 0, level: 1 }] };
    const b = build([{ fixtureId: "p1", intensity: [block] }, { fixtureId: "p2", intensity: [block] }, { fixtureId: "p3", colors: [RED] }], pars);
    // the other three are dark in that step, so the shared block isn't Main's
    expect(trackOf(b, 20)?.intensity).toEqual([block]);
    expect(trackOf(b, 1)).toBeUndefined();
    expect(trackOf(b, 2)).toBeUndefined();
  });

  it("gives two steps whose heads aim alike one aim", () => {
    const span = (start: number) => ({ start, end: start + BAR, cues: [{ time: start, target: { point: [0, 0, 5] as [number, number, number] } }] });
    const b = build(heads.map((h) => ({ fixtureId: h.id, positions: [span(0), span(BAR)] })), heads);
    expect(b.built.autoloop.aims).toEqual([
      {
        name: "lumiko · Loop · 1",
        color: [61, 139, 253],
        heads: [6, 7].map((node) => ({ cell: node + 100, node, pan: 0.31, tilt: 0.62, fine: false })),
      },
    ]);
    // both heads' spans are alike, so they sit on the group
    expect(trackOf(b, 21)?.positions.map((s) => s.cues)).toEqual([[{ time: 0, aim: 0 }], [{ time: BAR, aim: 0 }]]);
  });

  it("builds nothing when no fixture is in the venue", () => {
    const away = [fixture({ id: "x", fixtureId: "user/par", modeId: "m", address: 400 })];
    const b = build([{ fixtureId: "x", colors: [RED] }], away);
    expect(b.nothing).toBe(true);
  });

  it("runs the effects engine with the venue's categories and Positions", () => {
    const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const GUID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const stored = (node: number) => new Map([["venue", new Map([[node, { pan: 0.5, tilt: 0.5 }]])]]);
    // A is stored for both heads, B only for the second
    const positions = [
      { id: GUID_A, name: "A", color: [0, 0, 0] as [number, number, number], venues: new Map([["venue", new Map([[6, { pan: 0.1, tilt: 0.2 }], [7, { pan: 0.3, tilt: 0.4 }]])]]) },
      { id: GUID_B, name: "B", color: [0, 0, 0] as [number, number, number], venues: stored(7) },
    ];
    const at = (id: string, node: string) => ({ ...emptyLight(id), intensity: 1, position: { id: node, name: node } });
    const loop = {
      name: "Aims",
      bars: 8,
      steps: [
        { id: "s1", name: "", beats: 16, lights: [at("h6", GUID_B), at("h7", GUID_B)], effects: [] },
        { id: "s2", name: "", beats: 16, lights: [at("h6", GUID_A), at("h7", GUID_A)], effects: [] },
      ],
    };
    const fixtures = [...pars, ...heads];
    const candidates = new Map(fixtures.map((f) => [f.id, lightsForFixture(f, venue, profiles, library)]));
    const b = buildAutoloopRequest(loop, fixtures, venue, { profiles, positions }, library, () => null, candidates);
    expect(b.problem).toBeNull();
    expect(b.built.notAimed.map((f) => f.id)).toEqual(["h6"]);
    expect(trackOf(b, 6)?.positions).toEqual([{ start: 16 * 600, end: 32 * 600, cues: [{ time: 16 * 600, position: GUID_A }] }]);
    expect(trackOf(b, 7)?.positions.map((s) => s.cues)).toEqual([[{ time: 0, position: GUID_B }], [{ time: 16 * 600, position: GUID_A }]]);
  });

  it("flattens Main intensity into one line with silent gaps", () => {
    expect(flattenIntensity([{ start: 100, end: 200, points: [{ time: 150, level: 1 }] }], 300)).toEqual([
      { time: 0, level: 0 },
      { time: 99, level: 0 },
      { time: 100, level: 1 },
      { time: 150, level: 1 },
      { time: 199, level: 1 },
      { time: 200, level: 0 },
      { time: 299, level: 0 },
    ]);
  });
});

describe.skipIf(!existsSync(SAMPLES))("an autoloop on the real venue", () => {
  it("keeps the fingerprint of a committed autoloop", () => {
    const file = readVenuesFile(new Uint8Array(readFileSync(join(SAMPLES, "c05e3be", "SoundSwitchVenues.bin"))));
    const real = file.venues[0];
    const spotGuid = (real.lights[4].guid as { value: string }).value;
    const spot = userProfile("user/spot", { soundswitch: [{ guid: spotGuid, profile: "Spot 36W", modes: { "0": "7ch" } }] }, [7]);
    spot.modes[0] = { id: "7ch", name: "7", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "speed"] }] };
    const lib = makeLibrary([spot]);
    const spots = [137, 144, 151].map((address, i) => fixture({ id: `s${i}`, fixtureId: "user/spot", modeId: "7ch", address }));
    const block = { start: 0, end: BAR, points: [{ time: 0, level: 0.8 }, { time: BAR - 1, level: 0.2 }] };
    const tracks: AutoloopTracks = {
      bars: 8,
      end: 8 * BAR,
      played,
      lights: [
        { ...empty("s0"), intensity: [block], colors: [RED] },
        { ...empty("s1"), intensity: [block], colors: [RED] },
        { ...empty("s2"), intensity: [block], colors: [BLUE], strobes: [{ start: BAR, end: 2 * BAR, from: 0.25, to: 0.75 }] },
      ],
      unaimed: [],
    };
    const candidates = new Map(spots.map((f) => [f.id, lightsForFixture(f, real, file.profiles, lib)]));
    const b = buildAutoloopRequest({ name: "Red wave", bars: 8, steps: [] }, spots, real, file, lib, () => null, candidates, () => tracks);
    expect(b.built.autoloop.main.colors).toEqual([RED]);
    expect(b.built.autoloop.tracks.map((t) => t.node)).toEqual([8]);
    expect(b.fingerprint).toBe("2e8316875d7f3d24");
  });
});
