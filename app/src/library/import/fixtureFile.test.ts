import { afterEach, describe, expect, it } from "vitest";
import { craftedDescription } from "../../../e2e/gdtf-archives.mjs";
import { setLanguage } from "../../shell/i18n";
import { namedFailure } from "../userFixtures";
import type { FixtureProfile } from "../profile/types";
import { validateProfile } from "../profile/validate";
import {
  checkFixtureFile,
  compareFixtureVersions,
  fixtureFileContent,
  fixtureFileName,
  GDTF_SHARE_LICENSE,
  GDTF_SHARE_SITE,
  IMPORT_FAILURE_TEXTS,
  importGdtf,
  importText,
  keySlug,
  readImportedFixture,
  sortedJson,
  type ImportResult,
} from "./fixtureFile";
import { MAX_WHEEL_SLOTS } from "./gdtf";

const NOW = new Date("2025-03-04T05:06:07.000Z");

const qxf = (maker: string, model: string, extra = "") => `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE FixtureDefinition>
<FixtureDefinition xmlns="http://www.qlcplus.org/FixtureDefinition">
 <Creator><Name>Q Light Controller Plus</Name><Author>Test</Author></Creator>
 <Manufacturer>${maker}</Manufacturer>
 <Model>${model}</Model>
 <Type>Color Changer</Type>
 <Channel Name="Red" Preset="IntensityRed"/>
 <Channel Name="Green" Preset="IntensityGreen"/>
 <Channel Name="Blue" Preset="IntensityBlue"/>
 ${extra}
 <Mode Name="3 channel"><Channel Number="0">Red</Channel><Channel Number="1">Green</Channel><Channel Number="2">Blue</Channel></Mode>
</FixtureDefinition>
`;

const colour = (attribute: string, offset: number) =>
  `<DMXChannel Geometry="Body" Offset="${offset}"><LogicalChannel Attribute="${attribute}"><ChannelFunction Attribute="${attribute}" DMXFrom="0/1" Name="${attribute}"/></LogicalChannel></DMXChannel>`;
const RGB = colour("ColorAdd_R", 1) + colour("ColorAdd_G", 2) + colour("ColorAdd_B", 3);

const gdtf = (typeId: string, name = "Spot 1", channels = RGB) => `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.1">
 <FixtureType Name="${name}" Manufacturer="Acme" FixtureTypeID="${typeId}" Description="A spot">
  <Models><Model Name="Body" Length="0.2" Width="0.3" Height="0.4"/></Models>
  <Geometries><Geometry Name="Body" Model="Body"><Beam Name="Beam" BeamAngle="25"/></Geometry></Geometries>
  <DMXModes><DMXMode Name="Std" Geometry="Body"><DMXChannels>${channels}</DMXChannels></DMXMode></DMXModes>
 </FixtureType>
</GDTF>`;

const oflRecord = (extra: Record<string, unknown> = {}) => ({
  name: "Lightcan",
  categories: ["Color Changer"],
  meta: { authors: ["Someone"], createDate: "2020-01-01", lastModifyDate: "2020-01-01" },
  availableChannels: {
    Red: { capability: { type: "ColorIntensity", color: "Red" } },
    Green: { capability: { type: "ColorIntensity", color: "Green" } },
    Blue: { capability: { type: "ColorIntensity", color: "Blue" } },
  },
  modes: [{ name: "3-channel", channels: ["Red", "Green", "Blue"] }],
  ...extra,
});

const userPar = (changes: Partial<FixtureProfile> = {}): FixtureProfile => ({
  id: "user/acme-par-ab12",
  manufacturer: "Acme",
  model: "Par",
  category: "uplight",
  mount: "floor",
  physical: {},
  modes: [{ id: "3ch", name: "3 channels", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] }],
  user: { revision: 2, updated: "2025-01-01T00:00:00.000Z" },
  ...changes,
});

const def = (result: ImportResult): FixtureProfile => {
  if ("error" in result) throw new Error(importText(result.error));
  return result.def;
};

/** What the user reads of a failed import. */
const said = (result: ImportResult) => ("error" in result ? importText(result.error) : "a profile");

