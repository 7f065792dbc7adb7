import { describe, expect, it } from "vitest";
import {
  dmxByte,
  gdtfToOpenFixture,
  instancesOf,
  isGdtfText,
  NEEDS_MORE_ADDRESSES,
  NO_PATCHABLE_MODE,
  NOT_GDTF,
  pathReferences,
  type Reference,
  REFERENCE_CYCLE,
  rotationSpeedCapabilities,
  TOO_MANY_INSTANCES,
  xyToHex,
} from "./gdtf";
import { convertOpenFixture } from "./ofl";
import { validateProfile } from "../profile/validate";

interface Channel {
  geometry?: string;
  offset?: string;
  attribute: string;
  functions?: string;
  dmxBreak?: string;
}

const channel = ({ geometry = "Body", offset = "1", attribute, functions, dmxBreak }: Channel) =>
  `<DMXChannel${dmxBreak ? ` DMXBreak="${dmxBreak}"` : ""} Geometry="${geometry}" Offset="${offset}"><LogicalChannel Attribute="${attribute}">${
    functions ?? `<ChannelFunction Attribute="${attribute}" DMXFrom="0/1" Name="${attribute}"/>`
  }</LogicalChannel></DMXChannel>`;

function gdtf({
  geometries = `<Geometry Name="Body" Model="Body"><Beam Name="Beam" BeamAngle="25"/></Geometry>`,
  modes = [{ name: "Std", channels: [] as Channel[] }],
  wheels = "",
  extra = "",
}: {
  geometries?: string;
  modes?: { name: string; geometry?: string; channels: Channel[] }[];
  wheels?: string;
  extra?: string;
} = {}): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.1">
 <FixtureType Name=" Spot 1 " Manufacturer=" Acme " FixtureTypeID="ABCDEF12-0000" Description="A spot" ${extra}>
  <Wheels>${wheels}</Wheels>
  <Models><Model Name="Body" Length="0.2" Width="0.3" Height="0.4"/></Models>
  <Geometries>${geometries}</Geometries>
  <DMXModes>${modes
    .map((m) => `<DMXMode Name="${m.name}" Geometry="${m.geometry ?? "Body"}"><DMXChannels>${m.channels.map(channel).join("")}</DMXChannels></DMXMode>`)
    .join("")}</DMXModes>
 </FixtureType>
