// The main window's side panels at the smallest window in German, in Chromium through the loopback host: with both
// panels dragged to their narrowest, no panel scrolls sideways, every control lies inside its panel, no text is cut to
// less than its first word and no box cuts the outline of a pressed segment, whatever the left panel's tabs and the
// inspector show (the show overview with the space editor, each fixture, one under test, each object, a selection, a
// scene and an autoloop); at every width of the left panel, a fixture's name beside the object it stands on never
// leaves a box that shows nothing but its ellipsis; and in the Scenes tab, from the narrowest widths of both panels
// up, every text of the lists, the scene editor (every fixture picked, one head, heads pointed nowhere yet), the
// autoloop editor and the step editor is drawn whole, nothing runs past its panel and every pressed segment keeps its
// whole outline.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { dragPanelEdge, invoke, openMainPage, startForChromium, untilStageShown, withDrawnText } from "./lib.mjs";
import { ukingSpot } from "./profiles.mjs";
import { seedLight as light } from "./stage-seed.mjs";
import { stageObjects } from "./stage.js";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS;
const skip = !program && "LUMIKO_PROGRAM not set";

const OBJECTS = stageObjects();
const TOTEMS = OBJECTS.filter((o) => o.kind === "totem");

/** The user's spot, changed since the show took its copy (the lights list offers the update). */
const USER_SPOT = { ...ukingSpot("user/uking-spot-36w"), user: { revision: 2, updated: "2025-02-01T00:00:00.000Z" } };
const KEPT_SPOT = {
  ...USER_SPOT,
  modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
};
/** A profile the show keeps that is not among the user's fixtures ("Add to My Fixtures"). */
const SHOW_ONLY = { ...ukingSpot("user/stagehand-wash-zoom-lx"), manufacturer: "Stagehand", model: "Wash Zoom LX" };

// two heads of one model on the totems, one in another housing; a par on the first head's channels; two washes at one
// address; the user's changed spot; the show's own profile; and a par outside the room
const FIXTURES = [
  light(1, "Intimidator Spot LED 250 1", "generic/spot", "11ch", 1, { attach: { to: TOTEMS[0].id, mount: "top" } }),
  light(2, "Intimidator Spot LED 250 2", "generic/spot", "11ch", 12, { attach: { to: TOTEMS[1].id, mount: "top" }, housing: "white" }),
  light(3, "Par 1", "generic/par-rgb", "3ch", 5),
  light(4, "Wash 1", "generic/par-rgbw", "4ch", 40),
  light(5, "Wash 2", "generic/par-rgbw", "4ch", 40),
  light(6, "UKing Spot 36W 1", USER_SPOT.id, "7ch", 60),
  light(7, "Wash Zoom LX 1", SHOW_ONLY.id, "7ch", 70),
  light(8, "Par 2", "generic/par-rgb", "3ch", 80, { position: [40, 0, 40] }),
];

const HEADS = FIXTURES.slice(0, 2);

/** A scene of the two heads, white and pointed nowhere yet. */
const UNPOINTED = {
  id: "seeded-unpointed-heads",
  name: "Köpfe",
  fadeIn: 0,
  fadeOut: 0,
  lights: HEADS.map((h) => ({ fixtureId: h.id, intensity: 1, color: [255, 255, 255], strobe: null, point: null, position: null, movement: null, attributes: null })),
};

let started;
before(async () => {
  if (skip) return;
  started = await startForChromium();
  await invoke(started.host, "set_analytics_consent", { consent: false });
  const saved = await invoke(started.host, "save_user_fixture", { fixture: USER_SPOT });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
});
after(() => started?.close());

/** The main page in German at 960×620, the show seeded: its fixtures, the objects and the profiles it keeps. */
async function germanPage() {
  const { page, context } = await openMainPage(started.browser, started.host, {
    language: "de",
    viewport: { width: 960, height: 620 },
    storage: { "lumiko-units": "metric" },
  });
  await untilStageShown(page);
  await page.evaluate(
    (show) => window.lumikoShowStore.commit((s) => ({ ...s, ...show }), "seed"),
    { fixtures: FIXTURES, objects: OBJECTS, customFixtures: [KEPT_SPOT, SHOW_ONLY] },
  );
  await page.locator(".light-row").nth(FIXTURES.length - 1).waitFor();
  return { page, context };
}

