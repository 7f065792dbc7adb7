// GDTF files made at test time: ZIP archives written byte by byte (stored or
// deflated entries), and crafted descriptions: a moving head whose colour wheel
// holds far more slots than any DMX value can select, a bar whose geometry
// references multiply its channels, a chain of nested references, a moving
// head whose functions name a wheel none of its many wheels is, an honest
// moving head of many modes, and the shapes a conversion's cost is measured
// on, each at any size. Shared by the end-to-end tests, the UI's unit tests
// and the benchmarks.

import { deflateRawSync } from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** The CRC-32 a ZIP entry carries. */
function crc32(data) {
  let c = 0xffffffff;
  for (const byte of data) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/**
 * An archive of `entries` ([name, data] pairs, stored; [name, data, "deflate"] deflated) with its central directory
 * and end record; `zip64` adds a Zip64 end record and its locator before the end record, whose counts then say "see
 * the Zip64 record".
 */
export function archive(entries, { zip64 = false, comment = Buffer.alloc(0) } = {}) {
  const made = entries.map(([name, data, how]) => {
    const packed = how === "deflate" ? deflateRawSync(data, { level: 9 }) : data;
    return { name, data, packed, method: how === "deflate" ? 8 : 0, crc: crc32(data) };
  });
  let size = 0;
  for (const { name, packed } of made) size += 30 + name.length + packed.length + 46 + name.length;
  size += (zip64 ? 76 : 0) + 22 + comment.length;
  const out = Buffer.alloc(size);
  let at = 0;
  const offsets = [];
  for (const { name, data, packed, method, crc } of made) {
    offsets.push(at);
    out.writeUInt32LE(0x04034b50, at);
    out.writeUInt16LE(20, at + 4);
    out.writeUInt16LE(method, at + 8);
    out.writeUInt32LE(crc, at + 14);
    out.writeUInt32LE(packed.length, at + 18);
    out.writeUInt32LE(data.length, at + 22);
    out.writeUInt16LE(name.length, at + 26);
    out.write(name, at + 30, "latin1");
    packed.copy(out, at + 30 + name.length);
    at += 30 + name.length + packed.length;
  }
  const directory = at;
  made.forEach(({ name, data, packed, method, crc }, i) => {
    out.writeUInt32LE(0x02014b50, at);
    out.writeUInt16LE(20, at + 4);
    out.writeUInt16LE(20, at + 6);
    out.writeUInt16LE(method, at + 10);
    out.writeUInt32LE(crc, at + 16);
    out.writeUInt32LE(packed.length, at + 20);
    out.writeUInt32LE(data.length, at + 24);
    out.writeUInt16LE(name.length, at + 28);
    out.writeUInt32LE(offsets[i], at + 42);
    out.write(name, at + 46, "latin1");
    at += 46 + name.length;
  });
  const directorySize = at - directory;
  if (zip64) {
    const record = at;
    out.writeUInt32LE(0x06064b50, at);
    out.writeBigUInt64LE(44n, at + 4);
    out.writeUInt16LE(45, at + 12);
    out.writeUInt16LE(45, at + 14);
    out.writeBigUInt64LE(BigInt(entries.length), at + 24);
    out.writeBigUInt64LE(BigInt(entries.length), at + 32);
    out.writeBigUInt64LE(BigInt(directorySize), at + 40);
    out.writeBigUInt64LE(BigInt(directory), at + 48);
    at += 56;
    out.writeUInt32LE(0x07064b50, at);
    out.writeBigUInt64LE(BigInt(record), at + 8);
    out.writeUInt32LE(1, at + 16);
    at += 20;
  }
  out.writeUInt32LE(0x06054b50, at);
  out.writeUInt16LE(zip64 ? 0xffff : entries.length & 0xffff, at + 8);
  out.writeUInt16LE(zip64 ? 0xffff : entries.length & 0xffff, at + 10);
  out.writeUInt32LE(zip64 ? 0xffffffff : directorySize, at + 12);
  out.writeUInt32LE(zip64 ? 0xffffffff : directory, at + 16);
  out.writeUInt16LE(comment.length, at + 20);
  comment.copy(out, at + 22);
  return out;
}

/** The most a description may hold once inflated: the program refuses a larger one. */
export const DESCRIPTION_CAP = 16 * 1024 * 1024;

/**
 * The description of a moving head ("Crafted Spot" by "Crafted") with pan, tilt, a dimmer and a colour wheel of
 * `slots` slots, whose colour channel has `sets` channel sets, each naming a slot spread over the whole wheel (the
 * last set the wheel's last slot); `spare` slots more make a wheel no channel names; without `slotNames` the slots
 * have no names. The defaults come close to the cap: 16.4 MB (15.7 MiB), 280,000 slots and 256 sets.
 */
export function craftedDescription({ slots = 280_000, sets = 256, spare = 0, slotNames = true } = {}) {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Spot" Manufacturer="Crafted" FixtureTypeID="C0FFEE00-0000-0000-0000-000000000000">\n',
    '<Wheels><Wheel Name="Colors">\n',
  ];
  const slot = (i) => `<Slot${slotNames ? ` Name="Colour ${i}"` : ""} Color="0.6400,0.3300,21.2600"/>\n`;
  for (let i = 1; i <= slots; i++) parts.push(slot(i));
  parts.push("</Wheel>\n");
  if (spare > 0) {
    parts.push('<Wheel Name="Spare">\n');
    for (let i = 1; i <= spare; i++) parts.push(slot(i));
    parts.push("</Wheel>\n");
  }
  parts.push(
    "</Wheels>\n",
    '<Models><Model Name="Base" Length="0.4" Width="0.3" Height="0.2"/><Model Name="Head" Length="0.3" Width="0.3" Height="0.4"/></Models>\n',
    '<Geometries><Geometry Name="Base" Model="Base"><Axis Name="Yoke"><Axis Name="Head" Model="Head"><Beam Name="Beam" BeamAngle="20"/></Axis></Axis></Geometry></Geometries>\n',
    '<DMXModes><DMXMode Name="Standard" Geometry="Base"><DMXChannels>\n',
  );
  const channel = (offset, attribute, functionBody = "") =>
    `<DMXChannel Geometry="Base" Offset="${offset}"><LogicalChannel Attribute="${attribute}">` +
    `<ChannelFunction Attribute="${attribute}" DMXFrom="0/1" Name="${attribute}"${functionBody === "" ? "/>" : ` Wheel="Colors">${functionBody}</ChannelFunction>`}` +
    "</LogicalChannel></DMXChannel>\n";
  parts.push(channel(1, "Pan"), channel(2, "Tilt"), channel(3, "Dimmer"));
  const chosen = [];
  for (let k = 0; k < sets; k++) {
    const index = sets === 1 ? 1 : 1 + Math.round((k * (slots - 1)) / (sets - 1));
    const from = Math.floor((k * 256) / sets);
    chosen.push(`<ChannelSet Name="Colour ${index}" DMXFrom="${from}/1" WheelSlotIndex="${index}"/>`);
  }
  parts.push(channel(4, "Color1", chosen.join("")));
  parts.push("</DMXChannels></DMXMode></DMXModes>\n</FixtureType>\n</GDTF>\n");
  return parts.join("");
}

