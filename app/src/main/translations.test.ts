// Every text the main window's frame, its panels and the settings show has
// an entry in the translation tables (the tables' own test keeps the five
// tables alike).
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { TRANSLATIONS } from "../shell/i18n";
import { tableTexts, translatedTexts } from "../shell/textScan";
import { venuePresets } from "../show/venues";
import { spaceRegistry } from "../show/spaces";
import { CRASH_TEXT, USAGE_TEXT } from "../reports/Prompts";
import { IMPORT_DIALOG } from "../recordings/useRecordings";
import { menuBarLabel } from "../settings/SettingsPanel";
import { STEP_NAMES } from "../guide/GuideCard";
import { ARRANGE_LABELS } from "../plan/arrange";
import { objectPresets } from "../show/objects/presets";

const src = join(import.meta.dirname, "..");
const FOLDERS = ["main", "recordings", "updates", "reports", "guide", "dock", "settings"];
const SOURCES = [
  ...FOLDERS.flatMap((folder) =>
    readdirSync(join(src, folder))
      .filter((f) => /\.tsx?$/.test(f) && !f.includes(".test."))
      .map((f) => join(src, folder, f)),
  ),
  join(src, "shell/NumberField.tsx"),
];

/** Texts the panels show through variables. */
const TABLE_TEXTS = [
  USAGE_TEXT,
  CRASH_TEXT,
  IMPORT_DIALOG.title,
  IMPORT_DIALOG.filter,
  menuBarLabel("macos"),
  menuBarLabel("windows"),
  "Start from",
  "Space",
  "Empty stage",
  ...venuePresets.map((v) => v.label),
  ...venuePresets.map((v) => spaceRegistry.drawn(v.space).name),
  spaceRegistry.drawn(undefined).name,
  "Low",
  "Standard",
  "Max",
  "Ring",
  "Cell {0}",
  ...Object.values(STEP_NAMES),
  ...Object.values(ARRANGE_LABELS),
  ...objectPresets.flatMap((p) => p.parts(3).flatMap((part) => (part.name === undefined ? [] : [part.name]))),
];

describe("the main window's texts", () => {
  it("are all in the translation tables", () => {
    const texts = new Set<string>(TABLE_TEXTS);
    for (const file of SOURCES) {
      const source = readFileSync(file, "utf8");
      for (const t of translatedTexts(source)) texts.add(t);
      for (const t of tableTexts(source, ["label", "text", "hint", "title", "heading"])) texts.add(t);
    }
    const missing = [...texts].filter((t) => !Object.hasOwn(TRANSLATIONS.de, t)).sort();
    expect(missing).toEqual([]);
  });
});
