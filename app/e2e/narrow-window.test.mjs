// The main window at its smallest in German and wider in English, in Chromium through the loopback host: the
// lights list keeps each fixture's name in sight beside its marks (one under test and overlapping another, two heads
// of one model sharing an address) and tells the two heads apart; the stage tool bar keeps every control inside
// itself and the stage at every width of the left panel up to the widest, also at the next start; and while placed
// fixtures are being added, the guide card stays away from the "Adding…" line and from where they land; with the left
// panel at its widest, the placing bar and the "Adding…" line stay whole inside the narrow stage; and the tiles of the
// starting stages show every label whole, in the guide card beside the usage prompt (with its steps' names) and in New
// Show (with the event field as wide as the tiles and its placeholder whole), at each size in German and English.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { dragPanelEdge, invoke, openMainPage, scaled, startForChromium, untilStageShown, withDrawnText } from "./lib.mjs";
import { seedLight as light } from "./stage-seed.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS;

/** The window sizes and languages the window is checked at. */
const SIZES = [
  { language: "de", width: 960, height: 620 },
  { language: "en", width: 1280, height: 720 },
  { language: "en", width: 1440, height: 900 },
];

const SPOT = light(1, "Spot moving head 1", "generic/spot", "11ch", 1);
const HEADS = [light(2, "Intimidator Spot 375Z IRC 1", "generic/spot", "11ch", 20), light(3, "Intimidator Spot 375Z IRC 2", "generic/spot", "11ch", 20)];
// on the spot's channels: the spot gets the warning mark beside its test tag
const PAR = light(4, "Par 1", "generic/par-rgb", "3ch", 5);
const FIXTURES = [SPOT, ...HEADS, PAR];

/**
 * Each name in the lights list with the text of it drawn inside every box that clips it (less room for the ellipsis
 * of a box that cuts its text), and each mark beside it that is cut or lies outside its row or the list.
 */
const lightsList = async (page) => {
  await withDrawnText(page);
  return page.evaluate(() => {
    const list = document.querySelector(".lights-panel").getBoundingClientRect();
    const names = {};
    const marks = [];
    for (const row of document.querySelectorAll(".light-row")) {
      const name = row.querySelector(".name");
      names[name.textContent] = window.drawnText(name, ".light-row");
      const box = row.getBoundingClientRect();
      for (const mark of row.querySelectorAll(".row-flag, .problem-mark, .address")) {
        const r = mark.getBoundingClientRect();
        const inside = (b) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
        if (r.width === 0 || mark.scrollWidth > mark.clientWidth + 1 || !inside(box) || !inside(list)) marks.push(`${name.textContent}: ${mark.textContent || mark.className}`);
      }
    }
    return { names, marks };
  });
};

/** Each control of the stage tool bar that is not drawn whole inside the tool bar and the stage, or lies under something. */
const toolBarFaults = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector(".stage-tools").getBoundingClientRect();
    const stage = document.querySelector(".viewport").getBoundingClientRect();
    const faults = [];
    const controls = [...document.querySelectorAll(".stage-tools button, .stage-tools input")];
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      const name = el.getAttribute("aria-label") || el.title;
      const inside = (b) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
      if (r.width === 0 || r.height === 0) faults.push(`${name}: not drawn`);
      else if (!inside(bar)) faults.push(`${name}: outside the tool bar`);
      else if (!inside(stage)) faults.push(`${name}: outside the stage`);
      else {
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !el.contains(hit)) faults.push(`${name}: under ${hit?.className}`);
      }
    }
    return { faults, count: controls.length, stage: Math.round(stage.width) };
  });

/** Where a bar over the stage lies outside the stage (its text cut at the stage's edges), or null when inside it. */
const outsideStage = (page, selector) =>
  page.evaluate((selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    const s = document.querySelector(".viewport").getBoundingClientRect();
    return r.left >= s.left - 0.5 && r.right <= s.right + 0.5 ? null : `${selector} spans ${Math.round(r.left)}–${Math.round(r.right)}, the stage ${Math.round(s.left)}–${Math.round(s.right)}`;
  }, selector);

async function shoot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, name) });
}