/**
 * What runs past a side panel: each of its boxes that scrolls sideways (its content wider than its box), with what
 * reaches past that box's edge, and whatever else is drawn past the content's edges of the panel or of the box that
 * scrolls it (into its padding, over the stage or cut by the window).
 */
const panelFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    const box = (el) => `${el.tagName.toLowerCase()}${typeof el.className === "string" && el.className.trim() !== "" ? `.${el.className.trim().split(/\s+/).join(".")}` : ""}`;
    const named = (el) => `${box(el)} “${(el.getAttribute("aria-label") || el.textContent || el.value || "").trim().slice(0, 40)}”`;
    const shown = (el) => el.getClientRects().length > 0 && el.getBoundingClientRect().width > 0 && getComputedStyle(el).visibility !== "hidden";
    const scrolls = (el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowX);
    /** The outermost of the elements: those whose parent is not among them. */
    const outermost = (els) => els.filter((el) => !els.includes(el.parentElement));
    for (const panel of document.querySelectorAll(".sidebar, .inspector")) {
      const side = panel.classList.contains("sidebar") ? "left panel" : "inspector";
      for (const scroller of [panel, ...panel.querySelectorAll("*")]) {
        if (!scrolls(scroller) || scroller.scrollWidth <= scroller.clientWidth + 1) continue;
        const right = scroller.getBoundingClientRect().left + scroller.clientLeft + scroller.clientWidth;
        const past = outermost([...scroller.querySelectorAll("*")].filter((el) => shown(el) && el.getBoundingClientRect().right > right + 1));
        faults.push(`${side}: ${box(scroller)} scrolls sideways: ${past.slice(0, 4).map(named).join(", ")}`);
      }
      // each element against the content of the panel or of the box that scrolls it; one inside a box that clips
      // (a cut name) is that box's own
      const frameOf = (el) => {
        for (let up = el.parentElement; up && up !== panel; up = up.parentElement) if (getComputedStyle(up).overflowX !== "visible") return scrolls(up) ? up : null;
        return panel;
      };
      const past = [...panel.querySelectorAll("*")].filter((el) => {
        if (el.closest(".panel-edge") || !shown(el)) return false;
        const frame = frameOf(el);
        if (!frame) return false;
        const f = frame.getBoundingClientRect();
        const style = getComputedStyle(frame);
        const left = f.left + frame.clientLeft + parseFloat(style.paddingLeft) - frame.scrollLeft;
        const right = f.left + frame.clientLeft + frame.clientWidth - parseFloat(style.paddingRight);
        const r = el.getBoundingClientRect();
        return r.left < left - 0.5 || r.right > right + 0.5;
      });
      for (const el of outermost(past)) faults.push(`${side}: ${named(el)} runs past the edge of its content`);
    }
    return faults;
  });

/**
 * Each text under the roots (a selector) that is not drawn whole, with what of it is drawn: every element with text of
 * its own, shown, against the window and every box that clips it (up and down only those inside the closest box that
 * scrolls).
 */
const cutTexts = (page, roots) =>
  page.evaluate((roots) => {
    const cut = [];
    const words = (text) => text.replace(/\s+/g, " ").trim();
    for (const root of document.querySelectorAll(roots)) {
      for (const el of [root, ...root.querySelectorAll("*")]) {
        if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim() !== "")) continue;
        if (el.getClientRects().length === 0 || getComputedStyle(el).visibility === "hidden") continue;
        // one a box puts on a line it hides (to show on hover) is left out, not cut
        const r = el.getBoundingClientRect();
        let hidden = false;
        for (let up = el.parentElement; up && up !== root.parentElement && !hidden; up = up.parentElement) {
          const style = getComputedStyle(up);
          if (["auto", "scroll"].includes(style.overflowY)) break;
          if (style.overflowY === "visible") continue;
          const u = up.getBoundingClientRect();
          hidden = r.top >= u.bottom - 0.5 || r.bottom <= u.top + 0.5;
        }
        if (hidden) continue;
        const drawn = window.drawnText(el);
        if (drawn.replace(/\s+/g, "") !== el.textContent.replace(/\s+/g, "")) cut.push({ text: words(el.textContent), drawn: words(drawn) });
      }
    }
    return cut;
  }, roots);

