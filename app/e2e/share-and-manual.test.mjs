// GDTF Share's browser and the manual reader as a user meets them: the test
// build of the program against the stand-in service on 127.0.0.1, its main
// window's page in Chromium through the loopback host. From the "+" menu:
// the list loads (and fails with a 503, then recovers on "Try Again"), a
// search narrows it, the BMFL Spot downloads into the user's fixtures and is
// then offered as "Show in My Fixtures" (and "Use" among the matches), a file
// the converter refuses adds nothing, Add Fixtures' own GDTF Share entry
// searches and downloads another as new, a stopped proxy keeps the list on
// screen, and after a restart the list comes from the cache without a request. A download that lands while the user
// browses All Fixtures is chosen in My Fixtures, which the maker list marks above any entry under the pointer. The
// manual reader picks a
// PDF's table pages (not the French repeat), reads them through the service
// into the editor with its checks and saves; quota, a stopped service, a file
// that isn't a PDF, a PDF without a table and five photos each say so.
// Pictures go to screenshots/ (English, and German at 960×620).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke, keepToasts, openMainPage, removeHome, scaled, standInEnvironment, startForChromium, startServiceStandIn, until } from "./lib.mjs";
import { makeManualPdf, makeProsePdf, pdfPagesText } from "./manual-pdf.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const samples = join(process.env.LUMIKO_SHARED_DATA ?? join(import.meta.dirname, "../../../shared/data"), "gdtf-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-share-manual-shots-"));

const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3", "ps2pdf", "qpdf", "pdftotext", "convert"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;
// the stand-in serves its downloads from the GDTF samples (a checkout without the shared data has none)
const skipShare = skip || (!existsSync(samples) && `GDTF samples not found at ${samples}`);

const environment = standInEnvironment;

const openMain = openMainPage;

/** Opens the "+" menu and chooses an entry (visible is enough: a busy machine's stage can hold back the frames
 * that a stability check waits for). */
async function addMenu(page, name, add = "Add") {
  const item = page.getByRole("menuitem", { name });
  for (let attempt = 1; ; attempt++) {
    await page.getByRole("button", { name: add, exact: true }).first().click({ force: true });
    try {
      await item.waitFor({ state: "visible", timeout: scaled(10000) });
      break;
    } catch (error) {
      // a page still settling may close the menu again: open it once more
      if (attempt === 3) throw error;
    }
  }
  await item.click({ force: true });
}

const userIds = async (host) => (await invoke(host, "list_user_fixtures")).body.fixtures.map((f) => f.id).sort();

