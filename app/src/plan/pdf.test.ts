import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsPDF } from "jspdf";
import { describe, expect, it } from "vitest";
import { installPdfFallbacks } from "../fixtures/pdfFallbacks";
import { effectiveSpace } from "../show/room";
import type { ShowFixture, StageObject } from "../show/types";
import { venueStage } from "../show/venues";
import { spaceRegistry } from "../show/spaces";
import { roomBounds } from "../show/room";
import { fixture, makeLibrary, stageObject, userProfile } from "../show/testing/fixtures";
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

/**
 * The texts of the PDF's fixture table as its content streams draw them, page by page: each string with its font
 * and place. The table's text is the only text in 7.5 points.
 */
function tableTexts(pdf: string) {
  const fonts = new Map<string, string>();
  for (const [, name, obj] of pdf.matchAll(/\/(F\d+) (\d+) 0 R/g)) {
    const base = new RegExp(`\\n${obj} 0 obj\\s*<<[^>]*?/BaseFont /([\\w-]+)`).exec(pdf);
    if (base) fonts.set(name, base[1]);
  }
  // WinAnsi's bytes 128..159 back to their characters
  const high = new Map([..."€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"].map((ch) => [winAnsi(ch), ch]));
  const unescape = (s: string) =>
    [...s.replace(/\\([0-7]{1,3}|.)/g, (_, e: string) => (/^[0-7]/.test(e) ? String.fromCharCode(parseInt(e, 8)) : e))].map((ch) => high.get(ch) ?? ch).join("");
  const pages = pdf.split(/\/Type \/Page\b(?!s)/).slice(1);
  return pages.map((page) =>
    [...page.matchAll(/BT\n\/(F\d+) ([\d.]+) Tf\n[^]*?([-\d.]+) ([-\d.]+) Td\n\(((?:\\.|[^\\)])*)\) Tj\nET/g)]
      .filter((m) => +m[2] === 7.5)
      .map((m) => ({ font: fonts.get(m[1])!, x: +m[3], y: +m[4], text: unescape(m[5]) })),
  );
}

