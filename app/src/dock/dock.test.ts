import { describe, expect, it } from "vitest";
import type { Status } from "../api";
import { compileMode } from "../library/compile/compile";
import type { FixtureProfile } from "../library/profile/types";
import { barOpacity, channelAt, channelNames, flashOpacity, gridGeometry, readableAttribute } from "./channels";
import { monitorStatus, monitorUniverses } from "./Dock";

describe("readable attribute names", () => {
  it.each([
    ["panFine", "Pan fine"],
    ["colorWheel2", "Color wheel 2"],
    ["uv", "UV"],
    ["rgbMacro", "RGB macro"],
    ["gobo2Rotation", "Gobo 2 rotation"],
    ["dimmer", "Dimmer"],
    ["warmWhite", "Warm white"],
  ])("%s reads %j", (attr, text) => {
    expect(readableAttribute(attr)).toBe(text);
  });
});

const profile = (over: Partial<FixtureProfile>): FixtureProfile =>
  ({ id: "generic/x", manufacturer: "Generic", model: "X", category: "uplight", modes: [], ...over }) as FixtureProfile;

const named = (name: string, address: number, p: FixtureProfile, modeIndex = 0) => ({ name, address, profile: p, mode: compileMode(p.modes[modeIndex], p) });

describe("channel names", () => {
  const par = profile({ modes: [{ id: "4ch", name: "4ch", blocks: [{ part: "head", channels: ["red", "green", "blue", "dimmer"] }] }] } as never);
  const bar = profile({
    category: "pixel-tube",
    modes: [{ id: "px", name: "px", blocks: [{ part: "head", channels: ["dimmer"] }, { part: "cells", repeat: 2, channels: ["red", "uv"] }] }],
  } as never);
  const head = profile({
    category: "moving-head-wash",
    modes: [{ id: "m", name: "m", blocks: [{ part: "head", channels: ["pan", "panFine"] }, { part: "ring", channels: ["red"] }] }],
  } as never);
  const t = (text: string, values?: Record<string, unknown>) => text.replace("{0}", String(values?.[0] ?? ""));

  it("names each slot by its fixture, cell, ring and attribute; an earlier fixture keeps its channels", () => {
    const names = channelNames([named("Par 1", 1, par), named("Bar", 3, bar), named("Head", 510, head)], t);
    expect(Object.fromEntries(names)).toEqual({
      1: "Par 1 · Red",
      2: "Par 1 · Green",
      3: "Par 1 · Blue",
      4: "Par 1 · Dimmer",
      // the bar from channel 3 keeps only what the par left: 5 to 7
      5: "Bar · Cell 1 UV",
      6: "Bar · Cell 2 Red",
      7: "Bar · Cell 2 UV",
      510: "Head · Pan",
      511: "Head · Pan fine",
      512: "Head · Ring Red",
    });
  });

  it("gives a fixture's whole footprint its name where no slot names a channel", () => {
    const gap = profile({ modes: [{ id: "m", name: "m", blocks: [{ part: "head", channels: ["dimmer"] }] }] } as never);
    const mode = { ...compileMode(gap.modes[0], gap), footprint: 3 };
    expect(Object.fromEntries(channelNames([{ name: "Odd", address: 10, profile: gap, mode }], t))).toEqual({ 10: "Odd · Dimmer", 11: "Odd", 12: "Odd" });
  });
});

describe("monitor grid", () => {
  it.each([
    // width, height → cell width, row height, gap, gutter font, value font, values written
    [680, 320, 20, 20, 1.2, 8, 8, true],
    [360, 160, 10, 10, 1, 8, 8, false],
    [3240, 800, 100, 50, 3, 11, 14, true],
  ])("%d × %d px", (w, h, cell, row, gap, gutterFont, valueFont, values) => {
    const g = gridGeometry(w, h);
    expect(g.cellWidth).toBeCloseTo(cell);
    expect(g.rowHeight).toBeCloseTo(row);
    expect(g.gap).toBeCloseTo(gap);
    expect(g.gutterFont).toBeCloseTo(gutterFont);
    expect(g.valueFont).toBeCloseTo(valueFont);
    expect(g.values).toBe(values);
  });

  it.each([
    [39, 5, null],
    [40, 0, 1],
    [59.9, 19.9, 1],
    [60, 0, 2],
    [679, 0, 32],
    [40, 20, 33],
    [679, 319, 512],
    [700, 400, 512],
  ])("the point (%d, %d) is over channel %j", (x, y, channel) => {
    expect(channelAt(x, y, gridGeometry(680, 320))).toBe(channel);
  });

  it.each([
    [0, 0.55],
    [225, 0.275],
    [450, 0],
    [-1, 0],
  ])("a change %d ms ago flashes at %d", (ms, opacity) => {
    expect(flashOpacity(ms)).toBeCloseTo(opacity);
  });

  it("draws value bars from 25 % to 70 % opacity", () => {
    expect(barOpacity(0)).toBeCloseTo(0.25);
    expect(barOpacity(255)).toBeCloseTo(0.7);
  });
});

describe("dock", () => {
  it("offers the seen universes and the fixtures' ones, ascending", () => {
    expect(monitorUniverses([5, 0], [{ universe: 3 }, { universe: 0 }])).toEqual([0, 3, 5]);
  });

  it("its status line names the Art-Net address, the live rate and the selected fixture's channels", () => {
    const live = { source: "live", node: { universes: [{ portAddress: 17, fps: 43.6, nonZeroChannels: 12 }] } } as unknown as Status;
    expect(monitorStatus(live, 17, null)).toBe("Art-Net 0:1:1 · 44 fps · 12 channels on");
    expect(monitorStatus({ ...live, source: "replay" }, 17, { name: "Spot", universe: 17, first: 5, last: 20 })).toBe("Art-Net 0:1:1 · Spot: 5–20");
    expect(monitorStatus(live, 2, { name: "Spot", universe: 17, first: 5, last: 20 })).toBe("Art-Net 0:0:2");
    expect(monitorStatus(live, null, null)).toBe("");
  });
});