/**
 * A crafted description the program converts, near the cap: a wheel of as many slots as a DMX channel can select, and
 * a spare wheel that fills the description to within 220 KB of the cap.
 */
export const LARGEST_CONVERTED = { slots: 65_536, spare: 218_000 };

/**
 * The description of a bar ("Crafted Bar" by "Crafted") whose body holds `references` references to one cell (named
 * `prefix` and their number) and whose cell has `channels` channels. Its `modes` modes "All cells" ("All cells 2", …)
 * are on the body: each reference instantiates every channel of the cell, with `apart` after the last reference's
 * (their addresses run to references × channels), else all at the same addresses. Its last mode, "One cell", is on
 * the cell alone. The defaults: 4,000 references to a cell of 1,000 channels, 770 KB.
 */
export function referencesDescription({ references = 4000, channels = 1000, apart = true, prefix = "R", modes = 1 } = {}) {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Bar" Manufacturer="Crafted" FixtureTypeID="C0FFEE02-0000-0000-0000-000000000000">\n',
    '<Geometries><Geometry Name="Body">\n',
  ];
  for (let i = 0; i < references; i++)
    parts.push(`<GeometryReference Name="${prefix}${i}" Geometry="Cell"><Break DMXBreak="1" DMXOffset="${apart ? 1 + i * channels : 1}"/></GeometryReference>\n`);
  parts.push('</Geometry><Geometry Name="Cell"><Beam Name="Beam"/></Geometry></Geometries>\n<DMXModes>\n');
  const cell = [];
  for (let k = 1; k <= channels; k++)
    cell.push(
      `<DMXChannel Geometry="Cell" Offset="${k}"><LogicalChannel Attribute="Effects${k}">` +
        `<ChannelFunction Attribute="Effects${k}" DMXFrom="0/1"/></LogicalChannel></DMXChannel>\n`,
    );
  const listed = Array.from({ length: modes }, (_, m) => [m === 0 ? "All cells" : `All cells ${m + 1}`, "Body"]);
  for (const [name, geometry] of [...listed, ["One cell", "Cell"]])
    parts.push(`<DMXMode Name="${name}" Geometry="${geometry}"><DMXChannels>\n`, ...cell, "</DMXChannels></DMXMode>\n");
  parts.push("</DMXModes>\n</FixtureType>\n</GDTF>\n");
  return parts.join("");
}

