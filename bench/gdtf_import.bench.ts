// Converting crafted GDTF descriptions (the generator of app/e2e/gdtf-archives.mjs),
// against reading the XML alone. Near the 16 MiB cap: a colour wheel of 280,000
// slots named by 256 or by 2 channel sets, refused as damaged, the largest
// description that converts (a wheel of 65,536 slots named by 256 sets, and a
// spare wheel), and one geometry holding 310,000 references (refused: too many
// instances). Geometry references that multiply a mode's channels: 4,000
// references to a cell of 1,000 channels, and 4,096 to a cell of 47,000 near the
// cap (both refused: more than one universe); 65,000 modes on one body of 4,096
// references; a chain of 4,000 nested references (refused: nested too deep);
// 600,000 empty wheels beside 200 channels of 256 functions naming a wheel that
// isn't there (converted); an honest moving head of 553 modes at 15.85 MB, the
// largest description with nothing costly in it (converted).
// Run from app/: npm run bench (Node; the program's window: gdtf_import_program.mjs).
import { bench, describe } from "vitest";
import { importGdtf } from "../app/src/library/import/fixtureFile";
import { readGdtfXml } from "../app/src/library/import/gdtf";
// @ts-expect-error: a plain module shared with the end-to-end tests
import { craftedDescription, HONEST_AT_CAP, honestDescription, LARGEST_CONVERTED, missingWheelDescription, nestedReferencesDescription, referencesDescription } from "../app/e2e/gdtf-archives.mjs";

const NOW = new Date(0);
const each = { iterations: 3, time: 0, warmupIterations: 1, warmupTime: 0 };

/** A dimmer on a cell that one geometry references `count` times. */
function references(count: number): string {
  const refs = Array.from({ length: count }, (_, i) => `<GeometryReference Name="R${i}" Geometry="Cell"/>\n`).join("");
  return `<?xml version="1.0"?><GDTF DataVersion="1.1"><FixtureType Name="Cells" Manufacturer="Crafted" FixtureTypeID="C0FFEE01">
<Geometries><Geometry Name="Body">\n${refs}</Geometry><Geometry Name="Cell"><Beam Name="Beam"/></Geometry></Geometries>
<DMXModes><DMXMode Name="Standard" Geometry="Body"><DMXChannels><DMXChannel Geometry="Cell" Offset="1"><LogicalChannel Attribute="Dimmer">
<ChannelFunction Attribute="Dimmer" DMXFrom="0/1"/></LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>`;
}

for (const [name, make] of [
  ["280,000 slots, 256 sets (refused)", () => craftedDescription()],
  ["280,000 slots, 2 sets (refused)", () => craftedDescription({ sets: 2 })],
  ["65,536 slots, 256 sets and a spare wheel (converted)", () => craftedDescription(LARGEST_CONVERTED)],
  ["310,000 geometry references (refused)", () => references(310_000)],
  ["4,000 references to a cell of 1,000 channels (refused)", () => referencesDescription()],
  ["4,096 references to a cell of 47,000 channels (refused)", () => referencesDescription({ references: 4096, channels: 47_000 })],
  ["65,000 modes on a body of 4,096 references to a cell of 1 channel (refused)", () => referencesDescription({ references: 4096, channels: 1, modes: 65_000 })],
  ["a chain of 4,000 nested references (refused)", () => nestedReferencesDescription({ depth: 4000 })],
  ["600,000 empty wheels, 200 × 256 functions naming a wheel that isn't there (converted)", () => missingWheelDescription()],
  ["an honest moving head of 553 modes (converted)", () => honestDescription(HONEST_AT_CAP)],
] as const) {
  const xml: string = make();
  describe(`${name}: ${(xml.length / 1e6).toFixed(1)} MB`, () => {
    bench("reading the XML alone", () => void readGdtfXml(xml), each);
    bench("the whole import", () => void importGdtf(xml, undefined, NOW), each);
  });
}
