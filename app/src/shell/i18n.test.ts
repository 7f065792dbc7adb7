// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LANGUAGES,
  TRANSLATIONS,
  currentLanguage,
  currentLanguageChoice,
  formatText,
  resolveLanguage,
  setLanguage,
  setupLanguage,
  translate,
} from "./i18n";
import { backEndText, errorText } from "./errors";

afterEach(() => {
  setLanguage("en");
  localStorage.clear();
});

describe("resolveLanguage", () => {
  it.each([
    ["system", ["pt-PT"], "pt-BR"],
    ["system", ["nl"], "en"],
    ["system", ["nl-NL", "FR-ca", "de"], "fr"],
    ["system", [], "en"],
    ["system", ["de-AT"], "de"],
    ["it", ["de"], "it"],
  ] as const)("%s with %j gives %s", (choice, preferred, language) => {
    expect(resolveLanguage(choice, preferred)).toBe(language);
  });
});

describe("formatText", () => {
  it.each([
    ["Connected to {0}", { 0: "SoundSwitch" }, "Connected to SoundSwitch"],
    ["Connected to {0}", undefined, "Connected to {0}"],
    ["{1} before {0}", { 0: "a", 1: "b" }, "b before a"],
    ["{name}: {missing}", { name: "Par" }, "Par: {missing}"],
    ["[{0}][{1}]", { 0: null, 1: undefined }, "[][]"],
    ["{toString}", {}, "{toString}"],
    ["{a-b} {0}", { "a-b": "x", 0: 7 }, "{a-b} 7"],
    // a key of the tables loses its context; any other text keeps every mark
    ["autoloops\u0004Kept", undefined, "Kept"],
    ["a\u0004b\u0004c", undefined, "a\u0004b\u0004c"],
    ["Couldn't read \u201cshow\u0004 deleted.json\u201d", undefined, "Couldn't read \u201cshow\u0004 deleted.json\u201d"],
  ])("%j with %j gives %j", (text, values, expected) => {
    expect(formatText(text, values)).toBe(expected);
  });
});

describe("translate", () => {
  it("uses the key in English, and the table's entry in another language", () => {
    expect(translate("Reload")).toBe("Reload");
    setLanguage("de");
    expect(translate("Reload")).toBe(TRANSLATIONS.de.Reload);
    expect(translate("Reload")).not.toBe("Reload");
  });

  it("falls back to the English text, and removes a context only from the tables' own keys", () => {
    setLanguage("de");
    expect(translate("No such text in any table {0}", { 0: 3 })).toBe("No such text in any table 3");
    expect(translate("no such context\u0004Kept")).toBe("no such context\u0004Kept");
    expect(translate(undefined)).toBe("");
    setLanguage("en");
    expect(translate("autoloops\u0004Edited")).toBe("Edited");
  });

  it("shows a message of the back end or a converter whole, whatever a file name in it holds", () => {
    for (const language of ["en", "de"] as const) {
      setLanguage(language);
      expect(backEndText("Not a fixture file: My\u0004Lights.json")).toBe("Not a fixture file: My\u0004Lights.json");
      expect(errorText(new Error("\u201cdj\u0004\u201d is not a SoundSwitch project."))).toBe("\u201cdj\u0004\u201d is not a SoundSwitch project.");
      expect(backEndText("There is no show \u201cold\u0004new\u201d.")).toContain("old\u0004new");
    }
  });
});

describe("language choice", () => {
  it("stores the choice, forgets it for system, and sets the document's language", () => {
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["it-IT"]);
    setLanguage("fr");
    expect(localStorage.getItem("lumiko-language")).toBe("fr");
    expect(document.documentElement.lang).toBe("fr");
    setLanguage("system");
    expect(localStorage.getItem("lumiko-language")).toBeNull();
    expect(currentLanguage()).toBe("it");
    expect(document.documentElement.lang).toBe("it");
    vi.restoreAllMocks();
  });

  it("follows another window's change and a cleared storage", () => {
    setupLanguage();
    localStorage.setItem("lumiko-language", "es");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-language" }));
    expect(currentLanguage()).toBe("es");
    localStorage.setItem("lumiko-language", "klingon");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-language" }));
    expect(currentLanguageChoice()).toBe("system");
    localStorage.setItem("lumiko-language", "de");
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    expect(currentLanguage()).toBe("de");
  });
});

// ------------------------------------------------------------ the tables

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
}

/** What is wrong with a set of tables: differing keys, lost or added placeholders, context prefixes. */
function tableProblems(tables: Record<string, Readonly<Record<string, string>>>): string[] {
  const problems: string[] = [];
  const [first, ...others] = Object.keys(tables);
  const keys = Object.keys(tables[first]).sort();
  for (const language of others) {
    const theirs = Object.keys(tables[language]).sort();
    if (JSON.stringify(theirs) !== JSON.stringify(keys)) problems.push(`${language}: keys differ from ${first}`);
  }
  for (const [language, table] of Object.entries(tables)) {
    for (const [key, value] of Object.entries(table)) {
      if (typeof value !== "string" || value === "") problems.push(`${language}: ${key}: empty`);
      else if (value.includes("\u0004")) problems.push(`${language}: ${key}: context in the translation`);
      else if (JSON.stringify(placeholders(value)) !== JSON.stringify(placeholders(key)))
        problems.push(`${language}: ${key}: placeholders`);
    }
  }
  return problems;
}

describe("translation tables", () => {
  it("cover every language but English", () => {
    expect(Object.keys(TRANSLATIONS).sort()).toEqual(
      LANGUAGES.map((l) => l.code)
        .filter((c) => c !== "en")
        .sort(),
    );
  });

  it("have the same keys and keep every placeholder", () => {
    expect(tableProblems(TRANSLATIONS)).toEqual([]);
  });

  it("the check finds a lost placeholder, a missing key and a context left in", () => {
    expect(
      tableProblems({
        de: { "Connected to {0}": "Verbunden", "slot\u0004Empty": "Leer" },
        fr: { "Connected to {0}": "Connecté à {0}", "slot\u0004Empty": "slot\u0004Vide" },
        it: { "Connected to {0}": "Connesso a {0}" },
      }),
    ).toEqual([
      "it: keys differ from de",
      "de: Connected to {0}: placeholders",
      "fr: slot\u0004Empty: context in the translation",
    ]);
  });
});
