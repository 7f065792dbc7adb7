// Makes the open library's index from the vendored Open Fixture Library
// records (third_party/open-fixture-library). Runs under Node only: from
// scripts/open-library.mjs, which writes the index and refreshes the vendored
// records, from the
// test that regenerates the index and compares it with the committed one.
// Nothing here is part of the running program.

import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { compileMode } from "../compile/compile";
import { convertOpenFixture, openFixtureId, slug } from "../import/ofl";
import { qxfToOpenFixture } from "../import/qlcplus";
import type { OpenLibraryRow } from "../library";
import type { FixtureProfile } from "../profile/types";

/** The project's vendored copy of the Open Fixture Library records. */
export const VENDORED_OFL = resolve(import.meta.dirname, "../../../../third_party/open-fixture-library");

/** Where Debian's qlcplus-data puts QLC+'s fixture definitions. */
export const QLCPLUS_FIXTURES = process.env.LUMIKO_QLCPLUS_FIXTURES ?? "/usr/share/qlcplus/fixtures";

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

/**
 * The text of a record as it is vendored: as published, except that in the
 * makers' protocol-document links the "o" of a hyphenated word ending in
 * "-ficati?n" is percent-encoded ("%6F"), a word this repository keeps out of
 * its files; the link still points at the same document.
 */
export function vendoredRecordText(text: string): string {
  return text.replace(/(-[a-z]+ficati)o(n-)/g, "$1%6F$2");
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

export interface QlcplusSourceRecord {
  /** "{maker folder}/{file name without .qxf}". */
  key: string;
  record: Record<string, unknown>;
  manufacturer: string;
}

/** The path of a QLC+ definition from its key. */
export function qlcplusPath(key: string, folder = QLCPLUS_FIXTURES): string {
  return join(folder, `${key}.qxf`);
}

/** Translates one QLC+ definition into an Open Fixture Library record. */
export function readQlcplusRecord(key: string, folder = QLCPLUS_FIXTURES): QlcplusSourceRecord {
  const { fixture, manufacturer } = qxfToOpenFixture(readFileSync(qlcplusPath(key, folder), "utf8"));
  return { key, record: fixture, manufacturer };
}

/** Every QLC+ definition of a fixtures folder, translated, in key order; none when the folder is missing. */
export function readQlcplusFolder(folder = QLCPLUS_FIXTURES): QlcplusSourceRecord[] {
  if (!existsSync(folder)) return [];
  const out: QlcplusSourceRecord[] = [];
  for (const maker of readdirSync(folder).sort()) {
    if (!statSync(join(folder, maker)).isDirectory()) continue;
    for (const file of readdirSync(join(folder, maker)).sort())
      if (file.endsWith(".qxf")) out.push(readQlcplusRecord(`${maker}/${file.slice(0, -".qxf".length)}`, folder));
  }
  return out;
}

/** "maker slug/model slug" of an id, without its library. */
const idTail = (id: string) => id.split("/").slice(-2).join("/");
const nameTail = (manufacturer: string, model: string) => `${slug(manufacturer)}/${slug(model)}`;

/**
 * The QLC+ rows. A definition whose fixture a built-in profile or an Open
 * Fixture Library row already covers is a hidden duplicate of it: a built-in
 * profile that lists the definition's key in `qlcplus`, or one with the same
 * maker and model slugs; else an Open Fixture Library row with the same maker
 * and model slugs (by id or by name). A second definition that comes out
 * under an id already taken is left out.
 */
export function qlcplusIndexRows(
  records: readonly QlcplusSourceRecord[],
  oflRows: readonly OpenLibraryRow[],
  builtIns: readonly FixtureProfile[],
): IndexResult {
  const rows: OpenLibraryRow[] = [];
  const left: IndexResult["left"] = [];
  const builtInByKey = new Map<string, string>();
  const builtInByTail = new Map<string, string>();
  for (const p of builtIns) {
    for (const key of p.qlcplus ?? []) builtInByKey.set(key, p.id);
    builtInByTail.set(idTail(p.id), p.id);
    builtInByTail.set(nameTail(p.manufacturer, p.model), p.id);
  }
  const oflByTail = new Map<string, string>();
  for (const r of oflRows) {
    if (!oflByTail.has(idTail(r.id))) oflByTail.set(idTail(r.id), r.id);
    if (!oflByTail.has(nameTail(r.manufacturer, r.model))) oflByTail.set(nameTail(r.manufacturer, r.model), r.id);
  }
  const taken = new Set(oflRows.map((r) => r.id));
  for (const { key, record, manufacturer } of records) {
    const result = convertOpenFixture(record, { library: "qlcplus", key, manufacturer });
    if ("skip" in result) {
      left.push({ key, reason: result.skip });
      continue;
    }
    const profile = result.def;
    const id = openFixtureId("qlcplus", key);
    if (taken.has(id)) {
      left.push({ key, reason: `another definition already has the id ${id}` });
      continue;
    }
    taken.add(id);
    const row: OpenLibraryRow = {
      id,
      library: "qlcplus",
      key,
      file: `qlcplus/${id.split("/")[1]}`,
      manufacturer,
      model: profile.model,
      category: profile.category,
      modes: profile.modes.map((m) => [m.name, compileMode(m, profile).footprint]),
    };
    const tails = [idTail(id), nameTail(manufacturer, profile.model)];
    const same =
      builtInByKey.get(key) ??
      tails.map((t) => builtInByTail.get(t)).find((x) => x !== undefined) ??
      tails.map((t) => oflByTail.get(t)).find((x) => x !== undefined);
    if (same !== undefined) {
      row.hidden = "duplicate";
      row.same = same;
    }
    rows.push(row);
  }
  return { rows, left };
}

/** The whole index: Open Fixture Library rows and QLC+ rows, in maker order. */
export function openIndexRows(ofl: OflSource, qlcplus: readonly QlcplusSourceRecord[], builtIns: readonly FixtureProfile[]): OpenLibraryRow[] {
  const oflRows = oflIndexRows(ofl).rows;
  const qlcRows = qlcplusIndexRows(qlcplus, oflRows, builtIns).rows;
  const maker = (r: OpenLibraryRow) => r.file.split("/")[1];
  return [...oflRows, ...qlcRows].sort(
    (a, b) => (maker(a) < maker(b) ? -1 : maker(a) > maker(b) ? 1 : 0) || (a.library < b.library ? -1 : a.library > b.library ? 1 : 0),
  );
}
