import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { spaceRegistry } from "../show/spaces";
import { roomBounds } from "../show/room";
import { fixture, makeLibrary, stageObject } from "../show/testing/fixtures";
import { buildPlanPdf, columnWidths, firstPageRows, paperFor, PAPER_SIZES, planPdfFileName, planScale, winAnsi, type PlanPdfInput } from "./pdf";
import { crosses, crossesOutline } from "./labels";
import { planExtent, planItems } from "./scene";

const library = makeLibrary();
const english = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? ""));

const input = (extra: Partial<PlanPdfInput> = {}): PlanPdfInput => ({
  showName: "Garden party",
  space: spaceRegistry.drawn("generic-stage"),
  spaceLabel: "Generic stage",
  fixtures: [],
  objects: [],
  hidden: [],
  paper: "a4",
  date: new Date("2026-05-01T12:00:00Z"),
  locale: "en-GB",
  translate: english,
  profileOf: (id) => library.get(id),
  modeName: (f) => f.modeId,
  ...extra,
});

describe("paper and scale", () => {
  it.each([
    ["en-US", "letter"],
    ["es-MX", "letter"],
    ["es-419", "letter"],
    ["en-GB", "a4"],
    ["de", "a4"],
    ["not a tag!", "a4"],
  ])("%s prints on %s", (tag, paper) => expect(paperFor(tag)).toBe(paper));

  // A4 with the table beside the plan: the box is 841.89 − 72 − 278 wide and 595.28 − 50 − 96 high.
  it.each([
    ["outdoor-garden", 300],
    ["generic-stage", 100],
  ])("the %s prints at 1:%i on A4", (id, scale) => {
    const bounds = roomBounds(spaceRegistry.drawn(id));
    const e = planExtent(bounds, { fixtures: [], objects: [] });
    const [w, h] = PAPER_SIZES.a4;
    expect(planScale(e.maxX - e.minX, e.maxZ - e.minZ, w - 72 - 278, h - 50 - 96)).toBe(scale);
  });

  it("holds 40 rows beside the plan on A4", () => expect(firstPageRows(PAPER_SIZES.a4[1])).toBe(40));
});

describe("texts", () => {
  it.each([
    ["A/B: test", "A-B- test floor plan.pdf"],
    ["  ", "Show floor plan.pdf"],
    ['x<>|?*"\\y', "x-y floor plan.pdf"],
  ])("%j is offered as %j", (name, file) => expect(planPdfFileName(name, english)).toBe(file));

  it("keeps WinAnsi and makes the rest a question mark", () => {
    expect(winAnsi("Café – 5 € · ok\t→ 漢")).toBe("Café \x96 5 \x80 · ok ? ?");
  });
});

describe("the document", () => {
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => fixture({ id: `f${i}`, name: `Par ${i + 1}`, address: 1 + 3 * i, position: [(i % 10) - 5, 0, Math.floor(i / 10)] }));

  it("puts 60 fixtures' table on pages of its own and numbers every page", () => {
    const pdf = buildPlanPdf(input({ fixtures: many(60) }));
    expect(pdf.startsWith("%PDF-")).toBe(true);
    expect(pdf).toContain("(Page 1 of 3)");
    expect(pdf).toContain("(Page 3 of 3)");
    expect(pdf).toContain("/Title (Garden party)");
    expect([...pdf].every((c) => c.charCodeAt(0) < 256)).toBe(true);
  });

  it("keeps 40 fixtures beside the plan on one page", () => {
    const pdf = buildPlanPdf(input({ fixtures: many(40) }));
    expect(pdf).not.toContain("Page 1 of");
    expect(pdf).toContain("(U1 · 118)");
    expect(pdf).toContain("(Scale 1:100)");
  });

  it("writes a name with a parenthesis and an é escaped, and leaves hidden layers out", () => {
    const pdf = buildPlanPdf(input({ fixtures: [fixture({ name: "Spot (é)" })] }));
    expect(pdf).toContain("(Spot \\(é\\))");
    const none = buildPlanPdf(input({ fixtures: [fixture({ name: "Spot (é)" })], hidden: ["fixtures"] }));
    // the table lists it, the plan draws no symbol or label of it
    expect(none.split("(Spot \\(é\\))").length).toBe(2);
    expect(planItems([fixture()], [], ["fixtures"], () => undefined).fixtures).toEqual([]);
  });
});

