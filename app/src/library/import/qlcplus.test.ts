import { describe, expect, it } from "vitest";
import { convertOpenFixture, type OflRecord } from "./ofl";
import { NOT_QXF, qxfToOpenFixture } from "./qlcplus";

function qxf(body: string, type = "Color Changer"): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE FixtureDefinition>
<FixtureDefinition xmlns="http://www.qlcplus.org/FixtureDefinition">
 <Creator><Name>Q Light Controller Plus</Name><Author>Someone</Author></Creator>
 <Manufacturer> Acme </Manufacturer>
 <Model>Thing</Model>
 <Type>${type}</Type>
 ${body}
</FixtureDefinition>`;
}

const record = (xml: string) => qxfToOpenFixture(xml).fixture as OflRecord;

describe("qxfToOpenFixture", () => {
  it.each([
    ["not XML of a definition", "<Other/>"],
    ["no model", "<FixtureDefinition><Mode Name='a'/></FixtureDefinition>"],
    ["no mode", qxf("")],
  ])("refuses %s", (_what, xml) => expect(() => qxfToOpenFixture(xml)).toThrow(NOT_QXF));

  it("reads the model, maker, type, author, physical data and modes", () => {
    const out = qxfToOpenFixture(
      qxf(`
 <Channel Name="Red"><Group Byte="0">Intensity</Group><Colour>Red</Colour><Capability Min="0" Max="255">Red</Capability></Channel>
 <Channel Name="Dimmer" Preset="IntensityMasterDimmer"/>
 <Mode><Channel Number="1">Red</Channel><Channel Number="0">Dimmer</Channel><Channel Number="2">Dimmer</Channel><Channel Number="3">Red</Channel><Channel Number="4">Red</Channel><Channel Number="5">Red</Channel></Mode>
 <Physical><Dimensions Weight="1" Width="200" Height="100" Depth="0"/><Lens Name="Other" DegreesMin="0" DegreesMax="25"/><Focus Type="Fixed" PanMax="0" TiltMax="0"/></Physical>`),
    );
    expect(out.manufacturer).toBe("Acme");
    expect(out.fixture).toMatchObject({
      name: "Thing",
      categories: ["Color Changer"],
      meta: { authors: ["Someone"] },
      physical: { dimensions: [200, 100, 100], lens: { degreesMinMax: [25, 25] } },
      modes: [{ name: "6 channels", channels: ["Dimmer", "Red", "Dimmer", "Red", "Red", "Red"] }],
      availableChannels: {
        Red: { capabilities: [{ dmxRange: [0, 255], type: "ColorIntensity", color: "Red", comment: "Red" }] },
        Dimmer: { capability: { type: "Intensity" } },
      },
    });
  });

  it("folds fine channels into their coarse partner", () => {
    const fixture = record(
      qxf(`
 <Channel Name="Pan" Preset="PositionPan"/>
 <Channel Name="Pan fine" Preset="PositionPanFine"/>
 <Channel Name="Zoom" Preset="BeamZoomSmallBig"/>
 <Channel Name="Zoom fine" Preset="BeamZoomFine"/>
 <Channel Name="Tilt"><Group Byte="0">Tilt</Group></Channel>
 <Channel Name="Tilt (LSB)"><Group Byte="1">Tilt</Group></Channel>
 <Channel Name="Odd"><Group Byte="1">Effect</Group></Channel>
 <Mode Name="m"><Channel Number="0">Pan</Channel><Channel Number="1">Pan fine</Channel></Mode>`, "Moving Head"),
    );
    const channels = fixture.availableChannels!;
    expect(Object.keys(channels)).toEqual(["Pan", "Zoom", "Tilt", "Odd"]);
    expect(channels.Pan.fineChannelAliases).toEqual(["Pan fine"]);
    expect(channels.Zoom.fineChannelAliases).toEqual(["Zoom fine"]);
    expect(channels.Tilt.fineChannelAliases).toEqual(["Tilt (LSB)"]);
    expect(channels.Pan.capability).toEqual({ type: "Pan", angleStart: "0deg", angleEnd: "540deg" });
  });

  it("gives pixel bars a matrix and moving heads none", () => {
    const heads = Array.from({ length: 8 }, (_, i) => `<Head><Channel>${i}</Channel></Head>`).join("");
    const body = `<Channel Name="Red" Preset="IntensityRed"/><Mode Name="8">${Array.from({ length: 8 }, (_, i) => `<Channel Number="${i}">Red</Channel>`).join("")}${heads}</Mode>`;
    const bar = record(qxf(body, "LED Bar (Pixels)"));
    expect(bar.categories).toEqual(["Pixel Bar"]);
    expect(bar.matrix).toEqual({ pixelCount: [8, 1, 1] });
    expect(record(qxf(body.split("<Head>").slice(0, 3).join("<Head>"), "Moving Head")).matrix).toBeUndefined();
  });

  it("makes wheels of a wheel channel's slots and converts them", () => {
    const xml = qxf(`
 <Channel Name="Pan" Preset="PositionPan"/>
 <Channel Name="Tilt" Preset="PositionTilt"/>
 <Channel Name="Color wheel">
  <Group Byte="0">Colour</Group>
  <Capability Min="0" Max="9">Open / white</Capability>
  <Capability Min="10" Max="19" Preset="ColorMacro" Res1="#ff0000">Red</Capability>
  <Capability Min="20" Max="127" Res="bad">Yellow</Capability>
  <Capability Min="128" Max="255" Preset="RotationClockwiseSlowToFast">Rainbow</Capability>
 </Channel>
 <Channel Name="Gobo">
  <Group Byte="0">Gobo</Group>
  <Capability Min="0" Max="127" Preset="GoboMacro">Open</Capability>
  <Capability Min="128" Max="255" Preset="GoboShakeMacro">Dots shake</Capability>
 </Channel>
 <Mode Name="4ch"><Channel Number="0">Pan</Channel><Channel Number="1">Tilt</Channel><Channel Number="2">Color wheel</Channel><Channel Number="3">Gobo</Channel></Mode>`, "Moving Head");
    const fixture = record(xml);
    expect(fixture.wheels).toEqual({
      "Color wheel": {
        slots: [{ type: "Open" }, { type: "Color", name: "Red", colors: ["#ff0000"] }, { type: "Color", name: "Yellow", colors: [] }],
      },
      Gobo: { slots: [{ type: "Gobo", name: "Open" }] },
    });
    expect(fixture.availableChannels!["Color wheel"].capabilities![3]).toMatchObject({
      type: "WheelRotation",
      speedStart: "slow CW",
      speedEnd: "fast CW",
      wheel: "Color wheel",
    });
    const result = convertOpenFixture(fixture, { library: "qlcplus", key: "Acme/Acme-Thing", manufacturer: "Acme" });
    if ("skip" in result) throw new Error(result.skip);
    expect(result.def.id).toBe("qlcplus/acme/thing");
    expect(result.def.category).toBe("moving-head-spot");
    expect(result.def.wheels?.colorWheel.slots.map((s) => s.name)).toEqual(["Open", "Red", "Yellow"]);
  });

  it.each([
    ["Shutter", "Strobe", "", "Strobe slow to fast", { type: "ShutterStrobe", shutterEffect: "Strobe", speedStart: "slow", speedEnd: "fast" }],
    ["Shutter", "Shutter", "StrobeRandomFastToSlow", "Random", { type: "ShutterStrobe", randomTiming: true, speedStart: "fast", speedEnd: "slow" }],
    ["Shutter", "Shutter", "StrobeFreqRange\" Res1=\"1\" Res2=\"20", "Strobe", { type: "ShutterStrobe", speedStart: "1Hz", speedEnd: "20Hz" }],
    ["Speed", "Pan/Tilt speed", "", "fast to slow", { type: "PanTiltSpeed" }],
    ["Effect", "Strobe effect", "", "strobe", { type: "ShutterStrobe", shutterEffect: "Strobe" }],
    ["Effect", "Program", "", "Show 1", { type: "Effect", effectName: "Show 1" }],
    ["Effect", "Program", "", "No function", { type: "NoFunction" }],
    ["Beam", "Lens", "", "Zoom in", { type: "Zoom" }],
    ["Other", "Thing", "", "Something", { type: "Generic", comment: "Something" }],
  ])("maps a %s capability of %s (%s, %s)", (group, name, preset, comment, expected) => {
    const presetAttr = preset ? ` Preset="${preset}"` : "";
    const fixture = record(
      qxf(`<Channel Name="${name}"><Group Byte="0">${group}</Group><Capability Min="0" Max="10"${presetAttr}>${comment}</Capability><Capability Min="11" Max="255">Other</Capability></Channel><Mode Name="m"><Channel Number="0">${name}</Channel></Mode>`),
    );
    expect(fixture.availableChannels![name].capabilities![0]).toMatchObject(expected);
  });
});
