import { describe, expect, it } from "vitest";
import type { OpenLibraryRow } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import type { SceneLight } from "../show/scenes";
import { fixture, makeLibrary, userProfile } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import {
  chooseProfile,
  chooseVenue,
  editRow,
  importedFixtures,
  importNames,
  importOverlaps,
  importRows,
  importSendGaps,
  lightPlaysFixture,
  linkedProfile,
  modeByFootprint,
  openProfilesFor,
  pairSceneWithVenue,
  panTiltCell,
  profilesByName,
  rowState,
  whyNoLight,
  type ImportRow,
} from "./pairing";
import type { SoundSwitchLight, SoundSwitchProfile, SoundSwitchVenue, VenuesFile } from "./venuesFile";

const SPOT = "b3e022dd-c67c-49fb-88f2-1a2062100f2b";
const STROBE = "27229836-7a8d-4025-967b-427a3febc8bc";
const LASER = "ec5e0749-7560-4095-a0de-d206922ecece";
const BAR = "11111111-2222-3333-4444-555555555555";

const profiles = new Map<string, SoundSwitchProfile>([
  [SPOT, { name: "Spot 36W", manufacturer: "UKing", modes: [7], cells: [{ count: 1, panTilt: null }], attributes: [null] }],
  [STROBE, { name: "120W LED Stroboscope RGBW", manufacturer: "U King", modes: [null, 11, 4], cells: [], attributes: [] }],
  [LASER, { name: "1000mW double pattern", manufacturer: "SHEHDS", modes: [34], cells: [], attributes: [] }],
  [BAR, { name: "Bar", manufacturer: "Chauvet DJ", modes: [12], cells: [{ count: 3, panTilt: 1 }], attributes: [null] }],
]);

const ok = <T>(value: T) => ({ ok: true as const, value });
const unread = { ok: false as const, why: "missing" as const };

let nodes = 0;
function light(guid: string, mode: number | null, address: number | null, extra: Partial<SoundSwitchLight> = {}): SoundSwitchLight {
  nodes += 1;
  return {
    node: nodes,
    name: profiles.get(guid)?.name ?? "Light",
    cells: 1,
    cellIds: [{ node: nodes, cell: nodes }],
    guid: ok(guid),
    mode: mode === null ? unread : ok(mode),
    universe: address === null ? unread : ok(1),
    address: address === null ? unread : ok(address),
    invert: ok({ pan: false, tilt: false }),
    ...extra,
  };
}

const venue = (lights: SoundSwitchLight[], id = "venue-1"): SoundSwitchVenue => ({ id, name: "Default", lights, branches: [] });

// The user's spot links SoundSwitch's spot by its GUID in braces and upper case.
const spotProfile = userProfile("user/spot", {
  manufacturer: "UKing",
  model: "Spot 36W",
  soundswitch: [{ guid: `{${SPOT.toUpperCase()}}`, profile: "Spot 36W", modes: { "0": "7ch" } }],
}, [7]);
spotProfile.modes[0].blocks = [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "speed"] }];
// Found by maker and model only: two modes, one of 11 channels.
const strobeProfile: FixtureProfile = {
  ...userProfile("user/strobe", { manufacturer: "U-King", model: "120W LED Stroboscope RGBW (DMX)" }),
  modes: [4, 11].map((n) => ({ id: `${n}ch`, name: `${n} channels`, blocks: [{ part: "head" as const, channels: Array.from({ length: n }, (_, i) => (i === 0 ? "dimmer" : `program`)) }] })),
};
// Linked by name only, with no mode for SoundSwitch's mode 0.
const laserProfile = userProfile("user/laser", { manufacturer: "SHEHDS", model: "Laser", soundswitch: [{ profile: "1000mW double pattern", modes: {} }] }, [3]);

const library = makeLibrary([spotProfile, strobeProfile, laserProfile]);
const emptyShow: Pick<ShowDocument, "fixtures"> = { fixtures: [] };
const states = (rows: ImportRow[], show = emptyShow) => rows.map((r) => rowState(r, library, show));