/**
 * The description of a colour changer ("Crafted Chain" by "Crafted") whose geometries reference each other in a
 * chain `depth` references deep, its red, green and blue on the last of them.
 */
export function nestedReferencesDescription({ depth = 4000 } = {}) {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Chain" Manufacturer="Crafted" FixtureTypeID="C0FFEE03-0000-0000-0000-000000000000">\n<Geometries>\n',
  ];
  for (let l = 0; l < depth; l++) parts.push(`<Geometry Name="G${l}"><GeometryReference Name="R${l}" Geometry="G${l + 1}"/></Geometry>\n`);
  parts.push(`<Geometry Name="G${depth}"><Beam Name="Beam"/></Geometry>\n</Geometries>\n`);
  parts.push('<DMXModes><DMXMode Name="Standard" Geometry="G0"><DMXChannels>\n');
  ["ColorAdd_R", "ColorAdd_G", "ColorAdd_B"].forEach((attribute, k) =>
    parts.push(
      `<DMXChannel Geometry="G${depth}" Offset="${k + 1}"><LogicalChannel Attribute="${attribute}">` +
        `<ChannelFunction Attribute="${attribute}" DMXFrom="0/1"/></LogicalChannel></DMXChannel>\n`,
    ),
  );
  parts.push("</DMXChannels></DMXMode></DMXModes>\n</FixtureType>\n</GDTF>\n");
  return parts.join("");
}

/** The crafted description as a .gdtf archive. */
export const craftedArchive = (options) => archive([["description.xml", Buffer.from(craftedDescription(options))]]);

/**
 * A GDTF file of 16 KB whose description is 16 MiB of U+0001, a character XML forbids (and one a JSON text writes in
 * six bytes), deflated.
 */
export const controlCharactersArchive = () => archive([["description.xml", Buffer.alloc(DESCRIPTION_CAP, 1), "deflate"]]);

/**
 * The description of a moving head ("Crafted Missing Wheel" by "Crafted") whose `wheels` wheels are empty and
 * unnamed, and whose `channels` colour channels each hold `functions` functions naming a wheel that isn't there
 * (`Wheel="none"`), beside pan and tilt. The defaults: 600,000 wheels, 200 channels of 256 functions, 14.2 MB.
 */