/** Each text of the side panels cut to less than its first word. */
const cutToLetters = async (page) =>
  (await cutTexts(page, ".sidebar, .inspector"))
    .filter(({ text, drawn }) => !drawn.startsWith(text.split(" ")[0]))
    .map(({ text, drawn }) => `“${text}” cut to “${drawn}”`);

/**
 * Each pressed button of a row of toggles under the roots whose outline a box around it cuts: past the box's edge or
 * in its rounded corner (a box that scrolls, and those around it, only sideways).
 */
const cutOutlines = (page, roots) =>
  page.evaluate((roots) => {
    const faults = [];
    const box = (el) => `${el.tagName.toLowerCase()}${typeof el.className === "string" && el.className.trim() !== "" ? `.${el.className.trim().split(/\s+/).join(".")}` : ""}`;
    for (const button of document.querySelectorAll(`:is(${roots}) .segmented button:is([aria-pressed="true"], [aria-checked="true"])`)) {
      if (button.getClientRects().length === 0) continue;
      const b = button.getBoundingClientRect();
      // the points of its rounded corners nearest the corners of its box
      const cut = parseFloat(getComputedStyle(button).borderTopLeftRadius) * (1 - Math.SQRT1_2);
      const corners = {
        "top left": [b.left + cut, b.top + cut],
        "top right": [b.right - cut, b.top + cut],
        "bottom left": [b.left + cut, b.bottom - cut],
        "bottom right": [b.right - cut, b.bottom - cut],
      };
      let scrolls = false;
      for (let up = button.parentElement; up && up !== document.body; up = up.parentElement) {
        const style = getComputedStyle(up);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const r = up.getBoundingClientRect();
        const left = r.left + up.clientLeft;
        const top = r.top + up.clientTop;
        const right = left + up.clientWidth;
        const bottom = top + up.clientHeight;
        scrolls ||= ["auto", "scroll"].includes(style.overflowY);
        const past = [
          ["left", left - b.left],
          ["right", b.right - right],
          ...(scrolls ? [] : [["top", top - b.top], ["bottom", b.bottom - bottom]]),
        ].filter(([, by]) => by > 0.005);
        for (const [edge] of past) faults.push(`“${button.textContent}”: its outline runs past the ${edge} edge of ${box(up)}`);
        if (scrolls) continue;
        for (const [corner, [x, y]] of Object.entries(corners)) {
          const [v, h] = corner.split(" ").map((w) => w[0].toUpperCase() + w.slice(1));
          const radius = Math.max(0, parseFloat(style[`border${v}${h}Radius`]) - up.clientLeft);
          const cx = corner.endsWith("left") ? left + radius : right - radius;
          const cy = corner.startsWith("top") ? top + radius : bottom - radius;
          const inCorner = (corner.endsWith("left") ? x < cx : x > cx) && (corner.startsWith("top") ? y < cy : y > cy);
          if (inCorner && Math.hypot(x - cx, y - cy) > radius + 0.005) {
            faults.push(`“${button.textContent}”: its outline's ${corner} corner is cut by the rounded corner of ${box(up)}`);
          }
        }
      }
    }
    return faults;
  }, roots);

/** Presses a button by the keyboard: one that runs past its panel (and under the stage) is counted, not clicked. */
async function press(page, button) {
  await button.focus();
  await page.keyboard.press("Enter");
}

/** Opens the left panel's tab. */
async function openTab(page, index) {
  const tab = page.locator(".sidebar [role=tab]").nth(index);
  await press(page, tab);
  await page.locator(".sidebar [role=tab][aria-selected=true]").filter({ hasText: await tab.textContent() }).waitFor();
}

async function shoot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, name) });
}

