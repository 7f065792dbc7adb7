// The tests' frame limit under a page clock: a test that installs Playwright's clock and holds it still must still
// have its waits that ask on each animation frame asked again (the limit times those frames with timers that the
// clock would hold).
import { test } from "node:test";
import assert from "node:assert/strict";

process.env.LUMIKO_E2E_FRAME_RATE ||= "4";
const { launchChromium, scaled } = await import("./lib.mjs");

test("with the page clock standing still, a wait asked on each animation frame ends when its answer comes later", { timeout: scaled(120_000) }, async () => {
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    await context.clock.install();
    await context.clock.pauseAt(Date.now() + 1000);
    const page = await context.newPage();
    await page.setContent("<p>frames</p>");
    await page.evaluate(() => (window.answered = false));
    // the answer comes after the wait has asked once
    const answer = setTimeout(() => page.evaluate(() => (window.answered = true)).catch(() => {}), 1000);
    try {
      await page.waitForFunction(() => window.answered === true, null, { timeout: scaled(30000) });
    } finally {
      clearTimeout(answer);
    }
    await context.close();
  } finally {
    await browser.close();
  }
});