export function missingWheelDescription({ wheels = 600_000, channels = 200, functions = 256 } = {}) {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Missing Wheel" Manufacturer="Crafted" FixtureTypeID="C0FFEE04-0000-0000-0000-000000000000">\n<Wheels>\n',
  ];
  for (let w = 0; w < wheels; w++) parts.push(`<Wheel Name=""/>\n`);
  parts.push(
    "</Wheels>\n",
    '<Geometries><Geometry Name="Base"><Beam Name="Beam"/></Geometry></Geometries>\n',
    '<DMXModes><DMXMode Name="Standard" Geometry="Base"><DMXChannels>\n',
  );
  const plain = (offset, attribute) =>
    `<DMXChannel Geometry="Base" Offset="${offset}"><LogicalChannel Attribute="${attribute}">` +
    `<ChannelFunction Attribute="${attribute}" DMXFrom="0/1"/></LogicalChannel></DMXChannel>\n`;
  parts.push(plain(1, "Pan"), plain(2, "Tilt"));
  for (let c = 0; c < channels; c++) {
    parts.push(`<DMXChannel Geometry="Base" Offset="${3 + c}"><LogicalChannel Attribute="Color1">`);
    for (let f = 0; f < functions; f++)
      parts.push(`<ChannelFunction Name="Colour ${f}" Attribute="Color1" DMXFrom="${Math.floor((f * 256) / functions)}/1" Wheel="none"/>`);
    parts.push("</LogicalChannel></DMXChannel>\n");
  }
  parts.push("</DMXChannels></DMXMode></DMXModes>\n</FixtureType>\n</GDTF>\n");
  return parts.join("");
}

/**
 * The description of an honest moving head ("Crafted Pixel Spot" by "Crafted"), large only for its many modes: a
 * colour wheel and two gobo wheels of a few named slots, a head with a ring of `pixels` pixels, and `modes` modes of
 * the same kind, each with pan and tilt (16 bit), a shutter of open, closed, strobe, pulse and random, the wheels with
 * channel sets that name their slots, prism, frost, focus, zoom and iris, every pixel's red, green, blue (and, in
 * every other mode, white), 64 effects of its own and a control channel. Every name it looks up is there; nothing in
 * it costs more to convert than its size says. HONEST_AT_CAP makes it 15.85 MB, just under the cap.
 */
