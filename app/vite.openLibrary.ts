// The open library's data modules. The index (src/library/open/index.json)
// names, for every record, the file that holds it; this plugin makes one
// lazily loaded module per file, holding exactly the records the index lists:
// "ofl/…" files from the vendored records in third_party/open-fixture-library,
// "qlcplus/…" files from QLC+'s definitions as Debian's qlcplus-data installs
// them, translated into Open Fixture Library records. `virtual:lumiko-open-library` exports `openModules`, a map from
// "./open/{file}.json" to a function that imports that file's module, whose
// default value is {fixtures: record key → record}.
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";
import { qxfToOpenFixture } from "./src/library/import/qlcplus.ts";

const LIST_ID = "virtual:lumiko-open-library";
const FILE_PREFIX = "virtual:lumiko-open-library/";
const INDEX_FILE = resolve(import.meta.dirname, "src/library/open/index.json");
const VENDORED_OFL = resolve(import.meta.dirname, "../third_party/open-fixture-library/fixtures");
const QLCPLUS_FIXTURES = process.env.LUMIKO_QLCPLUS_FIXTURES ?? "/usr/share/qlcplus/fixtures";

interface Row {
  id: string;
  key: string;
  file: string;
}

function indexRows(): Row[] {
  return (JSON.parse(readFileSync(INDEX_FILE, "utf8")) as { fixtures: Row[] }).fixtures;
}

/** The records of one file, keyed as the index lists them. */
function fileRecords(rows: readonly Row[], file: string, watch: (path: string) => void): Record<string, unknown> {
  const fixtures: Record<string, unknown> = {};
  for (const row of rows) {
    if (row.file !== file) continue;
    if (row.file.startsWith("ofl/")) {
      const path = join(VENDORED_OFL, `${row.key}.json`);
      if (!existsSync(path)) throw new Error(`${path}: the vendored record of ${row.id} is missing`);
      watch(path);
      fixtures[row.key] = JSON.parse(readFileSync(path, "utf8"));
    } else {
      const path = join(QLCPLUS_FIXTURES, `${row.key}.qxf`);
      if (!existsSync(path)) throw new Error(`${path}: missing for ${row.id}; install Debian's qlcplus-data`);
      fixtures[row.key] = qxfToOpenFixture(readFileSync(path, "utf8")).fixture;
    }
  }
  return fixtures;
}

/**
 * "ofl/american-dj" → "ofl_american-dj": the module's (and its chunk's) name,
 * so that the same maker in both libraries gets two told-apart chunks.
 */
const moduleName = (file: string) => file.replace("/", "_");

export function openLibrary(): Plugin {
  // The index, read once a build (or once a change, when serving).
  let cached: Row[] | undefined;
  const rowsOnce = () => (cached ??= indexRows());
  return {
    name: "lumiko-open-library",
    buildStart() {
      cached = undefined;
    },
    watchChange(id) {
      if (id === INDEX_FILE) cached = undefined;
    },
    resolveId(id) {
      if (id === LIST_ID || id.startsWith(FILE_PREFIX)) return `\0${id}`;
      return undefined;
    },
    load(id) {
      if (!id.startsWith(`\0${LIST_ID}`)) return undefined;
      this.addWatchFile(INDEX_FILE);
      const rows = rowsOnce();
      if (id === `\0${LIST_ID}`) {
        const files = [...new Set(rows.map((r) => r.file))].sort();
        const entries = files.map(
          (file) => `  ${JSON.stringify(`./open/${file}.json`)}: () => import(${JSON.stringify(FILE_PREFIX + moduleName(file))}),`,
        );
        return `export const openModules = {\n${entries.join("\n")}\n};\n`;
      }
      const file = id.slice(`\0${FILE_PREFIX}`.length).replace("_", "/");
      const fixtures = fileRecords(rows, file, (path) => this.addWatchFile(path));
      if (Object.keys(fixtures).length === 0) this.error(`No open-library file ${file}`);
      // JSON text parsed on load reads faster than the same data as a literal.
      return `export default { fixtures: JSON.parse(${JSON.stringify(JSON.stringify(fixtures))}) };\n`;
    },
  };
}
