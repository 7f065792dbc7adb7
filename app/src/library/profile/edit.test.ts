import { describe, expect, it } from "vitest";
import { setLanguage } from "../../shell/i18n";
import {
  addDefaultTables,
  attributeChoices,
  blockKind,
  channelCountName,
  channelIndex,
  channelNumber,
  channelOffsets,
  channelRole,
  copyAsDraft,
  copyModeName,
  DEFAULT_STROBE_TABLE,
  displayChannelNumber,
  duplicateChannels,
  editorProblems,
  evenSlotRanges,
  evenSlotWidth,
  finishUserProfile,
  fitRanges,
  insertChannel,
  isBlockingProblem,
  isCountName,
  shownModeName,
  moveChannel,
  moveChannelTo,
  newModeId,
  newUnit,
  nextAttribute,
  otherAttributeName,
  patchMode,
  pruneTables,
  removeChannel,
  removeRange,
  removeUnit,
  resizeWheel,
  splitRange,
  swapBlocks,
  tableFor,
  uniqueModeName,
  userFixtureId,
  withDefaultTables,
} from "./edit";
import type { ChannelBlock, FixtureProfile, ProfileMode, ValueRange, Wheel } from "./types";

/** Deep-frozen, so any operation that changes its input throws. */
function frozen<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const v of Object.values(value)) frozen(v);
    Object.freeze(value);
  }
  return value;
}

const par = (changes: Partial<FixtureProfile> = {}): FixtureProfile =>
  frozen({
    id: "user/acme-par-ab12",
    manufacturer: "Acme",
    model: "Par",
    category: "uplight",
    mount: "floor",
    physical: {},
    modes: [{ id: "3ch", name: "3 channels", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] }],
    user: { revision: 3, updated: "2025-01-01T00:00:00.000Z" },
    ...changes,
  } as FixtureProfile);

const spot = (changes: Partial<FixtureProfile> = {}): FixtureProfile =>
  frozen({
    id: "user/spot",
    manufacturer: "Acme",
    model: "Spot",
    category: "moving-head-spot",
    mount: "truss",
    physical: {},
    modes: [
      {
        id: "m",
        name: "8 channels",
        blocks: [
          { part: "head", channels: ["pan", "tilt", "dimmer", "strobe", "colorWheel", "gobo", "goboRotation", "prism"] },
          { part: "ring", channels: ["strobe"] },
        ],
      },
    ],
    ...changes,
  } as FixtureProfile);

const bar = (): FixtureProfile =>
  frozen({
    id: "user/bar",
    manufacturer: "Acme",
    model: "Bar",
    category: "multi",
    mount: "stand",
    physical: {},
    units: [
      { id: "par1", name: "Par 1", kind: "uplight", positionMm: [-200, 0, 0], strobeOffMax: 5 },
      { id: "par3", name: "Par 3", kind: "uplight", positionMm: [300, 0, 0] },
      { id: "wash1", name: "Wash", kind: "moving-head-wash", positionMm: [0, 0, 0], rotations: { "head.mirror": [{ from: 0, to: 255, kind: "index", deg: [0, 360] }] } },
    ],
    rotations: { "head.prism": [{ from: 0, to: 255, kind: "out" }] },
    modes: [
      {
        id: "m",
        name: "x",
        blocks: [
          { part: "head", channels: ["red", "strobe"], unit: "par1" },
          { part: "head", channels: ["pan", "mirror", "prism"], unit: ["wash1"] },
          { part: "head", channels: ["dimmer"], unit: ["par1", "par3"] },
        ],
      },
    ],
  } as FixtureProfile);

const names = (choices: { name: string }[]) => choices.map((c) => c.name);
const colours = ["red", "green", "blue", "white", "warmWhite", "amber", "lime", "uv"];

