import { describe, expect, it } from "vitest";
import { downloadPercent, releaseNoteSections, totalKnown } from "./releaseNotes";

const notes = (version: string, ...list: [string, Record<string, string>][]) => ({
  version,
  notes: list.map(([type, text]) => ({ type, text })),
});

const STRUCTURED = [
  notes("0.35.0", ["new", { en: "Old news" }]),
  notes("0.36.0", ["new", { en: "Beams in the haze", de: "Strahlen im Dunst" }], ["fixed", { en: "A crash on start" }]),
  notes("0.37.0", ["perf", { en: "Faster stage" }], ["breaking", { en: "Shows need 0.36" }], ["improved", { fr: "Seulement en français" }]),
];

const brief = (sections: ReturnType<typeof releaseNoteSections>) =>
  sections.map((s) => [s.kind, s.title, s.items, s.paragraphs] as const);

describe("release-note sections", () => {
  it("take the structured notes above the installed version up to the offered one, grouped and ordered", () => {
    const sections = releaseNoteSections({ version: "0.37.0", currentVersion: "0.35.0", notes: "# Ignored\n- x", releaseNotes: STRUCTURED }, "en");
    expect(brief(sections)).toEqual([
      ["breaking", null, ["Shows need 0.36"], []],
      ["new", null, ["Beams in the haze"], []],
      ["fixed", null, ["A crash on start"], []],
      ["other", null, ["Faster stage"], []],
    ]);
  });

  it.each([
    // installed, language → the texts listed
    ["0.35.0", "de", ["Shows need 0.36", "Strahlen im Dunst", "A crash on start", "Faster stage"]],
    ["0.35.0", "fr", ["Shows need 0.36", "Beams in the haze", "Seulement en français", "A crash on start", "Faster stage"]],
    ["dev", "en", ["Shows need 0.36", "Faster stage"]],
    ["0.36.0", "en", ["Shows need 0.36", "Faster stage"]],
  ])("installed %s in %s lists %j", (installed, language, texts) => {
    const sections = releaseNoteSections({ version: "0.37.0", currentVersion: installed, notes: "", releaseNotes: STRUCTURED }, language);
    expect(sections.flatMap((s) => s.items)).toEqual(texts);
  });

  it.each([
    ["an offer that isn't three numbers", "0.37.0-beta"],
    ["an offer the list has no entry for", "0.38.0"],
  ])("fall back to the Markdown notes for %s", (_, version) => {
    const sections = releaseNoteSections({ version, currentVersion: "0.35.0", notes: "## New\n- a thing", releaseNotes: STRUCTURED }, "en");
    expect(brief(sections)).toEqual([["new", "New", ["A thing"], []]]);
  });

  it("read Markdown: sections by heading, joined by title, items capitalised, paragraphs, an untitled start", () => {
    const markdown = [
      "Thanks for using lumiko.",
      "",
      "### Fixes",
      "* the recorder kept a file open",
      "## Faster",
      "- stage draws sooner",
      "Loading is quicker too.",
      "## Breaking Changes",
      "- shows from 0.1 need converting",
      "## Fixes",
      "- another fix",
      "## Empty",
      "",
      "# Thanks",
      "To everyone who reported problems.",
    ].join("\n");
    const sections = releaseNoteSections({ version: "1.0.0", currentVersion: "0.35.0", notes: markdown, releaseNotes: [] }, "en");
    expect(brief(sections)).toEqual([
      ["breaking", "Breaking Changes", ["Shows from 0.1 need converting"], []],
      ["improved", "Faster", ["Stage draws sooner"], ["Loading is quicker too."]],
      ["fixed", "Fixes", ["The recorder kept a file open", "Another fix"], []],
      ["other", null, [], ["Thanks for using lumiko."]],
      ["other", "Thanks", [], ["To everyone who reported problems."]],
    ]);
  });

  it("are none for empty notes", () => {
    expect(releaseNoteSections({ version: "1.0.0", currentVersion: "0.35.0", notes: "\n\n", releaseNotes: null }, "en")).toEqual([]);
  });
});

describe("download progress", () => {
  it.each([
    [null, null, false],
    [{ downloaded: 0, total: null }, 0, false],
    [{ downloaded: 500, total: null }, 0, false],
    // a total of 0 tells nothing: unknown, never 0/0
    [{ downloaded: 500, total: 0 }, 0, false],
    [{ downloaded: 0, total: 0 }, 0, false],
    [{ downloaded: 1, total: 3 }, 33, true],
    [{ downloaded: 2, total: 3 }, 67, true],
    [{ downloaded: 5, total: 4 }, 100, true],
  ])("%j is %j %", (progress, percent, known) => {
    expect(downloadPercent(progress)).toBe(percent);
    expect(totalKnown(progress)).toBe(known);
  });
});
