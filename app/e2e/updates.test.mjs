// Updates end to end: the program (a test build whose updater points at a
// stand-in HTTPS server on 127.0.0.1 with a certificate this test makes) is
// driven by a page through the loopback host. The page checks, sees the update,
// downloads it with progress events in order, and restart_to_update installs
// the minisign-signed file in place of a program in the test's folder and starts
// it; a second run downloads and quits, and the exit step installs the update.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { blankPage, freshHome, invokeFromPage, launchChromium, missingTools, pollInPage, removeHome, startUpdateStandIn, startWithLoopbackHost } from "./lib.mjs";

const program = process.env.LUMIKO_UPDATE_PROGRAM;
const missing = missingTools(["minisign", "openssl", "python3"]);
const skip = !program ? "LUMIKO_UPDATE_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;

// A page of the main window calls the commands in order and gathers the progress events.
async function drive(page, steps) {
  const id = randomUUID();
  await invokeFromPage(page, "plugin:event|listen", { event: "lumiko://update-progress" }, id);
  await pollInPage(page, id);
  const out = {};
  for (const [name, command, args] of steps) out[name] = await invokeFromPage(page, command, args, id);
  // The events are sent before the download's answer, but a poll may still be on
  // its way with the last of them: wait for the event that completes the file.
  const events = () => page.evaluate(() => window.__heard.map(([event, payload]) => ({ event, payload })));
  const complete = (e) => e.length > 0 && e.at(-1).payload.downloaded === e.at(-1).payload.total;
  for (let i = 0; i < 100 && !complete(await events()); i++) await new Promise((r) => setTimeout(r, 100));
  out.events = await events();
  return out;
}

test("a page checks, downloads and installs a signed update", { skip }, async () => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-updates-"));
  const server = await startUpdateStandIn(root, { version: "1.4.0", notes: "A better stage" });
  const { artifact } = server;
  const env = (name, installTo, restartArg) => ({
    ...freshHome(join(root, name)),
    ...server.env,
    LUMIKO_TEST_INSTALL_TO: installTo,
    LUMIKO_TEST_RESTART_ARG: restartArg,
  });
  const oldProgram = (path) => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, "the old program");
    chmodSync(path, 0o755);
  };
  const size = readFileSync(artifact).length;
  const browser = await launchChromium();
  try {
    // Run 1: check, download, restart into the new program.
    const installed = join(root, "install-1", "lumiko");
    const marker = join(root, "restarted");
    oldProgram(installed);
    const host = await startWithLoopbackHost(program, [], env("run-1", installed, marker));
    try {
      const page = await blankPage(browser, host);
      const got = await drive(page, [
        ["enabled", "updates_enabled", {}],
        ["check", "check_for_update", { manual: false }],
        ["download", "download_update", {}],
        ["again", "check_for_update", { manual: true }],
      ]);
      assert.deepEqual(got.enabled, { status: 200, body: true });
      assert.deepEqual(got.check, {
        status: 200,
        body: { version: "1.4.0", currentVersion: "0.35.0", notes: "A better stage", releaseNotes: [], ready: false },
      });
      assert.deepEqual(got.download, { status: 200, body: "1.4.0" });
      assert.equal(got.again.body.ready, true);
      const progress = got.events.map((e) => e.payload);
      assert.ok(progress.length > 0, "progress events arrive");
      assert.ok(got.events.every((e) => e.event === "lumiko://update-progress"));
      progress.forEach((p, i) => {
        assert.equal(p.total, size);
        if (i > 0) assert.ok(p.downloaded > progress[i - 1].downloaded, "in order");
      });
      assert.equal(progress.at(-1).downloaded, size);
      assert.equal(readFileSync(installed, "utf8"), "the old program", "nothing is installed before the restart");

      // The restart: installed, an orderly exit, and the new program starts (touch makes the marker).
      await page.evaluate(async () => {
        await fetch("/__ipc/invoke", {
          method: "POST",
          headers: { "Lumiko-Page": "restart", "Lumiko-Window": "main", "Lumiko-Command": "restart_to_update" },
          body: "{}",
        }).catch(() => {});
      });
      const code = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r("still running"), 20000))]);
      assert.equal(code, 0, host.output());
      assert.deepEqual(readFileSync(installed), readFileSync(artifact));
      assert.ok(existsSync(marker), "the new program was started");
    } finally {
      await host.stop();
    }

    // Run 2: download, then quit: the exit step installs it.
    const installed2 = join(root, "install-2", "lumiko");
    const marker2 = join(root, "restarted-2");
    oldProgram(installed2);
    const host2 = await startWithLoopbackHost(program, [], env("run-2", installed2, marker2));
    try {
      const page = await blankPage(browser, host2);
      const got = await drive(page, [
        ["check", "check_for_update", { manual: false }],
        ["download", "download_update", {}],
      ]);
      assert.deepEqual(got.download, { status: 200, body: "1.4.0" });
      host2.child.kill("SIGTERM");
      const code = await Promise.race([host2.exited, new Promise((r) => setTimeout(() => r("still running"), 20000))]);
      assert.equal(code, 0, host2.output());
      assert.deepEqual(readFileSync(installed2), readFileSync(artifact));
      assert.ok(!existsSync(marker2), "quitting does not start the program again");
    } finally {
      await host2.stop();
    }
  } finally {
    await browser.close();
    await server.stop();
    removeHome(root);
  }
});