describe("the fixture table's columns", () => {
  // A truss spot with a long maker and mode, and two pars
  const bmfl = userProfile("robe/bmfl-spot", {
    manufacturer: "Robe lighting s.r.o.",
    model: "BMFL Spot",
    modes: [{ id: "mode-1", name: "41 channels (Mode 1 - Standard 16 bit)", blocks: [] }],
  });
  const slimPar = userProfile("chauvet/slimpar-pro-h-usb", {
    manufacturer: "Chauvet",
    model: "SlimPAR Pro H USB",
    modes: [{ id: "12-channel", name: "12 channels", blocks: [] }],
  });
  const profiles = new Map([bmfl, slimPar].map((p) => [p.id, p]));
  const rig = (spotName: string) => [
    fixture({ name: spotName, fixtureId: bmfl.id, modeId: "mode-1", address: 1, position: [0, 3, -3] }),
    fixture({ name: "SlimPAR Pro H USB 1", fixtureId: slimPar.id, modeId: "12-channel", address: 42, position: [-2, 0, 2] }),
    fixture({ name: "SlimPAR Pro H USB 2", fixtureId: slimPar.id, modeId: "12-channel", address: 54, position: [2, 0, 2] }),
  ];
  const long = `BMFL Spot ${"on the upstage truss above the riser ".repeat(8)}1`;
  // The widths as jsPDF measures its Helvetica; what a page shows, unkerned (the text is written with Tj).
  const metrics = new jsPDF({ unit: "pt" });
  const widthOf = (text: string, font: string) => {
    metrics.setFont("helvetica", font === "Helvetica-Bold" ? "bold" : "normal");
    return metrics.getStringUnitWidth(text, { doKerning: false }) * 7.5;
  };
  // Columns read apart when the room between them is clearly more than the space between two words.
  const gap = 2 * widthOf(" ", "Helvetica");

  it.each(
    (["a4", "letter"] as const).flatMap((paper) => [
      [`BMFL Spot 1 and two SlimPARs, on ${paper}`, paper, "BMFL Spot 1"],
      [`a name the font kerns, on ${paper}`, paper, "PAR AVATAR Tower Yoke 1"],
      [`a name longer than the page, on ${paper}`, paper, long],
    ]),
  )("%s: every cell ends a gap before the next column and inside the table", (_, paper, spotName) => {
    const fixtures = rig(spotName);
    const pdf = buildPlanPdf(input({ fixtures, paper, profileOf: (id) => profiles.get(id), modeName: (f) => profiles.get(f.fixtureId)?.modes.find((m) => m.id === f.modeId)?.name ?? f.modeId }));
    const pages = tableTexts(pdf);
    const headings = pages.flat().filter((t) => t.font === "Helvetica-Bold");
    expect(headings.map((t) => t.text)).toEqual(["Name", "Model", "Mode", "Address"]);
    const starts = headings.map((t) => t.x);
    const end = PAPER_SIZES[paper][0] - 36;
    const faults: string[] = [];
    const cells: string[][] = [];
    for (const texts of pages) {
      const rows = new Map<number, typeof texts>();
      for (const t of texts) rows.set(t.y, [...(rows.get(t.y) ?? []), t]);
      for (const row of rows.values()) {
        expect(row.map((t) => t.x), row.map((t) => t.text).join(" | ")).toEqual(starts);
        row.forEach((t, i) => {
          const right = t.x + widthOf(t.text, t.font);
          const next = row[i + 1];
          if (next && right + gap > next.x) faults.push(`"${t.text}" touches "${next.text}" (${(next.x - right).toFixed(2)} pt apart)`);
          if (!next && right > end) faults.push(`"${t.text}" runs ${(right - end).toFixed(2)} pt past the table's edge`);
        });
        if (row[0].font === "Helvetica") cells.push(row.map((t) => t.text));
      }
    }
    expect(faults).toEqual([]);
    // every row, in plan order, whole or cut short with "…"
    const whole = fixtures.map((f) => [f.name, `${profiles.get(f.fixtureId)!.manufacturer} ${profiles.get(f.fixtureId)!.model}`, profiles.get(f.fixtureId)!.modes[0].name, `U1 · ${f.address}`]);
    expect(cells).toHaveLength(whole.length);
    cells.forEach((row, i) =>
      row.forEach((cell, j) => expect(cell === whole[i][j] || (cell.endsWith("…") && whole[i][j].startsWith(cell.slice(0, -1))), `${cell} for ${whole[i][j]}`).toBe(true)),
    );
    if (spotName === long) expect(cells[0][0]).toMatch(/…$/);
  });
});

/**
 * What the PDF's first page draws, as pdf.js reads it back: the outlines of the objects (the paths filled in the
 * objects' greys, their curves sampled) and the words of the labels (fixtures' in 6 pt, objects' in 6.5 pt) with
 * the boxes of their glyphs, y down from the top.
 */
async function drawnPlan(pdf: string) {
  installPdfFallbacks();
  // (Node 20 has no transferToFixedLength, which pdf.js's font loading calls)
  const buffers = ArrayBuffer.prototype as ArrayBuffer & { transferToFixedLength?: (n?: number) => ArrayBuffer };
  buffers.transferToFixedLength ??= function (this: ArrayBuffer, n = this.byteLength) {
    const out = new ArrayBuffer(n);
    new Uint8Array(out).set(new Uint8Array(this, 0, Math.min(n, this.byteLength)));
    return out;
  };
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  const fonts = new URL("../../node_modules/pdfjs-dist/standard_fonts/", import.meta.url).pathname;
  const doc = await pdfjs.getDocument({ data: new Uint8Array(Buffer.from(pdf, "latin1")), standardFontDataUrl: fonts, disableFontFace: true }).promise;
  const page = await doc.getPage(1);
  const h = page.view[3];
  const { fnArray, argsArray } = await page.getOperatorList();
  // furniture, structure and table tops
  const objectFills = new Set(["#f5f5f5", "#ebebeb", "#e6e6e6"]);
  const outlines: [number, number][][] = [];
  // every stroked path: its grey, its width and its points
  const strokes: { colour: string; width: number; points: [number, number][] }[] = [];
  let fill = "";
  let stroke = "";
  let width = 1;
  fnArray.forEach((fn, i) => {
    const args = argsArray[i];
    if (fn === pdfjs.OPS.setFillRGBColor) fill = args[0];
    if (fn === pdfjs.OPS.setStrokeRGBColor) stroke = args[0];
    if (fn === pdfjs.OPS.setLineWidth) width = args[0];
    if (fn !== pdfjs.OPS.constructPath) return;
    const d: number[] = Array.from(args[1][0] ?? []);
    const points: [number, number][] = [];
    for (let j = 0; j < d.length; ) {
      if (d[j] === 0 || d[j] === 1) {
        points.push([d[j + 1], h - d[j + 2]]);
        j += 3;
      } else if (d[j] === 2) {
        const [x0, y0] = points.length ? [points[points.length - 1][0], h - points[points.length - 1][1]] : [d[j + 5], d[j + 6]];
        for (let t = 0.125; t <= 1; t += 0.125) {
          const u = 1 - t;
          const at = (a: number, b: number, c: number, e: number) => u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * e;
          points.push([at(x0, d[j + 1], d[j + 3], d[j + 5]), h - at(y0, d[j + 2], d[j + 4], d[j + 6])]);
        }
        j += 7;
      } else j += 1;
    }
    if (args[0] === pdfjs.OPS.stroke) strokes.push({ colour: stroke, width, points });
    if (objectFills.has(fill) && points.length >= 4) outlines.push(points);
  });
  const text = await page.getTextContent();
  const words = (text.items as { str: string; width: number; transform: number[] }[])
    .filter((t) => t.str.trim() && (t.transform[0] === 6 || t.transform[0] === 6.5))
    .map((t) => {
      const size = t.transform[0];
      // the glyphs' box, a hair inside what the fonts' metrics give
      return { text: t.str, box: [t.transform[4] + 0.25, h - t.transform[5] - 0.72 * size + 0.25, t.width - 0.5, 0.93 * size - 0.5] };
    });
  await doc.cleanup();
  return { outlines, strokes, words };
}

