// The floor plan as a PDF for the crew: the room to scale with its walls,
// objects and fixtures with names and addresses, a header with the scale and a
// scale bar, and a table of all fixtures. Drawn with jsPDF in points, y down
// from the top of the page.

import { jsPDF } from "jspdf";
import type { FixtureProfile } from "../library/profile/types";
import type { SpaceDefinition } from "../show/spaces";
import { roomBounds, type RoomBounds } from "../show/room";
import type { ShowFixture, StageObject } from "../show/types";
import { patchLabel, objectDisplayName, turnedHalf, wallRuns, type FixturePlanItem, type ObjectPlanItem, type Point2, type Translate } from "./items";
import { crossesOutline, placeLabels, type LabelAnchor, type LabelSpacing } from "./labels";
import { objectOutline, planExtent, planItems, planOrder, roomBox, turnedCorners, overlaps } from "./scene";
import type { Layer } from "./settings";

export type Paper = "letter" | "a4";
export const PAPER_SIZES: Record<Paper, [number, number]> = { letter: [792, 612], a4: [841.89, 595.28] };
const LETTER_REGIONS = new Set(["US", "CA", "MX", "PR", "PH", "CL", "CO", "CR", "GT", "PA", "DO", "VE", "SV", "NI", "419"]);

/** Letter where the language tag's region uses it, else (and for a tag that can't be read) A4. */
export function paperFor(languageTag: string): Paper {
  try {
    const region = new Intl.Locale(languageTag).maximize().region;
    return region && LETTER_REGIONS.has(region) ? "letter" : "a4";
  } catch {
    return "a4";
  }
}

export const SCALES = [20, 25, 50, 75, 100, 125, 150, 200, 250, 300, 400, 500, 750, 1000, 1500, 2000] as const;
export const pointsPerMetre = (n: number) => 72000 / 25.4 / n;

/** The first scale at which the extent and its 0.5 m margins fit the box; 1:2000 when none does. */
export function planScale(widthM: number, depthM: number, boxW: number, boxH: number): number {
  for (const n of SCALES) {
    const k = pointsPerMetre(n);
    if ((widthM + 1) * k <= boxW && (depthM + 1) * k <= boxH) return n;
  }
  return 2000;
}

const MARGIN = 36;
const TABLE_W = 260;
const TABLE_GAP = 18;
const ROW_H = 10.5;
const PLAN_TOP = 96;

/** Rows of the fixture table beside the plan on page 1. */
export const firstPageRows = (h: number) => Math.floor((h - MARGIN - 14 - PLAN_TOP) / ROW_H) - 2;
/** Rows on each page of the table alone. */
export const tablePageRows = (h: number) => Math.floor((h - 72 - 40) / ROW_H) - 1;

// WinAnsi: the characters of codes 128..159 beside Latin-1 (five codes are unused).
const WIN_ANSI_HIGH = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008dŽ\u008f\u0090‘’“”•–—˜™š›œ\u009džŸ";
const WIN_ANSI_CODE = new Map([...WIN_ANSI_HIGH].map((ch, i) => [ch, i] as const).filter(([ch]) => ch.charCodeAt(0) > 0x9f).map(([ch, i]) => [ch, String.fromCharCode(128 + i)]));

/**
 * Text as the PDF's fonts show it, one character per WinAnsi byte: control characters become spaces, the
 * WinAnsi characters above Latin-1 (€, –, …) their byte, anything else "?".
 */
export function winAnsi(text: string): string {
  let out = "";
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (c < 32 || c === 127) out += " ";
    else if (c <= 126 || (c >= 160 && c <= 255)) out += ch;
    else out += WIN_ANSI_CODE.get(ch) ?? "?";
  }
  return out;
}

/** "{0} floor plan.pdf" with the show's name, characters a file name can't hold made "-". */
export function planPdfFileName(showName: string, translate: Translate): string {
  const name = showName.trim() || translate("Show");
  return `${translate("{0} floor plan", { 0: name }).replace(/[\\/:*?"<>|]+/g, "-")}.pdf`;
}

export interface PlanPdfInput {
  showName: string;
  space: SpaceDefinition;
  /** The space's translated name, with ", " and its size when the show changed it. */
  spaceLabel: string;
  fixtures: readonly ShowFixture[];
  objects: readonly StageObject[];
  hidden: readonly Layer[];
  paper: Paper;
  date: Date;
  locale: string;
  translate: Translate;
  profileOf: (id: string) => FixtureProfile | undefined;
  modeName: (fixture: ShowFixture) => string;
}