test("GDTF Share's browser lists, searches and downloads; its failures say so", { skip: skipShare }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-share-ui-"));
  const home = join(root, "home");
  let standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const started = await startForChromium({ program, env: environment(home, standIn) });
  const { browser } = started;
  let { host } = started;
  try {
    let { page, problems } = await openMain(browser, host);

    // the first list answer fails with 503; "Try Again" (slowed down) shows the loading line, then the list
    await standIn.force("/v1/list", { status: 503 });
    await addMenu(page, "Find on GDTF Share…");
    const rows = page.getByRole("region", { name: "GDTF Share" });
    await rows.getByText("GDTF Share isn't available right now. Try again later.").waitFor();
    await standIn.force("/v1/list", { pause: 1500 });
    await rows.getByRole("button", { name: "Try Again" }).click();
    await rows.getByText("Loading GDTF Share’s list…").waitFor();
    await rows.getByText("4 fixtures · updated now").waitFor({ timeout: scaled(20000) });
    await standIn.force("/v1/list");
    await page.screenshot({ path: join(shots, "gdtf-share-browser.png") });

    // a search narrows the rows and marks the words
    const search = page.getByLabel("Search GDTF Share");
    await search.fill("bmfl spot");
    await rows.getByRole("heading", { name: "Results for “bmfl spot”" }).waitFor();
    assert.equal(await rows.locator(".share-row").count(), 1);
    assert.deepEqual(await rows.locator(".share-row mark").allInnerTexts(), ["BMFL", "Spot"]);
    const detail = page.locator(".share-detail");
    await detail.getByRole("heading", { name: "Robe lighting s.r.o. BMFL Spot" }).waitFor();
    assert.match(await detail.innerText(), /GDTF · Manufacturer[\s\S]*Revision cannot assign 0 to frost function[\s\S]*Mode 1\s*34 ch/);

    // the download lands in the user's fixtures and shows first among the matches, marked as GDTF Share's
    assert.deepEqual(await userIds(host), []);
    await detail.getByRole("button", { name: "Download" }).click();
    const matches = page.getByRole("list", { name: "Matches" });
    await matches.locator(".match").first().getByText("BMFL Spot").waitFor({ timeout: scaled(30000) });
    assert.match(await matches.locator(".match").first().innerText(), /GDTF · Manufacturer/);
    // opened from "+", a download is offered for placing ("Use"), not only for editing a copy
    await matches.locator(".match").first().getByRole("button", { name: "Use", exact: true }).waitFor();
    const ids = await userIds(host);
    assert.equal(ids.length, 1, JSON.stringify(ids));
    const saved = (await invoke(host, "list_user_fixtures")).body.fixtures[0];
    assert.equal(saved.source.library, "gdtf");
    assert.equal(saved.source.version, "101");
    assert.equal(saved.source.key, "318121e5-fc80-4567-b337-a50ce967f7c9");
    // owned now: the dialog's GDTF Share matches leave it out, the browser offers "Show in My Fixtures"
    await page.getByLabel("Search the library").fill("bmfl");
    await page.getByRole("button", { name: "Search GDTF Share" }).click();
    await detail.getByRole("button", { name: "Show in My Fixtures" }).waitFor();
    await page.screenshot({ path: join(shots, "gdtf-share-owned.png") });
    await detail.getByRole("button", { name: "Show in My Fixtures" }).click();
    await matches.locator(".match").first().getByText("BMFL Spot").waitFor();

    // a file the converter refuses: its error, nothing added
    await page.getByRole("button", { name: "Search GDTF Share" }).click();
    await page.getByLabel("Search GDTF Share").fill("broken");
    await rows.locator(".share-row").first().click();
    await detail.getByRole("button", { name: "Download" }).click();
    await page.locator(".new-fixture-share .error").getByText(/^This (isn't a fixture file\.|fixture can't be used: )/).waitFor({ timeout: scaled(30000) });
    assert.equal((await userIds(host)).length, 1);

    // Add Fixtures' own GDTF Share entry: a search, a download, and the import decision saves it as new
    await page.locator(".new-fixture").getByRole("button", { name: "Back", exact: true }).click();
    await page.locator(".new-fixture").getByRole("button", { name: "Close" }).click();
    await addMenu(page, "Add Fixtures…");
    const adding = page.locator(".add-fixtures");
    await adding.getByRole("navigation", { name: "Manufacturers" }).getByRole("button", { name: "GDTF Share" }).click();
    await adding.getByLabel("Search GDTF Share").fill("alpha spot");
    await adding.locator(".share-row").first().click();
    await adding.locator(".share-detail").getByRole("heading", { name: "Clay Paky Alpha Spot QWO 800" }).waitFor();
    await adding.locator(".share-detail").getByRole("button", { name: "Download" }).click();
    await adding.locator(".entry-new").first().waitFor({ timeout: scaled(30000) });
    assert.equal((await userIds(host)).length, 2);
    await adding.getByRole("button", { name: "Close" }).first().click();
    await adding.waitFor({ state: "detached" });

    // the list goes stale (three hours later) while the proxy is stopped: offline, and the list stays
    await standIn.stop();
    await page.clock.install({ time: Date.now() + 3 * 3600 * 1000 });
    await page.reload();
    await page.locator(".topbar").waitFor({ timeout: scaled(60000) });
    await addMenu(page, "Find on GDTF Share…");
    await rows.getByText("Can't get GDTF Share's fixtures. Check your internet connection.").waitFor({ timeout: scaled(30000) });
    await rows.getByText(/^4 fixtures · updated 3 hours ago$/).waitFor();
    assert.equal(await rows.locator(".share-row").count(), 4);
    assert.deepEqual(problems, []);
    await page.context().close();

    // a restart: the list comes from list.json without a request
    standIn = await startServiceStandIn(join(root, "stand-in-2"), samples);
    host = await started.restart({ env: environment(home, standIn) });
    ({ page, problems } = await openMain(browser, host));
    await addMenu(page, "Find on GDTF Share…");
    await page.getByRole("region", { name: "GDTF Share" }).getByText(/^4 fixtures · updated/).waitFor({ timeout: scaled(30000) });
    assert.deepEqual((await standIn.requests()).filter((r) => r.path.endsWith("/v1/list")), []);

    // German at 960×620
    assert.deepEqual(problems, []);
    await page.context().close();
    const german = await openMain(browser, host, { language: "de", viewport: { width: 960, height: 620 } });
    await addMenu(german.page, "Bei GDTF Share suchen…", "Hinzufügen");
    await german.page.getByLabel("GDTF Share durchsuchen").fill("spot");
    await german.page.getByRole("region", { name: "GDTF Share" }).getByText(/^4 Scheinwerfer · aktualisiert/).waitFor({ timeout: scaled(30000) });
    await german.page.screenshot({ path: join(shots, "gdtf-share-de-960x620.png") });
    assert.deepEqual(german.problems, []);
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});