describe("import dispatch", () => {
  it.each([
    ["QLC+ XML", qxf("Acme", "Par RGB"), "user/acme-par-rgb-qlcplus", "qlcplus", "acme/par-rgb"],
    ["QLC+ XML without a maker", qxf("", "Par RGB"), "user/unknown-par-rgb-qlcplus", "qlcplus", "unknown/par-rgb"],
    ["GDTF text", gdtf("A1B2-C3D4-0000"), "user/acme-spot-1-gdtf-a1b2c3", "gdtf", "a1b2-c3d4-0000"],
    ["GDTF text without a type id", gdtf(""), "user/acme-spot-1-gdtf", "gdtf", "acme/spot-1"],
    [
      "an Open Fixture Library record with keys",
      oflRecord({ manufacturerKey: "american-dj", fixtureKey: "lightcan-x" }),
      "user/american-dj-lightcan-ofl",
      "ofl",
      "american-dj/lightcan-x",
    ],
    [
      "an Open Fixture Library record without keys",
      oflRecord(),
      "user/unknown-lightcan-ofl",
      "ofl",
      "unknown/lightcan",
    ],
  ])("%s becomes a converted user fixture", (_name, answer, id, library, key) => {
    const result = readImportedFixture(answer, { now: NOW });
    const profile = def(result);
    expect(result).toMatchObject({ converted: true });
    expect(profile.id).toBe(id);
    expect(profile.source).toMatchObject({ library, key });
    expect(profile.source).not.toHaveProperty("revision");
    expect(profile.user).toEqual({ revision: 1, updated: "2025-03-04T05:06:07.000Z" });
    expect(validateProfile(profile)).toEqual([]);
  });

  it("names an Open Fixture Library maker from the library, else from its key", () => {
    const record = oflRecord({ manufacturerKey: "american-dj", fixtureKey: "lightcan" });
    expect(def(readImportedFixture(record)).manufacturer).toBe("American Dj");
    expect(def(readImportedFixture(record, { makers: ["Acme", "American DJ"] })).manufacturer).toBe("American DJ");
  });

  it.each([
    ["text that is neither GDTF nor QLC+", "<html><body>hi</body></html>", "This isn't a fixture file."],
    ["plain text", "hello", "This isn't a fixture file."],
    ["GDTF text with no fixture type", `<GDTF DataVersion="1.1"></GDTF>`, "This isn't a fixture file."],
    [
      "a GDTF fixture that can't be patched",
      gdtf("A1", "Spot", `<DMXChannel DMXBreak="2" Geometry="Body" Offset="1"><LogicalChannel Attribute="Dimmer"/></DMXChannel>`),
      "This fixture can't be used: its DMX modes need more than one DMX address or universe, which lumiko can't patch yet.",
    ],
    ["a list", [], "This isn't a fixture file."],
    ["a number", 5, "This isn't a fixture file."],
    ["an object of another kind", { name: 5 }, "This isn't a lumiko fixture file."],
    ["an Open Fixture Library record that is a hazer", oflRecord({ categories: ["Hazer"] }), "This fixture can't be used: lumiko can't draw a hazer yet."],
  ])("%s is refused", (_name, answer, error) => {
    expect(said(readImportedFixture(answer))).toBe(error);
  });

  it("fills in a GDTF Share download's source", () => {
    const withRow = def(importGdtf(gdtf("ABCDEF"), { rid: 4711, creator: "Robe", uploader: "manufacturer" }, NOW));
    expect(withRow.source).toMatchObject({
      library: "gdtf",
      version: "4711",
      url: GDTF_SHARE_SITE,
      authors: ["Robe"],
      license: GDTF_SHARE_LICENSE,
      uploader: "manufacturer",
    });
    expect(def(importGdtf(gdtf("ABCDEF"), { rid: 1, uploader: "user" })).source?.authors).toEqual([]);
  });

  it("gives two GDTF files of one name but different type ids different ids; one QLC+ slug one id", () => {
    expect(def(readImportedFixture(gdtf("111111"))).id).not.toBe(def(readImportedFixture(gdtf("222222"))).id);
    const a = def(readImportedFixture(qxf("Acme", "Par RGB")));
    const b = def(readImportedFixture(qxf("ACME", "Par-RGB", `<Channel Name="Dim" Preset="IntensityMasterDimmer"/>`)));
    expect(b.id).toBe(a.id);
  });
});