test("at 960×620 in German with both panels at their narrowest, no side panel scrolls sideways or cuts a name to letters or an outline, whatever they show", { skip }, async () => {
  const { page, context } = await germanPage();
  try {
    await withDrawnText(page);
    // each fault once, with the first state that showed it
    const faults = new Map();
    const look = async (what) => {
      const seen = [...(await panelFaults(page)), ...(await cutToLetters(page)), ...(await cutOutlines(page, ".sidebar, .inspector"))];
      for (const fault of seen) if (!faults.has(fault)) faults.set(fault, what);
    };
    // at the panel's usual width the tabs keep one row; they take a second only when it is narrowed
    const tabRows = () => page.evaluate(() => new Set([...document.querySelectorAll(".sidebar .tabs [role=tab]")].map((b) => b.offsetTop)).size);
    assert.equal(await tabRows(), 1, "the left panel's tabs in one row at its usual width");
    const widths = { sidebar: await dragPanelEdge(page, "sidebar", -2000), inspector: await dragPanelEdge(page, "inspector", 2000) };
    // the narrowest a drag leaves them is the least they keep
    assert.deepEqual(widths, { sidebar: 200, inspector: 200 });

    // the left panel's Fixtures tab and the show overview
    await page.locator(".lights-panel .update-notice").waitFor();
    await look("the fixtures and the show overview");
    await shoot(page, "side-panels-overview-de-960x620.png");
    // a space with furniture, changed and under a tent
    await page.locator(".space-editor select").first().selectOption("banquet-hall");
    await page.locator(".space-editor .walls-plan .backWall").click();
    await page.locator(".space-editor [role=radio]").nth(2).click();
    await page.locator(".space-editor .tag").waitFor();
    await look("the space editor");
    await shoot(page, "side-panels-space-de-960x620.png");

    // each fixture, then the first head under test (from its row's menu)
    const rows = page.locator(".light-row");
    for (let i = 0; i < FIXTURES.length; i++) {
      const name = (await rows.nth(i).locator(".name-head, .name-tail").allTextContents()).join("");
      await rows.nth(i).click();
      await page.locator(".fixture-panel input").first().waitFor();
      await page.waitForFunction((name) => document.querySelector(".fixture-panel input")?.value === name, name);
      await look(`the fixture “${name}”`);
    }
    await context.request.post(`${started.host.origin}/__test/context-menu`, { data: { answer: "test" } });
    const head = rows.filter({ hasText: HEADS[0].name });
    await head.click({ button: "right" });
    await head.locator(".testing").waitFor();
    await head.click();
    await page.locator(".inspector .channel-tester").waitFor();
    await look("a head under test");
    await shoot(page, "side-panels-tester-de-960x620.png");
    // two fixtures selected
    await rows.nth(1).click({ modifiers: ["Control"] });
    await page.locator(".inspector h2").waitFor();
    await look("a selection");

    // the Objects tab and each object
    await openTab(page, 1);
    const objects = page.locator(".objects-list li");
    await objects.first().waitFor();
    for (let i = 0; i < OBJECTS.length; i++) {
      await objects.nth(i).click();
      await page.locator(".object-panel").waitFor();
      await look(`the object “${(await objects.nth(i).textContent()).trim()}”`);
    }
    await shoot(page, "side-panels-object-de-960x620.png");

    // the Scenes tab: a scene and an autoloop open in the inspector
    await openTab(page, 2);
    await page.locator(".scenes-panel .scene-row").first().click();
    await page.locator(".scenes-panel .scene-row[aria-selected=true]").waitFor();
    await look("a scene");
    await shoot(page, "side-panels-scene-de-960x620.png");
    await page.keyboard.press("Escape");
    await press(page, page.locator(".scenes-tab-actions .segmented button").nth(1));
    await page.locator(".scenes-panel .color-strip").first().waitFor();
    await page.locator(".scenes-panel .scene-row").first().click();
    await page.locator(".scenes-panel .scene-row[aria-selected=true]").waitFor();
    await look("an autoloop");
    await shoot(page, "side-panels-autoloop-de-960x620.png");
    assert.deepEqual([...faults].map(([fault, what]) => `${what}: ${fault}`), []);
  } finally {
    await context.close();
  }
});

