// Every text the describe bar and its plan lines show has an entry in the
// translation tables.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { TRANSLATIONS } from "../shell/i18n";
import { translatedTexts } from "../shell/textScan";
import { describeExamples } from "./applied";
import { MOUNT_WORDS, PROBLEM_TEXTS } from "./lines";

const folder = import.meta.dirname;

describe("the describe texts", () => {
  it("are all in the translation tables", () => {
    const texts = new Set<string>([...Object.values(PROBLEM_TEXTS), ...Object.values(MOUNT_WORDS), ...describeExamples(0, false)!]);
    for (const file of readdirSync(folder).filter((f) => /\.tsx?$/.test(f) && !f.includes(".test."))) {
      // the plan lines take the translation function as `t`
      const source = readFileSync(join(folder, file), "utf8").replace(/\bt\(/g, "translate(");
      for (const text of translatedTexts(source)) texts.add(text);
    }
    expect(texts.size).toBeGreaterThan(60);
    const missing = [...texts].filter((t) => !Object.hasOwn(TRANSLATIONS.de, t)).sort();
    expect(missing).toEqual([]);
  });
});
