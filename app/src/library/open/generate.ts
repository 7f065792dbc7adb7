// Makes the open library's index from the vendored Open Fixture Library
// records (third_party/open-fixture-library). Runs under Node only: from
// scripts/open-library.mjs, which writes the index and refreshes the vendored
// records, from the
// test that regenerates the index and compares it with the committed one.
// Nothing here is part of the running program.

import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { compileMode } from "../compile/compile";
import { convertOpenFixture, openFixtureId } from "../import/ofl";
import type { OpenLibraryRow } from "../library";

/** The project's vendored copy of the Open Fixture Library records. */
export const VENDORED_OFL = resolve(import.meta.dirname, "../../../../third_party/open-fixture-library");

/** The committed index module. */
export const INDEX_FILE = resolve(import.meta.dirname, "index.json");

export interface OflSourceRecord {
  /** "{maker key}/{fixture key}", also the record's path under fixtures/ without ".json". */
  key: string;
  text: string;
  record: Record<string, unknown>;
}

export interface OflSource {
  makers: Record<string, { name?: string }>;
  records: OflSourceRecord[];
}

/** Reads an Open Fixture Library folder (with fixtures/ and fixtures/manufacturers.json), in key order. */
export function readOflFolder(folder: string): OflSource {
  const fixtures = join(folder, "fixtures");
  const makers = JSON.parse(readFileSync(join(fixtures, "manufacturers.json"), "utf8")) as OflSource["makers"];
  const records: OflSourceRecord[] = [];
  for (const maker of readdirSync(fixtures).sort()) {
    if (maker.endsWith(".json")) continue;
    for (const file of readdirSync(join(fixtures, maker)).sort()) {
      if (!file.endsWith(".json")) continue;
      const text = readFileSync(join(fixtures, maker, file), "utf8");
      records.push({ key: `${maker}/${file.slice(0, -".json".length)}`, text, record: JSON.parse(text) });
    }
  }
  return { makers, records };
}

export interface IndexResult {
  rows: OpenLibraryRow[];
  /** Records that are not fixtures (redirects to another record) or that don't convert, with the reason. */
  left: { key: string; reason: string }[];
}

/** One index row per record that converts, in key order. */
export function oflIndexRows(source: OflSource): IndexResult {
  const rows: OpenLibraryRow[] = [];
  const left: IndexResult["left"] = [];
  for (const { key, record } of source.records) {
    if ("redirectTo" in record) {
      left.push({ key, reason: "it redirects to another record" });
      continue;
    }
    const maker = key.split("/")[0];
    const manufacturer = source.makers[maker]?.name ?? maker;
    const result = convertOpenFixture(record, { library: "ofl", key, manufacturer });
    if ("skip" in result) {
      left.push({ key, reason: result.skip });
      continue;
    }
    const profile = result.def;
    const id = openFixtureId("ofl", key);
    rows.push({
      id,
      library: "ofl",
      key,
      file: `ofl/${id.split("/")[1]}`,
      manufacturer,
      model: profile.model,
      category: profile.category,
      modes: profile.modes.map((m) => [m.name, compileMode(m, profile).footprint]),
    });
  }
  return { rows, left };
}

/** The index module's text: one row a line, so that changes read well in a diff. */
export function indexText(rows: readonly OpenLibraryRow[]): string {
  return `{"fixtures": [\n${rows.map((r) => JSON.stringify(r)).join(",\n")}\n]}\n`;
}
