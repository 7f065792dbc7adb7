// Every text the interface shows, in every folder of the web UI, and every
// text of the back end the user sees (its texts for the tray and its
// refusals), has an entry in each translation table.
// A failure lists each missing text with the languages that lack it and the
// files that show it: add it to app/src/shell/translations/*.json.
// The folders' own translation tests add the texts they show through
// variables, which no scan of the sources finds.
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { TRANSLATIONS } from "./i18n";
import { missingTranslations, sourceTexts } from "./textScan";
import { USER_TEXTS } from "../main/userTexts";
import { BACK_END_REFUSALS } from "./errors";

const app = join(import.meta.dirname, "../..");
const src = join(app, "src");
/** The back end's texts for the user, sent translated by the page. */
const BACK_END_TEXTS = join(app, "desktop/src/lib/user_texts.hpp");

function sourcesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourcesUnder(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The back end's user texts: the string members of its one table ("std::string open = \"Open lumiko\";"). */
function backEndTexts(header: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const m of header.matchAll(/std::string (\w+) = "((?:[^"\\\n]|\\.)*)";/g)) out[m[1]] = JSON.parse(`"${m[2]}"`);
  return out;
}

describe("every text the user sees", () => {
  it("the scan finds `t(…)` calls and table members, and the report names the languages and files", () => {
    expect(sourceTexts('t("One {0}", { 0: n }); const x = { label: "Two", id: "three" }; split("no")')).toEqual(["One {0}", "Two"]);
    expect(
      missingTranslations(
        new Map([
          ["Kept", ["a.ts"]],
          ["Lost", ["b.tsx", "a.ts", "b.tsx"]],
        ]),
        { de: { Kept: "Behalten" }, fr: { Kept: "Gardé", Lost: "Perdu" }, it: {} },
      ),
    ).toEqual(['"Kept" lacks it (a.ts)', '"Lost" lacks de, it (a.ts, b.tsx)']);
  });

  it("the back end's texts are the ones the page translates for it", () => {
    const texts = backEndTexts(readFileSync(BACK_END_TEXTS, "utf8"));
    expect(Object.keys(texts).length).toBeGreaterThan(2);
    expect(texts).toEqual(USER_TEXTS);
  });

  it("are in every translation table", () => {
    const texts = new Map<string, string[]>();
    const add = (text: string, file: string) => texts.set(text, [...(texts.get(text) ?? []), relative(app, file)]);
    // the scanner's own source holds examples, not texts
    for (const file of sourcesUnder(src).filter((f) => !f.endsWith("textScan.ts"))) for (const text of sourceTexts(readFileSync(file, "utf8"))) add(text, file);
    for (const text of Object.values(backEndTexts(readFileSync(BACK_END_TEXTS, "utf8")))) add(text, BACK_END_TEXTS);
    for (const text of BACK_END_REFUSALS) add(text, join(src, "shell/errors.ts"));
    expect(texts.size).toBeGreaterThan(1000);
    expect(missingTranslations(texts, TRANSLATIONS), "texts without a translation; add them to app/src/shell/translations/*.json").toEqual([]);
  });
});
