// The bridge through the loopback host in Chromium: the harness program's test
// page runs its checks (calls, errors, events, an ordered channel) and the
// harness exits with the verdict. A page of another origin gets nowhere.
import { test } from "node:test";
import assert from "node:assert/strict";
import { scaled, startForChromium } from "./lib.mjs";

const harness = process.env.LUMIKO_HARNESS;

test("bridge round trips in Chromium through the loopback host", { skip: !harness && "LUMIKO_HARNESS not set" }, async () => {
  const started = await startForChromium({ program: harness, args: ["--loopback"], env: {} });
  const { host, browser } = started;
  try {
    const page = await browser.newPage();

    // Without the token nothing is served.
    const denied = await page.goto(`${host.origin}/index.html`);
    assert.equal(denied.status(), 403);

    // A page of another origin can't call commands, even after our cookie exists.
    await page.goto(host.url("/index.html"));
    await page.route("http://foreign.test/", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<p>elsewhere</p>" }),
    );
    const other = await browser.newPage();
    await other.route("http://foreign.test/", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<p>elsewhere</p>" }),
    );
    await other.goto("http://foreign.test/");
    const foreign = await other.evaluate(async (origin) => {
      try {
        const r = await fetch(`${origin}/__ipc/invoke`, {
          method: "POST",
          credentials: "include",
          headers: { "Lumiko-Command": "report", "Lumiko-Page": "x", "Content-Type": "application/json" },
          body: JSON.stringify({ ok: true, results: [] }),
        });
        return `status ${r.status}`;
      } catch (e) {
        return "refused";
      }
    }, host.origin);
    assert.equal(foreign, "refused");

    // Our own page runs every check and reports.
    // The harness gives up by itself after 300 s without a verdict; this wait outlasts that.
    const code = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r("timeout"), scaled(360_000)).unref())]);
    assert.equal(code, 0, host.output());
    assert.match(host.output(), /bridge checks passed/);
  } finally {
    await started.close();
  }
});
