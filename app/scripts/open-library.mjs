// Writes the open library's index (app/src/library/open/index.json) from the
// vendored Open Fixture Library records in third_party/open-fixture-library
// and QLC+'s fixture definitions from Debian's qlcplus-data package
// (/usr/share/qlcplus/fixtures, or LUMIKO_QLCPLUS_FIXTURES).
//
//   node scripts/open-library.mjs                 regenerate the index
//   node scripts/open-library.mjs --from <dir>    first vendor anew from an Open Fixture Library
//                                                 folder (fixtures/, LICENSE): every record that
//                                                 converts, copied byte for byte
//
// Run it from app/. After --from, update the version note in
// third_party/open-fixture-library/README.md.
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { runnerImport } from "vite";

const args = process.argv.slice(2);
const fromAt = args.indexOf("--from");
const from = fromAt >= 0 ? args[fromAt + 1] : undefined;
if (fromAt >= 0 && !from) {
  console.error("--from needs the Open Fixture Library folder");
  process.exit(2);
}

const load = async (path) =>
  (await runnerImport(resolve(import.meta.dirname, path), { configFile: false, logLevel: "warn" })).module;
const gen = await load("../src/library/open/generate.ts");
const { builtInProfiles } = await load("../src/library/builtin/index.ts");
if (!existsSync(gen.QLCPLUS_FIXTURES)) {
  console.error(`${gen.QLCPLUS_FIXTURES}: missing; install Debian's qlcplus-data (or set LUMIKO_QLCPLUS_FIXTURES)`);
  process.exit(1);
}

if (from) {
  const source = gen.readOflFolder(from);
  const { rows } = gen.oflIndexRows(source);
  const target = gen.VENDORED_OFL;
  rmSync(join(target, "fixtures"), { recursive: true, force: true });
  mkdirSync(join(target, "fixtures"), { recursive: true });
  copyFileSync(join(from, "LICENSE"), join(target, "LICENSE"));
  copyFileSync(join(from, "fixtures", "manufacturers.json"), join(target, "fixtures", "manufacturers.json"));
  for (const row of rows) {
    const file = join(target, "fixtures", `${row.key}.json`);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, gen.vendoredRecordText(readFileSync(join(from, "fixtures", `${row.key}.json`), "utf8")));
  }
  console.log(`vendored ${rows.length} records from ${from}`);
}

const ofl = gen.readOflFolder(gen.VENDORED_OFL);
const qlcplus = gen.readQlcplusFolder(gen.QLCPLUS_FIXTURES);
const rows = gen.openIndexRows(ofl, qlcplus, builtInProfiles);
writeFileSync(gen.INDEX_FILE, gen.indexText(rows));
const count = (library) => rows.filter((r) => r.library === library).length;
const files = new Set(rows.map((r) => r.file));
const modes = rows.reduce((n, r) => n + r.modes.length, 0);
console.log(
  `${gen.INDEX_FILE}: ${rows.length} rows (${count("ofl")} Open Fixture Library, ${count("qlcplus")} QLC+ of ` +
    `${qlcplus.length} definitions; ${rows.filter((r) => r.hidden).length} hidden duplicates) in ${files.size} files, ${modes} modes`,
);
