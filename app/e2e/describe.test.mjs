// Describe as a user meets it: the test build of the program against the
// stand-in maker's service on 127.0.0.1, its main window's page in Chromium
// through the loopback host. Ctrl+K opens the bar, an example goes in, Enter
// asks: the stand-in gets the request (compact, keys in byte order, the
// built-in catalogue and the show's summary), the plan card lists its line with
// channels and the stage shows the lights as a trial; Enter again applies them
// as one undo step. A service that thinks 35 s still answers; a quota reply
// shows its date; the New Show dialog's event runs once the show has loaded;
// with the service stopped the bar says so and the show stays as it was. In the
// program's own WebKitGTK window the Describe button and an example chip make a
// plan. Pictures go to screenshots/ (English, and German at 960×620).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  invoke,
  openMainPage,
  pageClick,
  pageText,
  removeHome,
  scaled,
  standInEnvironment,
  startForChromium,
  startServiceStandIn,
  until,
} from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-describe-shots-"));

const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;
const webkitSkip = skip || (!process.env.DISPLAY ? "no display" : !have("import") || !have("convert") ? "missing: ImageMagick" : false);

const SENTENCE = "8 uplights along the back wall";
const LINE = "8 × Generic RGBWA+UV uplight, 6 channels (RGBWA+UV) · along the back wallU 1 1–48";

