import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { compileMode } from "../library/compile/compile";
import { fixtureLibrary } from "../library/shared";
import type { ChannelBlock, FixtureProfile, RangeTable } from "../library/profile/types";
import { hueColor, type Rgb } from "../show/colors";
import { fixture, makeLibrary, userProfile } from "../show/testing/fixtures";
import {
  addRecentColor,
  attributeMapOf,
  type AttributeMap,
  drivenBySoundSwitch,
  firstTwoColors,
  flashedChannels,
  namedColorOf,
  nearestWheelSlot,
  normalizeAngle,
  panTiltBytes,
  scaledChannels,
  sceneChannelValues,
  type SceneValues,
  spreadColors,
  wheelSlotColor,
  wheelSlotValue,
} from "./channelValues";
import { readVenuesFile } from "./venuesFile";
import type { AttributeInfo } from "./venuesFile";

const SAMPLES = join(import.meta.dirname, "../../../../shared/data/soundswitch-samples");

function profileOf(blocks: ChannelBlock[], extra: Partial<FixtureProfile> = {}): FixtureProfile {
  return { ...userProfile("user/test", extra), modes: [{ id: "m", name: "m", blocks }], ...extra };
}

function valuesOf(profile: FixtureProfile, values: Partial<SceneValues>, map: AttributeMap | null = null) {
  const mode = compileMode(profile.modes[0], profile);
  const full: SceneValues = { intensity: null, color: null, strobe: null, aim: null, attributes: null, ...values };
  return Object.fromEntries(sceneChannelValues(profile, mode, full, map));
}

function mapOf(list: Partial<AttributeInfo>[], complete = true): AttributeMap {
  const attributes = list.map((a): AttributeInfo => ({ cell: 0, id: 0, channel: 0, fine: null, from: 0, to: 255, ranges: [], ...a }));
  const byChannel = new Map<number, AttributeInfo[]>();
  for (const a of attributes) for (const at of a.fine === null ? [a.channel] : [a.channel, a.fine]) byChannel.set(at, [...(byChannel.get(at) ?? []), a]);
  return { attributes, byChannel, complete, invert: null };
}

const head = (...channels: string[]): ChannelBlock => ({ part: "head", channels });
const dimTable: RangeTable = [
  { from: 0, to: 9, kind: "closed" },
  { from: 10, to: 255, kind: "dim" },
];

