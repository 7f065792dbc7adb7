// The real program through the loopback host: commands with their replies and
// errors (synchronous and asynchronous, the show commands), then a page subscribes to the status
// event and to the DMX channel, a controller sends ArtDmx on two universes, and
// the page receives the batches in order with the right bytes, and status
// events that list both universes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerOf, freshHome, launchChromium, sendArtDmx, startWithLoopbackHost, untilMainWindowDrawn } from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;

// A small client of the bridge's wire protocol, run inside the page.
async function pageClient() {
  const page = crypto.randomUUID();
  const headers = { "Lumiko-Page": page, "Lumiko-Window": "main" };
  const invoke = async (command, args) => {
    const r = await fetch("/__ipc/invoke", {
      method: "POST",
      headers: { ...headers, "Lumiko-Command": command, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    return { status: r.status, body: await r.json() };
  };
  const state = { statuses: [], batches: [], indexes: [] };
  window.__lumikoTest = state;
  state.initial = await invoke("get_status", {});
  await invoke("plugin:event|listen", { event: "lumiko://status" });
  state.subscribed = await invoke("subscribe_dmx", { onFrames: "__CHANNEL__:1" });
  (async () => {
    for (;;) {
      const r = await fetch("/__ipc/poll", { headers, cache: "no-store" });
      if (r.status !== 200) continue;
      const bytes = new Uint8Array(await r.arrayBuffer());
      const view = new DataView(bytes.buffer);
      for (let at = 0; at + 5 <= bytes.length; ) {
        const kind = bytes[at];
        const length = view.getUint32(at + 1, true);
        const body = bytes.slice(at + 5, at + 5 + length);
        at += 5 + length;
        if (kind === 1) state.statuses.push(JSON.parse(new TextDecoder().decode(body)).payload);
        if (kind === 2) {
          const bv = new DataView(body.buffer);
          state.indexes.push(bv.getUint32(4, true));
          const records = [];
          for (let p = 8; p + 4 <= body.length; ) {
            const port = bv.getUint16(p, true);
            const len = bv.getUint16(p + 2, true);
            records.push({ port, data: Array.from(body.slice(p + 4, p + 4 + len)) });
            p += 4 + len;
          }
          state.batches.push(records);
        }
      }
    }
  })();
  return { initial: state.initial.status, subscribed: state.subscribed };
}

test("live DMX reaches a page in order, with status events", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-live-${process.pid}`);
  const host = await startWithLoopbackHost(program, [], freshHome(home));
  const browser = await launchChromium();
  const sender = createSocket("udp4");
  try {
    const page = await browser.newPage();
    // The client runs in a blank page of the program's origin: the main window's own page subscribes to DMX
    // itself, and the back end keeps one DMX channel per window.
    await page.context().addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
    await page.route(`${host.origin}/e2e/blank.html`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>client</title>" }),
    );
    await page.goto(`${host.origin}/e2e/blank.html`);
    await untilMainWindowDrawn(host);
    const started = await page.evaluate(pageClient);
    assert.equal(started.initial, 200);
    assert.deepEqual(started.subscribed, { status: 200, body: null });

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
    await page.waitForFunction(() => window.__lumikoTest.statuses.some((s) => s.node?.universes?.length >= 2), null, {
      timeout: 10000,
    });
    // Every universe's last frame reaches the page (however busy the machine is).
    await page.waitForFunction(
      (last) => {
        const latest = {};
        for (const batch of window.__lumikoTest.batches) for (const r of batch) latest[r.port] = r.data;
        return [0, 1].every((p) => JSON.stringify(latest[p]) === JSON.stringify(last[p]));
      },
      last,
      { timeout: 10000 },
    ).catch(() => {});
    const got = await page.evaluate(() => window.__lumikoTest);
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
    await browser.close();
    await host.stop();
  }
});
