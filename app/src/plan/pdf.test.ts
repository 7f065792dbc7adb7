import { describe, expect, it } from "vitest";
import { spaceRegistry } from "../show/spaces";
import { roomBounds } from "../show/room";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import { buildPlanPdf, firstPageRows, paperFor, PAPER_SIZES, planPdfFileName, planScale, winAnsi, type PlanPdfInput } from "./pdf";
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
