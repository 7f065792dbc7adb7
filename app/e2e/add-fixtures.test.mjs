// Add Fixtures in the real program's main window, in headless Chromium through
// the loopback host: "+" → "Add Fixtures…", a search of the open library, a
// fixture whose maker file loads, three of its 7-channel mode patched after
// two fixtures at 1–8 and 9–16, "Add" and a click on the stage (the toast says
// what came in), the show read back from disk; the notes past 512 and of a
// full universe; "Create a Fixture" through New Fixture and the editor back
// into the dialog; importing one .qxf twice and a changed copy, "Export…" and
// "Delete…".
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createSocket } from "node:dgram";
import { freshHome, invokeFromPage, keepToasts, openMainPage, scaled, sendArtDmx, startForChromium, until } from "./lib.mjs";
import { openSeeded, seedId } from "./stage-seed.mjs";
import { acmeParQxf as QXF } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-shots-"));

const PAR = (n, address) => ({
  id: seedId(n),
  name: `Wash ${n}`,
  fixtureId: "generic/par-rgbw",
  modeId: "8ch",
  universe: 0,
  address,
  position: [-1 + n, 0, 0.5],
  rotation: [0, 0, 0],
});

const stored = (page) => page.evaluate(() => window.lumikoShowStore.getSnapshot().show);
const invoke = async (page, command, args) => (await invokeFromPage(page, command, args, "add-fixtures-test")).body;
const dialog = (page) => page.getByRole("dialog", { name: "Add Fixtures" });
const note = (page) => dialog(page).locator(".patch-note");

async function openAddFixtures(page) {
  await page.getByRole("button", { name: "Add", exact: true }).first().click();
  await page.getByRole("menuitem", { name: "Add Fixtures…" }).click();
  await dialog(page).waitFor();
}

