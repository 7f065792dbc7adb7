// Fixture files and imports: what the back end answers for a picked file (a
// GDTF description, QLC+ XML, an Open Fixture Library record or a lumiko
// fixture file) becomes a profile with an id in the user layer, and a user
// fixture becomes a fixture file to share. Pure functions (but for saying a
// failure in the user's language); the file work is the back end's.

import { translate } from "../../shell/i18n";
import { nameSlug, userFixtureId } from "../profile/edit";
import type { FixtureProfile } from "../profile/types";
import { USER_PREFIX, validateProfile } from "../profile/validate";
import {
  GdtfRefusal,
  gdtfToOpenFixture,
  isGdtfText,
  NAME_TOO_LONG,
  NEEDS_MORE_ADDRESSES,
  NESTED_TOO_DEEP,
  NO_DMX_MODE,
  NO_FIXTURE_TYPE,
  NO_GDTF_ROOT,
  NO_PATCHABLE_MODE,
  NotGdtfError,
  REFERENCE_CYCLE,
  TOO_MANY_INSTANCES,
  TOO_MANY_SLOTS,
  XML_BREAKS,
  XML_UNREADABLE,
} from "./gdtf";
import { cantDrawYet, convertOpenFixture, NOT_AN_OFL_RECORD, NOTHING_TO_DRAW, SKIPPED_OFL_CATEGORIES, type OpenFixtureContext } from "./ofl";
import { slug } from "./ofl/record";
import { NOT_QXF, qxfToOpenFixture } from "./qlcplus";

export const FIXTURE_FILE_FORMAT = "lumiko-fixture";
export const FIXTURE_FILE_VERSION = 1;
export const FIXTURE_FILE_EXTENSION = ".lumikofixture.json";

export const GDTF_SHARE_SITE = "https://gdtf-share.com/";
export const GDTF_SHARE_LICENSE =
  "Downloaded from GDTF Share under its terms of use; the author of the file keeps the rights to it.";

export const NOT_A_FIXTURE_FILE = "This isn't a fixture file.";
export const NOT_OUR_FIXTURE_FILE = "This isn't a lumiko fixture file.";
export const DAMAGED_FIXTURE_FILE = "This fixture file is damaged: it has no format version.";
export const NEWER_FIXTURE_FILE = "This fixture file was made by a newer lumiko. Update lumiko to import it.";
export const NOT_A_USER_FIXTURE = "This file doesn't hold a fixture made by a DJ, so it can't be imported.";
export const CANT_BE_USED = "This fixture can't be used: {0}.";
const NEITHER_GDTF_NOR_QXF = "it is neither a GDTF description nor a QLC+ fixture definition";
/** A failure with the file's name and what is wrong with it: "This isn't a fixture file. (Spot.gdtf: …)". */
export const NAMED_FAILURE = "{0} ({1}: {2})";

/** A converter's sentence as the reason that follows CANT_BE_USED ("Its geometry references form a cycle." → "its geometry references form a cycle"). */
const asReason = (sentence: string) => `${sentence.charAt(0).toLowerCase()}${sentence.slice(1)}`.replace(/\.$/, "");

/** Every fixed text of an import's failure, each with an entry in the translation tables. */
export const IMPORT_FAILURE_TEXTS: readonly string[] = [
  NOT_A_FIXTURE_FILE,
  NOT_OUR_FIXTURE_FILE,
  DAMAGED_FIXTURE_FILE,
  NEWER_FIXTURE_FILE,
  NOT_A_USER_FIXTURE,
  CANT_BE_USED,
  NAMED_FAILURE,
  NEITHER_GDTF_NOR_QXF,
  XML_BREAKS,
  XML_UNREADABLE,
  NO_GDTF_ROOT,
  NO_FIXTURE_TYPE,
  NO_DMX_MODE,
  ...[REFERENCE_CYCLE, TOO_MANY_INSTANCES, NESTED_TOO_DEEP, NAME_TOO_LONG, TOO_MANY_SLOTS, NEEDS_MORE_ADDRESSES, NO_PATCHABLE_MODE].map(asReason),
  NOT_AN_OFL_RECORD,
  NOTHING_TO_DRAW,
  ...SKIPPED_OFL_CATEGORIES.map(cantDrawYet),
];

/**
 * A sentence to show, in English with its placeholders' values: a text value
 * is shown as it is (a file name, a line number, the XML reader's words), a
 * sentence value in the user's language where it has an entry.
 */
export interface ImportText {
  text: string;
  values?: Readonly<Record<string, string | number | ImportText>>;
}

/** A profile, or why there is none: `detail` says what is wrong with a file that isn't a fixture file. */
export type ImportResult = { error: ImportText; detail?: ImportText } | { def: FixtureProfile; converted?: true };

/** An import's sentence in the user's language. */
export function importText(said: ImportText): string {
  const values: Record<string, string | number> = {};
  for (const [name, value] of Object.entries(said.values ?? {})) values[name] = typeof value === "object" ? importText(value) : value;
  return translate(said.text, values);
}

