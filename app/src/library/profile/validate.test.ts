import { describe, expect, it } from "vitest";
import { housingOf, isDerbyColor, isEffectCategory, isOpenId, validateProfile } from "./validate";

type Obj = Record<string, any>;

const par = (): Obj => ({
  id: "user/par",
  manufacturer: "Acme",
  model: "Par",
  category: "uplight",
  mount: "floor",
  physical: { sizeMm: [180, 180, 140], beamAngleDeg: 25 },
  modes: [{ id: "3ch", name: "3 channels", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] }],
});

const bar = (): Obj => ({
  id: "user/bar",
  manufacturer: "Acme",
  model: "Bar",
  category: "multi",
  mount: "stand",
  physical: {},
  units: [
    { id: "par1", name: "Par 1", kind: "uplight", positionMm: [-200, 0, 0] },
    { id: "flash", name: "Strobe", kind: "flash", positionMm: [0, 0, 0] },
  ],
  modes: [
    {
      id: "4ch",
      name: "4 channels",
      blocks: [
        { part: "head", channels: ["red", "green", "blue"], unit: "par1" },
        { part: "head", channels: ["dimmer"], unit: ["flash"] },
      ],
    },
  ],
});

/** A copy of a profile changed by `change`; the base is never shared. */
function variant(base: () => Obj, change: (p: Obj) => void): Obj {
  const p = base();
  change(p);
  return p;
}

const table = (rows: Obj[]) => rows;
const cover = (kind = "open"): Obj[] => [{ from: 0, to: 255, kind }];

