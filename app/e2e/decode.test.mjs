// Live DMX decoded in a page, end to end: the real program through the
// loopback host, a controller sending ArtDmx over UDP, and a page on the
// program's origin (the test page in e2e/pages, built here with Vite) whose
// decoded state of a Generic moving head follows dimmer, colour and pan, also
// after the back end forgot the page and the page subscribed again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { rmSync } from "node:fs";
import { buildTestPage, contextWithTestPages, scaled, sendArtDmx, startForChromium, until } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

test("a page's decoded moving head follows live DMX", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const pageDir = await buildTestPage("decode.html");
  const started = await startForChromium();
  const { host, browser } = started;
  const sender = createSocket("udp4");
  try {
    const context = await contextWithTestPages(browser, host, pageDir);
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    await page.goto(`${host.origin}/e2e/decode.html`);
    await page.waitForFunction(() => window.__lumikoDecoded !== undefined, null, { timeout: scaled(10000) });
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
        await sendArtDmx(sender, sequence, 1, data);
        await new Promise((r) => setTimeout(r, 30));
      }
    };
    // Like a controller, the sender repeats the frame until the page shows it (the page empties its universes
    // when its first status arrives, which may come after the first frames), for at most 10 s.
    const decodedWhen = async (values, check, seconds = 10) => {
      const deadline = Date.now() + scaled(seconds * 1000);
      do {
        await send(values);
        if (await page.evaluate(check)) break;
      } while (Date.now() < deadline);
      return page.evaluate(() => window.__lumikoDecoded);
    };
    const near = (actual, expected, what) =>
      expected.forEach((e, i) => assert.ok(Math.abs(actual[i] - e) < 1e-4, `${what}: ${JSON.stringify(actual)} ≈ ${JSON.stringify(expected)}`));

    const redFrame = [0, 128, 0, 255, 8, 255, 0, 0, 0];
    const isRed = () => window.__lumikoDecoded.live && window.__lumikoDecoded.level === 1;
    const red = await decodedWhen(redFrame, isRed);
    assert.equal(red.live, true);
    assert.equal(red.pan, -270);
    assert.equal(red.level, 1);
    near(red.lens[0], [1, 0, 0], "red at full");

    const blue = await decodedWhen([255, 128, 0, 128, 8, 0, 0, 255, 0], () => window.__lumikoDecoded.pan === 270);
    assert.equal(blue.pan, 270);
    assert.ok(Math.abs(blue.level - 128 / 255) < 1e-9, `dimmer at half: ${blue.level}`);
    near(blue.lens[0], [0, 0.06 * (128 / 255), 128 / 255], "blue at full, dimmer at half");
    assert.ok(Math.abs(blue.tilt - (128 / 255 - 0.5) * 270) < 1e-9);

    const dark = await decodedWhen([64, 128, 0, 0, 8, 0, 0, 255, 0], () => window.__lumikoDecoded.level === 0);
    assert.equal(dark.level, 0);
    near(dark.lens[0], [0, 0, 0], "dimmer at 0");
    assert.ok(Math.abs(dark.pan - (64 / 255 - 0.5) * 540) < 1e-9);

    // The status record reaches the same page: it shows the connection as live.
    await page.waitForFunction(() => document.getElementById("connection")?.dataset.tone === "live", null, {
      timeout: scaled(10000),
    });

    // The page stops reading for longer than the back end waits (its poll fails): the back end forgets it. Once
    // the page reads again it hears so (410), subscribes again, and the decoded head follows DMX once more.
    const gone = new Promise((resolve) =>
      page.on("response", (r) => r.url().includes("/__ipc/poll") && r.status() === 410 && resolve()),
    );
    const poll = `${host.origin}/__ipc/poll`;
    await context.route(poll, (route) => route.abort());
    // The back end forgets a page a minute after its last read, at its next sweep: no page on the loopback host is
    // left then.
    const pagesHeld = async () => {
      const r = await fetch(`${host.origin}/__test/sessions`, { headers: { Cookie: `lumiko-token=${host.token}` } });
      return (await r.json()).filter((s) => s.source === "loopback").length;
    };
    await until(async () => (await pagesHeld()) === 0, "the back end forgetting the page", 120);
    await context.unroute(poll);
    await gone;
    let after = null;
    for (let i = 0; i < scaled(50) && !after; i++) {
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
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