describe("labels in the PDF read back", () => {
  const at = (name: string, fixtureId: string, address: number, x: number, z: number): ShowFixture => ({
    ...fixture({ name, fixtureId, address, position: [x, 0, z] }),
    modeId: fixtureId === "generic/spot" ? "14ch" : "3ch",
  });
  const shows: [string, string, ShowFixture[]][] = [
    ["the wedding, three fixtures on its dance floor", "wedding", [at("RGB par 1", "generic/par-rgb", 1, -2, 3), at("Spot moving head 1", "generic/spot", 21, 0, 3), at("RGB par 2", "generic/par-rgb", 41, 2, 3)]],
    ["the tent, its festoons across its tables", "tent", []],
    [
      "the tent, three fixtures close together on its dance floor",
      "tent",
      [at("RGB par 1", "generic/par-rgb", 1, -0.5597, 2.5842), at("Spot moving head 1", "generic/spot", 21, -0.8202, 0.952), at("LED bar 1", "generic/par-rgb", 41, -0.9729, 1.9729)],
    ],
  ];
  it.each(shows.flatMap(([name, venue, fixtures]) => (["a4", "letter"] as const).map((paper) => [`${name}, on ${paper}`, venue, fixtures, paper] as const)))(
    "%s: no label crosses an object's outline",
    async (_, venue, fixtures, paper) => {
      const show = venueStage(venue)!;
      const pdf = buildPlanPdf(input({ space: effectiveSpace(show), objects: show.objects ?? [], fixtures, paper }));
      const { outlines, words } = await drawnPlan(pdf);
      expect(outlines.length).toBeGreaterThan(3);
      for (const f of fixtures) expect(words.map((w) => w.text)).toContain(f.name);
      expect(words.filter((w) => outlines.some((o) => crossesOutline(w.box, o))).map((w) => w.text)).toEqual([]);
    },
  );
});

