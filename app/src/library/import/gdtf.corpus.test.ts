// The real GDTF files beside the project (from the GDTF SDK's tests, some
// deliberately broken): each converts to a profile that validates, or fails
// with one of the converter's own messages; none throws anything else.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { compileProfile } from "../compile/compile";
import { validateProfile } from "../profile/validate";
import { gdtfToOpenFixture, NEEDS_MORE_ADDRESSES, NO_PATCHABLE_MODE, NOT_GDTF, REFERENCE_CYCLE, TOO_MANY_INSTANCES, xyToHex } from "./gdtf";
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

if (!present)
  describe("GDTF samples", () => {
    it.skip(`need the GDTF samples (${SAMPLES}; set LUMIKO_SHARED_DATA)`, () => {});
  });
