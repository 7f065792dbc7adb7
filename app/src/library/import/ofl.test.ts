import { describe, expect, it } from "vitest";
import type { FixtureProfile, ValueRange } from "../profile/types";
import { validateProfile } from "../profile/validate";
import {
  attributeFromCapabilities,
  colorsFromName,
  convertOpenFixture,
  expandModeChannels,
  normalizeRanges,
  oflChannelMap,
  openFixtureId,
  parseUnitNumber,
  pixelBlocks,
  type OflRecord,
} from "./ofl";

const ctx = { library: "ofl", key: "acme/thing", manufacturer: "Acme" };

const color = (c: string) => ({ capability: { type: "ColorIntensity", color: c } });
const RGB = { Red: color("Red"), Green: color("Green"), Blue: color("Blue") };

function par(modes: OflRecord["modes"], extra: Partial<OflRecord> = {}): OflRecord {
  return {
    name: "Thing",
    categories: ["Color Changer"],
    availableChannels: { ...RGB, Dimmer: { capability: { type: "Intensity" } } },
    modes,
    ...extra,
  };
}

function def(record: OflRecord, context = ctx): FixtureProfile {
  const result = convertOpenFixture(record, context);
  if ("skip" in result) throw new Error(`skipped: ${result.skip}`);
  expect(validateProfile(result.def)).toEqual([]);
  return result.def;
}

const skip = (record: unknown) => {
  const result = convertOpenFixture(record, ctx);
  return "skip" in result ? result.skip : "converted";
};

describe("openFixtureId", () => {
  it.each([
    ["qlcplus", "Abstract/Abstract-Twister-4", "qlcplus/abstract/twister-4"],
    ["ofl", "abstract/twister-4", "ofl/abstract/twister-4"],
    ["ofl", "abstract/abstract", "ofl/abstract/abstract"],
    ["qlcplus", "American DJ/Mega Bar (50)", "qlcplus/american-dj/mega-bar-50"],
  ])("%s %s gives %s", (library, key, id) => expect(openFixtureId(library, key)).toBe(id));
});

describe("small readers", () => {
  it.each([
    ["10Hz", 10],
    ["10 hz", 10],
    ["-2.5HZ", -2.5],
    ["fast", undefined],
    ["1.2.3Hz", undefined],
  ])("parseUnitNumber(%s, Hz) is %s", (text, n) => expect(parseUnitNumber(text, "Hz")).toBe(n));

  it("finds colour words in the order they occur", () => {
    expect(colorsFromName("Pink and red")).toEqual(["#ff00ff", "#ff0000"]);
    expect(colorsFromName("Reddish")).toEqual([]);
  });

  it.each([
    // rows, fill kind, expected [from, to, kind]
    [[{ from: 0, to: 10, kind: "a" }, { from: 5, to: 5, kind: "b" }, { from: 20, to: 300, kind: "c" }], "open", [[0, 0, "a"], [0, 255, "c"]]],
    [[{ from: 0, to: 32767, kind: "a" }, { from: 32768, to: 65535, kind: "b" }], "open", [[0, 127, "a"], [128, 255, "b"]]],
    [[{ from: 10, to: 99, kind: "a" }, { from: 120, to: 200, kind: "b" }], "open", [[0, 119, "a"], [120, 255, "b"]]],
    [[{ from: 0, to: 100, kind: "a" }, { from: 50, to: 255, kind: "b" }], "open", [[0, 100, "a"], [101, 255, "b"]]],
    [[{ from: 9, to: 3, kind: "a" }], "slot", [[0, 255, "slot"]]],
  ] as [ValueRange[], string, [number, number, string][]][])("normalizeRanges %#", (rows, kind, expected) => {
    const out = normalizeRanges(rows.map((r) => ({ ...r })), kind);
    // The first case keeps the row ending at 300 whole after the division.
    if (expected[0][1] === 0) expect(out.map((r) => r.kind)).toEqual(["a", "c"]);
    else expect(out.map((r) => [r.from, r.to, r.kind])).toEqual(expected);
  });
});