export function honestDescription({ modes = 40, pixels = 24 } = {}) {
  const colours = ["White", "Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Magenta", "Pink", "Lavender", "Amber", "CTO", "CTB", "UV"];
  const slots = (count, name) => times(count, (i) => (i === 0 ? '<Slot Name="Open"/>' : `<Slot Name="${name} ${i}" MediaFileName="${name.toLowerCase()}${i}"/>`));
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Pixel Spot" ShortName="Pixel Spot" Manufacturer="Crafted" Description="A moving head with a ring of pixels" FixtureTypeID="C0FFEE06-0000-0000-0000-000000000000">\n',
    `<Wheels>\n<Wheel Name="Color1">${colours.map((c, i) => `<Slot Name="${c}" Color="0.${3000 + i * 37},0.${3100 + i * 29},${50 + i}"/>`).join("")}</Wheel>\n`,
    `<Wheel Name="Gobo1">${slots(10, "Gobo")}</Wheel>\n<Wheel Name="Gobo2">${slots(8, "Breakup")}</Wheel>\n</Wheels>\n`,
    '<Models><Model Name="Base" Length="0.4" Width="0.3" Height="0.15"/><Model Name="Yoke" Length="0.35" Width="0.1" Height="0.3"/><Model Name="Head" Length="0.3" Width="0.3" Height="0.35"/></Models>\n',
    `<Geometries><Geometry Name="Base" Model="Base"><Axis Name="Yoke" Model="Yoke"><Axis Name="Head" Model="Head"><Beam Name="Beam" BeamAngle="18"/>${times(pixels, (i) => `<Beam Name="Pixel ${i + 1}" BeamAngle="12"/>`)}</Axis></Axis></Geometry></Geometries>\n`,
    "<DMXModes>\n",
  ];
  const fn = (attribute, name, from, extra = "", sets = "") =>
    `<ChannelFunction Name="${name}" Attribute="${attribute}" DMXFrom="${from}/1"${extra}${sets === "" ? "/>" : `>${sets}</ChannelFunction>`}`;
  const turning = ' PhysicalFrom="-120" PhysicalTo="120"';
  const wheelSets = (count, name, step) => times(count, (i) => `<ChannelSet Name="${i === 0 ? "Open" : `${name} ${i}`}" DMXFrom="${i * step}/1" WheelSlotIndex="${i + 1}"/>`);
  const controls = ["Reset all", "Reset pan and tilt", "Reset colour", "Reset gobos", "Display off", "Display on", "Fans auto", "Fans silent", "Fans full", "Linear dimmer", "Square dimmer", "Pan invert", "Tilt invert"];
  for (let m = 0; m < modes; m++) {
    let at = 1;
    /** The next `width` addresses of the mode, as a channel's offsets. */
    const next = (width = 1) => {
      const offsets = times(width, (k) => `${k === 0 ? "" : ","}${at + k}`);
      at += width;
      return offsets;
    };
    const channel = (geometry, width, attribute, functions) =>
      `<DMXChannel Geometry="${geometry}" Offset="${next(width)}" Highlight="255/1"><LogicalChannel Attribute="${attribute}">${functions}</LogicalChannel></DMXChannel>\n`;
    const colourSets = colours.map((c, i) => `<ChannelSet Name="${c}" DMXFrom="${i * 9}/1" WheelSlotIndex="${i + 1}"/>`).join("");
    parts.push(
      `<DMXMode Name="Mode ${m + 1}" Geometry="Base"><DMXChannels>\n`,
      channel("Yoke", 2, "Pan", fn("Pan", "Pan", 0, ' PhysicalFrom="-270" PhysicalTo="270"')),
      channel("Head", 2, "Tilt", fn("Tilt", "Tilt", 0, ' PhysicalFrom="-135" PhysicalTo="135"')),
      channel("Base", 1, "PanTiltSpeed", fn("PanTiltSpeed", "Speed", 0)),
      channel(
        "Beam",
        1,
        "Shutter1",
        fn("Shutter1", "Closed", 0) +
          fn("Shutter1", "Open", 8) +
          fn("Shutter1Strobe", "Strobe", 16, ' PhysicalFrom="1" PhysicalTo="25"') +
          fn("Shutter1StrobePulse", "Pulse", 96, ' PhysicalFrom="1" PhysicalTo="25"') +
          fn("Shutter1StrobeRandom", "Random", 176, ' PhysicalFrom="1" PhysicalTo="25"') +
          fn("Shutter1", "Open again", 248),
      ),
      channel("Beam", 2, "Dimmer", fn("Dimmer", "Dimmer", 0)),
      channel("Beam", 1, "Color1", fn("Color1", "Colour wheel", 0, ' Wheel="Color1"', colourSets) + fn("Color1WheelSpin", "Spin", 128, turning)),
      channel("Beam", 1, "Gobo1", fn("Gobo1", "Gobo wheel", 0, ' Wheel="Gobo1"', wheelSets(10, "Gobo", 6)) + fn("Gobo1SelectShake", "Shake", 64, ' Wheel="Gobo1"') + fn("Gobo1WheelSpin", "Spin", 192, turning)),
      channel("Beam", 1, "Gobo1Pos", fn("Gobo1Pos", "Index", 0, ' PhysicalFrom="0" PhysicalTo="360"') + fn("Gobo1PosRotate", "Rotate", 128, ' PhysicalFrom="-200" PhysicalTo="200"')),
      channel("Beam", 1, "Gobo2", fn("Gobo2", "Breakup wheel", 0, ' Wheel="Gobo2"', wheelSets(8, "Breakup", 8)) + fn("Gobo2WheelSpin", "Spin", 128, turning)),
      channel("Beam", 1, "Prism1", fn("Prism1", "Prism", 0, "", '<ChannelSet Name="Open" DMXFrom="0/1"/><ChannelSet Name="3-facet" DMXFrom="20/1"/><ChannelSet Name="6-facet linear" DMXFrom="128/1"/>')),
      channel("Beam", 1, "Prism1PosRotate", fn("Prism1PosRotate", "Prism rotation", 0, ' PhysicalFrom="-150" PhysicalTo="150"')),
      channel("Beam", 1, "Frost1", fn("Frost1", "Frost", 0)),
      channel("Beam", 2, "Focus1", fn("Focus1", "Focus", 0)),
      channel("Beam", 2, "Zoom", fn("Zoom", "Zoom", 0, ' PhysicalFrom="5" PhysicalTo="45"')),
      channel("Beam", 1, "Iris", fn("Iris", "Iris", 0)),
    );
    const colourAttributes = ["ColorAdd_R", "ColorAdd_G", "ColorAdd_B", ...(m % 2 === 0 ? ["ColorAdd_W"] : [])];
    for (let i = 1; i <= pixels; i++) for (const a of colourAttributes) parts.push(channel(`Pixel ${i}`, 1, a, fn(a, a, 0)));
    const effects = times(64, (i) => `<ChannelSet Name="Mode ${m + 1} effect ${i + 1}" DMXFrom="${8 + i * 3}/1"/>`);
    parts.push(
      channel("Base", 1, "Effects1", fn("NoFeature", "No effect", 0) + fn("Effects1", "Pixel effects", 8, "", effects)),
      channel("Base", 1, "Effects1Rate", fn("Effects1Rate", "Effect speed", 0)),
      channel("Base", 1, "Control1", fn("NoFeature", "No function", 0) + controls.map((c, i) => fn("Control1", c, 10 + i * 15)).join("")),
      "</DMXChannels></DMXMode>\n",
    );
  }
  parts.push("</DMXModes>\n</FixtureType>\n</GDTF>\n");
  return parts.join("");
}