// A download belongs to its dialog: browsing on in Add Fixtures (another row's "Show in My Fixtures") keeps it, and it
// is saved; closing the dialog ends its transfer at once, so the reopened dialog's download never waits behind it.
test("a GDTF Share download goes on while its dialog is browsed and ends with it", { skip: skipShare }, async () => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-share-owner-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const started = await startForChromium({ program, env: environment(join(root, "home"), standIn) });
  const { host, browser } = started;
  const BMFL = "/v1/files/101";
  const ALPHA = "/v1/files/102";
  try {
    const { page, problems } = await openMain(browser, host);
    const adding = page.locator(".add-fixtures");
    const detail = adding.locator(".share-detail");
    /** Add Fixtures on GDTF Share, the row of `name` chosen. */
    const openOn = async (search, name) => {
      await addMenu(page, "Add Fixtures…");
      await adding.getByRole("navigation", { name: "Manufacturers" }).getByRole("button", { name: "GDTF Share" }).click();
      await adding.getByLabel("Search GDTF Share").fill(search);
      await adding.locator(".share-row", { hasText: name }).click();
      await detail.getByRole("heading", { name }).waitFor({ timeout: scaled(30000) });
    };

    // The BMFL's server sends its file over ten minutes: its dialog closes while it comes.
    await standIn.force(BMFL, { drip: 600_000 });
    await openOn("bmfl", "BMFL Spot");
    await detail.getByRole("button", { name: "Download" }).click();
    await until(() => standIn.request(BMFL), "the BMFL's request");
    await adding.getByRole("button", { name: "Close" }).first().click();
    await adding.waitFor({ state: "detached" });
    // reopened: the Alpha Spot comes at once, and the BMFL's transfer has ended
    await openOn("alpha", "Alpha Spot QWO 800");
    await detail.getByRole("button", { name: "Download" }).click();
    await adding.locator(".entry-new").first().waitFor({ timeout: scaled(30000) });
    assert.equal((await until(() => standIn.request(BMFL).then((r) => r?.drip), "the BMFL's transfer to end")), "hung up");
    const revisions = async () => (await invoke(host, "list_user_fixtures")).body.fixtures.map((f) => f.source.version).sort();
    assert.deepEqual(await revisions(), ["102"], "the closed dialog's BMFL is not saved");
    await adding.getByRole("button", { name: "Close" }).first().click();
    await adding.waitFor({ state: "detached" });

    // The BMFL again, held by its server: meanwhile the user shows the Alpha Spot they have; then it comes, and is saved.
    await standIn.force(BMFL, { hold: true });
    await openOn("spot", "BMFL Spot");
    await detail.getByRole("button", { name: "Download" }).click();
    await until(() => standIn.request(BMFL).then((r) => r && r.drip === undefined), "the BMFL's second request");
    await adding.locator(".share-row", { hasText: "Alpha Spot QWO 800" }).click();
    await detail.getByRole("button", { name: "Show in My Fixtures" }).click();
    await adding.locator('.entry-row[aria-current="true"]', { hasText: "Alpha Spot QWO 800" }).waitFor();
    await standIn.force(BMFL);
    // saved as new and chosen in My Fixtures
    await adding.locator('.entry-row[aria-current="true"]', { hasText: "BMFL Spot" }).locator(".entry-new").waitFor({ timeout: scaled(30000) });
    assert.deepEqual(await revisions(), ["101", "102"]);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});