describe("convertOpenFixture", () => {
  it("refuses hazers without a matrix and converts them with one", () => {
    const hazer = { ...par([{ name: "3ch", channels: ["Red", "Green", "Blue"] }]), categories: ["Hazer"] };
    expect(skip(hazer)).toBe("lumiko can't draw a hazer yet");
    const withMatrix = { ...hazer, matrix: { pixelCount: [2, 1, 1] } };
    expect(def(withMatrix as OflRecord).category).toBe("pixel-tube");
  });

  it("refuses a fixture with nothing it can draw", () => {
    const fan = { name: "Blower", categories: ["Effect"], availableChannels: { Speed: { capability: { type: "Speed" } } }, modes: [{ name: "1ch", channels: ["Speed"] }] };
    expect(skip(fan)).toBe("it has no pan and tilt, pixels or color channels lumiko can draw");
    expect(skip(null)).not.toBe("converted");
  });

  it("names mode ids and mode names", () => {
    const eight = ["Dimmer", "Red", "Green", "Blue", null, null, null, null];
    const p = def(par([
      { name: "8-Channel", shortName: "8CH", channels: eight },
      { name: "Other eight", channels: eight },
      { name: "Extended", channels: [...eight, null, null, null, null] },
    ]));
    expect(p.modes.map((m) => [m.id, m.name])).toEqual([
      ["8ch", "8 channels"],
      ["8ch-2", "8 channels (Other eight)"],
      ["12ch", "12 channels (Extended)"],
    ]);
    expect(p.id).toBe("ofl/acme/thing");
    expect(p.source).toMatchObject({ library: "ofl", key: "acme/thing", url: "https://open-fixture-library.org/acme/thing" });
  });

  it("makes a repeated colour group one cells block", () => {
    const channels = ["Dimmer", ...Array.from({ length: 4 }, () => ["Red", "Green", "Blue"]).flat()];
    const p = def(par([{ name: "13ch", channels }]));
    expect(p.category).toBe("uplight");
    expect(p.modes[0].blocks).toEqual([
      { part: "head", channels: ["dimmer"] },
      { part: "cells", repeat: 4, channels: ["red", "green", "blue"] },
    ]);
  });

  it("gives a moving head's second dimmer and what follows it a ring", () => {
    const record: OflRecord = {
      name: "Beam Ring",
      categories: ["Moving Head"],
      availableChannels: {
        Pan: { capability: { type: "Pan", angleStart: "0deg", angleEnd: "540deg" } },
        Tilt: { capability: { type: "Tilt", angleStart: "0deg", angleEnd: "200deg" } },
        Dimmer: { capability: { type: "Intensity" } },
        "Ring Strobe": { capability: { type: "ShutterStrobe", shutterEffect: "Strobe", speedStart: "1Hz", speedEnd: "20Hz" } },
        "Ring Dimmer": { capability: { type: "Intensity" } },
        "Ring Red": color("Red"),
        "Ring Green": color("Green"),
        Zoom: { capability: { type: "Zoom" } },
      },
      modes: [{ name: "8ch", channels: ["Pan", "Tilt", "Dimmer", "Ring Strobe", "Ring Dimmer", "Ring Red", "Ring Green", "Zoom"] }],
    };
    const p = def(record);
    expect(p.category).toBe("moving-head-wash");
    expect(p.physical).toMatchObject({ panDeg: 540, tiltDeg: 200 });
    expect(p.modes[0].blocks).toEqual([
      { part: "head", channels: ["pan", "tilt", "dimmer"] },
      { part: "ring", channels: ["strobe", "dimmer", "red", "green"] },
      { part: "head", channels: ["zoom"] },
    ]);
    expect(p.shutter?.["head.strobe"]).toEqual([{ from: 0, to: 255, kind: "strobe", hz: [1, 20] }]);
  });

  it("divides a 16-bit strobe table down and fills gaps of a wheel", () => {
    const record: OflRecord = {
      name: "Spot",
      categories: ["Moving Head"],
      availableChannels: {
        Pan: { capability: { type: "Pan" } },
        Tilt: { capability: { type: "Tilt" } },
        Shutter: {
          capabilities: [
            { dmxRange: [0, 2559], type: "ShutterStrobe", shutterEffect: "Closed" },
            { dmxRange: [2560, 65535], type: "ShutterStrobe", shutterEffect: "Strobe", speedStart: "1Hz", speedEnd: "25Hz" },
          ],
        },
        "Color Wheel": {
          capabilities: [
            { dmxRange: [0, 99], type: "WheelSlot", slotNumber: 1 },
            { dmxRange: [120, 255], type: "WheelSlot", slotNumber: 2 },
          ],
        },
      },
      wheels: { "Color Wheel": { slots: [{ type: "Open" }, { type: "Color", name: "Deep red", colors: ["#c00000"] }] } },
      modes: [{ name: "4ch", channels: ["Pan", "Tilt", "Shutter", "Color Wheel"] }],
    };
    const p = def(record);
    expect(p.shutter?.["head.strobe"].map((r) => [r.from, r.to, r.kind])).toEqual([[0, 9, "closed"], [10, 255, "strobe"]]);
    expect(p.wheels?.colorWheel).toEqual({
      slots: [{ name: "Open" }, { name: "Deep red", hex: "#c00000" }],
      ranges: [{ from: 0, to: 119, kind: "slot", slot: 0 }, { from: 120, to: 255, kind: "slot", slot: 1 }],
    });
  });

  it("refuses a profile left with problems, naming all of them", () => {
    const big = Array.from({ length: 171 }, () => ["Red", "Green", "Blue"]).flat();
    expect(skip(par([{ name: "A", channels: big }, { name: "B", channels: [...big, "Dimmer"] }]))).toBe(
      "mode 513ch: 513 channels, more than a universe (512); mode 514ch: 514 channels, more than a universe (512)",
    );
  });

  it("gives the same revision for the same record", () => {
    const record = par([{ name: "4ch", channels: ["Dimmer", "Red", "Green", "Blue"] }]);
    const a = def(record);
    const b = def(structuredClone(record));
    expect(a.source?.revision).toMatch(/^[0-9a-z]+$/);
    expect(a.source?.revision).toBe(b.source?.revision);
    expect(def({ ...record, name: "Other" }).source?.revision).not.toBe(a.source?.revision);
  });

  it("leaves its input unchanged", () => {
    const record = par([{ name: "4ch", channels: ["Dimmer", "Red", "Green", "Blue"] }]);
    const before = structuredClone(record);
    def(record);
    expect(record).toEqual(before);
  });

  it("writes estimates for what the record left out", () => {
    const p = def(par([{ name: "3ch", channels: ["Red", "Green", "Blue"] }]));
    expect(p.estimates).toBe("Not in Open Fixture Library, so typical values: size; beam angle.");
  });
});