const grey = (g: number) => Math.round(g * 255);
const rgb = (g: number): [number, number, number] => [grey(g), grey(g), grey(g)];
const NO_LABEL_KINDS = new Set(["table", "cocktail-table", "chair", "tree"]);
/**
 * A label 1.5 under or over its symbol, 2 beside it; six places each way, 14.5 apart in a column. Where none of
 * them is free (a crowd), places all round the symbol, nearest first.
 */
const PDF_LABEL_SPACING: LabelSpacing = { gap: 1.5, side: 2, stepY: 1, stepX: 3, rings: 6, crowd: { ringStep: 8, rings: 8 } };
/** How far labels keep off the room's wall lines and off trusses, in points. */
const PDF_WALL_MARGIN = 2.5;
const PDF_TRUSS_MARGIN = 3;

interface Page {
  doc: jsPDF;
  w: number;
  h: number;
}

function setText(doc: jsPDF, size: number, bold: boolean, g: number) {
  doc.setFont("helvetica", bold ? "bold" : "normal");
  doc.setFontSize(size);
  doc.setTextColor(...rgb(g));
}

/** A text's width as drawn: jsPDF writes it unkerned, so it is measured unkerned. */
const widthOf = (doc: jsPDF, text: string, size: number) => doc.getStringUnitWidth(text, { doKerning: false }) * size;

/** The text cut with "…" to fit a width, in the font and size set. */
function truncate(doc: jsPDF, text: string, size: number, width: number): string {
  if (widthOf(doc, text, size) <= width) return text;
  let t = text;
  while (t.length > 0 && widthOf(doc, `${t}…`, size) > width) t = t.slice(0, -1);
  return `${t}…`;
}

function text(doc: jsPDF, s: string, x: number, y: number, align: "left" | "right" | "center" = "left") {
  doc.text(s, x, y, { align, baseline: "alphabetic" });
}

function polygon(doc: jsPDF, points: readonly (readonly [number, number])[], style: "S" | "F" | "FD") {
  doc.moveTo(points[0][0], points[0][1]);
  for (const p of points.slice(1)) doc.lineTo(p[0], p[1]);
  doc.close();
  if (style === "S") doc.stroke();
  else if (style === "F") doc.fill();
  else doc.fillStroke();
}

function line(doc: jsPDF, x1: number, y1: number, x2: number, y2: number, g: number, width: number, dash: number[] = []) {
  doc.setDrawColor(...rgb(g));
  doc.setLineWidth(width);
  doc.setLineDashPattern(dash, 0);
  doc.line(x1, y1, x2, y2);
}

function header(page: Page, input: PlanPdfInput, scale: number) {
  const { doc, w } = page;
  const t = input.translate;
  setText(doc, 15, true, 0.15);
  text(doc, truncate(doc, winAnsi(input.showName), 15, w / 2), MARGIN, 50);
  const date = new Intl.DateTimeFormat(input.locale, { dateStyle: "long" }).format(input.date);
  setText(doc, 8.5, false, 0.35);
  text(doc, winAnsi(`${input.spaceLabel} · ${date}`), MARGIN, 64);
  setText(doc, 11, true, 0.15);
  text(doc, winAnsi(t("Scale 1:{0}", { 0: scale })), w - MARGIN, 48, "right");
  setText(doc, 7, false, 0.35);
  text(doc, winAnsi(t("{0}, printed at actual size", { 0: input.paper === "letter" ? "Letter" : "A4" })), w - MARGIN, 59, "right");
  // the scale bar
  const k = pointsPerMetre(scale);
  const metres = [50, 20, 10, 5, 2, 1].find((m) => m * k <= 144) ?? 0.5;
  const len = metres * k;
  const x0 = w - MARGIN - len;
  doc.setLineWidth(0.6);
  doc.setLineDashPattern([], 0);
  doc.setDrawColor(...rgb(0.15));
  doc.setFillColor(...rgb(0.15));
  doc.rect(x0, 66, len / 2, 4, "FD");
  doc.setFillColor(255, 255, 255);
  doc.rect(x0 + len / 2, 66, len / 2, 4, "FD");
  setText(doc, 6.5, false, 0.35);
  text(doc, "0", x0, 78, "center");
  text(doc, String(metres / 2), x0 + len / 2, 78, "center");
  text(doc, `${metres} m`, w - MARGIN, 78, "right");
  line(doc, MARGIN, 86, w - MARGIN, 86, 0.88, 0.5);
}

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

