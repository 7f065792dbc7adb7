// Every text the scene editor shows has an entry in the translation tables
// (the tables' own test keeps the five tables alike).
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SPREAD_TEXTS } from "../plan/pointing";
import { TRANSLATIONS } from "../shell/i18n";
import { tableTexts, translatedTexts } from "../shell/textScan";
import { namedColors } from "../venue/channelValues";

const here = import.meta.dirname;
const SOURCES = readdirSync(here)
  .filter((f) => /\.tsx?$/.test(f) && !f.includes(".test."))
  .map((f) => join(here, f));

/** Texts the editor shows through variables. */
const TABLE_TEXTS = [
  ...namedColors.map((c) => c.name),
  ...Object.values(SPREAD_TEXTS).flatMap((t) => [t.label, t.title]),
  "Alternate",
  "Gradient",
  "Rainbow",
  "The last two colors picked, in turn",
  "From one of the last two colors picked to the other",
  "Hues around the color wheel",
];

describe("the scene editor's texts", () => {
  it("are all in the translation tables", () => {
    const texts = new Set<string>(TABLE_TEXTS);
    for (const file of SOURCES) {
      const source = readFileSync(file, "utf8");
      for (const t of translatedTexts(source)) texts.add(t);
      for (const t of tableTexts(source, ["label", "title"])) texts.add(t);
    }
    const missing = [...texts].filter((t) => !Object.hasOwn(TRANSLATIONS.de, t)).sort();
    expect(missing).toEqual([]);
  });
});
