// The real GDTF files beside the project (from the GDTF SDK's tests, some
// deliberately broken): each converts to a profile that validates, or fails
// with one of the converter's own messages; none throws anything else.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { inflateRawSync } from "node:zlib";
import { XMLParser } from "fast-xml-parser";
import { describe, expect, it } from "vitest";
import { hexToLinear } from "../../decode/color";
import { wheelColor, wheelState } from "../../decode/wheels";
import { compileProfile } from "../compile/compile";
import { validateProfile } from "../profile/validate";
import {
  dmxByte,
  gdtfChannelFunctions,
  gdtfToOpenFixture,
  NEEDS_MORE_ADDRESSES,
  NO_PATCHABLE_MODE,
  NOT_GDTF,
  REFERENCE_CYCLE,
  TOO_MANY_INSTANCES,
  xyToHex,
} from "./gdtf";
import { convertOpenFixture } from "./ofl";

const SAMPLES = join(process.env.LUMIKO_SHARED_DATA ?? join(__dirname, "../../../../../shared/data"), "gdtf-samples");
const present = existsSync(SAMPLES);

/** The root description.xml of a ZIP archive, read through its central directory; null for a method
 * other than stored or deflate (the archive reader refuses those). */
function description(zip: Buffer): string | null | undefined {
  const eocd = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (eocd < 0) return undefined;
  let at = zip.readUInt32LE(eocd + 16);
  for (let i = 0; i < zip.readUInt16LE(eocd + 10); i++) {
    const method = zip.readUInt16LE(at + 10);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const skip = nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    const name = zip.toString("latin1", at + 46, at + 46 + nameLength);
    const local = zip.readUInt32LE(at + 42);
    if (name.toLowerCase() === "description.xml") {
      const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const data = zip.subarray(start, start + size);
      if (method !== 0 && method !== 8) return null;
      return (method === 8 ? inflateRawSync(data) : data).toString("utf8");
    }
    at += 46 + skip;
  }
  return undefined;
}

const OWN_MESSAGES = [NOT_GDTF, REFERENCE_CYCLE, TOO_MANY_INSTANCES, NEEDS_MORE_ADDRESSES, NO_PATCHABLE_MODE];