describe("scene values on channels", () => {
  const par = profileOf([head("dimmer", "red", "green", "blue", "strobe", "white")]);
  const rgbOnly = mapOf([
    { id: 14, channel: 1 },
    { id: 15, channel: 2 },
    { id: 16, channel: 3 },
  ]);

  it.each([
    ["no map: every value", null, { 0: 128, 1: 255, 2: 0, 3: 128, 4: 0, 5: 0 }],
    ["a complete map of red, green and blue: no dimmer, strobe or white", rgbOnly, { 1: 255, 2: 0, 3: 128 }],
    ["an incomplete map: channels it doesn't list stay", { ...rgbOnly, complete: false }, { 0: 128, 1: 255, 2: 0, 3: 128, 4: 0, 5: 0 }],
  ])("%s", (_, map, expected) => {
    expect(valuesOf(par, { intensity: 0.5, color: [255, 0, 128] }, map)).toEqual(expected);
  });

  it("scales the colour of a group without a dimmer by the intensity", () => {
    expect(valuesOf(profileOf([head("red", "green", "blue")]), { intensity: 0.5, color: [255, 100, 0] })).toEqual({ 0: 128, 1: 50, 2: 0 });
  });

  it.each([
    [0, 10],
    [0.5, 133],
    [1, 255],
  ])("intensity %s on a dimmer whose table dims from 10 gives %i", (intensity, value) => {
    const profile = profileOf([{ part: "head", channels: ["dimmer"], shutter: { dimmer: dimTable } }]);
    expect(valuesOf(profile, { intensity })).toEqual({ 0: value });
  });

  it.each([
    [1, 95],
    [0.5, 79],
    [0, 0],
  ])("strobe %s on a shutter whose SoundSwitch strobe range is 64..95 gives %i", (strobe, value) => {
    const map = mapOf([{ id: 41, channel: 0, ranges: [{ from: 0, to: 63, action: 3 }, { from: 64, to: 95, action: 46 }] }]);
    expect(valuesOf(profileOf([head("shutter")]), { strobe }, map)).toEqual({ 0: value });
  });

  it.each([
    ["a table's strobe run", [{ from: 0, to: 9, kind: "open" }, { from: 10, to: 99, kind: "strobe", hz: [1, 10] }, { from: 100, to: 199, kind: "strobe", hz: [10, 20] }], 0.5, 105],
    ["a run whose rates fall", [{ from: 0, to: 9, kind: "open" }, { from: 10, to: 99, kind: "strobe", hz: [30, 20] }, { from: 100, to: 199, kind: "strobe", hz: [10, 1] }], 1, 10],
    ["the open range without a strobe", [{ from: 0, to: 9, kind: "open" }, { from: 10, to: 199, kind: "strobe" }], 0, 5],
    ["pulses when there is no strobe", [{ from: 0, to: 49, kind: "closed" }, { from: 50, to: 150, kind: "pulse" }], 1, 150],
  ])("strobe from %s", (_, table, strobe, value) => {
    const profile = profileOf([{ part: "head", channels: ["strobe"], shutter: { strobe: table as RangeTable } }]);
    expect(valuesOf(profile, { strobe })).toEqual({ 0: value });
  });

  it.each([
    ["no rates (rising)", undefined, 0.5, 135],
    ["no rates, fastest", undefined, 1, 255],
    ["rising rates, slowest step", [1, 20], 0.01, 17],
    ["rising rates, fastest", [1, 20], 1, 255],
    ["falling rates, slowest", [25, 2], 0.01, 253],
    ["falling rates, half way", [25, 2], 0.5, 136],
    ["falling rates, fastest", [25, 2], 1, 16],
    ["equal rates", [10, 10], 1, 255],
  ] as const)("without a table, strobes above the mode's strobe-off maximum 15 by its rates: %s", (_, hz, strobe, value) => {
    const profile = profileOf([head("strobe")]);
    profile.modes[0].strobeOffMax = 15;
    if (hz) profile.modes[0].strobeHz = [...hz];
    expect(valuesOf(profile, { strobe })).toEqual({ 0: value });
  });

  it("aims with 16-bit pan and tilt, and sets the attributes SoundSwitch has channels for", () => {
    const spot = profileOf([head("pan", "panFine", "tilt", "gobo", "prism")], { category: "moving-head-spot" });
    const aim = { pan: 1, tilt: 0.5 };
    expect(valuesOf(spot, { aim, attributes: { gobo: 40, prism: 9 } })).toEqual({ 0: 255, 1: 255, 2: 128, 3: 40, 4: 9 });
    const noPrism = mapOf([{ id: 3, channel: 0, fine: 1 }, { id: 4, channel: 2 }, { id: 20, channel: 3 }], false);
    expect(valuesOf(spot, { aim, attributes: { gobo: 40, prism: 9 } }, noPrism)).toEqual({ 0: 255, 1: 255, 2: 128 });
  });

  it("picks the nearest colour of a wheel, and the laser's dark colour at intensity 0", () => {
    const wheel = { slots: [{ name: "White", hex: "#ffffff" }, { name: "Red", hex: "#ff0000" }, { name: "Off", mix: [] }], ranges: [{ from: 0, to: 9, kind: "slot", slot: 0 }, { from: 10, to: 19, kind: "slot", slot: 1 }, { from: 20, to: 29, kind: "slot", slot: 2 }] };
    const profile = profileOf([head("colorWheel", "laserColor")], { wheels: { colorWheel: wheel, laserColor: wheel } });
    expect(valuesOf(profile, { color: [200, 30, 10], intensity: 0 })).toEqual({ 0: 15, 1: 25 });
  });

  it("joins the units of a multi fixture", () => {
    const multi: FixtureProfile = {
      ...userProfile("user/multi", { category: "multi" }),
      units: [
        { id: "a", name: "A", kind: "uplight", positionMm: [0, 0, 0] },
        { id: "b", name: "B", kind: "uplight", positionMm: [0, 0, 0] },
      ],
      modes: [{ id: "m", name: "m", blocks: [{ part: "head", channels: ["red", "green"], unit: "a" }, { part: "head", channels: ["blue"], unit: "b" }] }],
    };
    expect(valuesOf(multi, { intensity: 1, color: [10, 20, 30] })).toEqual({ 0: 10, 1: 20, 2: 30 });
  });

  it.each([
    ["listed with its number", 1, "dimmer", true],
    ["listed with another number", 1, "red", false],
    ["not listed, complete map", 9, "dimmer", false],
    ["a profile attribute SoundSwitch has no number for, on a listed channel", 1, "gobo", null],
    ["a profile attribute SoundSwitch has no number for, unlisted", 9, "gobo", false],
  ])("tells whether SoundSwitch drives a channel: %s", (_, offset, attr, driven) => {
    expect(drivenBySoundSwitch(mapOf([{ id: 41, channel: 1 }]), offset, attr)).toBe(driven);
  });

  it("scales and flashes only the colour channels nothing else handles", () => {
    const bar = profileOf([head("dimmer", "strobe"), { part: "cells", channels: ["red", "green"], repeat: 2 }, { part: "ring", channels: ["red", "green"] }]);
    const mode = compileMode(bar.modes[0], bar);
    expect(scaledChannels(mode, { intensity: 0.5, color: null }, null)).toEqual([6, 7]);
    expect(scaledChannels(mode, { intensity: 0.5, color: [1, 2, 3] }, null)).toEqual([]);
    expect(flashedChannels(bar, mode, { strobe: 0.5 }, null)).toEqual([2, 3, 4, 5, 6, 7]);
    expect(flashedChannels(bar, mode, { strobe: 0 }, null)).toEqual([]);
    // SoundSwitch's cell 0 has a shutter, its cell 1 only colours
    const map = mapOf([{ cell: 0, id: 41, channel: 1 }, { cell: 0, id: 14, channel: 2 }, { cell: 1, id: 14, channel: 4 }, { cell: 1, id: 15, channel: 5 }]);
    expect(flashedChannels(bar, mode, { strobe: 1 }, map)).toEqual([4, 5]);
  });
});