function drawPlan(page: Page, input: PlanPdfInput, box: Box, scale: number, bounds: RoomBounds, items: ReturnType<typeof planItems>) {
  const { doc } = page;
  const k = pointsPerMetre(scale);
  const e = planExtent(bounds, items);
  const cx = box.x + box.w / 2 - ((e.minX + e.maxX) / 2) * k;
  const cy = box.y + box.h / 2 - ((e.minZ + e.maxZ) / 2) * k;
  const px = (x: number) => cx + x * k;
  const py = (z: number) => cy + z * k;
  const hw = bounds.halfWidth;
  const hidden = input.hidden;

  // room, grid and centre lines
  doc.setLineDashPattern([], 0);
  const gridStep = k < 8 ? 5 : 1;
  for (let x = Math.ceil(-hw / gridStep) * gridStep; x <= hw; x += gridStep) line(doc, px(x), py(bounds.backZ), px(x), py(bounds.frontZ), 0.88, 0.25);
  for (let z = Math.ceil(bounds.backZ / gridStep) * gridStep; z <= bounds.frontZ; z += gridStep) line(doc, px(-hw), py(z), px(hw), py(z), 0.88, 0.25);
  doc.setDrawColor(...rgb(0.55));
  doc.setLineWidth(0.6);
  doc.rect(px(-hw), py(bounds.backZ), 2 * hw * k, (bounds.frontZ - bounds.backZ) * k, "S");
  line(doc, px(0), py(bounds.backZ), px(0), py(bounds.frontZ), 0.7, 0.4, [3, 3]);
  if (bounds.backZ < 0 && bounds.frontZ > 0) line(doc, px(-hw), py(0), px(hw), py(0), 0.7, 0.4, [3, 3]);
  if (bounds.backWall) line(doc, px(-hw), py(bounds.backZ), px(hw), py(bounds.backZ), 0.15, 2.5);
  for (const run of wallRuns(bounds)) {
    doc.setDrawColor(...rgb(0.35));
    doc.setLineWidth(1.6);
    doc.setLineDashPattern([], 0);
    for (let i = 1; i < run.length; i++) doc.line(px(run[i - 1][0]), py(run[i - 1][1]), px(run[i][0]), py(run[i][1]));
  }
  if (!hidden.includes("structure"))
    for (const [x, z] of input.space.chandeliers?.at ?? []) {
      doc.setDrawColor(...rgb(0.55));
      doc.setLineWidth(0.5);
      doc.setLineDashPattern([2, 2], 0);
      doc.ellipse(px(x), py(z), 0.45 * k, 0.45 * k, "S");
    }
  setText(doc, 7, false, 0.5);
  text(doc, input.translate("Audience"), px(0), py(bounds.frontZ) + 11, "center");

  // objects
  for (const o of items.objects) drawObject(doc, o, px, py, k);

  // fixtures, then their labels
  const placed: { item: FixturePlanItem; r: number; x: number; y: number }[] = [];
  for (const f of planOrder(items.fixtures.map((i) => ({ ...i, name: i.fixture.name, universe: i.fixture.universe, address: i.fixture.address })))) {
    const r = Math.max(2.2, Math.max(f.halfW, f.halfD) * k) * (f.symbol === "head" ? 1.25 : 1);
    const x = px(f.x);
    const y = py(f.z);
    drawSymbol(doc, f, x, y, r, k);
    placed.push({ item: f, r, x, y });
  }
  // The labels: the name (cut to 90 points) over the address, placed by the shared label layout; every fixture
  // gets one, set off with a leader line where the room beside its symbol is taken.
  const texts = placed.map(({ item }) => {
    setText(doc, 6, true, 0.15);
    const name = truncate(doc, winAnsi(item.fixture.name), 6, Math.min(90, box.w));
    const address = patchLabel(item.fixture);
    const w = Math.max(widthOf(doc, name, 6), (setText(doc, 6, false, 0.3), widthOf(doc, address, 6)));
    return { name, address, w };
  });
  const symbols = placed.map(({ item, r, x, y }) => ({ id: item.fixture.id, box: [x - r, y - r, 2 * r, 2 * r] as const }));
  const outlines = items.objects.map((o) => objectOutline(o).map(([x, z]) => [px(x), py(z)] as Point2));
  const anchors: LabelAnchor[] = placed.map(({ item, r, x, y }, i) => ({ id: item.fixture.id, x, y, r, sizes: [{ w: texts[i].w, h: 13.5 }] }));
  const labels: number[][] = [];
  const outlineMargins = items.objects.map((o) => (o.shape === "truss" ? PDF_TRUSS_MARGIN : 0));
  const room = { box: roomBox(bounds, px, py), margin: PDF_WALL_MARGIN };
  for (const l of placeLabels(anchors, [box.x, box.y, box.w, box.h], { symbols, outlines, outlineMargins, room }, PDF_LABEL_SPACING, true)) {
    const { name, address } = texts[anchors.findIndex((a) => a.id === l.id)];
    labels.push([...l.box]);
    if (l.leader) line(doc, ...l.leader, 0.55, 0.3);
    const lx = l.box[0] + l.box[2] / 2;
    setText(doc, 6, true, 0.15);
    text(doc, name, lx, l.box[1] + 5.5, "center");
    setText(doc, 6, false, 0.3);
    text(doc, address, lx, l.box[1] + 12, "center");
  }
  // object labels, where they fit and cover no fixture, no other label and no other object's outline
  setText(doc, 6.5, false, 0.45);
  for (const [i, o] of items.objects.entries()) {
    if (NO_LABEL_KINDS.has(o.object.kind)) continue;
    const label = winAnsi(objectDisplayName(o.object, input.translate));
    const { hx, hz } = turnedHalf(o.halfW, o.halfD, o.turn);
    const lw = widthOf(doc, label, 6.5);
    if (lw > 2 * hx * k - 4) continue;
    const deep = 2 * hz * k >= 9.5;
    const y = deep ? py(o.z) + 2.3 : py(o.z - hz) - 2;
    const rect = [px(o.x) - lw / 2, y - 6.5, lw, 7];
    if (symbols.some((s) => overlaps(rect, s.box)) || labels.some((l) => overlaps(rect, l))) continue;
    if (outlines.some((outline, j) => j !== i && crossesOutline(rect, outline))) continue;
    labels.push(rect);
    text(doc, label, px(o.x), y, "center");
  }
}