describe("import failures in the user's language", () => {
  afterEach(() => setLanguage("en"));
  const picked = (answer: unknown, file = "/home/dj/Downloads/Spot.gdtf") => namedFailure(readImportedFixture(answer), file);
  const brokenXml = `<?xml version="1.0"?>\n<GDTF DataVersion="1.1">\n  <FixtureType Name="Spot">\n    <Emitters\n  </FixtureType>\n</GDTF>`;

  it.each([
    [
      "GDTF whose XML breaks",
      picked(brokenXml),
      "Das ist keine Scheinwerferdatei. (Spot.gdtf: ihr XML bricht in Zeile 5, Spalte 3 ab: boolean attribute '</FixtureType' is not allowed.)",
    ],
    ["GDTF without a fixture type", picked(`<GDTF DataVersion="1.1"><Fixture/></GDTF>`), "Das ist keine Scheinwerferdatei. (Spot.gdtf: ihr fehlt das Element FixtureType)"],
    [
      "GDTF without a DMX mode",
      picked(`<GDTF DataVersion="1.1"><FixtureType Name="Spot"><DMXModes/></FixtureType></GDTF>`),
      "Das ist keine Scheinwerferdatei. (Spot.gdtf: ihr Scheinwerfertyp hat keinen DMX-Modus)",
    ],
    [
      "XML that is neither GDTF nor QLC+",
      picked(`<Show><Cue/></Show>`, "C:\\Shows\\Cue list.xml"),
      "Das ist keine Scheinwerferdatei. (Cue list.xml: sie ist weder eine GDTF-Beschreibung noch eine QLC+-Scheinwerferdefinition)",
    ],
    [
      "a GDTF fixture that can't be patched",
      picked(gdtf("A1", "Spot", `<DMXChannel DMXBreak="2" Geometry="Body" Offset="1"><LogicalChannel Attribute="Dimmer"/></DMXChannel>`)),
      "Dieser Scheinwerfer kann nicht verwendet werden: seine DMX-Modi brauchen mehr als eine DMX-Adresse oder ein Universum, was lumiko noch nicht patchen kann.",
    ],
    [
      "a GDTF wheel of more slots than a DMX channel can select",
      picked(craftedDescription({ slots: MAX_WHEEL_SLOTS + 1, sets: 2 })),
      "Dieser Scheinwerfer kann nicht verwendet werden: sein Rad „Colors“ hat 65537 Plätze, mehr als ein DMX-Kanal auswählen kann (65536), die Datei ist also beschädigt.",
    ],
    ["an Open Fixture Library hazer", picked(oflRecord({ categories: ["Hazer"] })), "Dieser Scheinwerfer kann nicht verwendet werden: lumiko kann noch keinen Hazer darstellen."],
    ["a list", picked([]), "Das ist keine Scheinwerferdatei."],
    ["another kind of JSON", picked({ name: 5 }), "Das ist keine Scheinwerferdatei von lumiko."],
    [
      "a fixture file of a newer lumiko",
      picked({ ...fixtureFileContent(userPar()), formatVersion: 2 }),
      "Diese Scheinwerferdatei stammt aus einem neueren lumiko. Aktualisiere lumiko, um sie zu importieren.",
    ],
  ])("%s is said in German, with no English of ours left", (_name, result, german) => {
    setLanguage("de");
    expect(said(result)).toBe(german);
    const english = IMPORT_FAILURE_TEXTS.flatMap((text) => text.split(/\{\d\}/)).filter((piece) => piece.trim().length > 3);
    expect(english.filter((piece) => said(result).includes(piece))).toEqual([]);
  });
});

