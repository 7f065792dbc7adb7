// Shared steps of the stage's end-to-end test and benchmark: the main window
// of the real program in Chromium, its stage view, the show's space and
// fixtures changed through the editing store, and pictures of the canvas.
import { createSocket } from "node:dgram";
import { openMainPage, scaled, sendArtDmx, untilStageShown } from "./lib.mjs";

export const SPACES = ["generic-stage", "banquet-hall", "conference-hall", "hotel-ballroom", "outdoor-garden", "wedding-tent"];

/**
 * Opens the main window (1280 × 720 unless told) with its side panels hidden, and waits for its stage and its show.
 * `options` go to `openMainPage` (such as `keepMainWindow`).
 */
export async function openStage(host, browser, viewport = { width: 1280, height: 720 }, options = {}) {
  // The stage takes the window's width, as the figures of the test and the benchmark assume.
  const { page, problems } = await openMainPage(browser, host, {
    ...options,
    viewport,
    storage: { "lumiko-panels": JSON.stringify({ sidebar: false, inspector: false }) },
  });
  // Screenshots and waits of a software-rendered stage may take long on a busy machine; they fail on a hang only.
  page.setDefaultTimeout(scaled(120000));
  await page.waitForSelector("main[data-show] canvas", { timeout: scaled(60000) });
  await page.waitForFunction(() => window.lumikoStage !== undefined, null, { timeout: scaled(60000) });
  return { page, problems };
}

/** Shows a space and waits until its room, textures and shaders are in and a few frames were drawn. */
export async function showSpace(page, id) {
  await page.evaluate((id) => window.lumikoShowStore.commit((show) => ({ ...show, space: id }), "space"), id);
  await page.waitForFunction((id) => window.lumikoStage.spaceId === id, id, { timeout: scaled(60000) });
  await page.evaluate(() => window.lumikoStage.texturesReady());
  await page.waitForFunction(() => !window.lumikoStage.holding, null, { timeout: scaled(60000) });
  await page.evaluate(() => new Promise((r) => { let n = 0; const f = () => (++n < 10 ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }));
}

/**
 * The camera's pose once it stands still (`cameraResting`): a glide to a view, an orbit easing out or a reveal moves
 * it over frames, as many as a busy machine lets the page draw, so a pose read earlier is one on the way.
 */
export async function restingCameraPose(page) {
  const pose = await page.waitForFunction(() => window.lumikoStage.cameraResting && window.lumikoStage.cameraPose(), null, { timeout: scaled(60000) });
  return pose.jsonValue();
}

/** Opens the main page (with `openMainPage`'s options) and waits until its stage and the show are there. */
export async function openStagePage(browser, host, options) {
  const opened = await openMainPage(browser, host, options);
  await untilStageShown(opened.page);
  return opened;
}

/** Clicks a fixture where the stage draws it (Shift adds it to the selection). */
export async function clickFixture(page, id, shift) {
  const at = await page.evaluate((id) => window.lumikoStage.screenPosition(id), id);
  if (!at) throw new Error(`the stage does not draw ${id}`);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.click(at.x, at.y);
  if (shift) await page.keyboard.up("Shift");
}

/** n generic RGB pars in a grid over the stage, three channels each from address 1 of universe 0. */
export function pars(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    name: `Par ${i + 1}`,
    fixtureId: "generic/par-rgb",
    modeId: "3ch",
    universe: 0,
    address: 1 + 3 * i,
    position: [-4.5 + (i % 10), 0.3 + 0.25 * Math.floor(i / 10), -3.2 + 0.4 * Math.floor(i / 10)],
    rotation: [0, 0, 0],
  }));
}

export async function setFixtures(page, fixtures) {
  await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "fixtures"), fixtures);
  await page.waitForFunction((n) => window.lumikoStage.markerCount === n, fixtures.length, { timeout: scaled(60000) });
}

/** Sends one universe a few times, as a controller repeats its frames. */
export async function sendDmx(portAddress, data) {
  const socket = createSocket("udp4");
  try {
    for (let i = 1; i <= 3; i++) {
      await sendArtDmx(socket, i, portAddress, data);
      await new Promise((r) => setTimeout(r, 40));
    }
  } finally {
    socket.close();
  }
}

/**
 * Figures of a PNG worked out in the page: distinct colours (5 bits a channel), distinct shades (every bit),
 * red pixels, pixels of the marks' cyan (#15b8e8) and warning amber (#e1b75b) as blended over a dark room, a 32 × 18
 * grey thumbnail.
 */