/** A fixture that can't be used, and why (`values` fill the reason's placeholders). */
const cantBeUsed = (reason: string, values?: ImportText["values"]): ImportResult => ({
  error: { text: CANT_BE_USED, values: { 0: values === undefined ? { text: reason } : { text: reason, values } } },
});

/** A row of the GDTF Share list that a download came from. */
export interface GdtfShareRow {
  rid: number | string;
  creator?: string;
  uploader: "manufacturer" | "user" | string;
}

export interface ImportOptions {
  /** The library's maker names, to name an Open Fixture Library record's maker. */
  makers?: readonly string[];
  /** The time stamped on converted profiles. */
  now?: Date;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Lower case; runs of other characters than a–z and 0–9 as "-"; one "-" off each end (as the OFL reader keys). */
export const keySlug = slug;

const makerOrUnknown = (name: unknown) => (typeof name === "string" && name.trim() !== "" ? name : "Unknown");

/** "american-dj" → "American Dj". */
function titleFromKey(key: string): string {
  return key.replace(/^[a-z]/, (c) => c.toUpperCase()).replace(/-([a-z])/g, (_m, c: string) => ` ${c.toUpperCase()}`);
}

/** A converted record as a user fixture, or the reason it can't be one. */
function convertRecord(record: Record<string, unknown>, context: OpenFixtureContext & { id: string }, now: Date): ImportResult {
  const result = convertOpenFixture(record, context);
  if ("skip" in result) return cantBeUsed(result.skip);
  const { revision: _revision, declined: _declined, ...source } = result.def.source ?? ({} as NonNullable<FixtureProfile["source"]>);
  const def: FixtureProfile = {
    ...result.def,
    id: context.id,
    source: source as FixtureProfile["source"],
    user: { revision: 1, updated: now.toISOString() },
  };
  return { def, converted: true };
}

/** A GDTF description (with the GDTF Share row it was downloaded from) as a user fixture. */
export function importGdtf(text: string, row?: GdtfShareRow, now: Date = new Date()): ImportResult {
  let read: ReturnType<typeof gdtfToOpenFixture>;
  try {
    read = gdtfToOpenFixture(text);
  } catch (error) {
    if (error instanceof GdtfRefusal) return cantBeUsed(asReason(error.reason), error.values);
    const message = error instanceof Error ? error.message : String(error);
    if (!isGdtfText(text) || message.includes("isn't a GDTF"))
      return error instanceof NotGdtfError
        ? { error: { text: NOT_A_FIXTURE_FILE }, detail: { text: error.detail, values: error.values } }
        : { error: { text: NOT_A_FIXTURE_FILE } };
    return cantBeUsed(asReason(message));
  }
  const manufacturer = makerOrUnknown(read.manufacturer);
  const name = typeof read.fixture.name === "string" ? read.fixture.name : "";
  const hex = read.fixtureTypeId.toLowerCase().replace(/[^0-9a-f]/g, "").slice(0, 6);
  const context: OpenFixtureContext & { id: string } = {
    library: "gdtf",
    key: read.fixtureTypeId !== "" ? read.fixtureTypeId : `${keySlug(manufacturer)}/${keySlug(name)}`,
    manufacturer,
    id: userFixtureId(manufacturer, name, hex === "" ? "gdtf" : `gdtf-${hex}`),
  };
  if (row) {
    context.version = String(row.rid);
    context.url = GDTF_SHARE_SITE;
    context.authors = row.creator ? [row.creator] : [];
    context.license = GDTF_SHARE_LICENSE;
    context.uploader = row.uploader;
  }
  return convertRecord(read.fixture, context, now);
}

/** A conversion of an import: what `read_fixture_file` answered for a picked file, or a GDTF Share download. */
export type ImportJob =
  | { kind: "file"; answer: unknown; makers: readonly string[]; now: Date }
  | { kind: "gdtf"; text: string; row?: GdtfShareRow; now: Date };

/** The import result of a conversion. */
export function runImportJob(job: ImportJob): ImportResult {
  return job.kind === "gdtf" ? importGdtf(job.text, job.row, job.now) : readImportedFixture(job.answer, { makers: job.makers, now: job.now });
}

/** What `read_fixture_file` answered, as a profile for the user layer or the reason it isn't one. */
export function readImportedFixture(answer: unknown, options: ImportOptions = {}): ImportResult {
  const now = options.now ?? new Date();
  if (typeof answer === "string") {
    if (isGdtfText(answer)) return importGdtf(answer, undefined, now);
    let read: ReturnType<typeof qxfToOpenFixture>;
    try {
      read = qxfToOpenFixture(answer);
    } catch (error) {
      const said = error instanceof Error ? error.message : String(error);
      return {
        error: { text: NOT_A_FIXTURE_FILE },
        detail: said === NOT_QXF ? { text: NEITHER_GDTF_NOR_QXF } : { text: XML_UNREADABLE, values: { 0: said } },
      };
    }
    const manufacturer = makerOrUnknown(read.manufacturer);
    const name = typeof read.fixture.name === "string" ? read.fixture.name : "";
    return convertRecord(
      read.fixture,
      {
        library: "qlcplus",
        key: `${keySlug(manufacturer)}/${keySlug(name)}`,
        manufacturer,
        id: userFixtureId(manufacturer, name, "qlcplus"),
      },
      now,
    );
  }
  if (isObject(answer) && !Object.hasOwn(answer, "format") && Array.isArray(answer.modes) && typeof answer.name === "string") {
    const makerKey = typeof answer.manufacturerKey === "string" ? answer.manufacturerKey : "";
    const maker = makerKey === "" ? undefined : (options.makers ?? []).find((m) => keySlug(m) === makerKey);
    const manufacturer = makerOrUnknown(maker ?? titleFromKey(makerKey));
    const key =
      makerKey !== "" && typeof answer.fixtureKey === "string"
        ? `${makerKey}/${answer.fixtureKey}`
        : `${keySlug(manufacturer)}/${keySlug(answer.name)}`;
    return convertRecord(answer, { library: "ofl", key, manufacturer, id: userFixtureId(manufacturer, answer.name, "ofl") }, now);
  }
  return checkFixtureFile(answer);
}

/** A lumiko fixture file's profile, or the check it fails. */
export function checkFixtureFile(value: unknown): ImportResult {
  if (!isObject(value)) return { error: { text: NOT_A_FIXTURE_FILE } };
  if (value.format !== FIXTURE_FILE_FORMAT) return { error: { text: NOT_OUR_FIXTURE_FILE } };
  const version = value.formatVersion;
  if (typeof version !== "number" || !Number.isInteger(version) || version < 1) return { error: { text: DAMAGED_FIXTURE_FILE } };
  if (version > FIXTURE_FILE_VERSION) return { error: { text: NEWER_FIXTURE_FILE } };
  const { format: _format, formatVersion: _version, ...rest } = value;
  if (typeof rest.id !== "string" || !rest.id.startsWith(USER_PREFIX)) return { error: { text: NOT_A_USER_FIXTURE } };
  const problems = validateProfile(rest);
  if (problems.length > 0) return cantBeUsed(problems.join("; "));
  const user = isObject(rest.user) ? rest.user : undefined;
  if (user && user.revision !== undefined) return { def: rest as FixtureProfile };
  return { def: { ...rest, user: { ...(user ?? {}), revision: 0 } } as FixtureProfile };
}

/** JSON text with every object's members sorted by name and absent values left out. */
export function sortedJson(value: unknown): string {
  return write(value) ?? "null";
}

function write(v: unknown): string | undefined {
  if (v === undefined || typeof v === "function" || typeof v === "symbol") return undefined;
  if (Array.isArray(v)) return `[${v.map((x) => write(x) ?? "null").join(",")}]`;
  if (isObject(v)) {
    const parts: string[] = [];
    for (const key of Object.keys(v).sort()) {
      const text = write(v[key]);
      if (text !== undefined) parts.push(`${JSON.stringify(key)}:${text}`);
    }
    return `{${parts.join(",")}}`;
  }
  return JSON.stringify(v) ?? "null";
}

export type VersionComparison =
  | { kind: "new" }
  | { kind: "same" }
  | { kind: "changed" }
  | { kind: "newer"; have: number; incoming: number }
  | { kind: "older"; have: number; incoming: number };

/** An incoming profile against the user's profile of the same id. */
export function compareFixtureVersions(
  incoming: FixtureProfile,
  stored: FixtureProfile | undefined,
  converted: boolean,
): VersionComparison {
  if (stored === undefined) return { kind: "new" };
  if (converted) {
    const { user: _u1, source: _s1, ...a } = incoming;
    const { user: _u2, source: _s2, ...b } = stored;
    return sortedJson(a) === sortedJson(b) ? { kind: "same" } : { kind: "changed" };
  }
  const have = stored.user?.revision ?? 0;
  const comingIn = incoming.user?.revision ?? 0;
  if (comingIn === have) return { kind: "same" };
  return comingIn > have ? { kind: "newer", have, incoming: comingIn } : { kind: "older", have, incoming: comingIn };
}

/** The fixture file of a user fixture. */
export function fixtureFileContent(profile: FixtureProfile): Record<string, unknown> {
  const { declinedRevision: _declined, ...user } = profile.user ?? { revision: 0 };
  return { format: FIXTURE_FILE_FORMAT, formatVersion: FIXTURE_FILE_VERSION, ...profile, user };
}

/** The file name offered when a fixture is exported. */
export function fixtureFileName(profile: Pick<FixtureProfile, "manufacturer" | "model">): string {
  const slug = nameSlug(`${profile.manufacturer} ${profile.model}`);
  return `${slug === "" ? "fixture" : slug}${FIXTURE_FILE_EXTENSION}`;
}