/**
 * Each box of the lights list's rows that cuts its text to nothing but its ellipsis on the line the row shows, and
 * each number at a name's end not drawn whole; and the left panel's width.
 */
const bareEllipses = (page) =>
  page.evaluate(() => {
    const faults = [];
    for (const row of document.querySelectorAll(".light-row")) {
      const name = [...row.querySelectorAll(".name-head, .name-tail")].map((part) => part.textContent).join("");
      const line = row.querySelector(".name").getBoundingClientRect();
      for (const el of row.querySelectorAll(".name *")) {
        const r = el.getBoundingClientRect();
        if (getComputedStyle(el).textOverflow !== "ellipsis" || el.scrollWidth <= el.clientWidth + 0.5 || r.width === 0) continue;
        if (r.bottom <= line.top || r.top >= line.bottom) continue;
        if (window.drawnText(el, ".light-row").trim() === "") faults.push(`“${name}”: .${el.className} “${el.textContent}” shows only its ellipsis`);
      }
      const tail = row.querySelector(".name-tail");
      const drawn = tail && window.drawnText(tail, ".light-row");
      if (tail && drawn !== tail.textContent) faults.push(`“${name}”: its number “${tail.textContent.trim()}” shows as “${drawn.trim()}”`);
    }
    return { faults, width: Number(document.querySelector(".panel-edge-sidebar").getAttribute("aria-valuenow")) };
  });

test("at every width of the left panel, a name beside what it stands on leaves no box with only its ellipsis", { skip }, async () => {
  const { page, context } = await germanPage();
  try {
    await withDrawnText(page);
    const least = await dragPanelEdge(page, "sidebar", -2000);
    // from the narrowest to the widest in one drag, looking at the list at each step
    const edge = await page.locator(".panel-edge-sidebar").boundingBox();
    const x = edge.x + edge.width / 2;
    const y = edge.y + edge.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    const faults = new Map();
    const widths = new Set();
    for (let dx = 0; dx <= 400; dx += 2) {
      await page.mouse.move(x + dx, y);
      const seen = await bareEllipses(page);
      widths.add(seen.width);
      for (const fault of seen.faults) if (!faults.has(fault)) faults.set(fault, seen.width);
    }
    await page.mouse.up();
    const most = Number(await page.locator(".panel-edge-sidebar").getAttribute("aria-valuenow"));
    await shoot(page, "side-panels-lights-widest-de-960x620.png");
    // the drag went through the widths one by one
    const gaps = [...widths].sort((a, b) => a - b).filter((w, i, all) => i > 0 && w - all[i - 1] > 4);
    assert.deepEqual({ least: Math.min(...widths), most: Math.max(...widths), gaps }, { least, most, gaps: [] });
    assert.deepEqual([...faults].map(([fault, width]) => `left panel ${width} px: ${fault}`), []);
  } finally {
    await context.close();
  }
});

/**
 * Drags a side panel's edge outward `by` pixels at a time, `span` pixels in all, calling `look` with the panel's width
 * at each step; then back to the narrowest. Answers the widths seen, in order.
 */
async function widen(page, which, span, by, look) {
  const edge = await page.locator(`.panel-edge-${which}`).boundingBox();
  const x = edge.x + edge.width / 2;
  const y = edge.y + edge.height / 2;
  const outward = which === "sidebar" ? 1 : -1;
  const widths = [];
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let dx = 0; dx <= span; dx += by) {
    await page.mouse.move(x + outward * dx, y);
    widths.push(Number(await page.locator(`.panel-edge-${which}`).getAttribute("aria-valuenow")));
    await look(widths.at(-1));
  }
  await page.mouse.up();
  await dragPanelEdge(page, which, -outward * 2000);
  return widths;
}