describe("attribute lists", () => {
  it.each([
    ["cells", "moving-head-spot", [...colours, "dimmer"], "Pixel dimmer"],
    ["ring", "moving-head-wash", ["dimmer", ...colours, "strobe", "program"], "Ring dimmer"],
    ["head", "uplight", ["dimmer", ...colours, "strobe", "program"], "Master dimmer"],
    ["head", "laser", ["laserColor", "laserPattern", "red", "green", "blue", "strobe", "rotation", "program"], undefined],
    [
      "head",
      "moving-head-wash",
      ["pan", "panFine", "tilt", "tiltFine", "panTiltSpeed", "dimmer", "strobe", ...colours, "colorTemp", "zoom", "mirror", "program"],
      "Master dimmer",
    ],
    [
      "head",
      "moving-head-spot",
      ["pan", "panFine", "tilt", "tiltFine", "panTiltSpeed", "dimmer", "strobe", "colorWheel", "gobo", "rotatingGobo", "goboRotation", "prism", "focus", "program"],
      "Master dimmer",
    ],
  ] as const)("%s of a %s", (part, kind, expected, dimmerLabel) => {
    const choices = attributeChoices(part, kind, []);
    expect(names(choices)).toEqual(expected);
    expect(choices.find((c) => c.name === "dimmer")?.label).toBe(dimmerLabel);
  });

  it("offers the numbered colour presets a derby already uses", () => {
    const choices = attributeChoices("head", "derby", ["derbyColor2", "red", "derbyColor2", "derbyColorX", "derbyColor10"]);
    expect(names(choices)).toEqual(["dimmer", ...colours, "strobe", "rotation", "derbyColor", "derbyColor2", "derbyColor10", "program"]);
    expect(choices.find((c) => c.name === "derbyColor10")).toEqual({ name: "derbyColor10", label: "Color presets", index: 10 });
  });

  it.each([
    ["Red", "head", "uplight", "redOther"],
    ["?!.", "head", "uplight", "other"],
    ["  strobe SPEED ", "head", "uplight", "strobeSpeed"],
    ["Pan", "head", "moving-head-wash", "panOther"],
    ["Pan", "head", "uplight", "pan"],
    ["Gobo/2", "head", "moving-head-spot", "gobo2"],
  ] as const)("otherAttributeName(%j) in a %s of a %s is %s", (label, part, kind, expected) => {
    expect(otherAttributeName(label, part, kind)).toBe(expected);
  });

  it("names the block's kind and its next free attribute", () => {
    const b = bar();
    expect(b.modes[0].blocks.map((block) => blockKind(b, block))).toEqual(["uplight", "moving-head-wash", "uplight"]);
    expect(blockKind(b, { part: "head", channels: [], unit: "missing" })).toBe("uplight");
    expect(nextAttribute(par(), par().modes[0].blocks[0])).toBe("dimmer");
    const full: ChannelBlock = { part: "cells", channels: [...colours, "dimmer"] };
    expect(nextAttribute(par(), full)).toBe("other");
  });

  it("tells how the stage reads each channel", () => {
    const b = bar();
    const [reds, wash, dims] = b.modes[0].blocks;
    expect(channelRole(b, reds, "red")).toEqual({ kind: "level" });
    expect(channelRole(b, reds, "strobe")).toEqual({ kind: "strobe", own: { offMax: 5, hz: undefined } });
    expect(channelRole(b, wash, "pan")).toEqual({ kind: "movement" });
    expect(channelRole(b, wash, "mirror")).toEqual({ kind: "table", table: { group: "rotations", key: "head.mirror", unit: "wash1" } });
    expect(channelRole(b, wash, "prism")).toEqual({ kind: "not-drawn" });
    expect(channelRole(b, dims, "program")).toEqual({ kind: "program" });
    expect(channelRole(b, dims, "foo")).toEqual({ kind: "not-drawn" });
    const s = spot({ shutter: { "head.strobe": DEFAULT_STROBE_TABLE } });
    expect(channelRole(s, s.modes[0].blocks[0], "strobe")).toEqual({ kind: "table", table: { group: "shutter", key: "head.strobe" } });
    expect(channelRole(s, { part: "head", channels: ["strobe"], shutter: { strobe: [] } }, "strobe")).toEqual({ kind: "fixed" });
    expect(channelRole(s, s.modes[0].blocks[0], "focus")).toEqual({ kind: "drawn" });
    expect(channelRole(s, s.modes[0].blocks[1], "strobe")).toEqual({ kind: "strobe" });
  });

  it("finds tables in the unit's drawn profile, marking the unit's own", () => {
    const b = bar();
    const wash = b.units![2];
    // A unit with rotations of its own inherits none of the profile's.
    expect(tableFor(b, "head", "prism", wash)).toBeUndefined();
    expect(tableFor(b, "head", "prism")).toEqual({ group: "rotations", key: "head.prism" });
    expect(tableFor(b, "head", "mirror", wash)).toEqual({ group: "rotations", key: "head.mirror", unit: "wash1" });
    expect(tableFor(b, "head", "prism", b.units![0])).toBeUndefined();
    const s = spot({ wheels: { colorWheel: { slots: [], ranges: [] } } });
    expect(tableFor(s, "head", "colorWheel")).toEqual({ group: "wheels", key: "colorWheel" });
    expect(tableFor(s, "ring", "colorWheel")).toBeUndefined();
  });
});