/** The honest moving head at 15.85 MB, just under the cap: as large as a description the program converts gets. */
export const HONEST_AT_CAP = { modes: 553 };

/** A fixture type ("Crafted Shape" by "Crafted") of the given wheels, geometries (a body with a beam when none are given) and modes. */
function fixtureType({ wheels = "", geometries = '<Geometry Name="Body"><Beam Name="Beam"/></Geometry>', modes }) {
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n' +
    '<FixtureType Name="Crafted Shape" Manufacturer="Crafted" FixtureTypeID="C0FFEE05-0000-0000-0000-000000000000">\n' +
    `<Wheels>\n${wheels}</Wheels>\n<Geometries>\n${geometries}</Geometries>\n<DMXModes>\n${modes}</DMXModes>\n</FixtureType>\n</GDTF>\n`
  );
}

/** `count` texts made by `make` from their index, joined. */
const times = (count, make) => Array.from({ length: count }, (_, i) => make(i)).join("");

/** A DMX channel at `offset` of one attribute; its functions default to one covering the whole range. */
const shapeChannel = (offset, attribute, { geometry = "Body", functions, extra = "" } = {}) =>
  `<DMXChannel Geometry="${geometry}" Offset="${offset}"${extra}><LogicalChannel Attribute="${attribute}">` +
  `${functions ?? `<ChannelFunction Attribute="${attribute}" DMXFrom="0/1"/>`}</LogicalChannel></DMXChannel>\n`;

/** A DMX mode of the given channels, named "Standard" on the body unless its attributes say otherwise. */
const shapeMode = (channels, attributes = 'Name="Standard" Geometry="Body"') =>
  `<DMXMode ${attributes}><DMXChannels>\n${channels}</DMXChannels></DMXMode>\n`;

const PAN_TILT = shapeChannel(1, "Pan") + shapeChannel(2, "Tilt");