test("in the Scenes tab, at every width of both panels from the narrowest, names stay whole, nothing runs past its panel and pressed segments keep their outline", { skip }, async () => {
  const { page, context } = await germanPage();
  try {
    await withDrawnText(page);
    await dragPanelEdge(page, "sidebar", -2000);
    await dragPanelEdge(page, "inspector", 2000);
    await openTab(page, 2);
    // the floor plan in the stage's place: the 3D stage drawing the open scene anew at each width would take most of
    // the test's time
    await page.keyboard.press("p");
    await page.locator(".plan-view").waitFor();
    // each fault once, at the first width that showed it
    const faults = new Map();
    const spans = [];
    /** Widens the panel through its widths, looking at the texts under the roots and at the pressed segments. */
    const sweep = async (which, what, roots, by) => {
      const side = which === "sidebar" ? "left panel" : "inspector";
      const widths = await widen(page, which, 100, by, async (width) => {
        for (const { text, drawn } of await cutTexts(page, roots)) {
          const key = `${what}: “${text}”`;
          if (!faults.has(key)) faults.set(key, `${side} ${width} px, ${what}: “${text}” cut to “${drawn}”`);
        }
        for (const fault of [...(await cutOutlines(page, ".sidebar, .inspector")), ...(await panelFaults(page))]) {
          const key = `${what}: ${fault}`;
          if (!faults.has(key)) faults.set(key, `${side} ${width} px, ${what}: ${fault}`);
        }
      });
      spans.push({ what, least: Math.min(...widths), most: Math.max(...widths), gaps: widths.filter((w, i) => i > 0 && w - widths[i - 1] > by).length });
    };

    // the lists with either kind pressed, through the left panel's widths
    await sweep("sidebar", "the scenes list", ".scenes-panel", 5);
    await press(page, page.locator(".scenes-tab-actions .segmented button").nth(1));
    await page.locator(".scenes-panel .color-strip").first().waitFor();
    await sweep("sidebar", "the autoloops list", ".scenes-panel", 5);
    await shoot(page, "side-panels-autoloops-de-960x620.png");

    // a ready-made scene with its fixtures picked, then one head alone; an autoloop, then its first step
    await press(page, page.locator(".scenes-tab-actions .segmented button").nth(0));
    await page.locator(".scenes-panel .scene-row").first().click();
    await page.locator(".inspector .scene-card").first().waitFor();
    await sweep("inspector", "a scene with its fixtures picked", ".inspector", 10);
    await page.locator(".chip-pick", { hasText: HEADS[0].name }).click({ modifiers: ["Alt"] });
    await page.waitForFunction((name) => document.querySelector(".editing-line b")?.textContent === name, HEADS[0].name);
    await sweep("inspector", "a scene with one head picked", ".inspector", 10);
    await shoot(page, "side-panels-scene-head-de-960x620.png");
    await page.keyboard.press("Escape");
    // a scene of the heads that points them nowhere yet: its Position card offers "Point on Stage"
    await page.evaluate((scene) => window.lumikoShowStore.commit((s) => ({ ...s, scenes: [...(s.scenes ?? []), scene] }), "seed"), UNPOINTED);
    await page.locator(".scenes-panel .scene-row", { hasText: UNPOINTED.name }).click();
    await page.locator(".inspector .point-row button").waitFor({ state: "attached" });
    await sweep("inspector", "a scene of heads pointed nowhere yet", ".inspector", 10);
    await shoot(page, "side-panels-scene-unpointed-de-960x620.png");
    await page.keyboard.press("Escape");
    await press(page, page.locator(".scenes-tab-actions .segmented button").nth(1));
    await page.locator(".scenes-panel .scene-row").first().click();
    await page.locator(".autoloop-editor .step-open").first().waitFor();
    await sweep("inspector", "an autoloop", ".inspector", 10);
    await page.locator(".autoloop-editor .step-open").first().click();
    await page.locator(".step-editor .scene-card").first().waitFor();
    await sweep("inspector", "a step", ".inspector", 10);
    await shoot(page, "side-panels-step-de-960x620.png");

    // every sweep went from the narrowest through the widths without a jump
    assert.deepEqual(
      spans.filter((s) => s.least !== 200 || s.most < 300 || s.gaps > 0),
      [],
    );
    assert.deepEqual([...faults.values()], []);
  } finally {
    await context.close();
  }
});