describe("channels of a mode", () => {
  const mode: ProfileMode = frozen({
    id: "m",
    name: "",
    blocks: [
      { part: "head", channels: ["dimmer", "strobe"] },
      { part: "cells", channels: ["red", "green", "blue"], repeat: 4 },
      { part: "head", channels: ["program"] },
    ],
  });

  it("counts, numbers and places channels", () => {
    expect(channelCountName(mode)).toBe("15 channels");
    expect(channelCountName({ blocks: [{ part: "head", channels: ["dimmer"] }] })).toBe("1 channel");
    expect(channelNumber(mode, { block: 2, index: 0 })).toBe(15);
    expect(displayChannelNumber(mode, { block: 1, index: 2 })).toBe(3);
    expect(displayChannelNumber(mode, { block: 2, index: 0 })).toBe(15);
    expect(channelOffsets(mode, { block: 1, index: 1 })).toEqual([3, 6, 9, 12]);
    expect(channelOffsets(mode, { block: 0, index: 1 })).toEqual([1]);
    expect(channelIndex(mode, { block: 2, index: 0 })).toBe(5);
  });

  it.each([
    ["3 channels", true],
    [" 1 channel ", true],
    ["12 channels 2", true],
    ["12 channel mode", false],
    ["channels", false],
    ["", false],
  ])("isCountName(%j) is %s", (name, expected) => {
    expect(isCountName({ name })).toBe(expected);
  });

  it.each([
    ["7 channels", "7 Kanäle"],
    [" 1 channel ", "1 Kanal"],
    ["12 channels 2", "12 Kanäle 2"],
    ["12 channel mode", "12 channel mode"],
    ["Mode 1 - Standard 16 bit", "Mode 1 - Standard 16 bit"],
  ])("a mode named %j reads %j in German", (name, shown) => {
    setLanguage("de");
    try {
      expect(shownModeName(name)).toBe(shown);
    } finally {
      setLanguage("en");
    }
  });

  it("finds attributes drawn twice for the same unit, part and cell", () => {
    const profile = par();
    const twice: ProfileMode = {
      id: "m",
      name: "x",
      blocks: [
        { part: "head", channels: ["red", "dimmer", "foo", "foo"] },
        { part: "cells", channels: ["red"], repeat: 2 },
        { part: "cells", channels: ["red"], repeat: 2 },
        { part: "cells", channels: ["green"], repeat: 1, cellStart: 0 },
        { part: "cells", channels: ["green"], repeat: 1 },
        { part: "head", channels: ["red", "dimmer"] },
      ],
    };
    expect(duplicateChannels(profile, twice)).toEqual([
      { attr: "red", rows: [{ block: 0, index: 0 }, { block: 5, index: 0 }] },
      { attr: "dimmer", rows: [{ block: 0, index: 1 }, { block: 5, index: 1 }] },
    ]);
    const shared: ProfileMode = {
      id: "m",
      name: "x",
      blocks: [
        { part: "head", channels: ["red"], unit: ["par1", "par3"] },
        { part: "head", channels: ["red"], unit: "par3" },
      ],
    };
    expect(duplicateChannels(bar(), shared)).toEqual([{ attr: "red", rows: [{ block: 0, index: 0 }, { block: 1, index: 0 }] }]);
  });
});