describe("fixture labels read as their own symbol's", () => {
  // Heads on totems beside the booth, as Add Fixtures stands them: 1.2 m apart in pairs outward from it.
  const onTotems = (name: string, xs: readonly number[]) => {
    const fixtures = xs.map((x, i) => ({
      ...fixture({ id: `h${i}`, name: `${name} ${i + 1}`, fixtureId: "generic/spot", address: 1 + 14 * i, position: [x, 1.5, -2.2] }),
      modeId: "14ch",
    }));
    return { fixtures, objects: xs.map((x, i) => stageObject(`t${i}`, "totem", [x, 0, -2.2])) };
  };
  const booth = stageObject("booth", "booth", [0, 0, -2.55], { name: "DJ booth" });
  const empty = spaceRegistry.drawn("generic-stage");
  const wedding = venueStage("wedding")!;
  const shows: [string, ReturnType<typeof input>["space"], StageObject[], ReturnType<typeof onTotems>][] = [
    ["two heads 1.2 m apart and one on the booth's other side", empty, [booth], onTotems("Intimidator Spot LED 150", [-1.9, 1.9, -3.1])],
    ["five heads in pairs beside the booth", empty, [booth], onTotems("Spot moving head", [-1.9, 1.9, -3.1, 3.1, -4.3])],
    ["three heads beside the wedding's booth, by its dance floor", effectiveSpace(wedding), wedding.objects ?? [], onTotems("Intimidator Spot LED 150", [-1.9, 1.9, -3.1])],
  ];
  const distance = (x: number, y: number, b: readonly number[]) => Math.hypot(Math.max(b[0] - x, 0, x - b[0] - b[2]), Math.max(b[1] - y, 0, y - b[1] - b[3]));

  it.each(shows.flatMap(([name, space, objects, heads]) => (["a4", "letter"] as const).map((paper) => [`${name}, on ${paper}`, space, objects, heads, paper] as const)))(
    "%s",
    async (_, space, objects, heads, paper) => {
      const pdf = buildPlanPdf(input({ space, objects: [...objects, ...heads.objects], fixtures: heads.fixtures, paper }));
      const { strokes, words } = await drawnPlan(pdf);
      // the heads' rings (stroked circles in the symbols' grey), left to right as the heads stand
      const rings = strokes
        .filter((s) => s.colour === "#262626" && s.points.length > 8)
        .map(({ points }) => {
          const xs = points.map((p) => p[0]);
          const ys = points.map((p) => p[1]);
          return { x: (Math.min(...xs) + Math.max(...xs)) / 2, y: (Math.min(...ys) + Math.max(...ys)) / 2, r: (Math.max(...xs) - Math.min(...xs)) / 2 };
        })
        .sort((a, b) => a.x - b.x);
      expect(rings).toHaveLength(heads.fixtures.length);
      const byX = [...heads.fixtures].sort((a, b) => a.position[0] - b.position[0]);
      // leader lines: straight strokes in the lines' grey
      const leaders = strokes.filter((s) => s.points.length === 2 && s.colour === "#8c8c8c");
      for (const [i, f] of byX.entries()) {
        const own = rings[i];
        const lines = words.filter((w) => w.text === f.name || w.text === `U1 · ${f.address}`);
        expect(lines.map((w) => w.text), f.name).toEqual([f.name, `U1 · ${f.address}`]);
        const x0 = Math.min(...lines.map((w) => w.box[0]));
        const y0 = Math.min(...lines.map((w) => w.box[1]));
        const label = [x0, y0, Math.max(...lines.map((w) => w.box[0] + w.box[2])) - x0, Math.max(...lines.map((w) => w.box[1] + w.box[3])) - y0];
        // how far the label lies from each symbol's edge, and from its middle to the symbol's centre
        const mid = [label[0] + label[2] / 2, label[1] + label[3] / 2];
        const reach = rings.map((s) => ({ edge: distance(s.x, s.y, label) - s.r, middle: Math.hypot(s.x - mid[0], s.y - mid[1]) }));
        // No other symbol is nearer the label than its own, nor about as near (within a point) unless the label's
        // middle is clearly (6 points) nearer its own: a label over two symbols, centred between them, reads as
        // either's.
        const rivals = rings.filter((_, j) => j !== i && (reach[j].edge < reach[i].edge || (reach[j].edge < reach[i].edge + 1 && reach[j].middle < reach[i].middle + 6)));
        expect(rivals, `${f.name}: another symbol as near as its own`).toEqual([]);
        // set off from its symbol (the words lie up to 1.5 inside the label's box): joined to it by a leader line,
        // drawn at a weight that prints
        if (reach[i].edge > 4.5) {
          const leader = leaders.find(({ points: [a, b] }) =>
            [[a, b], [b, a]].some(([p, q]) => Math.abs(Math.hypot(p[0] - own.x, p[1] - own.y) - own.r) < 0.5 && distance(q[0], q[1], label) < 2));
          expect(leader, `${f.name}: a leader line to its label`).toBeDefined();
          expect(leader!.width).toBeGreaterThanOrEqual(0.3);
        }
      }
    },
  );
});
