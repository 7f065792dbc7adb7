import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { FixtureProfile } from "../library/profile/types";
import { emptyLight, type SceneLight } from "../show/scenes";
import { fixture, makeLibrary, userProfile } from "../show/testing/fixtures";
import type { ShowFixture } from "../show/types";
import { aimFor, aimSolverVersion, aimTargets, hasAimSolver, onAimSolverChange, respreadPoints, setAimSolver, setLandings, spreadPoints } from "../venue/aim";
import { pairSceneWithVenue } from "../venue/pairing";
import { readVenuesFile, type SoundSwitchLight, type SoundSwitchProfile, type SoundSwitchVenue } from "../venue/venuesFile";
import { fingerprintHash, lookFingerprint } from "./fingerprint";
import { buildLookRequest, headAim } from "./looks";

const SAMPLES = join(import.meta.dirname, "../../../../shared/data/soundswitch-samples");
const HEAD_GUID = "aaaaaaaa-0000-4000-8000-000000000001";
const POS = "bbbbbbbb-0000-4000-8000-000000000002";
const ok = <T>(value: T) => ({ ok: true as const, value });

function headProfile(channels: string[]): FixtureProfile {
  const p = userProfile("user/head", { category: "moving-head-spot", soundswitch: [{ guid: HEAD_GUID, profile: "Head", modes: { "0": "m" } }] }, [channels.length]);
  p.modes[0] = { id: "m", name: "m", blocks: [{ part: "head", channels }] };
  return p;
}

const ssProfiles = (attributes: { cell: number; id: number; channel: number }[] | null) =>
  new Map<string, SoundSwitchProfile>([
    [
      HEAD_GUID,
      {
        name: "Head",
        manufacturer: "M",
        modes: [6],
        cells: [{ count: 1, panTilt: 0 }],
        attributes: [attributes ? { complete: true, list: attributes.map((a) => ({ ...a, fine: null, from: 0, to: 255, ranges: [] })) } : null],
      },
    ],
  ]);

const venueLight = (extra: Partial<SoundSwitchLight> = {}): SoundSwitchLight => ({
  node: 5,
  name: "Head",
  cells: 1,
  cellIds: [{ node: 5, cell: 9 }],
  guid: ok(HEAD_GUID),
  mode: ok(0),
  universe: ok(1),
  address: ok(1),
  invert: ok({ pan: false, tilt: false }),
  ...extra,
});
const venue = (light: SoundSwitchLight): SoundSwitchVenue => ({ id: "venue", name: "V", lights: [light], branches: [] });

function build(values: Partial<SceneLight>, opts: { aim?: { pan: number; tilt: number }; channels?: string[]; light?: Partial<SoundSwitchLight>; attributes?: { cell: number; id: number; channel: number }[] | null; name?: string } = {}) {
  const library = makeLibrary([headProfile(opts.channels ?? ["pan", "tilt", "dimmer", "red", "green", "blue"])]);
  const f = fixture({ id: "f1", fixtureId: "user/head", modeId: "m", address: 1 });
  const profiles = ssProfiles(opts.attributes ?? null);
  const v = venue(venueLight(opts.light));
  const scene = { name: opts.name ?? "Look", fadeIn: 0, fadeOut: 0, lights: [{ ...emptyLight("f1"), ...values }] };
  const pairing = pairSceneWithVenue(scene, [f], v, profiles, library);
  const positions = [{ id: POS, name: "P", color: [0, 0, 0] as [number, number, number], venues: new Map([["venue", new Map([[7, { pan: 0, tilt: 0 }]])]]) }];
  return buildLookRequest(scene, pairing, "venue", 0, () => opts.aim ?? { pan: 0.5, tilt: 0.25 }, positions, profiles, library);
}

