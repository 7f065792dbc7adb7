// Shared steps of the fixture-visual tests: a show with one fixture of each
// category on universe 1, the DMX that lights them, what each visual shows
// (read from the stage's scene) and pixel figures of screenshots.
import { execFileSync } from "node:child_process";
import { scaled } from "./lib.mjs";

export const UNIVERSE = 1;

const id = (n) => `00000000-0000-4000-8000-0000000001${String(n).padStart(2, "0")}`;

/** One fixture of each category; the Generic moving head (a wash) first. */
export const FIXTURES = [
  { n: 1, name: "Moving head", fixtureId: "generic/wash-rgbw", modeId: "9ch", address: 1, position: [0, 0, -1.5] },
  { n: 2, name: "Spot", fixtureId: "generic/spot", modeId: "11ch", address: 10, position: [-3.5, 0, -2.5] },
  { n: 3, name: "Par", fixtureId: "generic/par-rgb", modeId: "3ch", address: 21, position: [-2.5, 0, -2.5] },
  { n: 4, name: "Pixel tube", fixtureId: "generic/pixel-tube-rgb", modeId: "3ch", address: 24, position: [-1.8, 0, -2.5] },
  { n: 5, name: "Par bar", fixtureId: "generic/par-bar-4", modeId: "3ch", address: 27, position: [2, 0, -3] },
  { n: 6, name: "Derby", fixtureId: "generic/derby-rgbw", modeId: "6ch", address: 30, position: [3.2, 0, -2.2] },
  { n: 7, name: "Strobe", fixtureId: "generic/strobe", modeId: "2ch", address: 36, position: [-1, 0, -3] },
  { n: 8, name: "Laser", fixtureId: "generic/laser-rg", modeId: "3ch", address: 38, position: [1, 0, -3.2] },
].map((f) => ({
  id: id(f.n),
  name: f.name,
  fixtureId: f.fixtureId,
  modeId: f.modeId,
  universe: UNIVERSE,
  address: f.address,
  position: f.position,
  rotation: [0, 0, 0],
  placement: "floor",
}));

export const HEAD = FIXTURES[0];

/** The channel values (from each fixture's address) that light every fixture, or leave it dark. */
const LIT = {
  "generic/wash-rgbw": [128, 170, 0, 255, 10, 255, 0, 0, 0],
  "generic/spot": [100, 170, 0, 255, 10, 0, 0, 0, 0, 0, 0],
  "generic/par-rgb": [255, 0, 0],
  "generic/pixel-tube-rgb": [255, 0, 0],
  "generic/par-bar-4": [255, 0, 0],
  "generic/derby-rgbw": [255, 0, 0, 0, 0, 0],
  "generic/strobe": [255, 0],
  "generic/laser-rg": [40, 0, 0],
};
const DARK = {
  "generic/wash-rgbw": [128, 170, 0, 0, 10, 0, 0, 0, 0],
  "generic/spot": [100, 170, 0, 0, 10, 0, 0, 0, 0, 0, 0],
  "generic/laser-rg": [0, 0, 0],
};

/**
 * A universe's 512 values: every fixture lit (or dark), then the moving head
 * with the given colour [r, g, b] (0..255) and pan (0..255).
 */
export function frame({ lit = true, head = null, pan = 128 } = {}) {
  const data = new Array(512).fill(0);
  for (const f of FIXTURES) {
    const values = lit ? LIT[f.fixtureId] : (DARK[f.fixtureId] ?? LIT[f.fixtureId].map(() => 0));
    values.forEach((v, i) => (data[f.address - 1 + i] = v));
  }
  if (head) {
    const at = HEAD.address - 1;
    data[at] = pan;
    data[at + 3] = 255;
    data[at + 5] = head[0];
    data[at + 6] = head[1];
    data[at + 7] = head[2];
  } else data[HEAD.address - 1] = pan;
  return data;
}

/** Puts the fixtures into the open show through the editing store and waits for their visuals. */
export async function showFixtures(page, fixtures = FIXTURES) {
  await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "fixtures"), fixtures);
  await page.waitForFunction((n) => window.lumikoStage.markerCount === n, fixtures.length, { timeout: scaled(10000) });
}

/**
 * What each fixture's visual shows now, read from the scene: beams shown
 * (volumes and cones), laser line vertices drawn, the sum of its lights.
 */
export function looks(page) {
  return page.evaluate((ids) => {
    const scene = window.lumikoStage.scene;
    const shown = (o) => {
      for (let p = o; p; p = p.parent) if (!p.visible) return false;
      return true;
    };
    const out = {};
    for (const id of ids) {
      const root = scene.getObjectByName(`fixture:${id}`);
      if (!root) {
        out[id] = null;
        continue;
      }
      let beams = 0;
      let lines = 0;
      let light = 0;
      root.traverse((o) => {
        if ((o.name === "beam-volume" || o.name === "beam-cone") && shown(o)) beams++;
        if (o.isLineSegments && shown(o)) lines += o.geometry.drawRange.count;
        if (o.isLight && shown(o)) light += o.intensity;
      });
      out[id] = { beams, lines, light };
    }
    return out;
  }, FIXTURES.map((f) => f.id));
}

/**
 * Figures of an RGB picture against a dark one of the same size: pixels that
 * turned clearly red, green or blue (the channel rose by 40 and leads the
 * others by 40), with their centre.
 */
export function colourShift(rgb, base, width) {
  const out = {};
  for (const [name, k] of [
    ["red", 0],
    ["green", 1],
    ["blue", 2],
  ]) {
    let count = 0;
    let sx = 0;
    let sy = 0;
    for (let i = 0, p = 0; i < rgb.length; i += 3, p++) {
      const c = rgb[i + k];
      if (c - base[i + k] < 40) continue;
      if (c - rgb[i + ((k + 1) % 3)] < 40 || c - rgb[i + ((k + 2) % 3)] < 40) continue;
      count++;
      sx += p % width;
      sy += Math.floor(p / width);
    }
    out[name] = { count, x: count ? sx / count : null, y: count ? sy / count : null };
  }
  return out;
}

/** A PNG file's pixels as RGB bytes, through ImageMagick; with its size. */
export function readPng(file) {
  const size = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).trim().split(" ").map(Number);
  const rgb = execFileSync("convert", [file, "-depth", "8", "rgb:-"], { maxBuffer: 64 * 1024 * 1024 });
  return { width: size[0], height: size[1], rgb };
}