describe("editor problems", () => {
  it("lists mode, unit and wheel problems, then the validator's others, then the names", () => {
    const profile = frozen({
      ...bar(),
      manufacturer: " ",
      model: "",
      mount: "ceiling",
      units: [...bar().units!, { id: "x", name: " ", kind: "flash", positionMm: [0, 0, 0] }],
      wheels: { colorWheel: { slots: [{ name: "Open" }, { name: "" }], ranges: [{ from: 0, to: 255, kind: "slot", slot: 0 }] } },
      modes: [
        { id: "a", name: "", blocks: [{ part: "head", channels: ["red", "red"], unit: "par1" }, { part: "head", channels: [] }] },
        { id: "b", name: "2 Channels", blocks: [] },
        { id: "c", name: "big", blocks: [{ part: "cells", channels: ["red"], repeat: 513, unit: "par1" }] },
      ],
    } as unknown as FixtureProfile);
    const problems = editorProblems(profile);
    expect(problems).toEqual([
      { code: "no-channels", mode: 0, block: 1 },
      { code: "no-light", mode: 0, block: 1 },
      { code: "same-channel", mode: 0, attr: "red", rows: [{ block: 0, index: 0 }, { block: 0, index: 1 }] },
      { code: "no-channels", mode: 1 },
      { code: "same-mode-name", mode: 1 },
      { code: "too-many-channels", mode: 2, count: 513 },
      { code: "no-unit-name", unit: 3 },
      { code: "no-slot-name", wheel: "colorWheel", slot: 1 },
      { code: "other", text: 'unknown mount "ceiling"' },
      { code: "no-manufacturer" },
      { code: "no-model" },
    ]);
    expect(problems.filter(isBlockingProblem).map((p) => p.code)).not.toContain("same-channel");
    expect(editorProblems(par())).toEqual([]);
  });
});

describe("modes", () => {
  const modes = frozen([
    { id: "mode", name: "3 channels", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] },
    { id: "mode-2", name: "", blocks: [{ part: "head", channels: ["dimmer"] }] },
    { id: "x", name: "Full", blocks: [{ part: "head", channels: ["dimmer"] }] },
  ]) as ProfileMode[];

  it.each([
    [undefined, "mode-3"],
    ["x", "x-2"],
    ["y", "y"],
  ])("newModeId with base %j is %s", (base, expected) => {
    expect(newModeId({ modes }, base)).toBe(expected);
  });

  it.each([
    ["full", "full 2"],
    ["1 Channel", "1 Channel 2"],
    ["Basic", "Basic"],
  ])("uniqueModeName(%j) is %j", (name, expected) => {
    expect(uniqueModeName(name, modes)).toBe(expected);
  });

  it("names a copy and keeps count names in step", () => {
    expect(copyModeName({ modes }, modes[2])).toBe("Full 2");
    expect(copyModeName({ modes }, modes[1])).toBe("1 channel 2");
    const grown = patchMode(modes[0], { blocks: [{ part: "head", channels: ["red", "green", "blue", "white"] }] }, modes.slice(1));
    expect(grown.name).toBe("4 channels");
    const named = patchMode(modes[0], { name: "Mine", blocks: [] }, []);
    expect(named).toEqual({ id: "mode", name: "Mine", blocks: [] });
    const clash = patchMode(modes[0], { blocks: [{ part: "head", channels: ["dimmer"] }] }, modes.slice(1));
    expect(clash.name).toBe("1 channel 2");
  });

  it("answers the same mode when nothing changes", () => {
    expect(patchMode(modes[0], { name: "3 channels" }, [])).toBe(modes[0]);
    expect(patchMode(modes[2], { blocks: [{ part: "head", channels: ["dimmer"] }] }, [])).toBe(modes[2]);
    // A count name that another mode shares is left alone while nothing changes.
    expect(patchMode(modes[0], {}, modes)).toBe(modes[0]);
  });
});