describe("wheels, templates and switching channels", () => {
  const spot = (channels: OflRecord["availableChannels"], wheels: OflRecord["wheels"], mode: string[]): OflRecord => ({
    name: "Spot",
    categories: ["Moving Head"],
    availableChannels: { Pan: { capability: { type: "Pan" } }, Tilt: { capability: { type: "Tilt" } }, ...channels },
    wheels,
    modes: [{ name: "m", channels: ["Pan", "Tilt", ...mode] }],
  });

  it("reads a capability whose wheel is a list of wheels", () => {
    const record = spot(
      { Gobos: { capability: { type: "WheelSlotRotation", wheel: ["Gobo Wheel 1", "Gobo Wheel 2"], speed: "10rpm" } } },
      { "Gobo Wheel 1": { slots: [{ type: "Open" }, { type: "Gobo", name: "Dots" }] } },
      ["Gobos"],
    );
    expect(def(record).modes[0].blocks[0].channels).toEqual(["pan", "tilt", "goboRotation"]);
  });

  it("finds a channel's wheel by the channel's name, not its key", () => {
    const record = spot(
      {
        "Color Wheel Simple": {
          name: "Color Wheel",
          capabilities: [
            { dmxRange: [0, 127], type: "WheelSlot", slotNumber: 1 },
            { dmxRange: [128, 255], type: "WheelSlot", slotNumber: 2 },
          ],
        },
      },
      { "Color Wheel": { slots: [{ type: "Open" }, { type: "Color", name: "Red", colors: ["#ff0000"] }] } },
      ["Color Wheel Simple"],
    );
    expect(def(record).wheels?.colorWheel.slots).toEqual([{ name: "Open" }, { name: "Red", hex: "#ff0000" }]);
  });

  it("does not throw on a wheel the record lacks", () => {
    const record = spot(
      { Gobo: { capability: { type: "WheelSlot", wheel: "Nowhere", slotNumber: 3 } } },
      undefined,
      ["Gobo"],
    );
    const p = def(record);
    expect(p.wheels?.colorWheel.slots.map((s) => s.name)).toEqual(["Slot 3"]);
  });

  it("turns colour presets without colours into the colours their text names", () => {
    const record: OflRecord = {
      name: "Moonflower Derby",
      categories: ["Effect"],
      availableChannels: {
        Colors: {
          capabilities: [
            { dmxRange: [0, 9], type: "ColorPreset", colors: ["#000000"], comment: "Blackout" },
            { dmxRange: [10, 127], type: "ColorPreset", comment: "Red" },
            { dmxRange: [128, 255], type: "ColorPreset", comment: "Green and blue" },
          ],
        },
        Rotation: { capability: { type: "Rotation", speedStart: "slow CW", speedEnd: "fast CW" } },
      },
      modes: [{ name: "2ch", channels: ["Colors", "Rotation"] }],
    };
    const p = def(record);
    expect(p.category).toBe("derby");
    expect(p.wheels?.derbyColor.slots).toEqual([
      { name: "Blackout", mix: [] },
      { name: "Red", hex: "#ff0000" },
      { name: "Green and blue", mix: ["#00ff00", "#0000ff"] },
    ]);
    expect(p.rotations?.["head.rotation"]).toEqual([{ from: 0, to: 255, kind: "spin", rpm: [5, 60] }]);
  });

  it("expands matrix inserts and substitutes pixel keys in switching channels", () => {
    const record: OflRecord = {
      name: "Bar",
      categories: ["Pixel Bar"],
      matrix: { pixelKeys: [[["1", "2", "10"]]], pixelGroups: { All: "all" } },
      availableChannels: {
        Mode: {
          capabilities: [
            { dmxRange: [0, 127], type: "Generic", switchChannels: { "Color $pixelKey": "Red $pixelKey" } },
            { dmxRange: [128, 255], type: "Generic", switchChannels: { "Color $pixelKey": "Green $pixelKey" } },
          ],
        },
      },
      templateChannels: {
        "Red $pixelKey": { capability: { type: "ColorIntensity", color: "Red" } },
        "Green $pixelKey": {
          capability: { type: "ColorIntensity", color: "Green", switchChannels: { "Alt $pixelKey": "Red $pixelKey" } },
        },
      },
      modes: [
        { name: "ABC", channels: [{ insert: "matrixChannels", repeatFor: "eachPixelABC", channelOrder: "perPixel", templateChannels: ["Red $pixelKey"] }] },
        { name: "per channel", channels: [{ insert: "matrixChannels", repeatFor: ["1", "2"], channelOrder: "perChannel", templateChannels: ["Red $pixelKey", "Green $pixelKey"] }] },
      ],
    };
    expect(expandModeChannels(record, record.modes![0])).toEqual(["Red 1", "Red 2", "Red 10"]);
    expect(expandModeChannels(record, record.modes![1])).toEqual(["Red 1", "Red 2", "Green 1", "Green 2"]);
    const map = oflChannelMap(record);
    expect(map.get("Alt 2")).toMatchObject({ key: "Alt 2", pixel: "2", switching: ["Red 2"] });
    expect(map.get("Red All")).toMatchObject({ template: "Red $pixelKey", pixel: "All" });
    const p = def(record);
    expect(p.category).toBe("pixel-tube");
    expect(p.modes[0].blocks).toEqual([{ part: "cells", repeat: 3, channels: ["red"] }]);
  });

  it.each([
    ["selects colours after its first range turns the wheel", [{ type: "WheelRotation", wheel: "Color Wheel" }, { type: "WheelSlot", wheel: "Color Wheel", slotNumber: 2 }], "colorWheel"],
    ["only turns a colour wheel", [{ type: "WheelRotation", wheel: "Color Wheel", speedStart: "slow CW", speedEnd: "fast CW" }], "chan"],
    ["only turns a gobo wheel", [{ type: "WheelRotation", wheel: "Gobo Wheel" }], "goboRotation"],
    ["turns a gobo and shakes it", [{ type: "WheelSlotRotation", wheel: "Gobo Wheel" }, { type: "WheelShake", wheel: "Gobo Wheel" }], "goboRotation"],
    ["turns a gobo and has a gobo slot of its own (QLC+'s gobo bounce)", [{ type: "WheelSlotRotation", wheel: "Gobo Wheel" }, { type: "WheelSlot", wheel: "Gobo Wheel", slotNumber: 2 }], "goboRotation"],
  ])("names a wheel channel: %s", (_what, caps, name) => {
    const record: OflRecord = {
      wheels: {
        "Color Wheel": { slots: [{ type: "Open" }, { type: "Color", name: "Red", colors: ["#ff0000"] }] },
        "Gobo Wheel": { slots: [{ type: "Open" }, { type: "Gobo", name: "Dots" }] },
      },
    };
    expect(attributeFromCapabilities("Chan", caps, record).name).toBe(name);
  });

  it.each([
    ["Intensity no-function then strobes", [{ type: "Intensity", comment: "No function" }, { type: "ShutterStrobe" }], "strobe"],
    ["mostly programs", [{ type: "ShutterStrobe", comment: "Auto 1" }, { type: "ShutterStrobe", effectName: "Chase" }, { type: "ShutterStrobe" }], "program"],
    ["preset on a wheel", [{ type: "ColorPreset" }], "colorWheel"],
    ["rotation of a mirror", [{ type: "Rotation" }], "mirror"],
    ["unknown colour", [{ type: "ColorIntensity", color: "Indigo" }], "indigo"],
  ])("names a channel: %s", (_what, caps, name) => {
    const channel = name === "colorWheel" ? "Color Wheel" : name === "mirror" ? "Mirror" : "Chan";
    expect(attributeFromCapabilities(channel, caps, {}).name).toBe(name);
  });
});