/** The PDF's words as poppler reads them back: text and box, page by page. */
function readBack(pdf: string): { page: number; text: string; x: number; y: number; w: number; h: number }[] & { layout: string } {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-plan-pdf-"));
  try {
    const path = join(dir, "plan.pdf");
    writeFileSync(path, Buffer.from(pdf, "latin1"));
    const layout = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
    const html = execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8" });
    const words: { page: number; text: string; x: number; y: number; w: number; h: number }[] = [];
    let page = 0;
    for (const line of html.split("\n")) {
      if (line.includes("<page ")) page += 1;
      const m = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)<\/word>/.exec(line);
      if (m) words.push({ page, text: m[5], x: +m[1], y: +m[2], w: +m[3] - +m[1], h: +m[4] - +m[2] });
    }
    return Object.assign(words, { layout });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe("the plan's PDF read back", () => {
  // A club rig: long names, makers, models and modes, two heads on the back truss, a strobe, four pars around the
  // DJ booth at the front.
  const profiles: Record<string, { manufacturer: string; model: string }> = {
    spot: { manufacturer: "Chauvet DJ", model: "Intimidator Spot 360 X" },
    strobe: { manufacturer: "ADJ", model: "ShowNEXT Strobe Bar 1200" },
    par: { manufacturer: "Stairville", model: "RGBW par 7x10W Outdoor" },
  };
  const modes: Record<string, string> = {
    spot: "41 channels (Mode 1 - Standard 16 bit)",
    strobe: "34 channels (Professional)",
    par: "8 channels",
  };
  const rig = [
    fixture({ id: "s1", name: "Intimidator Spot 360 X left", fixtureId: "spot", address: 1, position: [-2, 3, -3] }),
    fixture({ id: "s2", name: "Intimidator Spot 360 X right", fixtureId: "spot", address: 42, position: [2, 3, -3] }),
    fixture({ id: "st", name: "ShowNEXT Strobe Bar", fixtureId: "strobe", address: 83, position: [0, 3, -3] }),
    ...[-1.5, -0.5, 0.5, 1.5].map((x, i) => fixture({ id: `p${i}`, name: `RGBW par ${i + 1}`, fixtureId: "par", address: 117 + 8 * i, position: [x, 0, 3] })),
  ];
  const objects = [stageObject("booth", "booth", [0, 0, 3.4])];
  const clubInput = input({
    fixtures: rig,
    objects,
    profileOf: (id) => (profiles[id] ? ({ ...library.get("generic/par-rgb")!, id, ...profiles[id] } as never) : library.get(id)),
    modeName: (f) => modes[f.fixtureId] ?? f.modeId,
  });

  it.each([
    ["A4", "a4" as const],
    ["Letter", "letter" as const],
  ])("on %s lists every name, model and mode whole, and no two words sit on each other", (_, paper) => {
    const pdf = buildPlanPdf({ ...clubInput, paper });
    const words = readBack(pdf);
    const rows = words.layout.split("\n");
    for (const f of rig) {
      const row = rows.find((r) => r.includes(`U1 · ${f.address}`) && r.includes(modes[f.fixtureId]));
      expect(row, `a table row of ${f.name}`).toBeDefined();
      expect(row).toContain(f.name);
      expect(row).toContain(`${profiles[f.fixtureId].manufacturer} ${profiles[f.fixtureId].model}`);
    }
    const clash = words.flatMap((a, i) =>
      words.slice(i + 1).filter((b) => a.page === b.page && a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5).map((b) => `${a.text}/${b.text}`),
    );
    expect(clash).toEqual([]);
  });

  it("gives the columns what they need and shares what is left", () => {
    expect(columnWidths([50, 60, 40, 30], 280)).toEqual([75, 99, 60, 46]);
    // too wide: the narrow address column keeps its width, the others share the rest by their shares
    const w = columnWidths([120, 160, 130, 30], 260);
    expect(w[3]).toBe(30);
    expect(w.reduce((a, b) => a + b, 0)).toBeCloseTo(260);
    expect(w[1] / w[0]).toBeCloseTo(0.39 / 0.25);
  });

  it.each([
    ["through the box", [0, 5, 20, 5], true],
    ["ending short of it", [0, 5, 9, 5], false],
    ["passing beside it", [0, 0, 20, 0], false],
    ["diagonally across a corner", [8, 2, 12, 6], true],
  ])("a leader line %s", (_, seg, hit) => expect(crosses(seg as number[], [10, 3, 5, 4])).toBe(hit));

  // a label inside a dance floor is at home there; one across its edge covers the outline
  it.each([
    ["wholly inside", [2, 2, 4, 2], false],
    ["across the right edge", [8, 2, 4, 2], true],
    ["wholly outside", [12, 2, 4, 2], false],
    ["round a small object", [-1, -1, 12, 12], true],
  ])("a label %s an object", (_, box, hit) =>
    expect(crossesOutline(box, [[0, 0], [10, 0], [10, 8], [0, 8]])).toBe(hit));
});