describe("validateProfile", () => {
  it("accepts minimal single-light and multi profiles", () => {
    expect(validateProfile(par())).toEqual([]);
    expect(validateProfile(bar())).toEqual([]);
  });

  it.each([null, [], "x", 3, true])("refuses %j as not a profile and looks no further", (v) => {
    expect(validateProfile(v)).toEqual(["not a fixture profile"]);
  });

  it("never changes its input", () => {
    const p = variant(par, (p) => {
      p.modes[0].blocks.push({ part: "cells", channels: ["red"], repeat: 0 });
      p.shutter = { "head.strobe": [{ from: 10, to: 255, kind: "zap" }] };
    });
    const before = JSON.stringify(p);
    validateProfile(Object.freeze(p));
    expect(JSON.stringify(p)).toBe(before);
  });

  it.each<[string, (p: Obj) => void, string[]]>([
    ["blank id", (p) => (p.id = "  "), ["no id"]],
    ["missing manufacturer", (p) => delete p.manufacturer, ["no manufacturer"]],
    ["model not text", (p) => (p.model = 5), ["no model"]],
    ["description not text", (p) => (p.description = null), ["description is not text"]],
    ["unknown category", (p) => (p.category = "fog"), ['unknown category "fog"']],
    ["missing category", (p) => delete p.category, ['unknown category "undefined"']],
    ["unknown mount", (p) => (p.mount = "ceiling"), ['unknown mount "ceiling"']],
    ["placements not a list", (p) => (p.placements = "floor"), ["placements is not a list"]],
    [
      "unknown placements",
      (p) => (p.placements = ["floor", "roof", "totem", 7]),
      ['unknown placement "roof"', 'unknown placement "7"'],
    ],
    ["physical missing", (p) => delete p.physical, ["no physical data"]],
    ["physical a list", (p) => (p.physical = []), ["no physical data"]],
    ["units on a par", (p) => (p.units = []), [`has units but its category isn't "multi"`]],
    ["retired mode to nowhere", (p) => (p.retiredModes = { "4ch": "5ch" }), ['retired mode 4ch: replaced by unknown mode "5ch"']],
    ["retired mode still there", (p) => (p.retiredModes = { "3ch": "3ch" }), ["retired mode 3ch: is still a mode"]],
  ])("profile: %s", (_name, change, expected) => {
    expect(validateProfile(variant(par, change))).toEqual(expected);
  });

  it.each([null, false, 0, ""])("a par may carry units %j that hold nothing", (units) => {
    expect(validateProfile(variant(par, (p) => (p.units = units)))).toEqual([]);
  });

  it("reports problems in order and still reports earlier ones when there are no modes", () => {
    const p = variant(par, (p) => {
      p.id = "";
      p.physical = { beamAngleDeg: 0 };
      p.housings = [];
      p.shutter = { "head.strobe": [{ from: 0, to: 200, kind: "open" }] };
      p.modes = [];
      p.units = [1];
    });
    expect(validateProfile(p)).toEqual([
      "no id",
      "beamAngleDeg must be above 0 and at most 180",
      "housings must list at least one color",
      "shutter head.strobe: nothing covers 201–255",
      "no modes",
    ]);
  });

  it.each<[string, (p: Obj) => void, string[]]>([
    ["modes not a list", (p) => (p.modes = {}), ["no modes"]],
    ["a mode that is not an object", (p) => p.modes.push(7), ["mode 2: not a mode"]],
    ["mode without id", (p) => (p.modes[0].id = ""), ["mode 1: no id"]],
    ["mode id twice", (p) => p.modes.push({ ...p.modes[0], name: "again" }), ["mode 3ch: listed twice"]],
    ["blank mode name", (p) => (p.modes[0].name = " "), ["mode 3ch: no name"]],
    ["no blocks", (p) => ((p.modes[0].blocks = []), (p.modes[0].strobeOffMax = 999)), ["mode 3ch: no channels"]],
    ["a block not an object", (p) => p.modes[0].blocks.push("x"), ["mode 3ch, block 2: not a block"]],
    ["unknown part", (p) => (p.modes[0].blocks[0].part = "body"), ['mode 3ch, block 1: unknown part "body"']],
    ["block without channels", (p) => (p.modes[0].blocks[0].channels = []), ["mode 3ch, block 1: no channels"]],
    [
      "unnamed channels are reported once per block",
      (p) => (p.modes[0].blocks[0].channels = ["red", "", 4]),
      ["mode 3ch, block 1: a channel has no name"],
    ],
    ["repeat on a head block", (p) => (p.modes[0].blocks[0].repeat = 2), ["mode 3ch, block 1: only cells repeat"]],
    [
      "cellStart on a ring block",
      (p) => ((p.modes[0].blocks[0].part = "ring"), (p.modes[0].blocks[0].cellStart = 0)),
      ["mode 3ch, block 1: only cells have a cellStart"],
    ],
  ])("modes: %s", (_name, change, expected) => {
    expect(validateProfile(variant(par, change))).toEqual(expected);
  });

  const cells = (block: Obj) => (p: Obj) => p.modes[0].blocks.push({ part: "cells", channels: ["red", "green", "blue"], ...block });
  it.each<[Obj, string[]]>([
    [{ repeat: 8, cellStart: 504 }, []],
    [{ repeat: 8, cellStart: 505 }, ["mode 3ch, block 2: cellStart and repeat must address cells within 0–511"]],
    [{ cellStart: 511 }, []],
    [{ cellStart: -1 }, ["mode 3ch, block 2: cellStart and repeat must address cells within 0–511"]],
    [{ repeat: 0 }, ["mode 3ch, block 2: repeat must be a whole number from 1"]],
    [{ repeat: 1.5 }, ["mode 3ch, block 2: repeat must be a whole number from 1"]],
    [{ repeat: 200 }, ["mode 3ch: 603 channels, more than a universe (512)"]],
    [{ repeat: 169 }, []],
  ])("cells block %j", (block, expected) => {
    expect(validateProfile(variant(par, cells(block)))).toEqual(expected);
  });

  it("counts a lone cells block of 3 × 200 as 600 channels", () => {
    const p = variant(par, (p) => (p.modes[0].blocks = [{ part: "cells", channels: ["red", "green", "blue"], repeat: 200 }]));
    expect(validateProfile(p)).toEqual(["mode 3ch: 600 channels, more than a universe (512)"]);
  });

  const modeKey = (key: string, v: unknown) => (p: Obj) => (p.modes[0][key] = v);
  it.each<[string, unknown, string | null]>([
    ["strobeOffMax", -1, null],
    ["strobeOffMax", 254, null],
    ["strobeOffMax", -2, "mode 3ch: strobeOffMax must be a DMX value from -1 to 254"],
    ["strobeOffMax", 255, "mode 3ch: strobeOffMax must be a DMX value from -1 to 254"],
    ["strobeOffMax", 9.5, "mode 3ch: strobeOffMax must be a DMX value from -1 to 254"],
    ["programOffMax", 255, null],
    ["programOffMax", 256, "mode 3ch: programOffMax must be a DMX value from 0 to 255"],
    ["mirrorZoomMin", -1, "mode 3ch: mirrorZoomMin must be a DMX value from 0 to 255"],
    ["strobeHz", [0, 25], null],
    ["strobeHz", [5, 5], null],
    ["strobeHz", [0, 0], "mode 3ch: strobeHz must be [slowest, fastest], from 0"],
    ["strobeHz", [20, 1], "mode 3ch: strobeHz must be [slowest, fastest], from 0"],
    ["strobeHz", [1, 1001], "mode 3ch: strobeHz must be [slowest, fastest], from 0"],
    ["strobeHz", [1, 2, 3], "mode 3ch: strobeHz must be [slowest, fastest], from 0"],
    ["unverified", "no manual at hand", null],
    ["unverified", "  ", "mode 3ch: unverified must say why"],
  ])("mode %s = %j", (key, v, message) => {
    expect(validateProfile(variant(par, modeKey(key, v)))).toEqual(message ? [message] : []);
  });

  const physical = (key: string, v: unknown) => (p: Obj) => (p.physical[key] = v);
  it.each<[string, unknown, string | null]>([
    ["lengthMm", 0.5, null],
    ["lengthMm", 0, "lengthMm must be 1–20000 mm"],
    ["diameterMm", 20001, "diameterMm must be 1–20000 mm"],
    ["lensMm", "80", "lensMm must be 1–20000 mm"],
    ["standHeightMm", -5, "standHeightMm must be 1–20000 mm"],
    ["baseHeightMm", 120, null],
    ["tiltAxisMm", 0, "tiltAxisMm must be 1–20000 mm"],
    ["sizeMm", [0.001, 20000, 1], null],
    ["sizeMm", [0, 10, 10], "sizeMm must be [width, height, depth] in mm"],
    ["sizeMm", [10, 10], "sizeMm must be [width, height, depth] in mm"],
    ["beamAngleDeg", 180, null],
    ["beamAngleDeg", 181, "beamAngleDeg must be above 0 and at most 180"],
    ["zoomDeg", [0, 40], "zoomDeg must be two beam angles"],
    ["zoomDeg", [4, 40], null],
    ["panDeg", 1080, null],
    ["panDeg", 1081, "panDeg must be 1–1080°"],
    ["tiltDeg", 0, "tiltDeg must be 1–1080°"],
    ["panHomeDeg", 359.9, null],
    ["panHomeDeg", 360, "panHomeDeg must be between \u2212360° and 360°"],
    ["panHomeDeg", -360, "panHomeDeg must be between \u2212360° and 360°"],
    ["ledCount", 2000, null],
    ["ledCount", 2001, "ledCount must be a whole number from 1"],
    ["ledCount", 1.5, "ledCount must be a whole number from 1"],
  ])("physical %s = %j", (key, v, message) => {
    expect(validateProfile(variant(par, physical(key, v)))).toEqual(message ? [message] : []);
  });

  it.each<[unknown, string[]]>([
    [[{ id: "black", label: "Black", hex: "#1B1c20" }], []],
    [{}, ["housings must list at least one color"]],
    [[{ label: "Black", hex: "#000000" }, "white"], ["a housing has no id", "a housing has no id"]],
    [
      [
        { id: "black", label: "Black", hex: "#000000" },
        { id: "black", label: "", hex: "000000" },
      ],
      ["housing black: listed twice", "housing black: no label", "housing black: hex must be like #1b1c20"],
    ],
  ])("housings %j", (housings, expected) => {
    expect(validateProfile(variant(par, (p) => (p.housings = housings)))).toEqual(expected);
  });

  it.each<[string, Obj[], string[]]>([
    ["a full table", [{ from: 0, to: 9, kind: "open" }, { from: 10, to: 255, kind: "strobe", hz: [1, 20] }], []],
    ["a gap", [{ from: 0, to: 99, kind: "open" }, { from: 120, to: 255, kind: "strobe" }], ["shutter head.strobe: nothing covers 100–119"]],
    ["an overlap", [{ from: 0, to: 99, kind: "open" }, { from: 90, to: 255, kind: "strobe" }], ["shutter head.strobe, 90–255: overlaps"]],
    ["a short end", [{ from: 0, to: 200, kind: "open" }], ["shutter head.strobe: nothing covers 201–255"]],
    ["a late start", [{ from: 5, to: 255, kind: "open" }], ["shutter head.strobe: nothing covers 0–4"]],
    ["no rows", [], ["shutter head.strobe: no ranges"]],
    [
      "an out-of-range row stops the table",
      [{ from: 0, to: 10, kind: "open" }, { from: 300, to: 310, kind: "open" }, { from: 5, to: 2, kind: "zap" }],
      ["shutter head.strobe: a range must go from one DMX value (0–255) up to another"],
    ],
    ["a falling row", [{ from: 10, to: 5, kind: "open" }], ["shutter head.strobe: a range must go from one DMX value (0–255) up to another"]],
    ["a fractional value", [{ from: 0, to: 254.5, kind: "open" }], ["shutter head.strobe: a range must go from one DMX value (0–255) up to another"]],
    ["a rotation kind", [{ from: 0, to: 255, kind: "spin", rpm: [1, 2] }], ['shutter head.strobe, 0–255: unknown kind "spin"']],
    ["bad hz", [{ from: 0, to: 255, kind: "strobe", hz: [1, 1001] }], ["shutter head.strobe, 0–255: hz must be two rates, from 0"]],
  ])("shutter table: %s", (_name, rows, expected) => {
    expect(validateProfile(variant(par, (p) => (p.shutter = { "head.strobe": table(rows) })))).toEqual(expected);
  });

  it.each<[string, Obj, string[]]>([
    ["not a table", { rotations: [] }, ["rotations is not a table"]],
    ["spin without rpm", { rotations: { "head.rotation": [{ from: 0, to: 255, kind: "spin" }] } }, ["rotations head.rotation, 0–255: rpm must be two speeds"]],
    ["spin too fast", { rotations: { "head.rotation": [{ from: 0, to: 255, kind: "spin", rpm: [0, 10001] }] } }, ["rotations head.rotation, 0–255: rpm must be two speeds"]],
    ["index without deg", { rotations: { "head.prism": [{ from: 0, to: 255, kind: "index" }] } }, ["rotations head.prism, 0–255: deg must be two angles"]],
    ["a shutter kind", { rotations: { "head.prism": [{ from: 0, to: 255, kind: "open" }] } }, ['rotations head.prism, 0–255: unknown kind "open"']],
    ["wheels not a table", { wheels: [] }, ["wheels is not a table"]],
    ["shutter not a table", { shutter: "none" }, ["shutter is not a table"]],
  ])("tables: %s", (_name, tables, expected) => {
    expect(validateProfile(variant(par, (p) => Object.assign(p, tables)))).toEqual(expected);
  });

  const wheel = (w: unknown) => (p: Obj) => (p.wheels = { colorWheel: w });
  it.each<[string, unknown, string[]]>([
    [
      "a good wheel",
      {
        slots: [{ name: "Open" }, { name: "Red", hex: "#FF0000" }, { name: "Mix", mix: ["#ff0000", "#0000ff"] }],
        ranges: [
          { from: 0, to: 9, kind: "slot", slot: 0 },
          { from: 10, to: 39, kind: "slots", width: 10, first: 0 },
          { from: 40, to: 59, kind: "splits", width: 10 },
          { from: 60, to: 127, kind: "shakes", width: 20, first: 1 },
          { from: 128, to: 129, kind: "stop" },
          { from: 130, to: 255, kind: "spin", rpm: [5, 60] },
        ],
      },
      [],
    ],
    ["no slots", { slots: [], ranges: "anything" }, ["wheel colorWheel: no slots"]],
    ["not an object", "red", ["wheel colorWheel: no slots"]],
    [
      "slot problems count from 0",
      { slots: [{ name: "Open" }, { hex: "#ff0000" }, { name: "Red", hex: "red" }], ranges: cover("stop") },
      ["wheel colorWheel, slot 1: no name", "wheel colorWheel, slot 2: hex must be like #ff8800"],
    ],
    [
      "slot rows name slots that exist",
      {
        slots: [{ name: "Open" }, { name: "Red" }],
        ranges: [
          { from: 0, to: 9, kind: "slot", slot: 2 },
          { from: 10, to: 19, kind: "slot", slot: -1 },
          { from: 20, to: 29, kind: "slots", width: 0 },
          { from: 30, to: 39, kind: "splits", width: 5, first: 2 },
          { from: 40, to: 255, kind: "shakes", first: 1.5, width: 2 },
        ],
      },
      [
        "wheel colorWheel, 0–9: no slot 2",
        "wheel colorWheel, 10–19: no slot -1",
        "wheel colorWheel, 20–29: width must be above 0",
        "wheel colorWheel, 30–39: no slot 2",
        "wheel colorWheel, 40–255: no slot 1.5",
      ],
    ],
    [
      "range problems come before slot-row problems",
      { slots: [{ name: "Open" }], ranges: [{ from: 0, to: 9, kind: "slot", slot: 3 }, { from: 10, to: 255, kind: "index" }] },
      [
        'wheel colorWheel, 10–255: unknown kind "index"',
        "wheel colorWheel, 10–255: deg must be two angles",
        "wheel colorWheel, 0–9: no slot 3",
      ],
    ],
  ])("wheel: %s", (_name, w, expected) => {
    expect(validateProfile(variant(par, wheel(w)))).toEqual(expected);
  });

  it("checks block shutter tables under the block's label", () => {
    const p = variant(par, (p) => {
      p.modes[0].blocks[0].shutter = { strobe: [{ from: 0, to: 100, kind: "open" }] };
      p.modes[0].blocks.push({ part: "head", channels: ["strobe"], shutter: 3 });
    });
    expect(validateProfile(p)).toEqual([
      "mode 3ch, block 1, shutter strobe: nothing covers 101–255",
      "mode 3ch, block 2, shutter is not a table",
    ]);
  });

  it.each<[string, (p: Obj) => void, string[]]>([
    ["units not a list", (p) => (p.units = {}), ["units must be a list", 'a "multi" fixture needs units', "mode 4ch, block 1: unknown unit \"par1\"", 'mode 4ch, block 2: unknown unit "flash"']],
    ["no units", (p) => delete p.units, ['a "multi" fixture needs units', 'mode 4ch, block 1: unknown unit "par1"', 'mode 4ch, block 2: unknown unit "flash"']],
    ["a unit id twice", (p) => p.units.push({ ...p.units[0] }, { ...p.units[0] }), ['unit "par1" is listed twice']],
    ["a block naming no unit", (p) => delete p.modes[0].blocks[0].unit, ["mode 4ch, block 1: names no unit"]],
    ["an empty unit list", (p) => (p.modes[0].blocks[1].unit = []), ["mode 4ch, block 2: names no unit"]],
    ["only the unknown name", (p) => (p.modes[0].blocks[0].unit = ["par1", "nope"]), ['mode 4ch, block 1: unknown unit "nope"']],
    ["a unit not an object", (p) => p.units.push("par2"), ["a unit is not an object"]],
    [
      "unit fields",
      (p) =>
        p.units.push({
          name: "",
          kind: "multi",
          positionMm: [0, 0, 20001],
          rotationDeg: [0, 0],
          physical: 4,
          strobeOffMax: 300,
          strobeHz: [3, 2],
          rotations: { "head.rotation": cover("open") },
        }),
      [
        "unit ?: no id",
        "unit ?: no name",
        'unit ?: unknown kind "multi"',
        "unit ?: positionMm must be [right, up, front] in mm",
        "unit ?: rotationDeg must be three angles",
        "unit ?: physical is not an object",
        "unit ?: strobeOffMax must be a DMX value from -1 to 254",
        "unit ?: strobeHz must be [slowest, fastest], from 0",
        'unit ?: rotations head.rotation, 0–255: unknown kind "open"',
      ],
    ],
    [
      "unit physical and tables carry the unit's prefix",
      (p) => Object.assign(p.units[1], { physical: { zones: 4, lengthMm: 0 }, wheels: { laserColor: {} } }),
      ["unit flash: lengthMm must be 1–20000 mm", "unit flash: wheel laserColor: no slots"],
    ],
  ])("multi: %s", (_name, change, expected) => {
    expect(validateProfile(variant(bar, change))).toEqual(expected);
  });
});

