// Recordings through the real program and the loopback host: a page starts a
// recording while a controller sends ArtDmx, stops it, finds it listed, plays
// it back, and its DMX channel carries the recorded frames while the status
// says the source is replay; then back to live.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { createSocket } from "node:dgram";
import { blankPage, invokeFromPage, pollInPage, scaled, sendArtDmx, startForChromium } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

// The DMX records the page has received, in order.
const records = (page) => page.evaluate(() => window.__batches.flatMap((b) => b.records));

test("a page records live DMX, lists the recording and plays it back", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium();
  const { host, browser } = started;
  const sender = createSocket("udp4");
  const pageId = randomUUID();
  const invoke = (command, args) => invokeFromPage(page, command, args, pageId);
  let page;
  try {
    page = await blankPage(browser, host);
    await invoke("subscribe_dmx", { onFrames: "__CHANNEL__:1" });
    await pollInPage(page, pageId);

    const started = await invoke("start_recording", { name: "E2E take", created: "2026-06-01T12:00:00.000Z" });
    assert.equal(started.status, 200, JSON.stringify(started.body));
    assert.equal(started.body.recording.file, "E2E take.lumikorec");
    const sent = [];
    for (let i = 0; i < 5; i++) {
      const data = [10 * (i + 1), 20, 30 + i];
      sent.push(data);
      await sendArtDmx(sender, i + 1, 3, data);
      await new Promise((r) => setTimeout(r, 40));
    }
    // Wait until the recorder has them all.
    for (let i = 0; i < scaled(100); i++) {
      const s = await invoke("get_status", {});
      if (s.body.recording?.frames >= 5) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const stopped = await invoke("stop_recording", {});
    assert.equal(stopped.status, 200, JSON.stringify(stopped.body));
    assert.deepEqual(stopped.body.portAddresses, [3]);
    assert.ok(stopped.body.frames >= 5);

    const list = await invoke("list_recordings", {});
    assert.deepEqual(list.body.map((r) => r.file), ["E2E take.lumikorec"]);

    await page.evaluate(() => (window.__batches = []));
    const playing = await invoke("play_recording", { file: "E2E take.lumikorec" });
    assert.equal(playing.status, 200, JSON.stringify(playing.body));
    assert.equal(playing.body.source, "replay");
    assert.equal(playing.body.playback.name, "E2E take");
    await page.waitForFunction(
      (last) => window.__batches.some((b) => b.records.some((r) => r.port === 3 && JSON.stringify(r.data) === JSON.stringify(last))),
      sent.at(-1),
      { timeout: scaled(10000) },
    );
    const replayed = (await records(page)).filter((r) => r.port === 3).map((r) => r.data);
    // The state at 0 comes first (zeros until the first recorded frame), then the frames as recorded.
    for (const data of replayed.filter((d) => d.some((v) => v !== 0))) assert.ok(sent.some((s) => JSON.stringify(s) === JSON.stringify(data)), JSON.stringify(data));
    // Live frames do not reach the page while the recording plays.
    await sendArtDmx(sender, 9, 3, [99, 99, 99]);
    await new Promise((r) => setTimeout(r, 200));
    const during = (await records(page)).map((r) => r.data);
    assert.ok(!during.some((d) => d[0] === 99), "a live frame reached the page during playback");

    const live = await invoke("stop_playback", {});
    assert.equal(live.body.source, "live");
    assert.equal(live.body.playback, null);
  } finally {
    sender.close();
    await started.close();
  }
});
