// Live DMX decoded in a page, end to end: the real program through the
// loopback host, a controller sending ArtDmx over UDP, and a page on the
// program's origin (the test page in e2e/pages, built here with Vite) whose
// decoded state of a Generic moving head follows dimmer, colour and pan, also
// after the back end forgot the page and the page subscribed again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, startWithLoopbackHost } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const here = fileURLToPath(new URL(".", import.meta.url));

function artDmx(sequence, portAddress, data) {
  const header = Buffer.alloc(18);
  header.write("Art-Net\0", 0, "latin1");
  header.writeUInt16LE(0x5000, 8);
  header.writeUInt16BE(14, 10);
  header[12] = sequence;
  header[13] = 0;
  header[14] = portAddress & 0xff;
  header[15] = (portAddress >> 8) & 0x7f;
  header.writeUInt16BE(data.length, 16);
  return Buffer.concat([header, Buffer.from(data)]);
}

/** Builds the test page into a fresh folder; answers the folder. */
async function buildPage() {
  const { build } = await import("vite");
  const out = mkdtempSync(join(tmpdir(), "lumiko-decode-page-"));
  await build({
    configFile: false,
    root: join(here, "pages"),
    base: "/e2e/",
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, "pages", "decode.html") } },
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

test("a page's decoded moving head follows live DMX", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const pageDir = await buildPage();
  const home = mkdtempSync(join(tmpdir(), "lumiko-decode-home-"));
  for (const d of ["data", "config", "cache", "run", "home"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  const host = await startWithLoopbackHost(program, [], {
    HOME: join(home, "home"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
  });
  const browser = await launchChromium();
  const sender = createSocket("udp4");
  try {
    const context = await browser.newContext();
    await context.addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
    // The test page is served on the program's own origin; its calls reach the program.
    await context.route(`${host.origin}/e2e/**`, (route) => {
      const path = new URL(route.request().url()).pathname.slice("/e2e/".length);
      try {
        const body = readFileSync(join(pageDir, path));
        return route.fulfill({ status: 200, body, contentType: TYPES[extname(path)] ?? "application/octet-stream" });
      } catch {
        return route.fulfill({ status: 404, body: "" });
      }
    });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    await page.goto(`${host.origin}/e2e/decode.html`);
    await page.waitForFunction(() => window.__lumikoDecoded !== undefined, null, { timeout: 10000 });
    const before = await page.evaluate(() => window.__lumikoDecoded);
    assert.equal(before.kind, "moving-head");
    assert.equal(before.live, false, "no DMX for the universe yet");

    // Wash, 9 channels at address 20: pan, tilt, speed, dimmer, strobe, red, green, blue, white.
    let sequence = 0;
    const send = async (values) => {
      const data = new Array(512).fill(0);
      values.forEach((v, i) => (data[19 + i] = v));
      // A controller repeats its frames; the first may land before the page subscribed.
      for (let i = 0; i < 3; i++) {
        sequence = (sequence % 255) + 1;
        await new Promise((r) => sender.send(artDmx(sequence, 1, data), 6454, "127.0.0.1", r));
        await new Promise((r) => setTimeout(r, 30));
      }
    };
    const decodedWhen = (check) =>
      page
        .waitForFunction(check, null, { timeout: 10000 })
        .catch(() => {})
        .then(() => page.evaluate(() => window.__lumikoDecoded));
    const near = (actual, expected, what) =>
      expected.forEach((e, i) => assert.ok(Math.abs(actual[i] - e) < 1e-4, `${what}: ${JSON.stringify(actual)} ≈ ${JSON.stringify(expected)}`));

    await send([0, 128, 0, 255, 8, 255, 0, 0, 0]);
    const red = await decodedWhen(() => window.__lumikoDecoded.live && window.__lumikoDecoded.level === 1);
    assert.equal(red.live, true);
    assert.equal(red.pan, -270);
    assert.equal(red.level, 1);
    near(red.lens[0], [1, 0, 0], "red at full");

    await send([255, 128, 0, 128, 8, 0, 0, 255, 0]);
    const blue = await decodedWhen(() => window.__lumikoDecoded.pan === 270);
    assert.equal(blue.pan, 270);
    assert.ok(Math.abs(blue.level - 128 / 255) < 1e-9, `dimmer at half: ${blue.level}`);
    near(blue.lens[0], [0, 0.06 * (128 / 255), 128 / 255], "blue at full, dimmer at half");
    assert.ok(Math.abs(blue.tilt - (128 / 255 - 0.5) * 270) < 1e-9);

    await send([64, 128, 0, 0, 8, 0, 0, 255, 0]);
    const dark = await decodedWhen(() => window.__lumikoDecoded.level === 0);
    assert.equal(dark.level, 0);
    near(dark.lens[0], [0, 0, 0], "dimmer at 0");
    assert.ok(Math.abs(dark.pan - (64 / 255 - 0.5) * 540) < 1e-9);

    // The status record reaches the same page: it shows the connection as live.
    await page.waitForFunction(() => document.getElementById("connection")?.dataset.tone === "live", null, {
      timeout: 10000,
    });

    // The page stops reading for longer than the back end waits (its poll fails): the back end forgets it. Once
    // the page reads again it hears so (410), subscribes again, and the decoded head follows DMX once more.
    const gone = new Promise((resolve) =>
      page.on("response", (r) => r.url().includes("/__ipc/poll") && r.status() === 410 && resolve()),
    );
    const poll = `${host.origin}/__ipc/poll`;
    await context.route(poll, (route) => route.abort());
    await new Promise((r) => setTimeout(r, 90000));
    await context.unroute(poll);
    await gone;
    let after = null;
    for (let i = 0; i < 50 && !after; i++) {
      await send([0, 128, 0, 255, 8, 0, 255, 0, 0]);
      after = await page.evaluate(() => {
        const d = window.__lumikoDecoded;
        return d.pan === -270 && d.lens[0][1] === 1 ? d : null;
      });
    }
    assert.ok(after, "DMX reaches the page again after the back end forgot it");
    near(after.lens[0], [0, 1, 0.04], "green at full");
    assert.deepEqual(problems, []);
  } finally {
    sender.close();
    await browser.close();
    await host.stop();
    rmSync(pageDir, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});