function drawObject(doc: jsPDF, o: ObjectPlanItem, px: (x: number) => number, py: (z: number) => number, k: number) {
  doc.setLineDashPattern([], 0);
  doc.setDrawColor(...rgb(0.55));
  doc.setLineWidth(0.5);
  if (o.shape === "round") {
    doc.setFillColor(...rgb(0.96));
    if (o.object.kind === "table") doc.setLineDashPattern([2, 2], 0);
    doc.ellipse(px(o.x), py(o.z), o.halfW * k, o.halfD * k, "FD");
    if (o.innerRadius > 0) {
      doc.setLineDashPattern([], 0);
      doc.setFillColor(...rgb(0.9));
      doc.ellipse(px(o.x), py(o.z), o.innerRadius * k, o.innerRadius * k, "FD");
    }
    return;
  }
  const corners = turnedCorners(o.x, o.z, o.halfW, o.halfD, o.turn).map(([x, z]) => [px(x), py(z)] as [number, number]);
  if (o.shape === "line") {
    const a = [(corners[0][0] + corners[3][0]) / 2, (corners[0][1] + corners[3][1]) / 2];
    const b = [(corners[1][0] + corners[2][0]) / 2, (corners[1][1] + corners[2][1]) / 2];
    line(doc, a[0], a[1], b[0], b[1], 0.45, 0.6, [3, 2]);
    return;
  }
  if (o.shape === "truss") {
    doc.setDrawColor(...rgb(0.3));
    doc.setLineWidth(0.7);
    polygon(doc, corners, "S");
    // the lattice: a zig-zag across the beam
    const bay = Math.max(0.29, 2 * o.halfD);
    const n = Math.max(1, Math.round((2 * o.halfW) / bay));
    const pts: [number, number][] = [];
    for (let i = 0; i <= n; i++) {
      const f = i / n;
      const top = [corners[0][0] + (corners[1][0] - corners[0][0]) * f, corners[0][1] + (corners[1][1] - corners[0][1]) * f];
      const bottom = [corners[3][0] + (corners[2][0] - corners[3][0]) * f, corners[3][1] + (corners[2][1] - corners[3][1]) * f];
      pts.push((i % 2 === 0 ? top : bottom) as [number, number]);
    }
    doc.setLineWidth(0.3);
    for (let i = 1; i < pts.length; i++) doc.line(pts[i - 1][0], pts[i - 1][1], pts[i][0], pts[i][1]);
    return;
  }
  doc.setFillColor(...rgb(o.layer === "furniture" ? 0.96 : 0.92));
  polygon(doc, corners, "FD");
  void k;
}

