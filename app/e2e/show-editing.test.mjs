// The editing store through the real program and the loopback host: an edit
// made through the main window's store is saved by autosave, is there after a
// page reload and after the program restarts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openMainPage, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

/** Opens the main window and waits until its store has loaded the active show; answers the page and the show id. */
async function openMain(host, browser) {
  const { page } = await openMainPage(browser, host);
  const main = await page.waitForSelector("main[data-show]", { timeout: scaled(15000) });
  return { page, id: await main.getAttribute("data-show") };
}

const storedHaze = (page, id) =>
  page.evaluate(async (id) => {
    const r = await fetch("/__ipc/invoke", {
      method: "POST",
      headers: { "Lumiko-Page": "show-editing", "Lumiko-Window": "main", "Lumiko-Command": "load_show" },
      body: JSON.stringify({ id }),
    });
    const show = await r.json();
    return show === null ? null : show.haze;
  }, id);

const storeShow = (page) =>
  page.evaluate(() => {
    const { show, loadedFor, saveError } = window.lumikoShowStore.getSnapshot();
    return { haze: show.haze, loadedFor, saveError, booth: (show.objects ?? []).some((o) => o.kind === "booth") };
  });

test("an edit made through the store is autosaved and survives a reload and a restart", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { browser } = started;
  try {
    const { page, id } = await openMain(started.host, browser);
    assert.ok(id, "the main window names the show it loaded");
    const before = await storeShow(page);
    assert.equal(before.loadedFor, id);
    assert.notEqual(before.haze, 0.77);

    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0.77 }), "haze"));
    // autosave writes it shortly after the change
    let saved = null;
    for (let i = 0; i < scaled(50) && saved !== 0.77; i++) {
      await new Promise((r) => setTimeout(r, 100));
      saved = await storedHaze(page, id);
    }
    assert.equal(saved, 0.77, "autosave stored the edit");

    await page.reload();
    await page.waitForSelector(`main[data-show="${id}"]`, { timeout: scaled(15000) });
    const reloaded = await storeShow(page);
    assert.equal(reloaded.haze, 0.77);
    assert.equal(reloaded.saveError, null);
    assert.ok(reloaded.booth, "the rest of the show came back too");
    await page.close();

    const again = await openMain(await started.restart(), browser);
    assert.equal(again.id, id);
    assert.equal((await storeShow(again.page)).haze, 0.77);
    await again.page.close();
  } finally {
    await started.close();
  }
});