export function pictureFigures(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const { data } = g.getImageData(0, 0, c.width, c.height);
    const colours = new Set();
    const shades = new Set();
    let red = 0;
    let cyan = 0;
    let amber = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (b > 140 && g > 110 && r < 90 && b > r + 80) cyan++;
      if (r > 150 && g > 110 && b < 120 && r > b + 60) amber++;
      colours.add(((data[i] >> 3) << 10) | ((data[i + 1] >> 3) << 5) | (data[i + 2] >> 3));
      shades.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      if (data[i] > 150 && data[i] > 2 * data[i + 1] && data[i] > 2 * data[i + 2]) red++;
    }
    const t = document.createElement("canvas");
    t.width = 32;
    t.height = 18;
    const tg = t.getContext("2d");
    tg.drawImage(img, 0, 0, 32, 18);
    const small = tg.getImageData(0, 0, 32, 18).data;
    const thumb = [];
    for (let i = 0; i < small.length; i += 4) thumb.push((small[i] + small[i + 1] + small[i + 2]) / 3);
    return { colours: colours.size, shades: shades.size, red, cyan, amber, thumb };
  }, png.toString("base64"));
}

export const thumbDifference = (a, b) => a.reduce((s, v, i) => s + Math.abs(v - b[i]), 0) / a.length;

/** A few objects of each look around the generic stage: a booth, speakers, a truss, totems, a riser, tables, a tree. */
export function stageObjects() {
  const at = (i, kind, position, params = {}, turn = 0) => ({
    id: `00000000-0000-4000-9000-${String(i).padStart(12, "0")}`,
    kind,
    ref: "generic",
    position,
    rotation: [0, turn, 0],
    params,
  });
  return [
    at(1, "booth", [0, 0, -1.5]),
    at(2, "speaker", [-2.2, 0, -1.6], { model: "generic/column" }),
    at(3, "speaker", [2.2, 0, -1.6], { model: "generic/column", color: "white" }),
    at(4, "truss", [0, 0, -2.9], { width: 6, height: 2.95 }),
    at(5, "totem", [-3.4, 0, -1.2], { cover: "white", height: 1.5 }),
    at(6, "totem", [3.4, 0, -1.2], { cover: "none", height: 1.5 }),
    at(7, "dance-floor", [0, 0, 1.2], { w: 4, d: 3, style: "checker" }),
    at(8, "table", [-3.5, 0, 2.5], { chairs: 8 }),
    at(9, "cocktail-table", [3.5, 0, 2.2]),
    at(10, "stand", [-1.2, 0, -0.6], { height: 1.9 }),
    at(11, "festoon", [0, 0, -3.6], { length: 8, height: 3.2, sag: 0.4, poles: "yes" }),
    at(12, "riser", [3.2, 0, -3.2], { w: 2, d: 1.2, h: 0.4, color: "#6a6a72" }),
  ];
}

/** Waits until the stage holds no shaders to compile and has drawn a few frames. */
export async function settle(page) {
  await page.waitForFunction(() => !window.lumikoStage.holding, null, { timeout: scaled(60000) });
  await page.evaluate(() => new Promise((r) => { let n = 0; const f = () => (++n < 10 ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); }));
  await page.waitForFunction(() => !window.lumikoStage.holding, null, { timeout: scaled(60000) });
}

/**
 * The fixtures' looks (`lookOf`) as the page shows them at each of `times`, in milliseconds from now: the page's
 * clock, which the previews and the stage read, is held at each time in turn while the looks are read. The test
 * drives that clock, so what it reads does not depend on how often a loaded machine lets the page run. With
 * `click`, the element it selects is clicked first, at the held time 0 (a preview that starts then).
 */
export function looksAtClock(page, ids, times, { click = null } = {}) {
  return page.evaluate(
    ({ ids, times, click }) => {
      const start = performance.now();
      let at = start;
      performance.now = () => at;
      try {
        if (click) document.querySelector(click).click();
        return times.map((t) => {
          at = start + t;
          return { t, looks: ids.map((id) => window.lumikoStage.lookOf(id)) };
        });
      } finally {
        delete performance.now;
      }
    },
    { ids, times, click },
  );
}

/** `count` times `stepMs` apart from 0, for `looksAtClock`. */
export const clockSteps = (count, stepMs) => Array.from({ length: count }, (_, i) => i * stepMs);