/**
 * The maker list's entries, each with whether it is marked and how far its background stands out from the list's
 * (the difference of their relative luminances; an entry without a background of its own has none).
 */
const makerLooks = (adding) =>
  adding.getByRole("navigation", { name: "Manufacturers" }).evaluate((nav) => {
    const luminance = (colour) => {
      const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
      if (a === 0) return null;
      const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    let under = nav.closest(".modal-body") ?? nav;
    while (under && luminance(getComputedStyle(under).backgroundColor) === null) under = under.parentElement;
    const ground = under ? luminance(getComputedStyle(under).backgroundColor) : 0;
    return [...nav.querySelectorAll(".maker")].map((b) => ({
      name: b.querySelector("span").textContent,
      marked: b.getAttribute("aria-current") === "true",
      standsOut: Math.abs((luminance(getComputedStyle(b).backgroundColor) ?? ground) - ground),
    }));
  });

// The user goes to All Fixtures while a download comes: the landed fixture is chosen in My Fixtures, and the maker list
// marks My Fixtures, the one entry that stands out from it, whichever other entry the pointer rests on.
test("a download that lands while the user browses marks My Fixtures above every other maker", { skip: skipShare }, async () => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-share-mark-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const started = await startForChromium({ program, env: environment(join(root, "home"), standIn) });
  const { host, browser } = started;
  const BMFL = "/v1/files/101";
  try {
    const { page, problems } = await openMain(browser, host);
    const adding = page.locator(".add-fixtures");
    const makers = adding.getByRole("navigation", { name: "Manufacturers" });
    await addMenu(page, "Add Fixtures…");
    await makers.getByRole("button", { name: "GDTF Share" }).click();
    await adding.locator(".share-row", { hasText: "BMFL Spot" }).click();
    await standIn.force(BMFL, { hold: true });
    await adding.locator(".share-detail").getByRole("button", { name: "Download" }).click();
    await makers.getByRole("button", { name: "All Fixtures" }).click();
    await until(() => standIn.request(BMFL).then((r) => r && r.drip === undefined), "the BMFL's request");
    await standIn.force(BMFL);
    await adding.locator('.entry-row[aria-current="true"]', { hasText: "BMFL Spot" }).waitFor({ timeout: scaled(30000) });
    // the pointer where it clicked, then on All Fixtures, then on GDTF Share
    for (const resting of [null, "All Fixtures", "GDTF Share"]) {
      if (resting) await makers.getByRole("button", { name: resting }).hover();
      const looks = await makerLooks(adding);
      assert.deepEqual(looks.filter((l) => l.marked).map((l) => l.name), ["My Fixtures"]);
      const most = Math.max(...looks.map((l) => l.standsOut));
      assert.deepEqual(looks.filter((l) => l.standsOut === most).map((l) => l.name), ["My Fixtures"],
        `with the pointer on ${resting ?? "where it clicked"}, what stands out: ${JSON.stringify(looks.filter((l) => l.standsOut > 0))}`);
    }
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});

test("the manual reader finds a PDF's table, reads it into the editor and says what went wrong", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-manual-ui-"));
  const home = join(root, "home");
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const manual = join(root, "manual.pdf");
  makeManualPdf(manual);
  const prose = join(root, "warranty.pdf");
  makeProsePdf(prose);
  const photos = [1, 2, 3, 4, 5].map((n) => {
    const path = join(root, `photo-${n}.png`);
    execFileSync("convert", ["-size", "320x200", "xc:white", "-fill", "black", "-draw", `text 20,100 '${n} Dimmer 000-255'`, path]);
    return path;
  });
  const started = await startForChromium({ program, env: environment(home, standIn) });
  const { host, browser } = started;
  try {
    const { page, problems } = await openMain(browser, host);
    await addMenu(page, "Import from Manual…");
    const dialog = page.getByRole("dialog", { name: "Import from Manual" });
    const pages = dialog.getByRole("list", { name: "Pages" });

    // the table's two pages, not its French repeat on page 6
    await dialog.locator("input[type=file]").setInputFiles(manual);
    await pages.getByText("PDF page 4").waitFor({ timeout: scaled(60000) });
    assert.deepEqual(await pages.locator(".manual-page span").allInnerTexts(), ["PDF page 3", "PDF page 4"]);
    await page.screenshot({ path: join(shots, "manual-reader-pdf.png") });
    // the page chooser: every page with its thumbnail
    await dialog.getByRole("button", { name: "Choose PDF Pages…" }).click();
    const chooser = dialog.getByRole("region", { name: "PDF pages" });
    assert.equal(await chooser.getByRole("checkbox").count(), 6);
    await chooser.locator(".chooser-page").nth(2).locator("img").waitFor({ timeout: scaled(30000) });
    assert.equal(await chooser.getByRole("checkbox", { name: "Page 3" }).isChecked(), true);
    await page.screenshot({ path: join(shots, "manual-reader-chooser.png") });
    await chooser.getByRole("button", { name: "Use These Pages" }).click();

    // the service reads it; the editor opens with its checks, and it saves
    await standIn.reset();
    await dialog.getByRole("button", { name: "Import" }).click();
    await page.getByText("Check: Is green on channel 3 or 4?").waitFor({ timeout: scaled(30000) });
    const sent = (await standIn.requests()).find((r) => r.path === "/v1/manual");
    const request = JSON.parse(sent.body).request;
    assert.equal(request.images.length, 2);
    assert.match(request.text, /^PDF page 3:\n/);
    // pdftotext reads the same table lines
    const secondReader = pdfPagesText(manual);
    for (const [n, pageText] of [[3, secondReader[2]], [4, secondReader[3]]]) {
      const rowsSent = request.text.split(/PDF page \d+:\n/)[n - 2].trim().split("\n").filter((l) => /^\d+ \| /.test(l));
      assert.ok(rowsSent.length >= 4, `page ${n}: ${rowsSent}`);
      const layout = pageText.split("\n").map((l) => l.trim().replace(/\s+/g, " "));
      for (const row of rowsSent) assert.ok(layout.includes(row.replaceAll(" | ", " ")), `page ${n}: ${row}`);
    }
    await page.screenshot({ path: join(shots, "manual-reader-editor.png") });
    const toasts = await keepToasts(page);
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await toasts.waitFor("Saved Stand-in Lights Stand-in Par 7.");
    assert.equal((await userIds(host)).length, 1);

    // failures, each in its words
    await addMenu(page, "Import from Manual…");
    const text = dialog.getByLabel("Text from the manual");
    await text.fill("quota");
    await dialog.getByRole("button", { name: "Import" }).click();
    await dialog.getByText("You've read 20 manuals this month. More on 5 Jan 2027.").waitFor({ timeout: scaled(30000) });
    await text.fill("cannot");
    await dialog.getByRole("button", { name: "Import" }).click();
    await dialog.getByText("The photo shows a price list, not a DMX table.").waitFor({ timeout: scaled(30000) });

    const notPdf = join(root, "notes.pdf");
    writeFileSync(notPdf, "just some notes\n");
    await text.fill("");
    await dialog.locator("input[type=file]").setInputFiles(notPdf);
    await dialog.getByText("lumiko couldn't open this PDF.").waitFor({ timeout: scaled(60000) });

    await dialog.locator("input[type=file]").setInputFiles(prose);
    await dialog.getByText("lumiko found no DMX table in this PDF. Choose the pages that have it.").waitFor({ timeout: scaled(60000) });
    assert.equal(await pages.count(), 0);

    await dialog.locator("input[type=file]").setInputFiles(photos);
    await dialog.getByText("Remove a page to add another.").waitFor();
    await pages.locator(".manual-page").nth(3).waitFor({ timeout: scaled(30000) });
    assert.equal(await pages.locator(".manual-page").count(), 4);

    await standIn.stop();
    await dialog.getByRole("button", { name: "Import" }).click();
    await dialog.getByText("Couldn't reach lumiko's server. Check the internet connection and try again.").waitFor({ timeout: scaled(60000) });
    await page.screenshot({ path: join(shots, "manual-reader-photos.png") });

    // what the dialog held comes back when it opens again
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Import from Manual…" }).click();
    assert.equal(await pages.locator(".manual-page").count(), 4);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});
