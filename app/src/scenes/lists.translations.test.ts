// Every text of the Scenes tab's lists and of the ready-made scenes and
// autoloops has an entry in the translation tables.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readyMadeLoopRecipes, readyMadeSceneRecipes } from "../effects/readyMade";
import { TRANSLATIONS } from "../shell/i18n";
import { translatedTexts } from "../shell/textScan";
import { LOOP_TEXTS, SCENE_TEXTS } from "./ScenesPanel";

const here = import.meta.dirname;
const SOURCES = ["ScenesPanel.tsx", "ScenesTab.tsx", "scenesTab.ts", "SceneThumb.tsx"].map((f) => join(here, f));

describe("the Scenes tab's texts", () => {
  it("are all in every translation table", () => {
    const texts = new Set<string>([
      ...Object.values(SCENE_TEXTS),
      ...Object.values(LOOP_TEXTS),
      ...readyMadeSceneRecipes.map((r) => r.name),
      ...readyMadeLoopRecipes.map((r) => r.name),
      "Scenes",
      "Autoloops",
      "Filter scenes",
      "Filter autoloops",
    ]);
    for (const file of SOURCES) for (const t of translatedTexts(readFileSync(file, "utf8"))) texts.add(t);
    texts.delete(SCENE_TEXTS.group);
    texts.delete(LOOP_TEXTS.group);
    for (const [language, table] of Object.entries(TRANSLATIONS)) {
      const missing = [...texts].filter((t) => !Object.hasOwn(table, t)).sort();
      expect(missing, language).toEqual([]);
    }
  });
});