/** The JSON text with every object's members in byte order of their keys. */
const sortedJson = (value) =>
  JSON.stringify(value, (_, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v,
  );

async function openMain(browser, host, options) {
  const opened = await openMainPage(browser, host, options);
  await opened.page.locator("main[data-show]").waitFor({ timeout: scaled(60000) });
  return opened;
}

const trial = (page) =>
  page.evaluate(() => {
    const s = window.lumikoShowStore.getSnapshot();
    return { trying: s.trying, fixtures: s.show.fixtures.length };
  });

const describeRequests = async (standIn) => (await standIn.requests()).filter((r) => r.path === "/v1/describe");

test("describe makes a plan through the maker's service, applies it as one undo step and says what went wrong", { skip, timeout: scaled(400_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-describe-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"));
  const started = await startForChromium({ program, env: standInEnvironment(join(root, "home"), standIn) });
  const { host, browser } = started;
  let stopped = false;
  try {
    const { page, problems } = await openMain(browser, host);
    const bar = page.getByRole("region", { name: "Describe" });
    const input = bar.getByRole("textbox", { name: "Describe what to add or change" });
    const plan = bar.getByRole("group", { name: "Plan" });

    // Ctrl+K opens the bar with its examples; a chip fills the input and asks nothing
    await page.keyboard.press("Control+k");
    await bar.locator(".describe-chip", { hasText: SENTENCE }).click();
    assert.equal(await input.inputValue(), SENTENCE);
    await standIn.reset();
    await input.press("Enter");
    await plan.waitFor({ timeout: scaled(60000) });
    // one line: its mark instead of a check box
    assert.equal((await plan.locator(".describe-line").first().textContent()).trim(), `+${LINE}`);
    assert.equal(await plan.getByRole("button", { name: "Apply" }).count(), 1);

    // what the service got: one request, compact, every object's keys in byte order
    const seen = await describeRequests(standIn);
    assert.equal(seen.length, 1);
    assert.equal(seen[0].headers["User-Agent"], "lumiko/0.35.0");
    const body = JSON.parse(seen[0].body);
    assert.equal(seen[0].body, sortedJson(body));
    assert.equal(body.appVersion, "0.35.0");
    assert.equal(body.request.sentence, SENTENCE);
    assert.equal(body.request.language, "en");
    assert.ok(body.request.catalog.fixtures.some((f) => f.id === "generic/uplight-rgbwa-uv" && f.usual === true));
    assert.ok(body.request.catalog.kinds.some((k) => k.id === "truss"));
    assert.equal(body.request.show.space, "generic-stage");
    assert.deepEqual(body.request.show.lights, []);
    assert.equal(body.request.answers, undefined);

    // the stage shows the lights as a trial, each in a preview box
    assert.deepEqual(await trial(page), { trying: true, fixtures: 8 });
    await until(() => page.evaluate(() => window.lumikoStage?.previewBoxesDrawn === 8), "8 preview boxes on the stage", 60);
    await page.screenshot({ path: join(shots, "describe-plan.png") });

    // Enter on the same sentence applies: the show is saved with them patched; one Ctrl+Z takes all 8 away
    await input.press("Enter");
    await page.locator(".describe-bar").waitFor({ state: "detached", timeout: scaled(10000) });
    assert.deepEqual(await trial(page), { trying: false, fixtures: 8 });
    assert.equal(await page.evaluate(() => window.lumikoStage.previewBoxesDrawn), 0);
    const active = await page.evaluate(() => document.querySelector("main").dataset.show);
    const stored = await until(async () => {
      const show = (await invoke(host, "load_show", { id: active })).body;
      return show?.fixtures?.length === 8 ? show : null;
    }, "the show saved with 8 uplights", 60);
    assert.deepEqual(
      stored.fixtures.map((f) => [f.universe, f.address]),
      [1, 7, 13, 19, 25, 31, 37, 43].map((a) => [0, a]),
    );
    await page.keyboard.press("Control+z");
    await until(async () => (await trial(page)).fixtures === 0, "one undo takes all 8 away", 60);

    // a service that thinks for 35 s before answering still gets its plan shown
    await page.evaluate(() => window.lumikoDescribe.run("think 35 2 uplights along the back wall"));
    await bar.locator(".describe-spinner").waitFor();
    await plan.waitFor({ timeout: scaled(90000) });
    const seconds = Number((await plan.locator(".describe-plan-head .muted").textContent()).replace(" s", ""));
    assert.ok(seconds >= 35, `the plan took ${seconds} s`);
    await input.press("Escape");
    await bar.locator(".describe-examples").waitFor();
    assert.deepEqual(await trial(page), { trying: false, fixtures: 0 });

    // a quota reply shows the day the limit resets
    await page.evaluate(() => window.lumikoDescribe.run("over quota"));
    const alert = bar.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "Describe limit reachedMore on 5 Jan 2027.");

    // the New Show dialog's event runs describe once the new show has loaded
    await page.locator(".shows-button").click();
    await page.locator('[role=menu] button:has-text("New Show…")').click();
    const sheet = page.locator('[role=dialog][aria-label="New Show"]');
    await sheet.getByLabel("The event").fill("4 uplights along the back wall");
    await sheet.getByRole("button", { name: "Create" }).click();
    await plan.waitFor({ timeout: scaled(60000) });
    assert.match(await plan.textContent(), /4 × Generic RGBWA\+UV uplight/);
    assert.notEqual(await page.evaluate(() => document.querySelector("main").dataset.show), active);
    await input.press("Escape");

    // the service stopped: the bar says the server couldn't be reached, and the show stays as it was
    await standIn.stop();
    stopped = true;
    await page.evaluate((s) => window.lumikoDescribe.run(s), SENTENCE);
    await until(async () => (await alert.textContent().catch(() => "")).startsWith("Couldn't reach lumiko's server"), "the offline card", 60);
    assert.equal(await alert.textContent(), "Couldn't reach lumiko's serverCheck the internet connection and try again.");
    assert.deepEqual(await trial(page), { trying: false, fixtures: 0 });
    assert.equal(await input.inputValue(), SENTENCE);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    if (!stopped) await standIn.stop();
    removeHome(root);
  }
});

test("the plan card in German at 960×620", { skip, timeout: scaled(200_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-describe-de-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"));
  const started = await startForChromium({ program, env: standInEnvironment(join(root, "home"), standIn) });
  const { host, browser } = started;
  try {
    const { page } = await openMain(browser, host, { language: "de", viewport: { width: 960, height: 620 } });
    await page.getByRole("button", { name: "Beschreiben", exact: true }).click();
    const bar = page.getByRole("region", { name: "Beschreiben" });
    await bar.locator(".describe-examples").waitFor();
    // opened, and its fade-in over (a busy machine's frames come late)
    await page.locator('.describe-bar[data-state="open"]').waitFor();
    await until(() => page.evaluate(() => getComputedStyle(document.querySelector(".describe-bar")).opacity === "1"), "the bar faded in", 60);
    await page.screenshot({ path: join(shots, "describe-examples-de-960x620.png") });
    await page.evaluate(() => window.lumikoDescribe.run("8 uplights along the back wall and haze to 60%"));
    const plan = bar.getByRole("group", { name: "Plan" });
    await plan.waitFor({ timeout: scaled(60000) });
    assert.match(await plan.textContent(), /entlang der Rückwand/);
    assert.match(await plan.textContent(), /Dunst 60 %/);
    await page.screenshot({ path: join(shots, "describe-plan-de-960x620.png") });
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});

async function click(host, selector, text) {
  await until(() => pageClick(host, "main", selector, text), `a click on ${selector}`, 30);
}

test("the program's own WebKitGTK window makes a plan from the Describe button and an example", { skip: webkitSkip, timeout: scaled(200_000) }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-describe-webkit-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"));
  // the program's own window is the one under test here, photographed: it stays drawing
  const started = await startForChromium({ program, env: standInEnvironment(join(root, "home"), standIn), chromium: false, mainWindow: "drawn" });
  const { host } = started;
  try {
    await click(host, ".describe-button");
    await click(host, ".describe-chip", SENTENCE);
    await click(host, ".describe-send");
    let shown = null;
    await until(async () => (shown = await pageText(host, "main", ".describe-bar"))?.includes(LINE), "the plan in the window", 60).catch(
      (error) => {
        throw new Error(`${error.message}: the bar shows ${JSON.stringify(shown)}`);
      },
    );
    // WebKit composites a while after the page changed: take pictures until one shows the Apply button's blue
    // (#357bd8), then one more a moment later (the stage's haze moves, so no two pictures are the same)
    const file = join(shots, "describe-plan-webkit.png");
    const accent = () =>
      Number(
        execFileSync("convert", [file, "-fuzz", "4%", "-fill", "black", "+opaque", "#357bd8", "-fill", "white", "-opaque", "#357bd8", "-format", "%[fx:mean*w*h]", "info:"], {
          encoding: "utf8",
        }),
      );
    for (let tries = 0; ; tries++) {
      assert.ok(tries < 90, "the window never showed the plan");
      await new Promise((done) => setTimeout(done, 700));
      execFileSync("import", ["-window", "root", file]);
      if (accent() >= 300) break;
    }
    await new Promise((done) => setTimeout(done, 1500));
    execFileSync("import", ["-window", "root", file]);
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});