describe("profiles of a SoundSwitch light", () => {
  it("finds the link by a GUID in braces and upper case, and by the profile name alone", () => {
    expect(linkedProfile(light(SPOT, 0, 137), profiles, library)).toMatchObject({ fixture: { id: "user/spot" }, modeId: "7ch", byName: [] });
    expect(linkedProfile(light(LASER, 0, 1), profiles, library)).toMatchObject({ fixture: { id: "user/laser" }, modeId: null });
    expect(linkedProfile(light(STROBE, 1, 200), profiles, library)).toEqual({ fixture: null, modeId: null, byName: ["user/strobe"] });
  });

  it("matches makers and models by their names, the built-in ones first and the open library's last", () => {
    const open: OpenLibraryRow[] = [
      { id: "ofl/chauvet-dj/bar", library: "ofl", key: "chauvet-dj/bar", file: "chauvet", manufacturer: "Chauvet", model: "Bar", category: "uplight", modes: [["12ch", 12]] },
    ];
    const lib = makeLibrary([userProfile("user/bar", { manufacturer: "Chauvet", model: "BAR [2020]" })]);
    lib.setOpen(open, async () => ({}));
    expect(profilesByName("CHAUVET-DJ", "Bar (12 channel)", lib)).toEqual(["user/bar", "ofl/chauvet-dj/bar"]);
    expect(profilesByName("American DJ", "Bar", lib)).toEqual([]);
    expect(openProfilesFor(venue([light(BAR, 0, 1)]), profiles, lib, [])).toEqual(["ofl/chauvet-dj/bar"]);
  });

  it.each([
    [11, "11ch"],
    [4, "4ch"],
    [5, null],
    [null, null],
  ])("takes the only mode of %s channels: %s", (channels, mode) => {
    expect(modeByFootprint(library, "user/strobe", channels)).toBe(mode);
  });
});

describe("import rows", () => {
  it("reads each light's state: by link, by name, to choose, and what it lacks", () => {
    const lights = [
      light(SPOT, 0, 137),
      light(STROBE, 1, 200),
      light(LASER, 0, 1),
      light(SPOT, 0, null),
      light(SPOT, 0, 509),
      light("99999999-0000-0000-0000-000000000000", 0, 300),
    ];
    const rows = importRows(venue(lights), profiles, library, emptyShow, []);
    expect(rows.map((r) => [r.fixtureId, r.modeId, r.found, r.channels])).toEqual([
      ["user/spot", "7ch", "link", 7],
      ["user/strobe", "11ch", "name", 11],
      ["user/laser", null, "link", 34],
      ["user/spot", "7ch", "link", 7],
      ["user/spot", "7ch", "link", 7],
      [null, null, null, null],
    ]);
    expect(states(rows)).toEqual(["ready", "suggested", "to-choose", "address-not-read", "past-the-end", "to-choose"]);
    expect(rows.map((r) => [r.include, r.asks.mode, r.asks.address])).toEqual([
      [true, false, false],
      [true, true, false],
      [true, true, false],
      [true, false, true],
      [true, false, true],
      [true, true, false],
    ]);
  });

  it("starts a light already in the show unticked, also under a retired mode id", () => {
    const lib = makeLibrary([{ ...spotProfile, retiredModes: { old: "7ch" } }, strobeProfile, laserProfile]);
    const show = { fixtures: [fixture({ fixtureId: "user/spot", modeId: "old", universe: 0, address: 137 })] };
    const [row] = importRows(venue([light(SPOT, 0, 137)]), profiles, lib, show, []);
    expect([rowState(row, lib, show), row.include]).toEqual(["already-here", false]);
  });

  it("gives a chosen profile to every light of the SoundSwitch profile, and remembers it", () => {
    const lights = [light(STROBE, 1, 200), light(STROBE, 1, 211), light(STROBE, 2, 222), light(SPOT, 0, 137)];
    const rows = importRows(venue(lights), profiles, library, emptyShow, []);
    const chosen = chooseProfile(rows, 0, { fixtureId: "user/spot", modeId: "7ch" }, library, emptyShow);
    // the third has another SoundSwitch mode: its mode goes by its channel count (4), which the spot lacks
    expect(chosen.rows.map((r) => [r.fixtureId, r.modeId, r.found])).toEqual([
      ["user/spot", "7ch", "chosen"],
      ["user/spot", "7ch", "chosen"],
      ["user/spot", null, "chosen"],
      ["user/spot", "7ch", "link"],
    ]);
    expect(chosen.remember).toEqual([{ guid: STROBE, mode: 1, fixtureId: "user/spot", modeId: "7ch" }]);
    expect(chosen.rows[2].asks.mode).toBe(true);

    // a mode set on the third is remembered too; built again (Back, Next) the rows keep both choices
    const edited = editRow(chosen.rows, 2, { modeId: "7ch" }, library, emptyShow);
    expect(edited.remember).toEqual([{ guid: STROBE, mode: 2, fixtureId: "user/spot", modeId: "7ch" }]);
    const again = importRows(venue(lights), profiles, library, emptyShow, [...chosen.remember, ...edited.remember]);
    expect(again.map((r) => [r.modeId, r.found])).toEqual([
      ["7ch", "chosen"],
      ["7ch", "chosen"],
      ["7ch", "chosen"],
      ["7ch", "link"],
    ]);
  });

  it("keeps asking for what it once asked for", () => {
    const rows = importRows(venue([light(SPOT, 0, 509)]), profiles, library, emptyShow, []);
    const { rows: fixed } = editRow(rows, 0, { address: 400 }, library, emptyShow);
    expect([states(fixed)[0], fixed[0].asks.address]).toEqual(["ready", true]);
  });

  it("names lights, numbering those named like their SoundSwitch profile", () => {
    const lights = [
      light(SPOT, 0, 137),
      light(SPOT, 0, 144, { name: "Left spot" }),
      light(SPOT, 0, 151),
      light(SPOT, 0, 158, { name: "Spot 36W 2" }),
      light(SPOT, 0, null),
    ];
    const show = { fixtures: [fixture({ fixtureId: "user/spot", modeId: "7ch", name: "Left spot", address: 400 })] };
    const rows = importRows(venue(lights), profiles, library, show, []);
    // one spot is in the show already: the numbering goes on from 2, skipping a name in use
    expect(importNames(rows, library, show)).toEqual(["Spot 36W 2", "Left spot 2", "Spot 36W 4", "Spot 36W 2 2", null]);
  });

  it("makes show fixtures at port address universe − 1, spread like added fixtures", () => {
    const rows = importRows(venue([light(SPOT, 0, 137), light(SPOT, 0, 144), light(STROBE, 1, 200)]), profiles, library, emptyShow, []);
    const added = importedFixtures(rows, library, emptyShow);
    expect(added.map((f) => [f.name, f.fixtureId, f.modeId, f.universe, f.address, f.position])).toEqual([
      ["Spot 36W 1", "user/spot", "7ch", 0, 137, [-2, 0, 1]],
      ["Spot 36W 2", "user/spot", "7ch", 0, 144, [-1.4, 0, 1]],
      ["120W LED Stroboscope RGBW (DMX) 1", "user/strobe", "11ch", 0, 200, [-2, 0, 1]],
    ]);
    expect(new Set(added.map((f) => f.id)).size).toBe(3);
  });

  it("tells which added rows share channels", () => {
    const show = { fixtures: [fixture({ name: "House par", fixtureId: "user/spot", modeId: "7ch", address: 140 })] };
    const rows = importRows(venue([light(SPOT, 0, 137), light(SPOT, 0, 151), light(SPOT, 0, 155)]), profiles, library, show, []);
    expect(importOverlaps(rows, library, show, (t, v) => t.replace("{0}", String(v?.[0])))).toEqual(
      new Map([
        [0, "Shares channels with House par"],
        [1, "Shares channels with Spot 36W 4"],
        [2, "Shares channels with Spot 36W 3"],
      ]),
    );
  });
});

