// The shared fixture library in Chromium through the loopback host: the
// harness program serves the fixture library check page, which installs the
// open library's index; looking an Open Fixture Library and a QLC+ fixture up
// by id loads only the data modules of their makers. bench/open_library_chromium.mjs times the same page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { startForChromium } from "./lib.mjs";

const harness = process.env.LUMIKO_HARNESS;
const index = JSON.parse(readFileSync(new URL("../src/library/open/index.json", import.meta.url), "utf8")).fixtures;
const fileNames = new Set(index.map((row) => row.file));

/** The maker files among the requested scripts ("assets/ofl_ape-labs-AbC123.js" → "ofl/ape-labs"). */
function makerFiles(urls) {
  const names = [];
  for (const url of urls) {
    const m = /\/assets\/(ofl|qlcplus)_(.+)-[A-Za-z0-9_-]{8}\.js$/.exec(new URL(url).pathname);
    if (m && fileNames.has(`${m[1]}/${m[2]}`)) names.push(`${m[1]}/${m[2]}`);
  }
  return names;
}

test("the fixture library finds open-library fixtures by id, loading only their maker files", { skip: !harness && "LUMIKO_HARNESS not set" }, async () => {
  const started = await startForChromium({ program: harness, args: ["--loopback"], env: {} });
  const { host, browser } = started;
  try {
    const page = await browser.newPage();
    const requested = [];
    page.on("request", (r) => requested.push(r.url()));
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(host.url("/library.html"));
    await page.waitForFunction(() => window.lumikoLibraryCheck !== undefined);
    assert.ok((await page.evaluate(() => window.lumikoLibraryCheck.indexMs())) >= 0, "the index is installed");
    assert.deepEqual(makerFiles(requested), [], "no maker file before a lookup");

    // An Open Fixture Library fixture, and a QLC+ one of a maker that also has Open Fixture Library records.
    const qlc = index.find((r) => r.library === "qlcplus" && !r.hidden && r.file === "qlcplus/american-dj");
    const ids = ["ofl/ape-labs/lightcan", qlc.id];
    const found = await page.evaluate((ids) => window.lumikoLibraryCheck.find(ids), ids);
    for (const [i, id] of ids.entries()) {
      const row = index.find((r) => r.id === id);
      assert.equal(found[i].layer, "open", id);
      assert.equal(found[i].model, row.model, id);
      assert.deepEqual(found[i].modes, row.modes.map((m) => m[1]), id);
    }
    assert.deepEqual(makerFiles(requested).sort(), ["ofl/ape-labs", "qlcplus/american-dj"]);

    // Looking up again loads nothing more.
    await page.evaluate((ids) => window.lumikoLibraryCheck.find(ids), ids);
    assert.equal(makerFiles(requested).length, 2);

    // The largest maker file by records converts whole in the page.
    const counts = new Map();
    for (const row of index) counts.set(row.file, (counts.get(row.file) ?? 0) + 1);
    const [largest] = [...counts].sort((a, b) => b[1] - a[1])[0];
    const conversion = await page.evaluate((file) => window.lumikoLibraryCheck.convertFile(file, 1), largest);
    assert.equal(conversion.records, counts.get(largest));
    assert.deepEqual(errors, []);
  } finally {
    await started.close();
  }
});