function drawSymbol(doc: jsPDF, f: FixturePlanItem, x: number, y: number, r: number, k: number) {
  doc.setLineDashPattern([], 0);
  doc.setDrawColor(...rgb(0.15));
  doc.setFillColor(...rgb(0.15));
  doc.setLineWidth(0.6);
  if (f.symbol === "bar") {
    const corners = turnedCorners(0, 0, Math.max(2.2, f.halfW * k), Math.max(1.2, f.halfD * k), f.turn).map(([cx, cz]) => [x + cx, y + cz] as [number, number]);
    polygon(doc, corners, "F");
  } else if (f.symbol === "head") {
    doc.ellipse(x, y, r, r, "S");
    doc.ellipse(x, y, 0.45 * r, 0.45 * r, "F");
    const a = (f.aim * Math.PI) / 180;
    const dx = Math.sin(a);
    const dz = Math.cos(a);
    const tip: [number, number] = [x + dx * (r + 2.2), y + dz * (r + 2.2)];
    const side = 1.6;
    polygon(
      doc,
      [tip, [x + dx * r - dz * side, y + dz * r + dx * side], [x + dx * r + dz * side, y + dz * r - dx * side]],
      "F",
    );
  } else {
    doc.ellipse(x, y, r, r, "F");
    if (f.symbol === "ring") {
      doc.setFillColor(255, 255, 255);
      doc.ellipse(x, y, 0.5 * r, 0.5 * r, "F");
    }
  }
}

function tableRows(input: PlanPdfInput, fixtures: readonly ShowFixture[]): string[][] {
  return planOrder(fixtures).map((f) => {
    const p = input.profileOf(f.fixtureId);
    return [f.name, p ? `${p.manufacturer} ${p.model}` : f.fixtureId, input.modeName(f), patchLabel(f)].map(winAnsi);
  });
}

const COLUMNS = [0.25, 0.39, 0.2, 0.16];
const HEADINGS = ["Name", "Model", "Mode", "Address"];
/** The room kept between a column's text and the next column: clearly more than the space between words. */
const CELL_GAP = 6;

/** The width each column needs to show every cell and its heading whole. */
function naturalColumns(doc: jsPDF, rows: readonly string[][], t: Translate): number[] {
  setText(doc, 7.5, true, 0.15);
  const widths = HEADINGS.map((h) => widthOf(doc, winAnsi(t(h)), 7.5) + CELL_GAP);
  setText(doc, 7.5, false, 0.15);
  for (const row of rows) row.forEach((cell, i) => (widths[i] = Math.max(widths[i], widthOf(doc, cell, 7.5) + CELL_GAP)));
  return widths;
}

/**
 * Column widths across a table's width: each column its natural width and the room left shared by the columns'
 * shares; when the natural widths don't fit, the shares' widths with what the narrow columns leave going to the
 * wide ones.
 */
export function columnWidths(natural: readonly number[], width: number): number[] {
  const total = natural.reduce((a, b) => a + b, 0);
  if (total <= width) return natural.map((n, i) => n + (width - total) * COLUMNS[i]);
  const out = COLUMNS.map((share) => share * width);
  const fixed = new Set<number>();
  for (;;) {
    const narrow = out.findIndex((w, i) => !fixed.has(i) && natural[i] < w);
    if (narrow < 0) break;
    fixed.add(narrow);
    out[narrow] = natural[narrow];
    const left = width - [...fixed].reduce((a, i) => a + out[i], 0);
    const shares = COLUMNS.reduce((a, s, i) => a + (fixed.has(i) ? 0 : s), 0);
    COLUMNS.forEach((s, i) => fixed.has(i) || (out[i] = (left * s) / shares));
  }
  return out;
}

