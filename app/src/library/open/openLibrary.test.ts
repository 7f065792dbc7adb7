import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { builtInProfiles } from "../builtin";
import { convertOpenFixture } from "../import/ofl";
import { expandModeChannels, openFixtureId, slug, type OflRecord } from "../import/ofl";
import { FixtureLibrary, type OpenLibraryRow } from "../library";
import index from "./index.json";
import {
  INDEX_FILE,
  QLCPLUS_FIXTURES,
  VENDORED_OFL,
  indexText,
  oflIndexRows,
  openIndexRows,
  readOflFolder,
  readQlcplusFolder,
  readQlcplusRecord,
  vendoredRecordText,
} from "./generate";

const rows = (index as unknown as { fixtures: OpenLibraryRow[] }).fixtures;
const vendored = readOflFolder(VENDORED_OFL);
const records = new Map(vendored.records.map((r) => [r.key, r]));
const qlcplusPresent = existsSync(QLCPLUS_FIXTURES);
const oflRows = rows.filter((r) => r.library === "ofl");
const qlcRows = rows.filter((r) => r.library === "qlcplus");

describe("open library index", () => {
  it("holds what the generator makes from the vendored records", () => {
    const { rows: made, left } = oflIndexRows(vendored);
    expect(left).toEqual([]);
    expect(indexText(made)).toBe(indexText(oflRows));
  }, 120_000);

  it.skipIf(!qlcplusPresent)("is what the generator makes from the vendored records and Debian's QLC+ definitions", () => {
    const made = openIndexRows(vendored, readQlcplusFolder(QLCPLUS_FIXTURES), builtInProfiles);
    expect(indexText(made)).toBe(readFileSync(INDEX_FILE, "utf8"));
  }, 120_000);

  it("lists each vendored record once, in maker order, under the id and file of its key", () => {
    expect(oflRows.map((r) => r.key)).toEqual(vendored.records.map((r) => r.key));
    const makers = rows.map((r) => r.file.split("/")[1]);
    expect(makers).toEqual([...makers].sort());
    expect(new Set(rows.map((r) => r.id)).size).toBe(rows.length);
    for (const row of rows) {
      expect(row.id).toBe(openFixtureId(row.library, row.key));
      expect(row.file).toBe(`${row.library}/${slug(row.key.split("/")[0])}`);
      if (row.library === "ofl") expect(row.manufacturer).toBe(vendored.makers[row.key.split("/")[0]].name);
    }
    expect(openFixtureId("qlcplus", "Abstract/Abstract-Twister-4")).toBe("qlcplus/abstract/twister-4");
  });

  it("hides only QLC+ rows, each as a duplicate of a row or built-in profile that is listed", () => {
    const ids = new Set([...rows.filter((r) => !r.hidden).map((r) => r.id), ...builtInProfiles.map((p) => p.id)]);
    for (const row of rows.filter((r) => r.hidden)) {
      expect(row.library, row.id).toBe("qlcplus");
      expect(row.hidden).toBe("duplicate");
      expect(ids.has(row.same!), `${row.id} → ${row.same}`).toBe(true);
    }
  });

  it("lists a hidden QLC+ row among the versions of the fixture it repeats", () => {
    const hidden = qlcRows.find((r) => r.hidden && r.same!.startsWith("ofl/"));
    if (!hidden) return;
    const lib = new FixtureLibrary(builtInProfiles, { convert: convertOpenFixture });
    lib.setOpen(rows, async () => ({}));
    expect(lib.entries().some((e) => e.id === hidden.id)).toBe(false);
    const versions = lib.versions(hidden.id);
    expect(versions[0]).toMatchObject({ id: hidden.same, source: "ofl" });
    expect(versions.map((v) => v.id)).toContain(hidden.id);
  });

  it("gives each row the channel counts of its record's modes with matrix inserts expanded", () => {
    for (const row of qlcplusPresent ? rows : oflRows) {
      const record = (row.library === "ofl" ? records.get(row.key)!.record : readQlcplusRecord(row.key).record) as OflRecord;
      const counts = (record.modes ?? []).map((m) => expandModeChannels(record, m).length);
      expect(row.modes.map((m) => m[1]), row.id).toEqual(counts);
    }
  }, 120_000);
});

const shared = process.env.LUMIKO_SHARED_DATA;
const upstream = shared ? join(shared, "open-fixture-library") : "";

describe.skipIf(!(upstream && existsSync(upstream)))("vendored records against the shared Open Fixture Library data", () => {
  it("are copies of every upstream record that converts, as published but for the percent-encoded link word", () => {
    const source = readOflFolder(upstream);
    const { rows: made } = oflIndexRows(source);
    expect(made.map((r) => r.key)).toEqual(oflRows.map((r) => r.key));
    const texts = new Map(source.records.map((r) => [r.key, vendoredRecordText(r.text)]));
    for (const { key, text } of vendored.records) expect(text === texts.get(key), key).toBe(true);
    expect(readFileSync(join(VENDORED_OFL, "LICENSE"), "utf8")).toBe(readFileSync(join(upstream, "LICENSE"), "utf8"));
  }, 120_000);
});