describe("channel and block edits", () => {
  const blocks = frozen([
    { part: "head", channels: ["dimmer", "strobe"], shutter: { strobe: [{ from: 0, to: 255, kind: "open" }] } },
    { part: "cells", channels: ["red", "green"], repeat: 2 },
    { part: "head", channels: ["program"] },
    { part: "ring", channels: ["red"] },
  ]) as ChannelBlock[];
  const mode = { blocks };

  it("inserts and removes channels", () => {
    expect(insertChannel(blocks, { block: 2, index: 1 }, "zoom")[2].channels).toEqual(["program", "zoom"]);
    expect(removeChannel(blocks, { block: 0, index: 0 })[0].channels).toEqual(["strobe"]);
    expect(insertChannel(blocks, { block: 9, index: 0 }, "zoom")).toBe(blocks);
    expect(removeChannel(blocks, { block: 0, index: 2 })).toBe(blocks);
  });

  it.each([
    ["swap inside a block", { block: 0, index: 0 }, 1, false, { block: 0, index: 1 }, ["strobe", "dimmer"]],
    ["past a cells block into the head block beyond", { block: 0, index: 1 }, 1, false, { block: 2, index: 0 }, ["strobe", "program"]],
    ["up past a cells block into the head block before", { block: 2, index: 0 }, -1, false, { block: 0, index: 2 }, ["dimmer", "strobe", "program"]],
  ] as const)("moveChannel: %s", (_name, ref, step, stay, newRef, channels) => {
    const moved = moveChannel(mode, ref, step, stay)!;
    expect(moved.ref).toEqual(newRef);
    expect(moved.blocks[newRef.block].channels).toEqual(channels);
  });

  it("carries the block's table along and inserts a new block when no block of the part follows", () => {
    const moved = moveChannel({ blocks: blocks.slice(0, 2) }, { block: 0, index: 1 }, 1, false)!;
    expect(moved.blocks).toEqual([
      { part: "head", channels: ["dimmer"] },
      blocks[1],
      { part: "head", channels: ["strobe"], shutter: { strobe: [{ from: 0, to: 255, kind: "open" }] } },
    ]);
    expect(moved.ref).toEqual({ block: 2, index: 0 });
    // A block left empty goes.
    const emptied = moveChannel(mode, { block: 2, index: 0 }, 1, false)!;
    expect(emptied.blocks.map((b) => b.part)).toEqual(["head", "cells", "ring", "head"]);
    expect(emptied.ref).toEqual({ block: 3, index: 0 });
  });

  it.each([
    ["inside a cells block past its edge", { block: 1, index: 1 }, 1, false],
    ["staying in the block", { block: 0, index: 1 }, 1, true],
    ["off the end of the mode", { block: 3, index: 0 }, 1, false],
    ["not a channel", { block: 0, index: 5 }, 1, false],
  ] as const)("moveChannel gives nothing %s", (_name, ref, step, stay) => {
    expect(moveChannel(mode, ref, step, stay)).toBeUndefined();
  });

  it("moves a channel toward a flat position step by step", () => {
    const moved = moveChannelTo({ blocks: [{ part: "head", channels: ["a", "b", "c", "d"] }] }, { block: 0, index: 0 }, 2, false)!;
    expect(moved.blocks[0].channels).toEqual(["b", "c", "a", "d"]);
    expect(moved.ref).toEqual({ block: 0, index: 2 });
    expect(moveChannelTo(mode, { block: 0, index: 0 }, 0, false)).toBeUndefined();
    // Stopped at the block's edge.
    expect(moveChannelTo(mode, { block: 0, index: 0 }, 4, true)!.ref).toEqual({ block: 0, index: 1 });
  });

  it("swaps blocks and joins plain neighbours of one part", () => {
    const joined = swapBlocks(blocks, 1, 1);
    expect(joined).toEqual([
      {
        part: "head",
        channels: ["dimmer", "strobe", "program"],
        shutter: { strobe: [{ from: 0, to: 255, kind: "open" }] },
      },
      blocks[1],
      blocks[3],
    ]);
    expect(swapBlocks(blocks, 3, 1)).toBe(blocks);
  });
});