test("Add Fixtures picks, patches, places, imports, exports and deletes", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-home-"));
  const env = freshHome(home, ["files"]);
  const qxf = join(home, "files", "acme.qxf");
  writeFileSync(qxf, QXF());
  const changed = join(home, "files", "acme-changed.qxf");
  writeFileSync(changed, QXF(`\n <Channel Name="Strobe" Preset="ShutterStrobeSlowFast"/>`, `<Channel Number="4">Strobe</Channel>`));
  const exported = join(home, "files", "acme.lumikofixture.json");
  const started = await startForChromium({ home, env });
  const { host, browser } = started;
  try {
    const { context, page, problems, showId } = await openSeeded(host, browser, { fixtures: [PAR(1, 1), PAR(2, 9)], objects: [] });
    const queue = async (what, answer) => {
      const r = await context.request.post(`${host.origin}/__test/${what}`, { data: { answer } });
      assert.equal(r.status(), 200);
    };

    // ---- search the open library, pick a fixture of a maker not loaded yet, three of its 7-channel mode
    await openAddFixtures(page);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("type")), "search");
    await page.keyboard.type("PAR 180 COB");
    await dialog(page).getByRole("heading", { name: "Results for “PAR 180 COB”" }).waitFor();
    await dialog(page).locator(".entry-row", { hasText: "PAR 180 COB 3in1" }).click();
    await dialog(page).getByRole("heading", { name: "Acoustic Control PAR 180 COB 3in1" }).waitFor();
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("3");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "7 ch each · 17–23, 24–30, 31–37");
    assert.equal(await dialog(page).getByLabel("Start address", { exact: true }).inputValue(), "17");
    await page.screenshot({ path: join(shots, "add-fixtures-dialog.png") });

    // ---- Add, then a click on the stage
    await dialog(page).getByRole("button", { name: /^Add 3 fixtures/ }).click();
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("status", { name: /Placing the/ }).waitFor();
    const toasts = await keepToasts(page);
    await page.mouse.click(640, 420);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 5);
    await toasts.waitFor("Added 3 × PAR 180 COB 3in1. Drag them into place.");
    const saved = await until(async () => {
      const onDisk = await invoke(page, "load_show", { id: showId });
      return onDisk?.fixtures?.length === 5 && onDisk;
    }, "the show on disk with the five fixtures");
    const added = saved.fixtures.filter((f) => f.fixtureId === "ofl/acoustic-control/par-180-cob-3in1");
    assert.deepEqual(added.map((f) => [f.address, f.universe]), [[17, 0], [24, 0], [31, 0]]);
    assert.deepEqual(saved.customFixtures.map((p) => p.id), ["ofl/acoustic-control/par-180-cob-3in1"]);

    // ---- a typed start address past the end
    await openAddFixtures(page);
    await page.keyboard.type("Generic RGBW par");
    await dialog(page).locator(".entry-row", { hasText: "RGBW par" }).first().click();
    await dialog(page).getByRole("heading", { name: "Generic RGBW par", exact: true }).waitFor();
    await dialog(page).getByLabel("DMX mode").selectOption("8ch");
    await dialog(page).getByLabel("Start address", { exact: true }).fill("510");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent?.startsWith("Needs channels 510–517, past 512."));
    assert.equal(await dialog(page).getByRole("button", { name: /^Add fixture/ }).isDisabled(), true);
    await dialog(page).getByRole("button", { name: "Use next free (38)" }).click();
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "8 ch each · 38–45");
    // no room left in the universe for 64 of them
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("64");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "No room for 512 channels in this universe.");
    assert.equal(await dialog(page).getByRole("button", { name: /^Add 64 fixtures/ }).isDisabled(), true);
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("1");

    // ---- Create a Fixture → New Fixture → the editor → saved: the dialog opens again on it, in My Fixtures
    await dialog(page).getByRole("button", { name: "Create a Fixture" }).click();
    await page.getByRole("button", { name: "Par / uplight" }).click();
    await page.getByLabel("Channels", { exact: true }).fill("9");
    await page.locator(".match").first().getByRole("button", { name: "Edit a Copy" }).click();
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await page.getByRole("button", { name: "2 things to fix" }).click();
    await page.keyboard.type("Acme");
    await page.getByRole("button", { name: "1 thing to fix" }).click();
    await page.keyboard.type("Nine Par");
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await dialog(page).getByRole("heading", { name: "Acme Nine Par" }).waitFor();
    assert.equal(await dialog(page).locator(".maker[aria-current]").innerText().then((t) => t.split("\n")[0]), "My Fixtures");
    await dialog(page).locator(".add-detail .source-mark", { hasText: "Yours" }).waitFor();

    // ---- import a .qxf: new, selected in My Fixtures; one of it added to the show
    await queue("file-dialog", qxf);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByRole("heading", { name: "Acme Par RGB" }).waitFor();
    await dialog(page).locator(".entry-row[aria-current]", { hasText: "New" }).waitFor();
    await dialog(page).getByRole("button", { name: /^Add fixture/ }).click();
    await page.mouse.click(500, 460);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 6);
    const acmeFixture = (await stored(page)).fixtures.find((f) => f.fixtureId === "user/acme-par-rgb-qlcplus");
    assert.equal(acmeFixture.address, 38);

    // ---- the same file again, then a changed copy replacing it
    await openAddFixtures(page);
    await queue("file-dialog", qxf);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByText("You already have this version of Acme Par RGB.").waitFor();
    await queue("file-dialog", changed);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByText("You have another version of Acme Par RGB. Replace yours with this one?").waitFor();
    await dialog(page).getByRole("button", { name: "Replace", exact: true }).click();
    await page.waitForFunction(() => document.querySelector(".add-note") === null);
    const replaced = await invoke(page, "list_user_fixtures", {});
    const acme = replaced.fixtures.find((p) => p.id === "user/acme-par-rgb-qlcplus");
    assert.equal(acme.user.revision, 2);
    assert.equal(acme.modes[0].blocks.flatMap((b) => b.channels).length, 5);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });

    // ---- the lights panel: the added fixtures, and the notice of the kept fixture that changed
    await page.getByRole("button", { name: "Sidebar" }).first().click();
    const panel = page.locator(".lights-panel");
    await panel.waitFor();
    const rowOf = (name) => panel.locator(".light-row", { hasText: name });
    for (const [name, address] of [["PAR 180 COB 3in1 1", "U1 · 17–23"], ["PAR 180 COB 3in1 2", "U1 · 24–30"], ["PAR 180 COB 3in1 3", "U1 · 31–37"]])
      assert.equal(await rowOf(name).locator(".address").innerText(), address);
    const notice = panel.getByRole("status", { name: "Par RGB changed" });
    await notice.waitFor();
    assert.match(await notice.innerText(), /Par RGB changed in your fixtures: mode 4ch was removed\. 1 fixture in this show uses it\./);
    await page.screenshot({ path: join(shots, "lights-panel-notice.png") });
    await notice.getByRole("button", { name: "Update" }).click();
    await notice.waitFor({ state: "detached" });
    assert.equal((await stored(page)).customFixtures.find((p) => p.id === "user/acme-par-rgb-qlcplus").user.revision, 2);
    assert.equal(await rowOf("Par RGB 1").locator(".address").innerText(), "U1 · 38–42");

    // ---- swatches follow the DMX: the first wash red, the second blue
    const sender = createSocket("udp4");
    let sequence = 0;
    const frame = new Array(16).fill(0);
    frame[0] = 255;
    frame[1] = 255;
    frame[8] = 255;
    frame[11] = 255;
    const sending = setInterval(() => void sendArtDmx(sender, (sequence = (sequence % 255) + 1), 0, frame), 40);
    try {
      await page
        .waitForFunction(() => {
          const bg = (name) => [...document.querySelectorAll(".light-row")].find((r) => r.textContent.includes(name))?.querySelector(".swatch")?.style.background ?? "";
          return bg("Wash 1") === "rgb(255, 0, 0)" && /^rgb\(0, \d+, 255\)$/.test(bg("Wash 2"));
        })
        .catch(async (error) => {
          const seen = await page.evaluate(() => ({
            dmx: window.lumikoDmx?.(),
            swatches: [...document.querySelectorAll(".light-row")].map((r) => `${r.textContent} ${r.querySelector(".swatch")?.style.background}`),
            look: window.lumikoStage.lookOf(document.querySelector(".light-row")?.dataset.rowId ?? ""),
          }));
          throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
        });
      await page.screenshot({ path: join(shots, "lights-panel-swatches.png") });

      // ---- Test Channels from the red wash's row: its channels in the inspector, Blue over the red DMX, Back to Live
      await queue("context-menu", "test");
      await rowOf("Wash 1").click({ button: "right" });
      const tester = page.getByRole("region", { name: "Testing channels" });
      await tester.waitFor();
      await rowOf("Wash 1").locator(".testing").waitFor();
      await tester.getByRole("button", { name: /^General/ }).click();
      await tester.getByRole("button", { name: /^Color/ }).click();
      const strobeRow = tester.locator(".tester-row", { hasText: "Strobe" });
      assert.match(await strobeRow.innerText(), /DMX 6/);
      assert.match(await strobeRow.innerText(), /No strobe/);
      assert.equal(await strobeRow.getByRole("button", { name: "Open" }).getAttribute("aria-pressed"), "true");
      assert.match(await tester.locator(".tester-row", { hasText: "Red" }).innerText(), /DMX 2/);
      await tester.getByRole("button", { name: "Blue", exact: true }).click();
      await page.waitForFunction((id) => {
        const [r, , b] = window.lumikoStage.lookOf(id).color;
        return b > 0.9 && r < 0.01;
      }, seedId(1));
      await page.screenshot({ path: join(shots, "channel-tester.png") });
      await tester.getByRole("button", { name: "Back to Live" }).click();
      await page.waitForFunction((id) => {
        const [r, , b] = window.lumikoStage.lookOf(id).color;
        return r > 0.9 && b < 0.01;
      }, seedId(1));
      assert.equal(await rowOf("Wash 1").locator(".testing").count(), 0);

      // ---- two fixtures under test: the stage's bar counts them, and All Back to Live ends both tests
      for (const name of ["Wash 1", "Wash 2"]) {
        await queue("context-menu", "test");
        await rowOf(name).click({ button: "right" });
        await rowOf(name).locator(".testing").waitFor();
      }
      const bar = page.locator(".viewport-testing:not(.viewport-placing)");
      assert.equal(await bar.locator("span").innerText(), "Testing channels on 2 fixtures: they ignore the show.");
      await page.screenshot({ path: join(shots, "channel-test-bar.png") });
      await bar.getByRole("button", { name: "All Back to Live" }).click();
      await bar.waitFor({ state: "detached" });
      assert.equal(await panel.locator(".light-row .testing").count(), 0);
    } finally {
      clearInterval(sending);
      sender.close();
    }

    // ---- the filter, and a fold kept over a reload (once the show on disk has the update)
    await until(async () => {
      const onDisk = await invoke(page, "load_show", { id: showId });
      return onDisk?.customFixtures?.find((p) => p.id === "user/acme-par-rgb-qlcplus")?.user?.revision === 2;
    }, "the show on disk with the edited fixture");
    await panel.getByLabel("Filter fixtures").fill("wash");
    await page.waitForFunction(() => document.querySelectorAll(".light-row").length === 2);
    await panel.getByLabel("Filter fixtures").fill("");
    await panel.getByRole("button", { name: /^Uplights/ }).click();
    await page.waitForFunction(() => document.querySelectorAll(".light-row").length === 0);
    await page.reload();
    await page.waitForFunction(() => window.lumikoShowStore?.getSnapshot().loaded);
    await page.getByRole("button", { name: "Sidebar" }).first().click();
    await panel.getByRole("button", { name: /^Uplights/ }).waitFor();
    assert.equal(await panel.locator(".light-row").count(), 0);
    await panel.getByRole("button", { name: /^Uplights/ }).click();

    // ---- rename with Enter, Delete on the current row
    await rowOf("Wash 1").click();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Front wash");
    await page.keyboard.press("Enter");
    await page.waitForFunction((id) => window.lumikoShowStore.getSnapshot().show.fixtures.find((f) => f.id === id).name === "Front wash", seedId(1));
    await rowOf("Wash 2").click();
    await page.keyboard.press("Delete");
    await page.waitForFunction((id) => !window.lumikoShowStore.getSnapshot().show.fixtures.some((f) => f.id === id), seedId(2));
    await page
      .waitForFunction(() => document.activeElement?.closest(".light-row")?.textContent?.includes("PAR 180 COB 3in1 1") === true, null, { timeout: scaled(20000) })
      .catch(async (error) => {
        const focused = await page.evaluate(() => `${document.activeElement?.tagName}.${document.activeElement?.className} ${document.activeElement?.textContent?.slice(0, 60)}`);
        throw new Error(`${error.message}: the focus is on ${focused}`);
      });
    await page.screenshot({ path: join(shots, "lights-panel.png") });

    // ---- Export… writes the file; Delete… removes it and selects the next row of the maker
    await openAddFixtures(page);
    await dialog(page).getByRole("button", { name: /^My Fixtures/ }).click();
    await dialog(page).locator(".entry-row", { hasText: "Par RGB" }).click();
    await dialog(page).getByRole("heading", { name: "Acme Par RGB" }).waitFor();
    await queue("file-dialog", exported);
    await dialog(page).getByRole("button", { name: "Export…" }).click();
    await dialog(page).getByText(`Saved Acme Par RGB to ${exported}. Send it to another DJ to import.`).waitFor();
    assert.equal(JSON.parse(readFileSync(exported, "utf8")).format, "lumiko-fixture");
    await dialog(page).getByRole("button", { name: "Delete…" }).click();
    await dialog(page).getByRole("button", { name: "Delete", exact: true }).click();
    await dialog(page).getByRole("heading", { name: "Acme Nine Par" }).waitFor();
    const left = await invoke(page, "list_user_fixtures", {});
    assert.deepEqual(left.fixtures.map((p) => p.id).filter((id) => id.startsWith("user/acme-par")), []);
    await page.screenshot({ path: join(shots, "add-fixtures-after-delete.png") });
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();

    // ---- in German at 960 × 620 with the panels shown: the dialog, the editor, the lights panel with a tested fixture
    const { page: de, context: german } = await openMainPage(browser, host, {
      language: "de",
      viewport: { width: 960, height: 620 },
      contextOptions: { locale: "de-DE" },
      storage: { "lumiko-units": "metric" },
    });
    de.setDefaultTimeout(scaled(60000));
    await de.waitForFunction(() => window.lumikoShowStore?.getSnapshot().loaded, null, { timeout: scaled(60000) });
    const inView = async (locator, what) => {
      const box = await locator.boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= 960 && box.y + box.height <= 620, `${what} is cut: ${JSON.stringify(box)}`);
    };
    await de.locator(".sidebar .panel-actions").getByRole("button", { name: "Hinzufügen" }).click();
    await de.getByRole("menuitem", { name: "Scheinwerfer hinzufügen…" }).click();
    const deDialog = de.getByRole("dialog", { name: "Scheinwerfer hinzufügen" });
    await deDialog.locator(".maker", { hasText: /^Generic/ }).click();
    await deDialog.locator(".add-detail h3").waitFor();
    await de.waitForTimeout(500);
    await inView(deDialog.locator(".modal-foot button.primary"), "the Add button");
    await inView(deDialog.locator(".patch-note"), "the patch note");
    await de.screenshot({ path: join(shots, "add-fixtures-de.png") });
    await deDialog.getByRole("button", { name: "Kopie zum Bearbeiten" }).click();
    await de.locator(".fixture-editor").waitFor();
    await de.waitForTimeout(800);
    await de.screenshot({ path: join(shots, "fixture-editor-de.png") });
    await de.locator(".fixture-editor .modal-head button[aria-label]").last().click();
    await deDialog.waitFor();
    await de.keyboard.press("Escape");
    await deDialog.waitFor({ state: "detached" });
    assert.equal((await german.request.post(`${host.origin}/__test/context-menu`, { data: { answer: "test" } })).status(), 200);
    await de.locator(".lights-panel .light-row").first().click({ button: "right" });
    const deTester = de.getByRole("region", { name: "Kanäle im Test" });
    await deTester.waitFor();
    await deTester.locator(".group-head").first().click();
    await de.waitForTimeout(500);
    await inView(deTester.getByRole("button", { name: "Zurück zu live" }), "Back to Live");
    await de.screenshot({ path: join(shots, "lights-panel-tester-de.png") });
    await german.close();
  } finally {
    await started.close();
  }
});