describe("look builder", () => {
  it("sends a head's colour on its cell and its aim as one aim", () => {
    const { look, notAimed } = build({ intensity: 1, color: [255, 0, 0], point: [0, 0, 1] });
    expect(look).toEqual({
      venue: "venue",
      slot: 0,
      name: "Look",
      fadeIn: 0,
      fadeOut: 0,
      lights: [{ cell: 9, intensity: 1, color: [255, 0, 0], strobe: null }],
      aim: { name: "lumiko · Look", color: [61, 139, 253], heads: [{ cell: 9, node: 5, pan: 0.5, tilt: 0.25, fine: false }] },
      movements: [],
    });
    expect(notAimed).toEqual([]);
  });

  it.each([
    ["a movement without a pan/tilt cell", { movement: { shape: 1, size: 0.5, speed: 0.5 } }, { light: { cells: 2, cellIds: [{ node: 5, cell: 9 }] } }, { movements: [] }],
    ["a Position the venue's entry doesn't name for the head", { position: { id: POS, name: "P" } }, {}, { aim: null }],
    ["an unreadable invert", { point: [1, 1, 1] }, { light: { invert: { ok: false, why: "missing" } } }, { aim: null }],
  ] as const)("leaves the head unaimed: %s", (_, values, opts, expected) => {
    const { look, notAimed } = build(values as Partial<SceneLight>, opts as never);
    expect(notAimed.map((f) => f.id)).toEqual(["f1"]);
    expect(look).toMatchObject(expected);
    expect(look).not.toHaveProperty("positions");
  });

  it("takes a Position the venue names for the head's node", () => {
    const { look } = build({ position: { id: POS, name: "P" } }, { light: { node: 7, cellIds: [{ node: 7, cell: 9 }] } });
    expect(look.positions).toEqual([{ cell: 9, position: POS }]);
    expect(Object.keys(look)).toEqual(["venue", "slot", "name", "fadeIn", "fadeOut", "lights", "aim", "positions", "movements"]);
  });

  it.each([
    ["coarse, pan inverted", ["pan", "tilt"], { pan: true, tilt: false }, { pan: (255 - 128) / 255, tilt: 0.25, fine: false }],
    ["fine, tilt inverted", ["pan", "panFine", "tilt"], { pan: false, tilt: true }, { pan: 0.5, tilt: (65535 - 16384) / 65535, fine: true }],
  ])("headAim: %s", (_, channels, invert, expected) => {
    const library = makeLibrary([headProfile(channels)]);
    const f = fixture({ fixtureId: "user/head", modeId: "m" });
    expect(headAim(f, venueLight({ invert: ok(invert) }), { pan: 0.5, tilt: 0.25 }, library)).toEqual(expected);
  });

  it.each([
    ["the attribute list names the gobo channel", [{ cell: 0, id: 82, channel: 2 }], [], [{ node: 5, attribute: 82, value: 40 }]],
    ["the profile has no attribute list", null, ["f1"], undefined],
    ["the list lacks the gobo channel", [{ cell: 0, id: 83, channel: 5 }], ["f1"], undefined],
  ])("gobo: %s", (_, attributes, notSet, sent) => {
    const { look, notSet: unset } = build({ attributes: { gobo: 40 } }, { channels: ["pan", "tilt", "gobo"], attributes });
    expect(unset.map((f) => f.id)).toEqual(notSet);
    expect(look.attributes).toEqual(sent);
  });

  it("cuts the aim name to 300 units", () => {
    expect(build({ point: [0, 0, 0] }, { name: "n".repeat(305) }).look.aim!.name).toHaveLength(300);
  });
});

describe("aim solver link", () => {
  afterEach(() => setAimSolver(null));

  it("answers through the registered solver and tells listeners", () => {
    let told = 0;
    const stop = onAimSolverChange(() => told++);
    const before = aimSolverVersion();
    expect(aimFor("f", [0, 0, 0])).toBeNull();
    setAimSolver((_, ids) => new Map(ids.map((id) => [id, { pan: 0.1, tilt: 0.2 }])));
    expect(hasAimSolver()).toBe(true);
    expect(aimFor("f", [0, 0, 0])).toEqual({ pan: 0.1, tilt: 0.2 });
    stop();
    setAimSolver(null);
    expect([told, aimSolverVersion() - before]).toEqual([1, 2]);
  });
});

