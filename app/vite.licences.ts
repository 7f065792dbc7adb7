// The licence texts of the fixture data the program ships, for the settings'
// "Fixture libraries" section: `virtual:lumiko-licences` exports `licences`,
// one {name, licence, text} per library. The texts come from where the data
// comes from: the vendored Open Fixture Library records' README and LICENSE,
// and Debian's qlcplus-data (its version, its copyright file's holders of the
// fixture definitions, and the full Apache 2.0 text its copyright file names).
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { gunzipSync } from "node:zlib";
import type { Plugin } from "vite";

const MODULE_ID = "virtual:lumiko-licences";
const RESOLVED_ID = `\0${MODULE_ID}`;
const OFL_FOLDER = resolve(import.meta.dirname, "../third_party/open-fixture-library");
const QLCPLUS_DOC = process.env.LUMIKO_QLCPLUS_DOC ?? "/usr/share/doc/qlcplus-data";
const APACHE_2 = process.env.LUMIKO_APACHE_LICENCE ?? "/usr/share/common-licenses/Apache-2.0";

export interface LicenceBlock {
  name: string;
  licence: string;
  text: string;
}

function read(path: string, what: string): string {
  if (!existsSync(path)) throw new Error(`${path}: missing (${what})`);
  return readFileSync(path, "utf8");
}

/** The Open Fixture Library block: where the records come from (the README's first paragraph) and the MIT licence. */
export function oflBlock(folder = OFL_FOLDER): LicenceBlock {
  const readme = read(resolve(folder, "README.md"), "the vendored records' README");
  const source = readme.split(/\n\s*\n/)[1]?.replace(/\s*\n\s*/g, " ").trim() ?? "";
  const licence = read(resolve(folder, "LICENSE"), "the vendored records' licence").trim();
  return { name: "Open Fixture Library", licence: "MIT", text: `${source}\n\n${licence}\n` };
}

/** The "Files: *" stanza of a Debian copyright file: its copyright holders, one a line. */
export function mainCopyright(copyright: string): string[] {
  const stanza = copyright.split(/\n\s*\n/).find((s) => /^Files:\s*\*\s*$/m.test(s));
  if (!stanza) return [];
  const lines = stanza.split("\n");
  const start = lines.findIndex((l) => l.startsWith("Copyright:"));
  if (start < 0) return [];
  const holders = [lines[start].slice("Copyright:".length).trim()];
  for (const l of lines.slice(start + 1)) {
    if (!/^\s/.test(l)) break;
    holders.push(l.trim());
  }
  return holders.filter(Boolean);
}

/** The QLC+ block: the package's version, the holders of the definitions and the full Apache 2.0 text. */
export function qlcplusBlock(doc = QLCPLUS_DOC, apache = APACHE_2): LicenceBlock {
  const copyright = read(resolve(doc, "copyright"), "install Debian's qlcplus-data");
  const changelog = resolve(doc, "changelog.Debian.gz");
  const version = existsSync(changelog) ? (/\(([^)]+)\)/.exec(gunzipSync(readFileSync(changelog)).toString("utf8"))?.[1] ?? "") : "";
  const upstream = /^Source:\s*(.+)$/m.exec(copyright)?.[1]?.trim() ?? "";
  const holders = mainCopyright(copyright);
  const text = [
    `Fixture definitions of Q Light Controller Plus${version ? ` ${version.replace(/-[^-]+$/, "")}` : ""}, as Debian's qlcplus-data${version ? ` ${version}` : ""} installs them${upstream ? ` (${upstream})` : ""}, converted into lumiko's fixture format.`,
    "",
    "Copyright:",
    ...holders.map((h) => `  ${h}`),
    "",
    read(apache, "the Apache License 2.0 text").trim(),
    "",
  ].join("\n");
  return { name: "QLC+", licence: "Apache-2.0", text };
}

export function licences(): Plugin {
  return {
    name: "lumiko-licences",
    resolveId: (id) => (id === MODULE_ID ? RESOLVED_ID : null),
    load(id) {
      if (id !== RESOLVED_ID) return null;
      return `export const licences = ${JSON.stringify([oflBlock(), qlcplusBlock()])};`;
    },
  };
}
