// Show documents through the real program and the loopback host: a show with
// the user's own fixtures, saved with save_show and loaded with load_show,
// comes back unchanged, also after the program restarts; an older document
// is stored as it is, and the main window upgrades it when it reads it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { blankPage, openMainPage, scaled, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const tent = JSON.parse(readFileSync(new URL("./shows/tent-with-custom-fixtures.json", import.meta.url), "utf8"));
const older = {
  version: 8,
  fixtures: [],
  looks: [{ id: "l1", name: "Old look", fixtureIds: [], intensity: 1, color: [255, 0, 0], aim: null }],
};

async function calls(host, browser, steps) {
  const page = await blankPage(browser, host);
  try {
    return await page.evaluate(async (steps) => {
      const out = [];
      for (const [command, args] of steps) {
        const r = await fetch("/__ipc/invoke", {
          method: "POST",
          headers: { "Lumiko-Page": "show-document", "Lumiko-Window": "main", "Lumiko-Command": command },
          body: JSON.stringify(args),
        });
        out.push({ status: r.status, body: await r.json() });
      }
      return out;
    }, steps);
  } finally {
    await page.close();
  }
}

test("a show saved and loaded through the program comes back unchanged", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { browser } = started;
  try {
    let replies = await calls(started.host, browser, [
      ["create_show", { name: "Tent", stage: null }],
      ["save_show", { id: "tent", show: tent }],
      ["load_show", { id: "tent" }],
      ["create_show", { name: "Old one", stage: null }],
      ["save_show", { id: "old-one", show: older }],
      ["load_show", { id: "old-one" }],
    ]);
    for (const r of replies) assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.deepEqual(replies[2].body, tent);
    assert.deepEqual(replies[2].body.customFixtures, tent.customFixtures);
    assert.deepEqual(replies[5].body, older);

    replies = await calls(await started.restart(), browser, [
      ["load_show", { id: "tent" }],
      ["load_show", { id: "old-one" }],
    ]);
    assert.deepEqual(replies[0].body, tent);
    assert.deepEqual(replies[1].body, older);

    // The main window reads the active show through the show reader: the older
    // document upgrades, a document from a newer lumiko is refused with its message.
    const host = await started.restart();
    const { page } = await openMainPage(browser, host);
    await page.waitForSelector('main[data-show="old-one"]', { timeout: scaled(15000) });
    await calls(host, browser, [
      ["create_show", { name: "Future", stage: null }],
      ["save_show", { id: "future", show: { version: 16, fixtures: [] } }],
    ]);
    await page.reload();
    const alert = await page.waitForSelector('main [role="alert"]', { timeout: scaled(15000) });
    assert.equal(
      await alert.textContent(),
      "Couldn't read the saved stage, so changes won't be saved: show.json is from a newer lumiko (stage version 16, this one reads up to 15)",
    );
  } finally {
    await started.close();
  }
});