describe("fingerprints", () => {
  it.each([
    ["abc", "7a91f9f91ac18c8d"],
    ["", "488bdcb81aee8d83"],
  ])("%j hashes to %s", (text, hash) => {
    expect(fingerprintHash(text)).toBe(hash);
  });

  const look = () => build({ intensity: 0.8, color: [255, 0, 0], point: [0, 0, 1] }).look;

  it("ignores the slot and half a DMX step, but not a whole one", () => {
    const base = look();
    const print = lookFingerprint(base);
    expect(lookFingerprint({ ...base, slot: 40 })).toBe(print);
    const nudged = (d: number) => ({ ...base, aim: { ...base.aim!, heads: [{ ...base.aim!.heads[0], pan: 0.5 + d }] } });
    expect(lookFingerprint(nudged(0.0005))).toBe(print);
    expect(lookFingerprint(nudged(1 / 255))).not.toBe(print);
  });

  it("keeps the fingerprint of a committed head look", () => {
    // pan and tilt well away from a rounding boundary of the 8-bit scale
    const { look: committed } = build({ intensity: 0.8, color: [255, 0, 0], strobe: 0.25, point: [0, 2, 3] }, { aim: { pan: 0.31, tilt: 0.62 }, name: "Red" });
    expect(lookFingerprint(committed)).toBe("5a06250187081aa0");
  });

  it("ends the text with a null aim without heads", () => {
    const { look: noAim } = build({ intensity: 1 });
    const { aim: _, slot: __, ...rest } = noAim;
    expect(lookFingerprint(noAim)).toBe(fingerprintHash(JSON.stringify({ ...rest, aim: null })));
  });
});

describe.skipIf(!existsSync(SAMPLES))("a look on the real venue", () => {
  it("builds “Red” on its three cells, with a fingerprint that never changes", () => {
    // The three spots of the real project, played by a seven-channel profile linked to SoundSwitch's spot (read
    // here, not while the tests are collected, so a machine without the samples skips instead of failing).
    const file = readVenuesFile(new Uint8Array(readFileSync(join(SAMPLES, "c05e3be", "SoundSwitchVenues.bin"))));
    const venue = file.venues[0];
    const spotGuid = (venue.lights[4].guid as { value: string }).value;
    const spot = userProfile("user/spot", { manufacturer: "UKing", model: "Spot 36W", soundswitch: [{ guid: spotGuid, profile: "Spot 36W", modes: { "0": "7ch" } }] }, [7]);
    spot.modes[0] = { id: "7ch", name: "7", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "speed"] }] };
    const library = makeLibrary([spot]);
    const spots: ShowFixture[] = [137, 144, 151].map((address, i) => fixture({ id: `spot-${i + 1}`, fixtureId: "user/spot", modeId: "7ch", address }));
    const scene = { name: "Red", fadeIn: 0, fadeOut: 0, lights: spots.map((f) => ({ ...emptyLight(f.id), intensity: 0.8, color: [255, 0, 0] as [number, number, number] })) };
    const pairing = pairSceneWithVenue(scene, spots, venue, file.profiles, library);
    const { look } = buildLookRequest(scene, pairing, venue.id, 0, () => null, file.positions, file.profiles, library);
    expect(look.lights.map((l) => l.cell)).toEqual(venue.lights.slice(4, 7).map((l) => l.cellIds[0].cell));
    expect(lookFingerprint(look)).toBe("acffccb560cc562c");
  });
});

describe("spreading aim points", () => {
  afterEach(() => setLandings(null));
  const targets = aimTargets(["a", "b", "gone"], [fixture({ id: "a", position: [-1, 3, 0] }), fixture({ id: "b", position: [1, 3, 0] })]);

  it("spreads around the last base again while the points are still that spread's", () => {
    const fan = spreadPoints([0, 0, 2], [0, 1, 0], targets, "fan");
    expect(targets.map((t) => t.id)).toEqual(["a", "b"]);
    const again = respreadPoints(targets.map((t) => ({ ...t, point: fan.get(t.id)! })), "same");
    expect([...again!.values()]).toEqual([[0, 0, 2], [0, 0, 2]]);
  });

  it("spreads moved points around their mean, straight up, and lands them", () => {
    setLandings((points) => new Map([...points].map(([id, p]) => [id, [p[0], 0.5, p[2]] as [number, number, number]])));
    const moved = respreadPoints([{ ...targets[0], point: [0, 0, 4] }, { ...targets[1], point: [2, 0, 4] }], "same");
    expect([...moved!.values()]).toEqual([[1, 0.5, 4], [1, 0.5, 4]]);
    expect(respreadPoints(targets.map((t) => ({ ...t, point: null })), "fan")).toBeNull();
  });
});