describe.skipIf(!present)("GDTF samples", () => {
  it("convert or fail with the converter's own message", () => {
    const lines: string[] = [];
    let converted = 0;
    for (const file of readdirSync(SAMPLES).filter((f) => f.endsWith(".gdtf")).sort()) {
      const xml = description(readFileSync(join(SAMPLES, file)));
      if (xml === undefined || xml === null) {
        lines.push(`${file}: ${xml === null ? "compressed in a way the archive reader refuses" : "no description.xml"}`);
        continue;
      }
      let out;
      try {
        out = gdtfToOpenFixture(xml);
      } catch (error) {
        const message = (error as Error).message;
        expect(OWN_MESSAGES, file).toContain(message);
        lines.push(`${file}: ${message}`);
        continue;
      }
      const result = convertOpenFixture(out.fixture, {
        library: "gdtf",
        key: out.fixtureTypeId,
        manufacturer: out.manufacturer,
        id: `user/gdtf-${out.fixtureTypeId.slice(0, 6)}`,
      });
      if ("skip" in result) {
        expect(result.skip, file).not.toMatch(/can't be read/);
        lines.push(`${file}: skipped, ${result.skip}`);
        continue;
      }
      if (file === "BugInChannelSetDmxJumps.gdtf") {
        // Robe's VIVA CMY: channel sets sharing a start keep the first, so the colour wheel keeps its Open slot.
        const wheel = Object.values(out.fixture.availableChannels as Record<string, { capabilities: { type: string; slotNumber?: number; dmxRange: number[] }[] }>)
          .flatMap((c) => c.capabilities)
          .filter((c) => c.type === "WheelSlot" && c.slotNumber === 1);
        expect(wheel[0]?.dmxRange[0], file).toBe(0);
      }
      expect(validateProfile(result.def), file).toEqual([]);
      expect(() => compileProfile(result.def), file).not.toThrow();
      converted++;
      lines.push(`${file}: ${result.def.category}, ${result.def.modes.length} modes`);
    }
    console.log(`GDTF samples: ${converted} converted\n  ${lines.join("\n  ")}`);
    expect(converted).toBeGreaterThan(0);
  });
});

describe.skipIf(!present)("GDTF sample colours", () => {
  const convert = (file: string) => {
    const out = gdtfToOpenFixture(description(readFileSync(join(SAMPLES, file)))!);
    const result = convertOpenFixture(out.fixture, { library: "gdtf", key: out.fixtureTypeId, manufacturer: out.manufacturer, id: "user/gdtf-sample" });
    if ("skip" in result) throw new Error(result.skip);
    return { fixture: out.fixture as { wheels: Record<string, { slots: { name?: string; colors?: string[] }[] }> }, def: result.def };
  };

  it("draws each colour-wheel slot in the colour its xy gives, on the values that select it", () => {
    // Clay Paky Alpha Spot QWO 800: "CTO 2600" is written as x 0.595, y 0.365, a deep orange (a 2600 K white
    // would be near x 0.477, y 0.414), between the file's own Orange and Red
    const { def } = convert("BugInDmxWithHex.gdtf");
    const wheel = def.wheels!.colorWheel;
    const at = (value: number) => wheel.slots[wheel.ranges.find((r) => value >= r.from && value <= r.to)!.slot!];
    expect([10, 30, 100].map((v) => [at(v).name, at(v).hex])).toEqual([
      ["Red", xyToHex("0.640074,0.329971")],
      ["CTO 2600", xyToHex("0.595468,0.365390")],
      ["Orange", xyToHex("0.625144,0.341826")],
    ]);
    expect(xyToHex("0.595468,0.365390")).toBe("#ff5100");
  });

  it("reads the BMFL's first colour wheel into the record with its slots' colours", () => {
    const { fixture } = convert("Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf");
    expect(fixture.wheels["Color Wheel"].slots.map((s) => [s.name, s.colors?.[0]])).toEqual([
      ["Open", "#ffffff"],
      ["C01 (Deep Red)", xyToHex("0.598530,0.337692")],
      ["C02 (Deep Blue)", xyToHex("0.174699,0.147409")],
      ["C03 (Orange)", xyToHex("0.536622,0.397522")],
      ["C04 (Green)", xyToHex("0.275652,0.512342")],
      ["C05 (Magenta)", xyToHex("0.406275,0.239492")],
      ["C06 (Congo Blue)", xyToHex("0.182771,0.128850")],
    ]);
  });
});

/** The Clay Paky Alpha Spot's sets, drawn alike whether its file counts the slots from 1 (BugInDmxWithHex) or from 0 (allWorking). */
const ALPHA_SPOT: Record<string, string> = {
  "Color1 0": "Open, Red, CTO 2600, Green, Light Green, Lavender, Aquamarine, Orange, Blue",
  "Color1WheelSpin 128": "spin, spin",
  "Gobo1 0": "Open, Gobo1, Gobo2, Gobo3, Gobo4, Gobo5, Gobo6, Gobo7, Gobo8",
  "Gobo1WheelSpin 72": "spin, spin, spin, spin, spin",
  "Gobo1SelectShake 160": "shake Gobo1, shake Gobo2, shake Gobo3, shake Gobo4, shake Gobo5, shake Gobo6, shake Gobo7, shake Gobo8",
  "Gobo2 0": "Open, Gobo1, Gobo2, Gobo3, Gobo4, Gobo5, Gobo6, Gobo7",
  "Gobo2SelectShake 130": "shake Gobo1, shake Gobo2, shake Gobo3, shake Gobo4, shake Gobo5, shake Gobo6, shake Gobo7",
};

/**
 * What each named channel set of a sample's wheel channels draws at its DMX value, function by function (keyed by
 * attribute and first DMX value, the same in every mode that has it): the slot's name, "shake" and the slot, or how
 * the wheel turns; and the colour of each colour-wheel slot drawn.
 */
const DRAWN: Record<string, { sets: Record<string, string>; colours: Record<string, string>; otherTable?: Record<string, string> }> = {
  "BugInChannelSetDmxJumps.gdtf": {
    sets: {
      "Color1 0": "Open, Open, Open, Open, Deep red, Green, CTO, Orange, Deep red, Green, CTO, Orange, Lavender, Congo blue",
      "Color1WheelSpin 190": "spin, spin, spin",
      "Color1WheelAudio 244": "spin",
      "Color1WheelRandom 250": "spin, spin",
      "Gobo1 0": "Open, G01, G02, G03, G04, G05, G06, G07, G08, G09",
      "Gobo1SelectShake 92": "shake G01, shake G02, shake G03, shake G04, shake G05, shake G06, shake G07, shake G08, shake G09, shake Open",
      "Gobo1WheelSpin 202": "spin, spin",
      "Gobo1WheelAudio 244": "spin",
      "Gobo1WheelRandom 250": "spin",
    },
    colours: {
      "Open": "#ffffff",
      "Deep red": "#ff0000",
      "Green": "#00ff00",
      "CTO": "#ffbe72",
      "Orange": "#ff7500",
      "Lavender": "#9888ff",
      "Congo blue": "#6800ff",
    },
    otherTable: { "Mode 2 - Reduced 8 bit, channel 7": "colorWheel", "Mode 2 - Reduced 8 bit, channel 15": "rotatingGobo" },
  },
  "BugInDmxWithHex.gdtf": {
    sets: ALPHA_SPOT,
    colours: {
      "Open": "#ffffff",
      "Red": "#ff0000",
      "CTO 2600": "#ff5100",
      "Green": "#00ff14",
      "Light Green": "#b6ff00",
      "Lavender": "#f461ff",
      "Aquamarine": "#00ffcd",
      "Orange": "#ff2c00",
      "Blue": "#b700ff",
    },
  },
  "Robe lighting s.r.o.@BMFL Spot@cannot assign 0 to frost function.gdtf": {
    sets: {
      "Color1WheelIndex 0": "Open, C01 (Deep Red), C02 (Deep Blue), C03 (Orange), C04 (Green), C05 (Magenta), C06 (Congo Blue), Open",
      "Color1 130": "C01 (Deep Red), C02 (Deep Blue), C03 (Orange), C04 (Green), C05 (Magenta), C06 (Congo Blue)",
      "Color1WheelSpin 190": "spin, spin, spin",
      "Color1WheelAudio 244": "spin",
      "Color1WheelRandom 250": "spin, spin",
      "Gobo1 0": "Open, G01 (New Raylines), G02 (Pick Up Sticks 2), G03 (Snail Trails), G04 (Tiger Print), G05 (Summer Branches), G06 (Leaf Breakup)",
      "Gobo1SelectSpin 32": "G01 (New Raylines), G02 (Pick Up Sticks 2), G03 (Snail Trails), G04 (Tiger Print), G05 (Summer Branches), G06 (Leaf Breakup)",
      "Gobo1SelectShake 60": "shake G01 (New Raylines), shake G02 (Pick Up Sticks 2), shake G03 (Snail Trails), shake G04 (Tiger Print), shake G05 (Summer Branches), shake G06 (Leaf Breakup)",
      "Gobo1SelectSpin 130": "G01 (New Raylines), G02 (Pick Up Sticks 2), G03 (Snail Trails), G04 (Tiger Print), G05 (Summer Branches), G06 (Leaf Breakup)",
      "Gobo1WheelSpin 200": "Open, spin, spin, stop, spin, spin, spin",
      "Gobo1WheelAudio 244": "spin",
      "Gobo1WheelRandom 250": "spin, spin, spin",
      "Gobo1WheelIndex 0": "Open, G01 (New Raylines), G02 (Pick Up Sticks 2), G03 (Snail Trails), G04 (Tiger Print), G05 (Summer Branches), G06 (Leaf Breakup)",
      "Gobo1WheelRandom 244": "spin, spin, spin, spin",
    },
    colours: {
      "Open": "#ffffff",
      "C01 (Deep Red)": "#ff392a",
      "C02 (Deep Blue)": "#077aff",
      "C03 (Orange)": "#ff7e23",
      "C04 (Green)": "#00ff79",
      "C05 (Magenta)": "#ff55b3",
      "C06 (Congo Blue)": "#4c65ff",
    },
  },
  "WrongDmxValue.gdtf": {
    sets: {
      // The last set, "Blue" at 247, has slot index 0 (no slot): the Magenta before it runs on to the effects.
      "Color1 0": "Open, White 2700K, White 2700K (Halogen), White 3200K, White 3200K (Halogen), White 4200K, White 5600K, White 8000K, Blue, Light Blue, Green, Yellow, Red, Magenta, Magenta",
    },
    colours: {
      "Open": "#fffbf5",
      "White 2700K": "#fff1e7",
      "White 2700K (Halogen)": "#fffeeb",
      "White 3200K": "#fff4f3",
      "White 3200K (Halogen)": "#fcfcff",
      "White 4200K": "#f3f2ff",
      "White 5600K": "#eafcff",
      "White 8000K": "#defaff",
      "Blue": "#0017ff",
      "Light Blue": "#00ffed",
      "Green": "#22ff00",
      "Yellow": "#fff700",
      "Red": "#ff0c00",
      "Magenta": "#ff00bc",
    },
  },
  "allWorking.gdtf": {
    sets: ALPHA_SPOT,
    colours: {
      "Open": "#ffffff",
      "Red": "#ff0000",
      "CTO 2600": "#ff1a00",
      "Green": "#00ff06",
      "Light Green": "#79ff00",
      "Lavender": "#e82bff",
      "Aquamarine": "#00ff9f",
      "Orange": "#ff0b00",
      "Blue": "#9900ff",
    },
  },
};

/**
 * Modes whose wheels sit at other DMX values than the first mode's: a profile holds one table per wheel, made from
 * the first mode, so of these only what their wheel channels are drawn as is pinned (`otherTable`).
 */
const OTHER_TABLE = new Set(["BugInChannelSetDmxJumps.gdtf|Mode 2 - Reduced 8 bit"]);

describe.skipIf(!present)("GDTF sample wheels", () => {
  const LISTS = new Set(["DMXMode", "DMXChannel", "LogicalChannel", "ChannelFunction", "ChannelSet"]);
  const parser = new XMLParser({ ignoreAttributes: false, attributeNamePrefix: "@_", isArray: (name, _p, _l, isAttribute) => !isAttribute && LISTS.has(name) });
  type Xml = Record<string, any>;
  const all = (v: unknown): Xml[] => (Array.isArray(v) ? v : v ? [v as Xml] : []);

  it.each(Object.keys(DRAWN))("%s: what each named set of its wheels draws", (file) => {
    const xml = description(readFileSync(join(SAMPLES, file)))!;
    const out = gdtfToOpenFixture(xml);
    const result = convertOpenFixture(out.fixture, { library: "gdtf", key: out.fixtureTypeId, manufacturer: out.manufacturer, id: "user/gdtf-sample" });
    if ("skip" in result) throw new Error(result.skip);
    const def = result.def;
    const compiled = [...compileProfile(def).values()];
    const sets: Record<string, string> = {};
    const colours: Record<string, string> = {};
    const drawnAs: Record<string, string> = {};
    for (const mode of all((parser.parse(xml) as Xml).GDTF.FixtureType.DMXModes.DMXMode)) {
      const modeName = String(mode["@_Name"]).trim();
      const otherTable = OTHER_TABLE.has(`${file}|${modeName}`);
      const slots = compiled.find((c) => c.def.name === modeName || c.def.name.endsWith(`(${modeName})`))!.slots;
      for (const channel of all(mode.DMXChannels?.DMXChannel)) {
        const functions = gdtfChannelFunctions(channel);
        const attr = slots.find((s) => s.offset === Number(String(channel["@_Offset"]).split(",")[0]) - 1)?.attr;
        if (attr === undefined) continue;
        // The colour wheel's channel by what the file says it is, whatever lumiko made of it; gobo wheels as drawn.
        if (!/^Color1/.test(functions[0].attribute) && attr !== "gobo" && attr !== "rotatingGobo") continue;
        if (otherTable) {
          drawnAs[`${modeName}, channel ${channel["@_Offset"]}`] = attr;
          continue;
        }
        const wheel = def.wheels?.[attr];
        for (const fn of functions.filter((f) => /^(Color|Gobo)\d/.test(f.attribute))) {
          const drawn = all(fn.node.ChannelSet)
            .filter((set) => String(set["@_Name"] ?? "").trim() !== "")
            .map((set) => {
              if (!wheel) return `no wheel (${attr})`;
              const state = wheelState(wheel, Math.min(fn.end, Math.max(fn.start, dmxByte(set["@_DMXFrom"]))));
              if (state.kind !== "slot" && state.kind !== "shake") return state.kind;
              const slot = wheel.slots[state.slot];
              if (attr === "colorWheel") {
                colours[slot.name] = slot.hex!;
                expect(wheelColor(wheel, state, 0)).toEqual(hexToLinear(slot.hex!));
              }
              return `${state.kind === "shake" ? "shake " : ""}${slot.name}`;
            });
          if (drawn.length === 0) continue;
          const key = `${fn.attribute} ${fn.start}`;
          expect(sets[key] ?? drawn.join(", "), `${modeName}: ${key}`).toBe(drawn.join(", "));
          sets[key] = drawn.join(", ");
        }
      }
    }
    expect(sets).toEqual(DRAWN[file].sets);
    expect(colours).toEqual(DRAWN[file].colours);
    expect(drawnAs).toEqual(DRAWN[file].otherTable ?? {});
  });
});

if (!present)
  describe("GDTF samples", () => {
    it.skip(`need the GDTF samples (${SAMPLES}; set LUMIKO_SHARED_DATA)`, () => {});
  });
