// The names of SoundSwitch's light categories, shown on the step editor's
// category bar, have an entry in every translation table.
import { describe, expect, it } from "vitest";
import { TRANSLATIONS } from "../shell/i18n";
import { lightCategoryLabels } from "./kinds";

describe("the light categories' names", () => {
  it("are in every translation table", () => {
    const texts = Object.values(lightCategoryLabels);
    for (const [language, table] of Object.entries(TRANSLATIONS)) {
      const missing = texts.filter((t) => !Object.hasOwn(table, t)).sort();
      expect(missing, language).toEqual([]);
    }
  });
});