// The pane and "Add fixture" always belong to the row the list shows as chosen, also while the list follows a
// search typed as fast as the keyboard sends it: "vintage" picks a match, then "intimidator" is typed over it
// (the Vintage rows stay in the list up to "int" and drop out at "inti", while the first Intimidator's maker
// file is still loading). Every state the page draws is checked as it is drawn.
test("Add Fixtures never shows or adds a fixture the list doesn't show while a search is typed", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-race-home-"));
  const started = await startForChromium({ home, env: freshHome(home) });
  try {
    const { page } = await openSeeded(started.host, started.browser, { fixtures: [PAR(1, 1)], objects: [] });
    await openAddFixtures(page);
    await page.keyboard.type("vintage");
    await dialog(page).locator(".add-detail h3", { hasText: /Vintage/ }).waitFor();

    await page.evaluate(() => {
      const root = document.querySelector(".add-fixtures") ?? document.body;
      const seen = { checks: 0, wrong: [] };
      const words = (t) => (t ?? "").replace(/\s·\s/g, " ").replace(/\s+/g, " ").trim();
      const check = () => {
        seen.checks++;
        const heading = document.querySelector(".add-detail h3");
        const add = [...document.querySelectorAll(".modal-foot button.primary")].find((b) => /^Add /.test(b.textContent ?? ""));
        const row = document.querySelector(".add-list .entry-row[aria-current] .entry-name");
        const pane = heading ? words(heading.textContent) : null;
        const chosen = row ? words(row.textContent) : null;
        const typed = document.querySelector("input[type=search]")?.value;
        if (pane !== null && pane !== chosen) seen.wrong.push(`“${typed}”: the pane shows ${pane}, the list ${chosen ?? "no chosen row"}`);
        if (add && !add.disabled && pane === null) seen.wrong.push(`“${typed}”: Add is on with no fixture shown`);
      };
      new MutationObserver(check).observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
      window.__addRace = seen;
    });
    const field = dialog(page).locator("input[type=search]");
    await field.focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("intimidator");
    await dialog(page).getByRole("heading", { name: "Results for “intimidator”" }).waitFor();
    await dialog(page).locator(".add-detail h3", { hasText: /Intimidator/ }).waitFor();
    assert.equal(await field.inputValue(), "intimidator", "every key landed in the search field");
    const seen = await page.evaluate(() => window.__addRace);
    assert.ok(seen.checks > 0, "the page was watched while the list changed");
    assert.deepEqual(seen.wrong.slice(0, 5), [], `${seen.wrong.length} states of ${seen.checks} showed a fixture the list doesn't`);
    await page.screenshot({ path: join(shots, "add-fixtures-typed-fast.png") });
    // Add takes the fixture the pane and the list show
    const chosen = await dialog(page).locator(".add-detail h3").innerText();
    await dialog(page).getByRole("button", { name: /^Add fixture/ }).click();
    const model = chosen.replace(/^Chauvet\s+/, "");
    assert.match(model, /^Intimidator /);
    await page.getByRole("status", { name: `Placing the ${model}` }).waitFor();
  } finally {
    await started.close();
  }
});
