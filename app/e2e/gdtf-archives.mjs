// GDTF files made at test time: stored (uncompressed) ZIP archives written
// byte by byte, and crafted descriptions: a moving head whose colour wheel
// holds far more slots than any DMX value can select, a bar whose geometry
// references multiply its channels, and a chain of nested references. Shared
// by the end-to-end tests, the UI's unit tests and the benchmarks.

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
 * A stored archive of `entries` ([name, data] pairs) with its central directory and end record; `zip64` adds a Zip64
 * end record and its locator before the end record, whose counts then say "see the Zip64 record".
 */
export function archive(entries, { zip64 = false, comment = Buffer.alloc(0) } = {}) {
  let size = 0;
  for (const [name, data] of entries) size += 30 + name.length + data.length + 46 + name.length;
  size += (zip64 ? 76 : 0) + 22 + comment.length;
  const out = Buffer.alloc(size);
  let at = 0;
  const offsets = [];
  for (const [name, data] of entries) {
    offsets.push(at);
    out.writeUInt32LE(0x04034b50, at);
    out.writeUInt16LE(20, at + 4);
    out.writeUInt32LE(crc32(data), at + 14);
    out.writeUInt32LE(data.length, at + 18);
    out.writeUInt32LE(data.length, at + 22);
    out.writeUInt16LE(name.length, at + 26);
    out.write(name, at + 30, "latin1");
    data.copy(out, at + 30 + name.length);
    at += 30 + name.length + data.length;
  }
  const directory = at;
  entries.forEach(([name, data], i) => {
    out.writeUInt32LE(0x02014b50, at);
    out.writeUInt16LE(20, at + 4);
    out.writeUInt16LE(20, at + 6);
    out.writeUInt32LE(crc32(data), at + 16);
    out.writeUInt32LE(data.length, at + 20);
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
 * last set the wheel's last slot); `spare` slots more make a wheel no channel names. The defaults come close to the
 * cap: 16.4 MB (15.7 MiB), 280,000 slots and 256 sets.
 */
export function craftedDescription({ slots = 280_000, sets = 256, spare = 0 } = {}) {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1">\n',
    '<FixtureType Name="Crafted Spot" Manufacturer="Crafted" FixtureTypeID="C0FFEE00-0000-0000-0000-000000000000">\n',
    '<Wheels><Wheel Name="Colors">\n',
  ];
  const slot = (i) => `<Slot Name="Colour ${i}" Color="0.6400,0.3300,21.2600"/>\n`;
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