describe("units", () => {
  it("adds a unit with the first free number beyond the last one", () => {
    const unit = newUnit(bar(), "uplight");
    expect(unit).toEqual({
      id: "par2",
      name: "Par 2",
      kind: "uplight",
      positionMm: [550, 0, 0],
      rotationDeg: [90, 0, 0],
      physical: { sizeMm: [120, 120, 80], beamAngleDeg: 25, shape: "round", ledCount: 3, ledLayout: "ring" },
    });
    expect(newUnit({ ...par(), units: [] }, "moving-head-spot")).toMatchObject({ id: "spot1", name: "Moving head spot 1", positionMm: [0, 0, 0] });
    expect(newUnit(bar(), "laser")).toMatchObject({ id: "laser1", name: "Laser 1" });
  });

  it("removes a unit from its blocks", () => {
    const b = bar();
    const without = removeUnit(b, "par1");
    expect(without.units!.map((u) => u.id)).toEqual(["par3", "wash1"]);
    expect(without.modes[0].blocks).toEqual([b.modes[0].blocks[1], { part: "head", channels: ["dimmer"], unit: "par3" }]);
    expect(removeUnit(b, "nope")).toBe(b);
  });
});

describe("range tables and wheels", () => {
  const row = (from: number, to: number, kind = "open"): ValueRange => ({ from, to, kind });

  it.each([
    ["rows ending at 10, 5 and 300", [row(0, 10), row(0, 5), row(0, 300)], [row(0, 10), row(11, 11), row(12, 255)]],
    ["fractions round", [row(0, 10.6), row(11, 20)], [row(0, 11), row(12, 255)]],
    ["rows past 255 go", [row(0, 255), row(0, 10)], [row(0, 255)]],
    ["a short last row reaches 255", [row(0, 100)], [row(0, 255)]],
  ])("fitRanges: %s", (_name, rows, expected) => {
    expect(fitRanges(frozen(rows))).toEqual(expected);
  });

  it("answers the same rows when they already fit", () => {
    const rows = frozen([row(0, 10), row(11, 255)]);
    expect(fitRanges(rows)).toBe(rows);
    const single = frozen([row(7, 7)]);
    expect(splitRange(single, 0)).toBe(single);
    expect(removeRange(single, 0)).toBe(single);
  });

  it("splits and removes rows", () => {
    expect(splitRange(frozen([{ from: 0, to: 255, kind: "strobe", hz: [1, 20] }]), 0)).toEqual([
      { from: 0, to: 127, kind: "strobe", hz: [1, 20] },
      { from: 128, to: 255, kind: "strobe", hz: [1, 20] },
    ]);
    expect(removeRange(frozen([row(0, 9), row(10, 99, "strobe"), row(100, 255)]), 1)).toEqual([row(0, 99), row(100, 255)]);
    expect(removeRange(frozen([row(0, 9), row(10, 255, "strobe")]), 0)).toEqual([row(0, 255, "strobe")]);
  });

  it("lays wheels out evenly", () => {
    const nine = evenSlotRanges(9, 28);
    expect(nine).toHaveLength(10);
    expect(nine[8]).toEqual({ from: 224, to: 251, kind: "slot", slot: 8 });
    expect(nine[9]).toEqual({ from: 252, to: 255, kind: "spin", rpm: [1, 30] });
    const twenty = evenSlotRanges(20, 16);
    expect(twenty).toHaveLength(16);
    expect(twenty[15]).toEqual({ from: 240, to: 255, kind: "slot", slot: 15 });

    const slots = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `S${i}` }));
    const even: Wheel = frozen({ slots: slots(4), ranges: evenSlotRanges(4, 20) });
    expect(evenSlotWidth(even)).toBe(20);
    expect(resizeWheel(even, slots(8)).ranges).toEqual(evenSlotRanges(8, 16));
    const odd: Wheel = frozen({ slots: slots(3), ranges: [row(0, 9, "slot"), { from: 10, to: 255, kind: "slot", slot: 2 }] });
    expect(evenSlotWidth(odd)).toBe(0);
    expect(resizeWheel(odd, slots(2)).ranges[1]).toEqual({ from: 10, to: 255, kind: "slot", slot: 0 });
    expect(resizeWheel(odd, odd.slots)).toBe(odd);
    const eight: Wheel = frozen({ slots: slots(8), ranges: evenSlotRanges(8, 16) });
    expect(resizeWheel(eight, eight.slots)).toBe(eight);
  });
});

