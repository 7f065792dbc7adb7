// Writes the open library's index (app/src/library/open/index.json) from the
// vendored Open Fixture Library records in third_party/open-fixture-library.
//
//   node scripts/open-library.mjs                 regenerate the index
//   node scripts/open-library.mjs --from <dir>    first vendor anew from an Open Fixture Library
//                                                 folder (fixtures/, LICENSE): every record that
//                                                 converts, copied byte for byte
//
// Run it from app/. After --from, update the version note in
// third_party/open-fixture-library/README.md.
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { runnerImport } from "vite";

const args = process.argv.slice(2);
const fromAt = args.indexOf("--from");
const from = fromAt >= 0 ? args[fromAt + 1] : undefined;
if (fromAt >= 0 && !from) {
  console.error("--from needs the Open Fixture Library folder");
  process.exit(2);
}

const generator = resolve(import.meta.dirname, "../src/library/open/generate.ts");
const { module: gen } = await runnerImport(generator, { configFile: false, logLevel: "warn" });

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
    copyFileSync(join(from, "fixtures", `${row.key}.json`), file);
  }
  console.log(`vendored ${rows.length} records from ${from}`);
}

const { rows, left } = gen.oflIndexRows(gen.readOflFolder(gen.VENDORED_OFL));
writeFileSync(gen.INDEX_FILE, gen.indexText(rows));
const files = new Set(rows.map((r) => r.file));
const modes = rows.reduce((n, r) => n + r.modes.length, 0);
console.log(`${gen.INDEX_FILE}: ${rows.length} rows in ${files.size} files, ${modes} modes; ${left.length} vendored records left out`);