</GDTF>`;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const record = (xml: string) => gdtfToOpenFixture(xml).fixture as any;
const caps = (xml: string, key: string) => (record(xml).availableChannels as any)[key].capabilities;

describe("isGdtfText", () => {
  it.each([
    ['\uFEFF<?xml version="1.0"?>\n<!-- c --><!DOCTYPE gdtf><!-- d -->\n<GDTF DataVersion="1.1">', true],
    ["<GDTF>", true],
    ["<GDTF/>", true],
    ["<GDTFX>", false],
    ["<FixtureDefinition>", false],
    ["", false],
  ])("%j is %s", (text, expected) => expect(isGdtfText(text)).toBe(expected));
});

describe("values", () => {
  it.each([
    ["32768/2", 128],
    ["300", 1],
    ["255", 255],
    [" 3/1s ", 3],
    ["65535/2", 255],
    ["x", 0],
    [undefined, 0],
  ])("dmxByte(%j) = %d", (text, expected) => expect(dmxByte(text)).toBe(expected));

  it.each([
    ["0.3127,0.3290,100", "#ffffff"],
    ["0.64,0.33,21.3", "#ff0000"],
    ["0.5,0.6,1", undefined],
    ["0.3,0,1", undefined],
    ["nonsense", undefined],
  ])("xyToHex(%j) = %s", (xy, hex) => expect(xyToHex(xy)).toBe(hex));

  it("cuts a rotation range that crosses zero at a stop", () => {
    expect(rotationSpeedCapabilities(0, 255, [-360, 360], "WheelRotation")).toEqual([
      { dmxRange: [0, 127], type: "WheelRotation", speedStart: "60rpm CCW", speedEnd: "0rpm CCW" },
      { dmxRange: [128, 128], type: "WheelRotation", speed: "stop" },
      { dmxRange: [129, 255], type: "WheelRotation", speedStart: "0rpm CW", speedEnd: "60rpm CW" },
    ]);
    expect(rotationSpeedCapabilities(0, 9, undefined, "PrismRotation")).toEqual([
      { dmxRange: [0, 9], type: "PrismRotation", speedStart: "slow CW", speedEnd: "fast CW" },
    ]);
  });
});

describe("gdtfToOpenFixture", () => {
  it.each([
    ["not XML", "<GDTF><FixtureType"],
    ["another root", "<FixtureDefinition/>"],
    ["no fixture type", "<GDTF/>"],
    ["no mode", gdtf({ modes: [] })],
  ])("refuses %s", (_what, xml) => expect(() => gdtfToOpenFixture(xml)).toThrow(NOT_GDTF));

  it("names channels by geometry and attribute, with fine and ultra bytes", () => {
    const out = gdtfToOpenFixture(
      gdtf({
        modes: [
          {
            name: "Std",
            channels: [
              { geometry: "Beam", offset: "1,2", attribute: "Dimmer" },
              { offset: "3,4,5", attribute: "ColorAdd_R" },
            ],
          },
        ],
      }),
    );
    expect(out.manufacturer).toBe("Acme");
    expect(out.fixtureTypeId).toBe("abcdef12-0000");
    const fixture = out.fixture as any;
    expect(fixture.name).toBe("Spot 1");
    expect(fixture.comment).toBe("A spot");
    expect(fixture.meta).toEqual({ authors: [] });
    expect(fixture.modes).toEqual([{ name: "Std", channels: ["Beam_Dimmer", "Beam_Dimmer fine", "Body_ColorAdd_R", "Body_ColorAdd_R fine", null] }]);
    expect(fixture.availableChannels.Beam_Dimmer).toEqual({
      capabilities: [{ dmxRange: [0, 255], type: "Intensity" }],
      fineChannelAliases: ["Beam_Dimmer fine"],
    });
    expect(fixture.physical).toEqual({ dimensions: [200, 300, 400] });
  });

  it("keeps the first channel set of those sharing a start", () => {
    const functions = `<ChannelFunction Attribute="Color1" DMXFrom="0/1" Name="Color1" Wheel="Colours">
      <ChannelSet DMXFrom="0/1" Name="Open" WheelSlotIndex="1"/>
      <ChannelSet DMXFrom="0/1" Name="Empty" WheelSlotIndex="0"/>
      <ChannelSet DMXFrom="1/2" Name="" WheelSlotIndex="0"/>
      <ChannelSet DMXFrom="128/1" Name="Red" WheelSlotIndex="2"/></ChannelFunction>`;
    const wheels = `<Wheel Name="Colours"><Slot Name="Open"/><Slot Name="Red" Color="0.64,0.33,21.3"/><Slot Name="Filter" Filter="x"/><Slot Name="White"/></Wheel>`;
    const xml = gdtf({ wheels, modes: [{ name: "m", channels: [{ attribute: "Color1", functions }] }] });
    expect(caps(xml, "Body_Color1")).toEqual([
      { dmxRange: [0, 127], type: "WheelSlot", wheel: "Color Wheel", slotNumber: 1, comment: "Open" },
      { dmxRange: [128, 255], type: "WheelSlot", wheel: "Color Wheel", slotNumber: 2, comment: "Red" },
    ]);
    expect(record(xml).wheels).toEqual({
      "Color Wheel": {
        slots: [
          { type: "Open", name: "Open", colors: ["#ffffff"] },
          { type: "Color", name: "Red", colors: ["#ff0000"] },
          { type: "Color", name: "Filter" },
          { type: "Color", name: "White", colors: ["#ffffff"] },
        ],
      },
    });
  });

  describe("channel sets that name wheel slots", () => {
    const wheels = `<Wheel Name="Colours"><Slot Name="Open"/><Slot Name="C01 (Deep Red)" Color="0.64,0.33,21.3"/><Slot Name="C02 (Blue)" Color="0.15,0.06,7.2"/></Wheel>`;
    const fn = (attribute: string, from: number, sets: [number, string, string?][], extra = "") =>
      `<ChannelFunction Attribute="${attribute}" DMXFrom="${from}/1" Wheel="Colours"${extra}>${sets
        .map(([at, name, index]) => `<ChannelSet DMXFrom="${at}/1" Name="${name}"${index === undefined ? "" : ` WheelSlotIndex="${index}"`}/>`)
        .join("")}</ChannelFunction>`;
    const drawn = (functions: string) => {
      const xml = gdtf({ wheels, modes: [{ name: "m", channels: [{ attribute: "Color1", functions }] }] });
      return {
        caps: caps(xml, "Body_Color1").map((c: any) => [c.dmxRange, c.type, c.slotNumber ?? c.speedStart ?? c.angleStart]),
        wheel: record(xml).wheels?.["Color Wheel"]?.slots.map((s: any) => s.name),
      };
    };
    const WHEEL = ["Open", "C01 (Deep Red)", "C02 (Blue)"];

    it.each([
      [
        "an index function's sets select the slots they name, and find the wheel without a plain function",
        fn("Color1WheelIndex", 0, [[0, "Open - Positioning", "1"], [20, "Deep red - Positioning", "2"], [40, "Blue - Positioning", "3"]]),
        [[[0, 19], "WheelSlot", 1], [[20, 39], "WheelSlot", 2], [[40, 255], "WheelSlot", 3]],
      ],
      [
        "indices from 0 whose names agree with the slots one further on",
        fn("Color1", 0, [[0, "Open", "0"], [20, "Deep Red", "1"], [40, "Blue", "2"], [60, "Spin", "-1"]]),
        [[[0, 19], "WheelSlot", 1], [[20, 39], "WheelSlot", 2], [[40, 59], "WheelSlot", 3]],
      ],
      [
        "unnamed indices counting 0, 1, …",
        fn("Color1", 0, [[0, "", "0"], [20, "", "1"], [40, "", "2"]]),
        [[[0, 19], "WheelSlot", 1], [[20, 39], "WheelSlot", 2], [[40, 255], "WheelSlot", 3]],
      ],
      [
        "indices from 1 whose names agree stay as they are, a 0 among them selecting nothing",
        fn("Color1", 0, [[0, "Open", "1"], [20, "Deep Red", "2"], [40, "Nothing", "0"], [60, "Blue", "3"]]),
        [[[0, 19], "WheelSlot", 1], [[20, 39], "WheelSlot", 2], [[60, 255], "WheelSlot", 3]],
      ],
      [
        "a spin's open set selects the open slot; the rest still spins",
        fn("Color1WheelSpin", 0, [[0, "Open", "1"], [10, "Forwards", "0"]], ` PhysicalFrom="6" PhysicalTo="60"`),
        [[[0, 9], "WheelSlot", 1], [[10, 255], "WheelRotation", "1rpm CW"]],
      ],
    ])("%s", (_what, functions, expected) => {
      expect(drawn(functions)).toEqual({ caps: expected, wheel: WHEEL });
    });

    it("leaves index and spin functions without slot sets as turning the wheel", () => {
      const functions = fn("Color1", 0, [[0, "Open", "1"], [20, "Deep Red", "2"]]) + fn("Color1WheelIndex", 128, []) + fn("Color1WheelSpin", 192, []);
      expect(drawn(functions).caps).toEqual([
        [[0, 19], "WheelSlot", 1],
        [[20, 127], "WheelSlot", 2],
        [[128, 191], "WheelRotation", "0deg"],
        [[192, 255], "WheelRotation", "slow CW"],
      ]);
    });
  });

  it("maps shutter, prism and gobo rotation functions", () => {
    const shutter = `<ChannelFunction Attribute="Shutter1" DMXFrom="0/1" Name="Shutter"><ChannelSet DMXFrom="0/1" Name="Closed"/><ChannelSet DMXFrom="32/1" Name="Open"/></ChannelFunction>
      <ChannelFunction Attribute="Shutter1StrobeRandom" DMXFrom="64/1" PhysicalFrom="1" PhysicalTo="20"/>`;
    const gobo = `<ChannelFunction Attribute="Gobo1PosRotate" DMXFrom="0/1" PhysicalFrom="-360" PhysicalTo="360"/>`;
    const xml = gdtf({
      modes: [
        {
          name: "m",
          channels: [
            { offset: "1", attribute: "Shutter1", functions: shutter },
            { offset: "2", attribute: "Gobo1PosRotate", functions: gobo },
            { offset: "3", attribute: "Pan" },
            { offset: "4", attribute: "Tilt" },
          ],
        },
      ],
    });
    expect(caps(xml, "Body_Shutter1")).toEqual([
      { dmxRange: [0, 31], type: "ShutterStrobe", shutterEffect: "Closed" },
      { dmxRange: [32, 63], type: "ShutterStrobe", shutterEffect: "Open" },
      { dmxRange: [64, 255], type: "ShutterStrobe", shutterEffect: "Strobe", randomTiming: true, speedStart: "1Hz", speedEnd: "20Hz" },
    ]);
    expect(caps(xml, "Body_Gobo1PosRotate").map((c: any) => c.dmxRange)).toEqual([[0, 127], [128, 128], [129, 255]]);
    expect(record(xml).categories).toEqual(["Moving Head"]);
  });

  it("keeps modes that fit one universe and says why none does", () => {
    const wide = { name: "Wide", channels: [{ offset: "600", attribute: "Dimmer" }] };
    const second = { name: "Two", channels: [{ attribute: "Dimmer", dmxBreak: "2" }] };
    const empty = { name: "Empty", channels: [] };
    expect(() => gdtfToOpenFixture(gdtf({ modes: [wide, second] }))).toThrow(NEEDS_MORE_ADDRESSES);
    expect(() => gdtfToOpenFixture(gdtf({ modes: [wide, empty] }))).toThrow(NO_PATCHABLE_MODE);
    const fine = { name: "Fine", channels: [{ attribute: "ColorAdd_R" }] };
    expect(record(gdtf({ modes: [wide, fine] })).modes.map((m: any) => m.name)).toEqual(["Fine"]);
  });

  it("gives a key defined differently by a later mode the mode's name", () => {
    const one = { name: "A", channels: [{ attribute: "Dimmer" }] };
    const two = { name: "B", channels: [{ attribute: "Dimmer", functions: `<ChannelFunction Attribute="Dimmer" DMXFrom="0/1"/><ChannelFunction Attribute="NoFeature" DMXFrom="200/1"/>` }] };
    expect(record(gdtf({ modes: [one, two] })).modes.map((m: any) => m.channels[0])).toEqual(["Body_Dimmer", "Body_Dimmer (B)"]);
  });

  const pixelBar = (pan: boolean) => {
    const pixels = Array.from({ length: 8 }, (_, i) => `<GeometryReference Name="Pixel${i + 1}" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="${i * 3 + 1}"/></GeometryReference>`).join("");
    const geometries = `<Geometry Name="Body" Model="Body">${pixels}</Geometry><Geometry Name="Pixel"><Beam Name="PixelBeam"/></Geometry>`;
    const channels: Channel[] = [
      { geometry: "Pixel", offset: "1", attribute: "ColorAdd_R" },
      { geometry: "Pixel", offset: "2", attribute: "ColorAdd_G" },
      { geometry: "Pixel", offset: "3", attribute: "ColorAdd_B" },
    ];
    if (pan) channels.push({ offset: "25", attribute: "Pan" }, { offset: "26", attribute: "Tilt" });
    return gdtf({ geometries, modes: [{ name: "m", channels }] });
  };

  it("makes a pixel bar of repeated colour geometries", () => {
    const bar = record(pixelBar(false));
    expect(bar.categories).toEqual(["Pixel Bar"]);
    expect(bar.matrix).toEqual({ pixelCount: [8, 1, 1] });
    expect(bar.modes[0].channels.slice(0, 4)).toEqual(["Pixel1_ColorAdd_R", "Pixel1_ColorAdd_G", "Pixel1_ColorAdd_B", "Pixel2_ColorAdd_R"]);
    expect(bar.modes[0].channelPixels.slice(21, 24)).toEqual(["Pixel8", "Pixel8", "Pixel8"]);
    const head = record(pixelBar(true));
    expect(head.categories).toEqual(["Moving Head"]);
    expect(head.matrix).toBeUndefined();
    expect(head.modes[0].channelPixels).toBeUndefined();
  });

  it("refuses references that loop or multiply without end", () => {
    const loop = `<Geometry Name="Body"><GeometryReference Name="R1" Geometry="Other"/></Geometry><Geometry Name="Other"><GeometryReference Name="R2" Geometry="Body"/></Geometry>`;
    expect(() => gdtfToOpenFixture(gdtf({ geometries: loop, modes: [{ name: "m", channels: [{ attribute: "Dimmer" }] }] }))).toThrow(REFERENCE_CYCLE);
    // Each level holds 8 references to the next: 8^5 instances.
    const levels = Array.from({ length: 5 }, (_, l) =>
      `<Geometry Name="L${l}">${Array.from({ length: 8 }, (_, i) => `<GeometryReference Name="L${l}R${i}" Geometry="L${l + 1}"/>`).join("")}</Geometry>`,
    ).join("") + `<Geometry Name="L5"/>`;
    expect(() =>
      gdtfToOpenFixture(gdtf({ geometries: levels, modes: [{ name: "m", geometry: "L0", channels: [{ geometry: "L5", attribute: "Dimmer" }] }] })),
    ).toThrow(TOO_MANY_INSTANCES);
  });

  it("walks each geometry's own references only, however many a description holds", () => {
    let reads = 0;
    // one geometry holding 20,000 references to a cell: the expansions stop at their bound
    const references: Reference[] = Array.from({ length: 20_000 }, (_, i) =>
      new Proxy({ name: `R${i}`, template: "Cell", within: "Body", breaks: [] }, {
        get(target, key, receiver) {
          if (key === "within") reads++;
          return Reflect.get(target, key, receiver);
        },
      }),
    );
    expect(() => instancesOf("Body", references)).toThrow(TOO_MANY_INSTANCES);
    expect(reads).toBeLessThanOrEqual(references.length);
    const few = instancesOf("Body", references.slice(0, 3));
    expect(few.get("Cell")?.map((path) => pathReferences(path).map((r) => r.name))).toEqual([["R0"], ["R1"], ["R2"]]);
  });

  it("reads the lens from the zoom range, not from a beam angle of 25", () => {
    const zoom = { name: "m", channels: [{ attribute: "Zoom", functions: `<ChannelFunction Attribute="Zoom" DMXFrom="0/1" PhysicalFrom="40" PhysicalTo="5.555"/>` }] };
    expect(record(gdtf({ modes: [zoom] })).physical.lens).toEqual({ degreesMinMax: [5.56, 40] });
    expect(record(gdtf({ modes: [{ name: "m", channels: [{ attribute: "Dimmer" }] }] })).physical.lens).toBeUndefined();
  });

  it("gives a record the Open Fixture Library conversion turns into a valid profile", () => {
    const out = gdtfToOpenFixture(pixelBar(false));
    const result = convertOpenFixture(out.fixture, { library: "gdtf", key: out.fixtureTypeId, manufacturer: out.manufacturer, id: "user/gdtf-abcdef" });
    if ("skip" in result) throw new Error(result.skip);
    expect(validateProfile(result.def)).toEqual([]);
  });
});