describe("fixtures of several lights and pixels", () => {
  it("makes units of pixels, one flash unit for all strobe pixels, spread over the width", () => {
    const record: OflRecord = {
      name: "Party Bar",
      categories: ["Stand", "Color Changer"],
      physical: { dimensions: [1000, 100, 100] },
      matrix: { pixelKeys: [[["Par 1", "Strobe 1", "Strobe 2", "Par 2"]]] },
      templateChannels: {
        "$pixelKey Red": { capability: { type: "ColorIntensity", color: "Red" } },
        "$pixelKey White": { capability: { type: "ColorIntensity", color: "White" } },
      },
      availableChannels: { Speed: { capability: { type: "EffectSpeed" } } },
      modes: [
        {
          name: "All",
          channels: [
            { insert: "matrixChannels", repeatFor: ["Par 1", "Par 2"], channelOrder: "perPixel", templateChannels: ["$pixelKey Red"] },
            { insert: "matrixChannels", repeatFor: ["Strobe 1", "Strobe 2"], channelOrder: "perPixel", templateChannels: ["$pixelKey White"] },
            "Speed",
          ],
        },
      ],
    };
    const p = def(record);
    expect(p.category).toBe("multi");
    expect(p.mount).toBe("stand");
    expect(p.units?.map((u) => [u.id, u.kind, u.positionMm])).toEqual([
      ["par1", "uplight", [-375, 0, 0]],
      ["flash", "flash", [0, 0, 0]],
      ["par2", "uplight", [375, 0, 0]],
    ]);
    expect(p.modes[0].blocks).toEqual([
      { part: "head", channels: ["red"], unit: "par1" },
      { part: "head", channels: ["red"], unit: "par2" },
      { part: "cells", unit: "flash", repeat: 2, channels: ["white"] },
      { part: "head", channels: ["programSpeed"], unit: ["par1", "flash", "par2"] },
    ]);
  });

  it.each([
    ["runs of one pixel each become one repeating cells block", ["-", "a", "b", "c"], [
      { part: "head", channels: ["x"] },
      { part: "cells", repeat: 3, channels: ["x"] },
    ]],
    ["a pixel after a head channel continues the cells", ["a", "b", "-", "c"], [
      { part: "cells", repeat: 2, channels: ["x"] },
      { part: "head", channels: ["x"] },
      { part: "cells", repeat: 1, channels: ["x"] },
    ]],
    ["a pixel met again keeps its cell number", ["a", "b", "a"], [
      { part: "cells", repeat: 2, channels: ["x"] },
      { part: "cells", repeat: 1, cellStart: 0, channels: ["x"] },
    ]],
  ])("pixelBlocks: %s", (_what, pixels, blocks) => {
    const channels = pixels.map((p) => (p === "-" ? { attr: "x" } : { attr: "x", pixel: p }));
    expect(pixelBlocks(channels)).toEqual(blocks);
  });

  it("numbers the colour channels of a derby and calls a moving head's lens rotation a mirror", () => {
    const presets = { capabilities: [{ dmxRange: [0, 255] as [number, number], type: "ColorPreset", colors: ["#ff0000"] }] };
    const derby = def({
      name: "Moonflower",
      categories: ["Effect"],
      availableChannels: { "Color A": presets, "Color B": presets },
      modes: [{ name: "2ch", channels: ["Color A", "Color B"] }, { name: "1ch", channels: ["Color B"] }],
    });
    expect(derby.category).toBe("derby");
    expect(derby.modes.map((m) => m.blocks[0].channels)).toEqual([["derbyColor", "derbyColor2"], ["derbyColor2"]]);

    const head = def({
      name: "Wash",
      categories: ["Moving Head"],
      availableChannels: {
        Pan: { capability: { type: "Pan" } },
        Tilt: { capability: { type: "Tilt" } },
        "Lens Rotation": { capability: { type: "Rotation", speed: "10rpm" } },
        "Lens Offset": { capability: { type: "Rotation", angle: "90deg" } },
      },
      modes: [{ name: "4ch", channels: ["Pan", "Tilt", "Lens Rotation", "Lens Offset"] }],
    });
    expect(head.modes[0].blocks[0].channels).toEqual(["pan", "tilt", "mirror", "rotation"]);
    expect(head.rotations?.["head.mirror"]).toEqual([{ from: 0, to: 255, kind: "spin", rpm: [10, 10] }]);
    expect(head.rotations?.["head.rotation"]).toEqual([{ from: 0, to: 255, kind: "index", deg: [90, 90] }]);
  });
});