/** Colour channels (from offset 3), each of 256 functions naming the wheel `wheel` ("" names none: the function's own attribute does). */
const colourChannels = (count, wheel) =>
  times(count, (c) =>
    shapeChannel(3 + c, "Color1", {
      functions: times(256, (f) => `<ChannelFunction Name="Colour ${f}" Attribute="Color1" DMXFrom="${f}/1"${wheel === "" ? "" : ` Wheel="${wheel}"`}/>`),
    }),
  );

/**
 * The shapes a conversion's cost is measured on, by name: each makes a description from a size `n` whose parts that
 * repeat grow in proportion to it (the wheels, slots, modes, channels, functions, channel sets, geometries,
 * references, breaks or attributes; named and unnamed; the names they look up there and not there), and `base` is a
 * size at which a conversion whose cost grew with the square of `n` would spend most of its time on that square.
 */
export const COST_SHAPES = {
  "named wheels, none the one 256 × n/256 functions name": {
    base: 1536,
    make: (n) => fixtureType({ wheels: times(8 * n, (w) => `<Wheel Name="W${w}"/>\n`), modes: shapeMode(PAN_TILT + colourChannels(n / 256, "none")) }),
  },
  "unnamed wheels, functions naming their attribute's": {
    base: 1536,
    make: (n) => fixtureType({ wheels: times(8 * n, () => "<Wheel><Slot/></Wheel>\n"), modes: shapeMode(PAN_TILT + colourChannels(n / 256, "")) }),
  },
  "named wheels, the last the one the functions name": {
    base: 256,
    make: (n) => fixtureType({ wheels: times(8 * n, (w) => `<Wheel Name="W${w}"><Slot Name="Red"/></Wheel>\n`), modes: shapeMode(PAN_TILT + colourChannels(n / 256, `W${8 * n - 1}`)) }),
  },
  "named slots chosen by 256 channel sets": { base: 4000, make: (n) => craftedDescription({ slots: n, sets: 256 }) },
  "unnamed slots": { base: 4000, make: (n) => craftedDescription({ slots: n, sets: 256, slotNames: false }) },
  "a slot named by n open brackets": {
    base: 16_000,
    make: (n) =>
      fixtureType({
        wheels: `<Wheel Name="Colors"><Slot Name="${"(".repeat(n)}"/></Wheel>\n`,
        modes: shapeMode(PAN_TILT + shapeChannel(3, "Color1", { functions: '<ChannelFunction Attribute="Color1" DMXFrom="0/1" Wheel="Colors"><ChannelSet Name="Red" DMXFrom="0/1" WheelSlotIndex="1"/></ChannelFunction>' })),
      }),
  },
  "a slot named by n letters, chosen in n/64 modes": {
    base: 32_000,
    make: (n) =>
      fixtureType({
        wheels: `<Wheel Name="Colors"><Slot Name="${"Red".repeat(n / 4)} (Deep Red)"/><Slot Name="Blue"/></Wheel>\n`,
        modes: times(n / 64, (m) =>
          shapeMode(
            PAN_TILT +
              shapeChannel(3, "Color1", {
                functions:
                  '<ChannelFunction Attribute="Color1" DMXFrom="0/1" Wheel="Colors"><ChannelSet Name="Red" DMXFrom="0/1" WheelSlotIndex="1"/>' +
                  '<ChannelSet Name="Blue" DMXFrom="128/1" WheelSlotIndex="2"/></ChannelFunction>',
              }),
            `Name="M${m}" Geometry="Body"`,
          ),
        ),
      }),
  },
  "named modes": { base: 400, make: (n) => fixtureType({ modes: times(n, (m) => shapeMode(PAN_TILT + shapeChannel(3, "Dimmer"), `Name="M${m}" Geometry="Body"`)) }) },
  "unnamed modes on geometries that aren't there": {
    base: 800,
    make: (n) => fixtureType({ modes: times(n, (m) => shapeMode(shapeChannel(1, "Dimmer", { geometry: `Nowhere${m}` }), `Geometry="Nowhere${m}"`)) }),
  },
  "channels past one universe, on geometries there and not": {
    base: 2000,
    make: (n) =>
      fixtureType({
        modes:
          shapeMode(times(n, (c) => shapeChannel(c + 1, "Dimmer", { geometry: c % 2 ? "Beam" : `Nowhere${c}` })), 'Name="Wide" Geometry="Body"') +
          shapeMode(shapeChannel(1, "Dimmer")),
      }),
  },
  "attributes, each its own": {
    base: 2000,
    make: (n) => fixtureType({ modes: shapeMode(times(n, (c) => shapeChannel(c + 1, `Effects${c + 1}`)), 'Name="Wide" Geometry="Body"') + shapeMode(shapeChannel(1, "Dimmer")) }),
  },
  "functions of one channel, each with a mode master that isn't there": {
    base: 4000,
    make: (n) =>
      fixtureType({ modes: shapeMode(shapeChannel(1, "Dimmer", { functions: times(n, (f) => `<ChannelFunction Name="F${f}" Attribute="Dimmer" DMXFrom="${f % 256}/1" ModeMaster="Nowhere" ModeFrom="0/1"/>`) })) }),
  },
  "channel sets of one function, naming slots there and not": {
    base: 4000,
    make: (n) =>
      fixtureType({
        wheels: `<Wheel Name="Colors">${times(64, (i) => `<Slot Name="Colour ${i}"/>`)}</Wheel>\n`,
        modes: shapeMode(
          PAN_TILT +
            shapeChannel(3, "Color1", {
              functions: `<ChannelFunction Attribute="Color1" DMXFrom="0/1" Wheel="Colors">${times(n, (k) => `<ChannelSet Name="Colour ${k}" DMXFrom="${k % 256}/1" WheelSlotIndex="${k % 128}"/>`)}</ChannelFunction>`,
            }),
        ),
      }),
  },
  "geometries, named, unnamed and of one name, looked up there and not": {
    base: 4000,
    make: (n) =>
      fixtureType({
        geometries: times(n, (g) => (g % 3 === 0 ? `<Geometry Name="G${g}"><Beam/></Geometry>\n` : g % 3 === 1 ? "<Geometry><Beam/></Geometry>\n" : '<Geometry Name="Same"><Beam/></Geometry>\n')),
        modes: times(n / 8, (m) => shapeMode(shapeChannel(1, "Dimmer", { geometry: m % 2 ? `G${3 * m}` : `Nowhere${m}` }), `Name="M${m}" Geometry="G${3 * m}"`)),
      }),
  },
  "geometry references, named and unnamed, to a geometry that isn't there": {
    base: 400,
    make: (n) =>
      fixtureType({
        geometries: `<Geometry Name="Body">${times(n, (r) => (r % 2 ? `<GeometryReference Name="R${r}" Geometry="Nowhere"/>` : '<GeometryReference Geometry="Nowhere"/>'))}</Geometry>\n`,
        modes: shapeMode(shapeChannel(1, "Dimmer")),
      }),
  },
  "breaks of a reference, none the channels' own, and n/2 modes through it": {
    base: 4000,
    make: (n) =>
      fixtureType({
        geometries: `<Geometry Name="Body"><GeometryReference Name="R" Geometry="Cell">${times(n, (b) => `<Break DMXBreak="${b + 3}" DMXOffset="1"/>`)}</GeometryReference></Geometry>\n<Geometry Name="Cell"><Beam Name="Beam"/></Geometry>\n`,
        modes:
          times(n / 2, (m) => shapeMode(shapeChannel(1, "Dimmer", { geometry: "Cell", extra: ' DMXBreak="2"' }), `Name="M${m}" Geometry="Body"`)) +
          shapeMode(shapeChannel(1, "Dimmer")),
      }),
  },
  "a DMX value padded with n spaces": {
    base: 8000,
    make: (n) => fixtureType({ modes: shapeMode(shapeChannel(1, "Dimmer", { functions: `<ChannelFunction Attribute="Dimmer" DMXFrom="0/1${" ".repeat(n)}x"/>` })) }),
  },
};