describe("default tables", () => {
  it("adds the tables a moving head's channels need", () => {
    const s = spot();
    const out = addDefaultTables(s);
    expect(out.shutter).toEqual({ "head.strobe": DEFAULT_STROBE_TABLE, "ring.strobe": [{ from: 0, to: 255, kind: "open" }] });
    expect(Object.keys(out.wheels!)).toEqual(["colorWheel", "gobo"]);
    expect(Object.keys(out.rotations!)).toEqual(["head.goboRotation", "head.prism"]);
    expect(addDefaultTables(out)).toBe(out);
    const plain = par();
    expect(addDefaultTables(plain)).toBe(plain);
  });

  it("adds a derby's rotation and colour wheels", () => {
    const derby = par({
      category: "derby",
      modes: [{ id: "m", name: "x", blocks: [{ part: "head", channels: ["rotation", "derbyColor", "derbyColor2"] }] }],
    });
    const out = addDefaultTables(derby);
    expect(out.rotations).toEqual({ "head.rotation": [{ from: 0, to: 9, kind: "stop" }, { from: 10, to: 255, kind: "spin", rpm: [1, 30] }] });
    expect(Object.keys(out.wheels!)).toEqual(["derbyColor", "derbyColor2"]);
  });

  it.each([
    ["a par's head strobe gets an off range", [{ part: "head", channels: ["strobe"] }], undefined, 9],
    ["one it already has stays", [{ part: "head", channels: ["strobe"] }], 20, 20],
    ["a block's own strobe table is enough", [{ part: "head", channels: ["strobe"], shutter: { strobe: [] } }], undefined, undefined],
    ["no strobe, nothing", [{ part: "head", channels: ["red"] }], undefined, undefined],
  ])("withDefaultTables: %s", (_name, modeBlocks, offMax, expected) => {
    const mode = { id: "m", name: "x", blocks: modeBlocks, ...(offMax === undefined ? {} : { strobeOffMax: offMax }) };
    const profile = par({ modes: [mode as ProfileMode] });
    const out = withDefaultTables(profile);
    expect(out.modes[0].strobeOffMax).toBe(expected);
    if (expected === offMax) expect(out).toBe(profile);
  });

  it("prunes tables no channel uses", () => {
    const s = spot({
      shutter: { "head.strobe": [], "head.zoom": [], "ring.strobe": [] },
      rotations: { "head.rotation": [] },
      wheels: { gobo: { slots: [], ranges: [] }, rotatingGobo: { slots: [], ranges: [] } },
    });
    const out = pruneTables(s);
    expect(out.shutter).toEqual({ "head.strobe": [], "ring.strobe": [] });
    expect(out.rotations).toBeUndefined();
    expect(Object.keys(out.wheels!)).toEqual(["gobo"]);
    expect(pruneTables(out)).toBe(out);
  });
});