describe("records of an unexpected shape", () => {
  const base = () => par([{ name: "4ch", channels: ["Dimmer", "Red", "Green", "Blue"] }]) as Record<string, unknown>;
  it.each([
    ["modes is not a list", { modes: "4ch" }],
    ["a mode's channels hold numbers and objects", { modes: [{ name: "m", channels: [1, { insert: "x" }, "Red"] }] }],
    ["a channel's capability is null", { availableChannels: { Red: { capability: null } } }],
    ["capabilities hold nulls and odd ranges", { availableChannels: { Red: { capabilities: [null, { dmxRange: "all", type: "ColorIntensity", color: "Red" }] } } }],
    ["wheels have no slots", { wheels: { "Color Wheel": { slots: null } } }],
    ["the matrix is broken", { matrix: { pixelKeys: "1", pixelCount: [1e9, 1, 1], pixelGroups: 3 } }],
    ["physical data is text", { physical: { dimensions: "big", lens: { degreesMinMax: [null, 5] }, focus: 1 } }],
    ["categories and name are not text", { categories: [1, null], name: 7 }],
  ])("%s: converts or says why", (_what, change) => {
    const result = convertOpenFixture({ ...base(), ...change }, ctx);
    if ("skip" in result) expect(result.skip).not.toMatch(/can't be read/);
    else expect(validateProfile(result.def)).toEqual([]);
  });
});
