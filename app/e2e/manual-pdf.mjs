// PDFs for the manual reader's tests, made with Ghostscript's ps2pdf from
// text placed at set positions (points from the page's lower left corner),
// checked with qpdf and read back with pdftotext -layout as a second reader.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";

const psText = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

/** Writes a PDF of `pages` (each a list of [x, y, text]) to `path` (A4, Helvetica 10 pt). */
export function makePdf(path, pages) {
  const body = pages
    .map((items) => items.map(([x, y, text]) => `${x} ${y} moveto ${psText(text)} show`).join("\n") + "\nshowpage")
    .join("\n");
  const ps = `%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 10 scalefont setfont\n${body}\n`;
  writeFileSync(`${path}.ps`, ps);
  execFileSync("ps2pdf", [`${path}.ps`, path]);
  execFileSync("qpdf", ["--check", path], { stdio: "ignore" });
}

/** The PDF's pages as pdftotext -layout reads them. */
export function pdfPagesText(path) {
  return execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" }).split("\f");
}

const table = (title, head, rows, top = 780) => [
  [72, top, title],
  ...head.map(([x, text]) => [x, top - 30, text]),
  ...rows.flatMap((cells, i) => cells.map(([x, text]) => [x, top - 60 - i * 20, text])),
];

/** Table rows from channel `first` on: number, function, value range, description in their columns. */
const tableRows = (entries, first) =>
  entries.map(([name, range, text], i) => [
    [72, String(first + i)],
    [120, name],
    [260, range],
    [340, text],
  ]);

const ENGLISH = [
  ["Dimmer", "000-255", "the dimmer from off to full"],
  ["Red", "000-255", "red from off to full"],
  ["Green", "000-255", "green from off to full"],
  ["Blue", "000-255", "blue from off to full"],
  ["White", "000-255", "white from off to full"],
  ["Strobe", "010-255", "strobe speed from slow to fast"],
  ["Programs", "000-255", "programs with the sound off"],
  ["Speed", "000-255", "program speed from slow to fast"],
  ["Sound", "000-255", "sound to light sensitivity"],
  ["Color wheel", "000-255", "the colour wheel with white"],
  ["Gobo wheel", "000-255", "the gobo wheel from open"],
  ["Function", "000-255", "reset and fan speed"],
];
const english = (from, to) => tableRows(ENGLISH.slice(from - 1, to), from);

const french = tableRows(
  [
    ["Gradateur", "000-255", "le gradateur sans fonction"],
    ["Rouge", "000-255", "le rouge et le blanc"],
    ["Vert", "000-255", "vitesse lent pour les effets"],
    ["Bleu", "000-255", "vitesse rapide avec la roue"],
    ["Blanc", "000-255", "le blanc des effets"],
    ["Stroboscope", "010-255", "vitesse du lent au rapide"],
  ],
  1,
);

const prose = (lines) => lines.map((text, i) => [72, 780 - i * 16, text]);

/**
 * A six-page manual: its DMX table on pages 3 and 4 (page 4 carries on the
 * numbering), the same table in French on page 6, prose elsewhere.
 */
export function makeManualPdf(path) {
  makePdf(path, [
    prose(["Stand-in Par 12", "User manual"]),
    prose(["Safety", "Read this manual before you use the fixture.", "Keep it for later."]),
    table("DMX channel chart", [[72, "Channel"], [120, "Function"], [260, "Value"], [340, "Description"]], english(1, 8)),
    table("DMX channel chart, continued", [[72, "Channel"], [120, "Function"], [260, "Value"], [340, "Description"]], english(9, 12)),
    prose(["Cleaning", "Clean the lens with a soft cloth.", "Do not use the fixture in the rain."]),
    table("Tableau DMX", [[72, "Canal"], [120, "Fonction"], [260, "Valeur"], [340, "Description"]], french),
  ]);
}

/** A PDF without any table. */
export function makeProsePdf(path) {
  makePdf(path, [prose(["Warranty", "This fixture comes with a warranty of two years.", "Keep the receipt."])]);
}