describe("user fixtures", () => {
  it.each([
    ["Chauvet DJ", "SlimPAR 64", "ab12", "user/chauvet-dj-slimpar-64-ab12"],
    ["Éclair", "Fog", "x", "user/eclair-fog-x"],
    ["", "  ", "zz99", "user/zz99"],
    ["A".repeat(79), "-b", "s", `user/${"a".repeat(79)}-s`],
  ])("userFixtureId(%j, %j, %j)", (maker, model, suffix, expected) => {
    expect(userFixtureId(maker, model, suffix)).toBe(expected);
  });

  it("draws a random suffix again while the id is taken", () => {
    const draws = [0.123456, 0.123456, 0.987654];
    const random = () => draws.shift()!;
    const first = userFixtureId("Acme", "Par", undefined, () => false, () => 0.123456);
    expect(first).toMatch(/^user\/acme-par-[0-9a-z]{4}$/);
    const second = userFixtureId("Acme", "Par", undefined, (id) => id === first, random);
    expect(second).not.toBe(first);
    expect(second).toMatch(/^user\/acme-par-[0-9a-z]{4}$/);
    expect(draws).toEqual([]);
    expect(userFixtureId("A", "B", undefined, () => false, () => 0.5)).toBe("user/a-b-i000");
  });

  it("finishing a new fixture never takes the id of one the user has", () => {
    const asked: string[] = [];
    const taken = (id: string) => {
      asked.push(id);
      return asked.length < 3;
    };
    const out = finishUserProfile(copyAsDraft(par()), [], new Date(0), undefined, taken);
    expect(asked).toHaveLength(3);
    expect(out.id).toBe(asked[2]);
    expect(out.id).toMatch(/^user\/acme-par-my-copy-[0-9a-z]{4}$/);
  });

  it("copies a library profile as a draft", () => {
    const source = frozen({
      ...par({ id: "ofl/acme/par", manual: "m.pdf", estimates: "e", retiredModes: { a: "b" }, notes: "n", checks: [] }),
      soundswitch: [],
      source: { library: "ofl", key: "acme/par", authors: [], license: "MIT", revision: "r1", declined: "r0" },
    } as FixtureProfile);
    const draft = copyAsDraft(source);
    expect(draft).toEqual({
      id: "user/draft",
      manufacturer: "Acme",
      model: "Par (my copy)",
      description: undefined,
      category: "uplight",
      mount: "floor",
      physical: {},
      modes: source.modes,
      notes: "",
      source: { library: "ofl", key: "acme/par", authors: [], license: "MIT" },
      user: { template: "ofl/acme/par", revision: 0 },
    });
    expect(draft.modes).not.toBe(source.modes);

    const generic = frozen({
      ...par({ id: "builtin/par", manufacturer: "Generic", model: "RGB Par", description: "d" }),
      modes: [
        { id: "3ch", name: "3", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] },
        { id: "1ch", name: "1", blocks: [{ part: "head", channels: ["dimmer"] }] },
      ],
    } as FixtureProfile);
    const fromGeneric = copyAsDraft(generic, "1ch");
    expect(fromGeneric).toMatchObject({ manufacturer: "", model: "", description: "RGB Par" });
    expect(fromGeneric.modes.map((m) => m.id)).toEqual(["1ch"]);
    expect(copyAsDraft(generic, "nope").modes).toHaveLength(2);
  });

  it("finishes a new fixture with count-named mode ids and a fresh id", () => {
    const eight = { part: "head" as const, channels: ["dimmer", "red", "green", "blue", "white", "strobe", "program", "uv"] };
    const draft = frozen({
      ...copyAsDraft(par()),
      manufacturer: " Chauvet DJ ",
      model: "SlimPAR 64 ",
      notes: "  ",
      shutter: { "head.zoom": [] },
      user: { template: "x", revision: 0, declinedRevision: 2 },
      modes: [
        { id: "a", name: " ", blocks: [eight] },
        { id: "b", name: " Second ", blocks: [eight] },
      ],
    } as unknown as FixtureProfile);
    const out = finishUserProfile(draft, [], new Date("2025-02-03T04:05:06.007Z"), "ab12");
    expect(out.id).toBe("user/chauvet-dj-slimpar-64-ab12");
    expect(out.manufacturer).toBe("Chauvet DJ");
    expect(out.modes.map((m) => [m.id, m.name])).toEqual([
      ["8ch", "8 channels"],
      ["8ch-2", "Second"],
    ]);
    expect(out.user).toEqual({ template: "x", revision: 1, updated: "2025-02-03T04:05:06.007Z" });
    expect(out).not.toHaveProperty("notes");
    expect(out).not.toHaveProperty("shutter");
  });

  it("finishes an existing fixture keeping its id and mode ids, one revision up", () => {
    const stored = par();
    const edited = frozen({ ...stored, model: "Par 2" });
    const out = finishUserProfile(edited, [stored], new Date(0), "zzzz");
    expect(out.id).toBe(stored.id);
    expect(out.modes[0].id).toBe("3ch");
    expect(out.user!.revision).toBe(4);
  });
});