describe.skipIf(!existsSync(SAMPLES))("the real spot's attribute map", () => {
  it.each([
    [0.5, 127],
    [1, 255],
  ])("strobe %s gives %i on the spot's shutter channel", (strobe, value) => {
    const file = readVenuesFile(new Uint8Array(readFileSync(join(SAMPLES, "c05e3be", "SoundSwitchVenues.bin"))));
    const spot = profileOf([head("dimmer", "red", "green", "blue", "strobe", "program", "speed")]);
    const library = makeLibrary([{ ...spot, modes: [{ ...spot.modes[0], id: "7ch" }] }]);
    const map = attributeMapOf(fixture({ fixtureId: "user/test", modeId: "7ch", address: 144 }), file.venues[0], file.profiles, library);
    expect(map?.complete).toBe(true);
    expect(valuesOf(spot, { strobe }, map)).toEqual({ 4: value });
  });
});

describe("colours and angles", () => {
  it.each([
    [0, [255, 0, 0]],
    [60, [255, 255, 0]],
    [120, [0, 255, 0]],
    [240, [0, 0, 255]],
    [-60, [255, 0, 255]],
  ])("hue %i is %j", (deg, rgb) => {
    expect(hueColor(deg)).toEqual(rgb);
  });

  const at = (id: string, x: number) => ({ id, position: [x, 0, 0] as [number, number, number] });

  it("spreads colours left to right", () => {
    const fixtures = [at("c", 2), at("a", -1), at("b", 0)];
    expect(spreadColors(fixtures, { kind: "gradient", colors: [[0, 0, 0], [255, 255, 255]] })).toEqual(
      new Map([["a", [0, 0, 0]], ["b", [128, 128, 128]], ["c", [255, 255, 255]]]),
    );
    expect([...spreadColors(fixtures, { kind: "alternate", colors: [[1, 1, 1], [2, 2, 2]] }).values()].map((c) => c[0])).toEqual([1, 2, 1]);
    expect(spreadColors(fixtures, { kind: "rainbow" }).get("b")).toEqual(hueColor(120));
    expect(spreadColors([at("x", 0)], { kind: "gradient", colors: [[9, 9, 9], [0, 0, 0]] }).get("x")).toEqual([9, 9, 9]);
  });

  it("keeps the last two recent colours and finds the first two of a list", () => {
    const red: Rgb = [255, 0, 0];
    const blue: Rgb = [0, 0, 255];
    expect(addRecentColor([red, blue], red)).toEqual([blue, red]);
    expect(addRecentColor([red, blue], [1, 2, 3])).toEqual([blue, [1, 2, 3]]);
    expect(firstTwoColors([null, red, [255, 0, 0], undefined, blue, [1, 1, 1]])).toEqual([red, blue]);
  });

  it("names colours and finds the nearest wheel colour", () => {
    expect(namedColorOf([0, 60, 255])?.name).toBe("Blue");
    expect(namedColorOf([0, 60, 254])).toBeUndefined();
    const wheel = { slots: [{ name: "Mix", hex: "#ff0000", mix: ["#ff0000"] }, { name: "Red", hex: "#ee0000" }, { name: "Red too", hex: "#ee0000" }], ranges: [] };
    expect(nearestWheelSlot(wheel, [255, 0, 0])).toBe(1);
    // a slot of unknown colour is never taken
    expect(nearestWheelSlot({ slots: [{ name: "Slot 1" }], ranges: [] }, [255, 0, 0])).toBeUndefined();
  });

  // White on a spot's colour wheel is its open slot, as SoundSwitch plays white, not the nearest coloured filter
  it.each([
    ["White", [255, 255, 255], "Open"],
    ["Yellow", [255, 255, 0], "Yellow"],
    ["Red", [255, 0, 0], "Red"],
    ["Cyan", [0, 220, 255], "Cyan"],
    ["Warm white", [255, 180, 110], "Orange"],
  ] as const)("takes %s on the built-in spot's wheel to %s", (_, color, slot) => {
    const wheel = fixtureLibrary.get("generic/spot")!.wheels!.colorWheel;
    expect(wheel.slots[nearestWheelSlot(wheel, [...color])!].name).toBe(slot);
  });

  it.each([
    [{ name: "Open" }, [255, 255, 255]],
    [{ name: "open / white" }, [255, 255, 255]],
    [{ name: "Open", hex: "#fff0e0" }, [255, 240, 224]],
    [{ name: "Slot 3" }, undefined],
    [{ name: "Opener" }, undefined],
    [{ name: "Open", mix: [] }, undefined],
    [{ name: "Red + Blue", hex: "#ff0000", mix: ["#ff0000", "#0000ff"] }, undefined],
  ])("gives the slot %j the colour %j", (slot, color) => {
    expect(wheelSlotColor(slot)).toEqual(color);
  });

  it("sends White to the spot's open slot on the stage", () => {
    const profile = fixtureLibrary.get("generic/spot")!;
    const mode = fixtureLibrary.mode("generic/spot", profile.modes[0].id)!;
    const at = mode.slots.find((s) => s.attr === "colorWheel")!.offset;
    const open = wheelSlotValue(profile.wheels!.colorWheel, "slot", 0);
    expect(open).toBeDefined();
    expect(sceneChannelValues(profile, mode, { intensity: 1, color: [255, 255, 255], strobe: null, aim: null, attributes: null }, null).get(at)).toBe(open);
  });

  it.each([
    [0, 0],
    [180, 180],
    [-180, 180],
    [190, -170],
    [-190, 170],
    [720, 0],
    [540, 180],
  ])("angle %i is %i", (a, b) => {
    expect(normalizeAngle(a)).toBe(b);
  });

  it.each([
    [1, false, { coarse: 255, fine: 0 }],
    [1, true, { coarse: 255, fine: 255 }],
    [0.5, true, { coarse: 128, fine: 0 }],
    [1.5, false, { coarse: 255, fine: 0 }],
  ])("pan %s (fine %s) is %j", (f, fine, bytes) => {
    expect(panTiltBytes(f, fine)).toEqual(bytes);
  });
});