describe("lights that play show fixtures", () => {
  const spotAt = (address: number, extra = {}) => fixture({ fixtureId: "user/spot", modeId: "7ch", address, ...extra });

  it.each([
    ["the linked profile and mode", true, () => [spotAt(137), light(SPOT, 0, 137)] as const],
    ["the linked profile, another SoundSwitch mode", true, () => [spotAt(137), light(SPOT, 3, 137)] as const],
    ["another profile of the light's channel count", true, () => [fixture({ fixtureId: "user/strobe", modeId: "11ch" }), light(STROBE, 1, 1)] as const],
    ["another channel count", false, () => [fixture({ fixtureId: "user/strobe", modeId: "4ch" }), light(STROBE, 1, 1)] as const],
    ["no count, the light linked elsewhere", false, () => [fixture({ fixtureId: "user/strobe", modeId: "4ch" }), light(SPOT, 5, 1)] as const],
    ["no count and no link", true, () => [fixture({ fixtureId: "user/strobe", modeId: "4ch" }), light(STROBE, 0, 1)] as const],
  ])("%s: %s", (_, plays, make) => {
    const [f, l] = make();
    expect(lightPlaysFixture(f, l, profiles, library)).toBe(plays);
  });

  it("pairs two fixtures on one address with the one light; fixtures that left play nothing", () => {
    const a = spotAt(137, { id: "a" });
    const b = spotAt(137, { id: "b" });
    const c = spotAt(300, { id: "c" });
    const only = light(SPOT, 0, 137);
    const sceneLight = (fixtureId: string, intensity: number): SceneLight => ({
      fixtureId, intensity, color: null, strobe: null, point: null, position: null, movement: null, attributes: null,
    });
    const scene = { lights: [sceneLight("a", 1), sceneLight("b", 0.5), sceneLight("c", 1), sceneLight("gone", 1)] };
    const pairing = pairSceneWithVenue(scene, [a, b, c], venue([only]), profiles, library);
    expect(pairing.paired.map((p) => [p.fixture.id, p.light === only, p.plays.intensity])).toEqual([
      ["a", true, 1],
      ["b", true, 1],
    ]);
    expect(pairing.missing.map((f) => f.id)).toEqual(["c"]);
  });

  const strobe4 = () => fixture({ fixtureId: "user/strobe", modeId: "4ch" });
  it.each([
    ["a light plays it", null, () => [spotAt(137), [light(SPOT, 0, 137)]] as const],
    ["no light at its patch", { kind: "address" }, () => [spotAt(138), [light(SPOT, 0, 137)]] as const],
    ["a light there of another channel count", { kind: "channels", light: 11, mode: 4 }, () => [strobe4(), [light(STROBE, 1, 1)]] as const],
    ["a light there without cells", { kind: "cells" }, () => [spotAt(137), [light(SPOT, 0, 137, { cellIds: [] })]] as const],
    ["a light there without a channel count, linked elsewhere", { kind: "other" }, () => [strobe4(), [light(SPOT, 5, 1)]] as const],
    [
      "one light there without cells, one linked elsewhere",
      { kind: "other" },
      () => [strobe4(), [light(SPOT, 0, 1, { cellIds: [] }), light(SPOT, 5, 1)]] as const,
    ],
  ])("says why nothing plays it: %s", (_, why, make) => {
    const [f, lights] = make();
    expect(whyNoLight(f, venue([...lights]), profiles, library)).toEqual(why);
  });

  it("tells which added rows no light would play, and why", () => {
    // a strobe found by its name, given its 4-channel mode where SoundSwitch sends 11; a spot whose address
    // SoundSwitch didn't say, typed in; a spot at its own light; a strobe left out
    const lights = [light(STROBE, 1, 200), light(SPOT, 0, null), light(SPOT, 0, 137), light(STROBE, 1, 300)];
    const rows = importRows(venue(lights), profiles, library, emptyShow, []);
    let edited = editRow(rows, 0, { modeId: "4ch" }, library, emptyShow).rows;
    edited = editRow(edited, 1, { universe: 1, address: 400 }, library, emptyShow).rows;
    edited = editRow(edited, 3, { include: false, modeId: "4ch" }, library, emptyShow).rows;
    expect(states(edited)).toEqual(["suggested", "ready", "ready", "suggested"]);
    expect(importSendGaps(edited, venue(lights), profiles, library, emptyShow)).toEqual(
      new Map([
        [0, { kind: "channels", light: 11, mode: 4 }],
        [1, { kind: "address" }],
      ]),
    );
  });

  it("finds the cell that carries pan and tilt", () => {
    const bar = light(BAR, 0, 1, { cells: 3, cellIds: [1, 2, 3].map((cell) => ({ node: 10 + cell, cell })) });
    expect(panTiltCell(bar, profiles)).toEqual({ node: 12, cell: 2 });
    expect(panTiltCell({ ...bar, cells: 2, cellIds: bar.cellIds.slice(0, 2) }, profiles)).toBeNull();
    expect(panTiltCell(light(SPOT, 0, 1, { cellIds: [{ node: 4, cell: 9 }] }), profiles)).toEqual({ node: 4, cell: 9 });
  });

  it("chooses the linked venue, else the one that plays the most fixtures", () => {
    const one = venue([light(SPOT, 0, 1)], "one");
    const two = venue([light(SPOT, 0, 137), light(SPOT, 0, 144)], "two");
    const file: VenuesFile = { venues: [one, two], profiles, positions: null };
    const fixtures = [spotAt(137), spotAt(144)];
    expect(chooseVenue(file, fixtures, "/p", library)?.id).toBe("two");
    expect(chooseVenue(file, fixtures, "/p", library, { project: "/p", venue: "one" })?.id).toBe("one");
    expect(chooseVenue(file, fixtures, "/p", library, { project: "/other", venue: "one" })?.id).toBe("two");
    expect(chooseVenue(file, [], "/p", library)?.id).toBe("one");
    expect(chooseVenue({ ...file, venues: [] }, fixtures, "/p", library)).toBeNull();
  });
});