describe("fixture files", () => {
  const file = (changes: Record<string, unknown> = {}) => ({ ...fixtureFileContent(userPar()), ...changes });

  it.each([
    ["no format", { format: undefined }, "This isn't a lumiko fixture file."],
    ["another format", { format: "other" }, "This isn't a lumiko fixture file."],
    ["no format version", { formatVersion: undefined }, "This fixture file is damaged: it has no format version."],
    ["format version 1.5", { formatVersion: 1.5 }, "This fixture file is damaged: it has no format version."],
    ["format version 0", { formatVersion: 0 }, "This fixture file is damaged: it has no format version."],
    ["format version as text", { formatVersion: "1" }, "This fixture file is damaged: it has no format version."],
    ["format version 2", { formatVersion: 2 }, "This fixture file was made by a newer lumiko. Update lumiko to import it."],
    ["an open library id", { id: "ofl/acme/par" }, "This file doesn't hold a fixture made by a DJ, so it can't be imported."],
    ["no id", { id: undefined }, "This file doesn't hold a fixture made by a DJ, so it can't be imported."],
    ["no modes", { modes: [] }, "This fixture can't be used: no modes."],
  ])("a file with %s is refused", (_name, changes, error) => {
    const value = JSON.parse(JSON.stringify(file(changes)));
    const result = checkFixtureFile(value);
    if (error.endsWith("no modes.")) expect(said(result)).toMatch(/^This fixture can't be used: .+\.$/);
    else expect(result).toEqual({ error: { text: error } });
  });

  it("reads a valid file without its format members", () => {
    const { user: _user, ...bare } = userPar();
    expect(checkFixtureFile(file())).toEqual({ def: userPar() });
    expect(readImportedFixture(file())).toEqual({ def: userPar() });
    expect(checkFixtureFile({ ...file(), user: undefined })).toEqual({ def: { ...bare, user: { revision: 0 } } });
  });

  it("writes the user block without a declined revision, or revision 0 when there is none", () => {
    const content = fixtureFileContent(userPar({ user: { revision: 3, updated: "x", declinedRevision: 2 } }));
    expect(Object.keys(content).slice(0, 3)).toEqual(["format", "formatVersion", "id"]);
    expect(content.user).toEqual({ revision: 3, updated: "x" });
    const { user: _user, ...bare } = userPar();
    expect(fixtureFileContent(bare as FixtureProfile).user).toEqual({ revision: 0 });
    // What is exported imports again as the same profile.
    expect(checkFixtureFile(JSON.parse(JSON.stringify(fixtureFileContent(userPar()))))).toEqual({ def: userPar() });
  });

  it.each([
    ["Équipe", "Fog 2000", "equipe-fog-2000.lumikofixture.json"],
    ["", "!!", "fixture.lumikofixture.json"],
    ["Ａｃｍｅ", "Par", "acme-par.lumikofixture.json"],
  ])("the file name of %j %j is %s", (manufacturer, model, name) => {
    expect(fixtureFileName({ manufacturer, model })).toBe(name);
  });

  it.each([
    ["-Acme--Par-", "acme-par"],
    ["  x  ", "x"],
    ["Éclair", "clair"],
  ])("keySlug(%j) is %j", (text, slug) => {
    expect(keySlug(text)).toBe(slug);
  });
});

describe("version comparison", () => {
  const stored = userPar();
  it.each([
    ["nothing stored", userPar(), undefined, false, { kind: "new" }],
    ["a file of the same revision", userPar({ model: "Other" }), stored, false, { kind: "same" }],
    ["a file of a later revision", userPar({ user: { revision: 5, updated: "" } }), stored, false, { kind: "newer", have: 2, incoming: 5 }],
    ["a file of an earlier revision", userPar({ user: undefined }), stored, false, { kind: "older", have: 2, incoming: 0 }],
    [
      "a conversion differing only in user, source and member order",
      { ...userPar({ user: { revision: 1, updated: "y" } }), source: { library: "qlcplus", key: "k", authors: [], license: "" } },
      Object.fromEntries(Object.entries(stored).reverse()),
      true,
      { kind: "same" },
    ],
    ["a changed conversion", userPar({ model: "Par 2" }), stored, true, { kind: "changed" }],
  ] as const)("%s", (_name, incoming, have, converted, expected) => {
    expect(compareFixtureVersions(incoming as FixtureProfile, have as FixtureProfile | undefined, converted)).toEqual(expected);
  });

  it("compares canonical text: sorted members, absent values left out", () => {
    expect(sortedJson({ b: [1, { d: undefined, c: "x" }], a: null })).toBe('{"a":null,"b":[1,{"c":"x"}]}');
    expect(sortedJson(undefined)).toBe("null");
  });
});