function drawTable(doc: jsPDF, x: number, y: number, widths: readonly number[], rows: readonly string[][], heading: boolean, t: Translate) {
  let top = y;
  const w = widths.reduce((a, b) => a + b, 0);
  if (heading) {
    setText(doc, 7.5, true, 0.15);
    let cx = x;
    HEADINGS.forEach((h, i) => {
      text(doc, winAnsi(t(h)), cx, top + 7.5);
      cx += widths[i];
    });
    line(doc, x, top + ROW_H, x + w, top + ROW_H, 0.55, 0.5);
    top += ROW_H + 1;
  }
  setText(doc, 7.5, false, 0.15);
  for (const row of rows) {
    let cx = x;
    row.forEach((cell, i) => {
      text(doc, truncate(doc, cell, 7.5, widths[i] - CELL_GAP), cx, top + 7.5);
      cx += widths[i];
    });
    top += ROW_H;
  }
}

/** The floor plan's PDF as jsPDF writes it: one character per byte. */
export function buildPlanPdf(input: PlanPdfInput): string {
  const [w, h] = PAPER_SIZES[input.paper];
  const doc = new jsPDF({ orientation: "landscape", unit: "pt", format: [w, h], compress: false, putOnlyUsedFonts: true });
  doc.setProperties({ title: winAnsi(input.showName), creator: "lumiko" });
  doc.setCreationDate(input.date);
  const bounds = roomBounds(input.space);
  const items = planItems(input.fixtures, input.objects, input.hidden, input.profileOf);
  const visible = input.fixtures.filter((f) => !f.hidden);
  const rows = tableRows(input, visible);
  const natural = naturalColumns(doc, rows, input.translate);
  const wanted = natural.reduce((a, b) => a + b, 0);
  const e = planExtent(bounds, items);
  const boxH = h - 50 - PLAN_TOP;
  // The table goes beside the plan when its rows fit the page's height: 260 points wide, or as wide as its cells
  // need to show whole, as long as the plan then prints at most two scales smaller than beside 260 points.
  // Otherwise the table has pages of its own, where every cell shows whole.
  const tableW = Math.max(TABLE_W, wanted);
  const scaleBeside = (tw: number) => planScale(e.maxX - e.minX, e.maxZ - e.minZ, w - 2 * MARGIN - tw - TABLE_GAP, boxH);
  const smaller = SCALES.indexOf(scaleBeside(tableW) as (typeof SCALES)[number]) - SCALES.indexOf(scaleBeside(TABLE_W) as (typeof SCALES)[number]);
  const fits = rows.length <= firstPageRows(h) && (tableW === TABLE_W || smaller <= 2);
  const box: Box = { x: MARGIN, y: PLAN_TOP, w: w - 2 * MARGIN - (fits ? tableW + TABLE_GAP : 0), h: boxH };
  const scale = planScale(e.maxX - e.minX, e.maxZ - e.minZ, box.w, box.h);
  const page: Page = { doc, w, h };
  header(page, input, scale);
  drawPlan(page, input, box, scale, bounds, items);
  if (fits) {
    drawTable(doc, w - MARGIN - tableW, PLAN_TOP, columnWidths(natural, tableW), rows, true, input.translate);
  } else {
    const per = tablePageRows(h);
    for (let i = 0; i < rows.length; i += per) {
      doc.addPage([w, h], "landscape");
      setText(doc, 12, true, 0.15);
      text(doc, truncate(doc, winAnsi(input.showName), 12, w / 2), MARGIN, 48);
      drawTable(doc, MARGIN, 66, columnWidths(natural, w - 2 * MARGIN), rows.slice(i, i + per), i === 0, input.translate);
    }
  }
  const pages = doc.getNumberOfPages();
  if (pages > 1)
    for (let p = 1; p <= pages; p++) {
      doc.setPage(p);
      setText(doc, 7, false, 0.55);
      text(doc, winAnsi(input.translate("Page {0} of {1}", { 0: p, 1: pages })), w - MARGIN, h - 18, "right");
    }
  return doc.output();
}
