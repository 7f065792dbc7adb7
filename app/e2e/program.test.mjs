// The real program through the loopback host: commands with their replies and
// errors (synchronous and asynchronous, the show commands), then a page subscribes to the status
// event and to the DMX channel, a controller sends ArtDmx on two universes, and
// the page receives the batches in order with the right bytes, and status
// events that list both universes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { createSocket } from "node:dgram";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  answerOf,
  blankPage,
  invoke,
  invokeFromPage,
  pollInPage,
  scaled,
  sendArtDmx,
  showMainWindow,
  startForChromium,
  untilMainWindowDrawn,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

// What the client page has received: the status events' payloads, the DMX batches' indexes and records.
const received = (page) =>
  page.evaluate(() => ({
    statuses: window.__heard.filter(([event]) => event === "lumiko://status").map(([, payload]) => payload),
    indexes: window.__batches.map((b) => b.index),
    batches: window.__batches.map((b) => b.records),
  }));

test("live DMX reaches a page in order, with status events", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  // The main window loads no page of its own: its page would subscribe to DMX itself, and the back end keeps one
  // DMX channel per window.
  const started = await startForChromium({ mainWindow: "away" });
  const { host, browser, home } = started;
  const sender = createSocket("udp4");
  try {
    // The client runs in a blank page of the program's origin.
    const page = await blankPage(browser, host);
    const client = randomUUID();
    const call = (command, args) => invokeFromPage(page, command, args, client);
    assert.equal((await call("get_status", {})).status, 200);
    await call("plugin:event|listen", { event: "lumiko://status" });
    assert.deepEqual(await call("subscribe_dmx", { onFrames: "__CHANNEL__:1" }), { status: 200, body: null });
    await pollInPage(page, client);

    // A synchronous and an asynchronous command with their replies and errors.
    const project = join(home, "project");
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, "SoundSwitchVenues.bin"), "abc");
    await page.evaluate(`window.__answerOf = ${answerOf}`);
    const replies = await page.evaluate(async (path) => {
      const call = async (command, args) => {
        const r = await fetch("/__ipc/invoke", {
          method: "POST",
          headers: { "Lumiko-Page": "replies", "Lumiko-Window": "main", "Lumiko-Command": command },
          body: JSON.stringify(args),
        });
        const answer = await window.__answerOf(r);
        // bytes as text, to leave the page
        if (answer.body?.venues instanceof Uint8Array) answer.body.venues = new TextDecoder().decode(answer.body.venues);
        return answer;
      };
      return {
        status: await call("get_status", {}),
        read: await call("soundswitch_read", { path }),
        readMissing: await call("soundswitch_read", { path: path + "-missing" }),
        badArgs: await call("set_record_music", {}),
        unknown: await call("GET_STATUS", {}),
        created: await call("create_show", { name: "  Garden party  ", stage: null }),
        saved: await call("save_show", { id: "garden-party", show: { version: 15, fixtures: [] } }),
        loaded: await call("load_show", { id: "garden-party" }),
        renamed: await call("rename_show", { id: "garden-party", name: "Garden" }),
        switched: await call("switch_show", { id: "my-venue" }),
        deleted: await call("delete_show", { id: "garden-party", deleteRecordings: true }),
        onlyShow: await call("delete_show", { id: "my-venue", deleteRecordings: false }),
      };
    }, project);
    assert.equal(replies.status.body.appVersion, "0.35.0");
    assert.equal(replies.status.body.activeShow, "my-venue");
    assert.equal(replies.read.status, 200);
    assert.equal(replies.read.body.venues, "abc");
    assert.equal(replies.read.body.venuesSize, 3);
    assert.equal(replies.readMissing.status, 422);
    assert.equal(replies.readMissing.body.kind, "not-a-project");
    assert.equal(
      replies.badArgs.body,
      "invalid args `on` for command `set_record_music`: command set_record_music missing required key on",
    );
    assert.equal(replies.unknown.body, "Command GET_STATUS not found");
    // The show commands, end to end.
    assert.equal(replies.created.body.activeShow, "garden-party");
    assert.deepEqual(replies.saved, { status: 200, body: null });
    assert.deepEqual(replies.loaded.body, { fixtures: [], version: 15 });
    assert.deepEqual(replies.renamed.body.shows[1], { id: "garden-party", name: "Garden" });
    assert.equal(replies.switched.body.activeShow, "my-venue");
    assert.deepEqual(replies.deleted.body.shows, [{ id: "my-venue", name: "My venue" }]);
    assert.equal(replies.onlyShow.body, "This is the only show; make another before deleting it.");

    // Two universes, ten changes each, paced like a controller.
    let last = {};
    for (let i = 0; i < 10; i++) {
      for (const port of [0, 1]) {
        const data = Array.from({ length: 512 }, (_, c) => (c + i + port * 7) % 256);
        last[port] = data;
        await sendArtDmx(sender, i + 1, port, data);
      }
      await new Promise((r) => setTimeout(r, 25));
    }
    await page.waitForFunction(
      () => window.__heard.some(([event, s]) => event === "lumiko://status" && s.node?.universes?.length >= 2),
      null,
      { timeout: scaled(10000) },
    );
    // Every universe's last frame reaches the page (however busy the machine is).
    await page.waitForFunction(
      (last) => {
        const latest = {};
        for (const batch of window.__batches) for (const r of batch.records) latest[r.port] = r.data;
        return [0, 1].every((p) => JSON.stringify(latest[p]) === JSON.stringify(last[p]));
      },
      last,
      { timeout: scaled(10000) },
    ).catch(() => {});
    const got = await received(page);
    assert.deepEqual(got.indexes, got.indexes.map((_, i) => i), `batches arrive with indexes 0, 1, 2, ...: ${JSON.stringify(got.indexes)}`);
    const latest = {};
    for (const batch of got.batches) {
      const ports = batch.map((r) => r.port);
      assert.deepEqual(ports, [...ports].sort((a, b) => a - b), "records in ascending port-address order");
      for (const r of batch) latest[r.port] = r.data;
    }
    assert.deepEqual(latest[0], last[0]);
    assert.deepEqual(latest[1], last[1]);
    const status = got.statuses.at(-1);
    assert.deepEqual(
      status.node.universes.map((u) => u.portAddress).sort(),
      [0, 1],
    );
  } finally {
    sender.close();
    await started.close();
  }
});

test("a main window started without its page runs no web process until shown, then loads and draws its page", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const started = await startForChromium({ chromium: false, mainWindow: "away" });
  const { host } = started;
  const webProcesses = () => host.processes().filter((p) => p.name.startsWith("WebKitWebProc"));
  try {
    const status = await invoke(host, "get_status");
    assert.equal(status.status, 200, "the back end answers without the page");
    assert.deepEqual(webProcesses(), [], "no web process before the window is shown");
    await showMainWindow(host);
    await untilMainWindowDrawn(host, 90);
    assert.equal(webProcesses().length, 1, "the shown window's page runs in a web process");
  } finally {
    await started.close();
  }
});
