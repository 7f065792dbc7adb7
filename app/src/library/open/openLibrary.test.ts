// @vitest-environment node
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { expandModeChannels, openFixtureId, slug, type OflRecord } from "../import/ofl";
import type { OpenLibraryRow } from "../library";
import index from "./index.json";
import { INDEX_FILE, VENDORED_OFL, indexText, oflIndexRows, readOflFolder } from "./generate";

const rows = (index as unknown as { fixtures: OpenLibraryRow[] }).fixtures;
const vendored = readOflFolder(VENDORED_OFL);
const records = new Map(vendored.records.map((r) => [r.key, r]));

describe("open library index", () => {
  it("is what the generator makes from the vendored records", () => {
    const { rows: made, left } = oflIndexRows(vendored);
    expect(left).toEqual([]);
    expect(indexText(made)).toBe(readFileSync(INDEX_FILE, "utf8"));
  }, 120_000);

  it("lists each vendored record once, in maker order, under the id and file of its key", () => {
    expect(rows.map((r) => r.key)).toEqual(vendored.records.map((r) => r.key));
    expect(new Set(rows.map((r) => r.id)).size).toBe(rows.length);
    for (const row of rows) {
      expect(row.id).toBe(openFixtureId(row.library, row.key));
      expect(row.file).toBe(`${row.library}/${slug(row.key.split("/")[0])}`);
      expect(row.manufacturer).toBe(vendored.makers[row.key.split("/")[0]].name);
    }
  });

  it("gives each row the channel counts of its record's modes with matrix inserts expanded", () => {
    for (const row of rows) {
      const record = records.get(row.key)!.record as OflRecord;
      const counts = (record.modes ?? []).map((m) => expandModeChannels(record, m).length);
      expect(row.modes.map((m) => m[1]), row.id).toEqual(counts);
    }
  });
});

const shared = process.env.LUMIKO_SHARED_DATA;
const upstream = shared ? join(shared, "open-fixture-library") : "";

describe.skipIf(!(upstream && existsSync(upstream)))("vendored records against the shared Open Fixture Library data", () => {
  it("are byte-for-byte copies of every upstream record that converts", () => {
    const source = readOflFolder(upstream);
    const { rows: made } = oflIndexRows(source);
    expect(made.map((r) => r.key)).toEqual(rows.map((r) => r.key));
    const texts = new Map(source.records.map((r) => [r.key, r.text]));
    for (const { key, text } of vendored.records) expect(text === texts.get(key), key).toBe(true);
    expect(readFileSync(join(VENDORED_OFL, "LICENSE"), "utf8")).toBe(readFileSync(join(upstream, "LICENSE"), "utf8"));
  }, 120_000);
});
