// GDTF Share's browser and the manual reader in the program's own WebKitGTK
// window under the real content policy: the test build against the stand-in
// service, driven through the loopback host's page actions (clicks, a dropped
// PDF). A download whose dialog closes ends its transfer, and the next one
// comes at once. The PDF's table pages and the chooser's thumbnails come from
// pdf.js in its worker, and the page reports no policy violation. Screenshots of the
// screen go to screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { removeHome, scaled, standInEnvironment, startForChromium, startServiceStandIn, until as untilTrue } from "./lib.mjs";
import { makeManualPdf } from "./manual-pdf.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;
const samples = join(process.env.LUMIKO_SHARED_DATA ?? join(import.meta.dirname, "../../../shared/data"), "gdtf-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-share-webkit-shots-"));

const have = (tool) => spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
const missing = ["openssl", "python3", "ps2pdf", "qpdf", "import"].filter((t) => !have(t));
const skip = !program ? "LUMIKO_TEST_PROGRAM not set" : !process.env.DISPLAY ? "no display" : missing.length ? `missing: ${missing.join(", ")}` : false;

async function post(host, path, body) {
  const r = await fetch(`${host.origin}${path}`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", ...body }),
  });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return r.json();
}

const act = (host, action) => post(host, "/__test/page-act", action);
const pageText = (host, selector) => post(host, "/__test/page-text", { selector });

/** Waits until the page's element answers a text that passes `ok`. */
async function until(host, selector, ok, what, seconds = 60) {
  const deadline = Date.now() + scaled(seconds * 1000);
  let last = null;
  for (;;) {
    last = await pageText(host, selector);
    if (last !== null && ok(last)) return last;
    if (Date.now() > deadline) throw new Error(`${what}: ${selector} shows ${JSON.stringify(last)}`);
    await new Promise((done) => setTimeout(done, 250));
  }
}

/** Clicks the element; waits until it is there. */
async function click(host, selector, text) {
  const deadline = Date.now() + scaled(30000);
  while ((await act(host, { selector, ...(text === undefined ? {} : { text }) })) !== "done") {
    if (Date.now() > deadline) throw new Error(`nothing to click: ${selector} ${text ?? ""}`);
    await new Promise((done) => setTimeout(done, 250));
  }
}

/** Pixels of the interface's accent colour (#357bd8, the dialogs' primary buttons) in a picture. */
function accentPixels(file) {
  const out = execFileSync("convert", [file, "-fuzz", "4%", "-fill", "black", "+opaque", "#357bd8", "-fill", "white", "-opaque", "#357bd8",
    "-format", "%[fx:mean*w*h]", "info:"], { encoding: "utf8" });
  return Number(out);
}

/**
 * A picture of the screen once the window shows the dialog (WebKit composites some time after the page has
 * changed): pictures are taken until one shows the dialog's primary button and the next is the same.
 */
async function screenshot(name) {
  const file = join(shots, name);
  let before = null;
  for (let tries = 0; tries < 90; tries++) {
    await new Promise((done) => setTimeout(done, 700));
    execFileSync("import", ["-window", "root", file]);
    const picture = readFileSync(file);
    if (before && picture.equals(before)) return;
    before = accentPixels(file) >= 500 ? picture : null;
  }
  throw new Error(`${name}: the window never showed the dialog`);
}

test("the WebKitGTK window shows GDTF Share's browser and reads a PDF under the real policy", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), "lumiko-share-webkit-"));
  const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  const manual = join(root, "manual.pdf");
  makeManualPdf(manual);
  const env = standInEnvironment(join(root, "home"), standIn);
  const started = await startForChromium({ program, env, chromium: false, mainWindow: "drawn" });
  const { host } = started;
  try {
    assert.equal(await act(host, { watchPolicy: true }), "done");

    await click(host, 'button[aria-label="Add"]');
    await click(host, '[role="menuitem"]', "Find on GDTF Share…");
    await until(host, ".share-status", (t) => t.startsWith("4 fixtures · updated"), "the list");
    await click(host, ".share-row", "Alpha Spot QWO 800GDTF · User24 ch");
    await until(host, ".share-detail h3", (t) => t === "Clay Paky Alpha Spot QWO 800", "the detail");
    await screenshot("webkit-gdtf-share.png");

    // A download whose dialog closes ends there and then (the page says so: WebKit tells nothing of the request it
    // gave up), so the next dialog's download doesn't wait behind it. The BMFL's server sends it over ten minutes.
    const BMFL = "/v1/files/101";
    await standIn.force(BMFL, { drip: 600_000 });
    await click(host, ".share-row", "BMFL SpotGDTF · Manuf.31–34 ch");
    await until(host, ".share-detail h3", (t) => t === "Robe lighting s.r.o. BMFL Spot", "the BMFL");
    await click(host, ".share-detail button", "Download");
    await untilTrue(() => standIn.request(BMFL), "the BMFL's request");
    await click(host, '.new-fixture button[aria-label="Close"]');
    await click(host, 'button[aria-label="Add"]');
    await click(host, '[role="menuitem"]', "Find on GDTF Share…");
    await click(host, ".share-row", "Alpha Spot QWO 800GDTF · User24 ch");
    await until(host, ".share-detail h3", (t) => t === "Clay Paky Alpha Spot QWO 800", "the detail again");
    await click(host, ".share-detail button", "Download");
    await until(host, ".new-fixture .match", (t) => t.includes("Alpha Spot QWO 800"), "the Alpha Spot downloaded");
    assert.equal(await untilTrue(async () => (await standIn.request(BMFL))?.drip, "the BMFL's transfer to end"), "hung up");
    await click(host, '.new-fixture button[aria-label="Close"]');

    await click(host, 'button[aria-label="Add"]');
    await click(host, '[role="menuitem"]', "Import from Manual…");
    await until(host, ".manual-reader h2", (t) => t === "Import from Manual", "the reader");
    const data = readFileSync(manual).toString("base64");
    await act(host, { selector: ".manual-body", drop: { name: "manual.pdf", type: "application/pdf", data } });
    await until(host, ".manual-pages", (t) => t.includes("PDF page 3") && t.includes("PDF page 4"), "the table pages", 120);
    await click(host, "button", "Choose PDF Pages…");
    for (const n of [1, 2, 3, 4, 5]) await until(host, `.chooser-page:nth-child(${n}) .chooser-thumb img`, () => true, `thumbnail ${n}`, 120);
    await screenshot("webkit-manual-reader.png");
    assert.equal(await pageText(host, "#test-policy-violations"), "", "policy violations");
  } finally {
    await started.close();
    await standIn.stop();
    removeHome(root);
  }
});