describe("profile helpers", () => {
  it.each([
    ["derbyColor", true],
    ["derbyColor2", true],
    ["derbyColor12", true],
    ["derbyColorA", false],
    ["derbycolor", false],
    ["xderbyColor", false],
  ])("isDerbyColor(%s) is %s", (name, expected) => {
    expect(isDerbyColor(name)).toBe(expected);
  });

  it.each([
    ["ofl/acme/par", true],
    ["qlcplus/acme/par", true],
    ["user/ofl", false],
    ["generic/par-rgb", false],
  ])("isOpenId(%s) is %s", (id, expected) => {
    expect(isOpenId(id)).toBe(expected);
  });

  it("isEffectCategory holds for derby, flash and laser only", () => {
    expect(["derby", "flash", "laser", "uplight", "multi", "moving-head-spot"].map(isEffectCategory)).toEqual([
      true, true, true, false, false, false,
    ]);
  });

  it("housingOf falls back to the first housing, then to black", () => {
    const housings = [
      { id: "white", label: "White", hex: "#f0f0f0" },
      { id: "silver", label: "Silver", hex: "#c0c0c0" },
    ];
    expect(housingOf({ housings }, "silver")).toBe(housings[1]);
    expect(housingOf({ housings }, "gold")).toBe(housings[0]);
    expect(housingOf({}, "white")).toEqual({ id: "black", label: "Black", hex: "#1b1c20" });
  });
});