test("names, marks and the stage tool bar stay whole at every size and panel width", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    // the usage prompt answered; the guide stays
    await invoke(host, "set_analytics_consent", { consent: false });
    // every fault at every size, so that one run tells them all
    const faults = [];
    for (const { language, width, height } of SIZES) {
      const at = `${language} ${width}×${height}`;
      const { page, context } = await openMainPage(browser, host, { language, viewport: { width, height }, storage: { "lumiko-units": "metric" } });
      await untilStageShown(page);
      await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "seed"), FIXTURES);
      await page.locator(".light-row").nth(FIXTURES.length - 1).waitFor();
      // the spot under test, from its row's menu
      await context.request.post(`${host.origin}/__test/context-menu`, { data: { answer: "test" } });
      const spotRow = page.locator(".light-row", { hasText: SPOT.name });
      await spotRow.click({ button: "right" });
      await spotRow.locator(".testing").waitFor();
      await page.locator(".light-row .problem-mark.linked").first().waitFor();
      await spotRow.locator(".problem-mark").waitFor();

      const { names, marks } = await lightsList(page);
      await shoot(page, `lights-list-${language}-${width}x${height}.png`);
      for (const f of FIXTURES) if (names[f.name].length < Math.min(6, f.name.length)) faults.push(`${at}: “${f.name}” shows only “${names[f.name]}”`);
      if (names[HEADS[0].name] === names[HEADS[1].name]) faults.push(`${at}: the two heads both read “${names[HEADS[0].name]}”`);
      for (const mark of marks) faults.push(`${at}: mark cut or outside the list: ${mark}`);

      // the left panel at its start width, dragged to 325 px, and to the widest it goes
      const widths = [];
      for (const dx of [0, 85, 2000]) {
        const panel = dx === 0 ? Number(await page.locator(".panel-edge-sidebar").getAttribute("aria-valuenow")) : await dragPanelEdge(page, "sidebar", dx);
        widths.push(panel);
        const tools = await toolBarFaults(page);
        if (tools.count < 8) faults.push(`${at}: only ${tools.count} controls in the tool bar`);
        for (const fault of tools.faults) faults.push(`${at}, left panel ${panel} px, stage ${tools.stage} px: ${fault}`);
      }
      await shoot(page, `stage-tools-widest-panel-${language}-${width}x${height}.png`);
      // the widest width is kept for the next start, and the tool bar still holds every control
      await page.reload();
      await untilStageShown(page);
      const kept = Number(await page.locator(".panel-edge-sidebar").getAttribute("aria-valuenow"));
      if (kept !== widths[2]) faults.push(`${at}: the left panel came back ${kept} px wide, not ${widths[2]}`);
      for (const fault of (await toolBarFaults(page)).faults) faults.push(`${at}, at the next start: ${fault}`);
      await context.close();
    }
    assert.deepEqual(faults, []);
  } finally {
    await started.close();
  }
});

test("while placed fixtures are added at the smallest size and the narrowest stage, the guide card keeps away and the bars stay whole", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    await invoke(host, "set_analytics_consent", { consent: false });
    const { page } = await openMainPage(browser, host, { language: "de", viewport: { width: 960, height: 620 }, storage: { "lumiko-units": "metric" } });
    await untilStageShown(page);
    await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "seed"), [PAR]);
    await page.locator(".viewport-corner .guide-card").waitFor();
    // the left panel at its widest leaves the stage at its narrowest
    await dragPanelEdge(page, "sidebar", 2000);
    // Add Fixtures from the "+" menu: a par, "Add", then a click on the stage
    await page.locator(".sidebar .add-button").click();
    await page.locator('[role="menuitem"][data-item="add-fixtures"]').click();
    const dialog = page.locator('[role="dialog"]');
    await dialog.waitFor();
    await page.keyboard.type("Generic RGB par");
    await dialog.locator(".entry-row", { hasText: "RGB par" }).first().click();
    await dialog.locator("footer button.primary").click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".viewport-placing").waitFor();
    assert.equal(await outsideStage(page, ".viewport-placing"), null);
    // from here on, every change of the page notes whether the "Adding…" line and the corner's card are there
    await page.evaluate(() => {
      window.addingSeen = [];
      const box = (el) => el && el.getBoundingClientRect().toJSON();
      new MutationObserver(() => {
        const line = document.querySelector(".viewport-working");
        if (line) window.addingSeen.push({ line: box(line), card: box(document.querySelector(".viewport-corner")), stage: box(document.querySelector(".viewport")) });
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const stage = await page.locator(".viewport").boundingBox();
    // on the floor, left of the middle and in front of the booth
    await page.mouse.click(stage.x + stage.width * 0.3, stage.y + stage.height * 0.75);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 2, null, { timeout: scaled(30000) });
    await page.locator(".viewport-working").waitFor({ state: "detached" });
    const seen = await page.evaluate(() => window.addingSeen);
    assert.ok(seen.length > 0, "the adding line was never seen");
    assert.deepEqual(
      seen.filter((s) => s.card !== null),
      [],
      "the guide card was there while the fixtures were being added",
    );
    assert.deepEqual(
      seen.filter((s) => s.line.left < s.stage.left - 0.5 || s.line.right > s.stage.right + 0.5),
      [],
      "the adding line reached past the stage",
    );
    // once they are in, the card is back
    await page.locator(".viewport-corner .guide-card").waitFor();
    await shoot(page, "added-with-guide-de-960x620.png");
  } finally {
    await started.close();
  }
});

/**
 * Each label of the starting-stage tiles under the root (a selector) not drawn whole, or with a word broken over two
 * lines; and a guide card that must scroll to show all it holds.
 */
const tileFaults = (page, root) =>
  page.evaluate((root) => {
    const faults = [];
    const range = document.createRange();
    for (const label of document.querySelectorAll(`${root} :is(.stage-option-label, .stage-option-space)`)) {
      const text = label.textContent;
      const drawn = window.drawnText(label);
      if (drawn.replace(/\s+/g, "") !== text.replace(/\s+/g, "")) faults.push(`“${text}” shows “${drawn.trim()}”`);
      for (const word of text.matchAll(/\S+/g)) {
        range.setStart(label.firstChild, word.index);
        range.setEnd(label.firstChild, word.index + word[0].length);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) faults.push(`“${text}”: “${word[0]}” broken over ${lines.size} lines`);
      }
    }
    const card = document.querySelector(`${root}.guide-card`);
    if (card && card.scrollHeight > card.clientHeight + 1) faults.push(`the card scrolls: ${card.scrollHeight - card.clientHeight} px of it out of sight`);
    return faults;
  }, root);

/** Each step name of the guide card not drawn whole inside its own step of the stepper. */
const stepFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    for (const step of document.querySelectorAll(".viewport-corner .guide-step")) {
      const name = step.querySelector(":scope > span:not(.guide-step-mark)");
      const drawn = window.drawnText(name);
      const r = name.getBoundingClientRect();
      const own = step.getBoundingClientRect();
      if (drawn !== name.textContent) faults.push(`the step “${name.textContent}” shows “${drawn}”`);
      else if (r.left < own.left - 0.5 || r.right > own.right + 0.5) faults.push(`the step “${name.textContent}” runs ${Math.round(r.right - own.right)} px past its step`);
    }
    return faults;
  });

/**
 * New Show's event field: where it is narrower than the tiles above it, and its placeholder when it is wider than the
 * room for text the field has.
 */
const eventFieldFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    const input = document.querySelector(".sheet .stage-picker ~ .field input");
    const tiles = document.querySelector(".sheet .stage-picker-options").getBoundingClientRect();
    const field = input.getBoundingClientRect();
    if (field.left > tiles.left + 0.5 || field.right < tiles.right - 0.5)
      faults.push(`the event field spans ${Math.round(field.left)}–${Math.round(field.right)}, the tiles ${Math.round(tiles.left)}–${Math.round(tiles.right)}`);
    const style = getComputedStyle(input);
    const font = getComputedStyle(input, "::placeholder");
    const context = document.createElement("canvas").getContext("2d");
    context.font = `${font.fontStyle} ${font.fontWeight} ${font.fontSize} ${font.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const needs = context.measureText(input.placeholder).width;
    if (needs > room) faults.push(`the event field's placeholder “${input.placeholder}” needs ${Math.ceil(needs)} px, the field has ${Math.floor(room)}`);
    return faults;
  });

test("the starting-stage tiles, the guide's steps and New Show's event field show each text whole, at each size in German and English", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const faults = [];
    for (const language of ["de", "en"]) {
      const { page, context } = await openMainPage(browser, host, { language, viewport: { width: 960, height: 620 } });
      await untilStageShown(page);
      await withDrawnText(page);
      for (const { width, height } of SIZES) {
        const at = `${language} ${width}×${height}`;
        await page.setViewportSize({ width, height });
        await page.waitForFunction((w) => window.innerWidth === w, width);
        // a first run's: the usage prompt shares the stage with the card, which keeps clear of it
        await page.locator(".viewport-footer .prompt-card").waitFor();
        await page.locator(".viewport-corner .guide-card .stage-option").first().waitFor({ state: "attached" });
        if ((await page.locator(".viewport-corner[data-aside]").count()) > 0) faults.push(`${at}: the guide card steps aside for the usage prompt`);
        for (const fault of await tileFaults(page, ".viewport-corner .guide-card")) faults.push(`${at}, the guide card: ${fault}`);
        for (const fault of await stepFaults(page)) faults.push(`${at}, the guide card: ${fault}`);
        await shoot(page, `stage-tiles-${language}-${width}x${height}.png`);
        // New Show, the first of the shows menu's actions
        await page.locator(".shows-button").click();
        await page.locator(".shows-menu .menu-separator + button").click();
        await page.locator(".sheet .stage-option").first().waitFor();
        for (const fault of [...(await tileFaults(page, ".sheet")), ...(await eventFieldFaults(page))]) faults.push(`${at}, New Show: ${fault}`);
        await shoot(page, `new-show-${language}-${width}x${height}.png`);
        await page.keyboard.press("Escape");
        await page.locator(".sheet").waitFor({ state: "detached" });
      }
      await context.close();
    }
    assert.deepEqual(faults, []);
  } finally {
    await started.close();
  }
});
