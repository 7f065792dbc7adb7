// Crash reports of the real program (its test build): a thread faults with
// SIGSEGV; without crash-report consent the report is stored, the next start
// shows it as pending, and it is sent to a stand-in report service on
// 127.0.0.1 or discarded; with consent it is sent at once and nothing is
// stored. The crash screen's report goes through the same service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { blankPage, freshHome, invokeFromPage, removeHome, runProgram, scaled, startForChromium, startRecordingStandIn } from "./lib.mjs";

const program = process.env.LUMIKO_TEST_PROGRAM;

/** A stand-in crash-report service that records every request. */
async function standIn() {
  const service = await startRecordingStandIn();
  return { ...service, address: `http://0123456789abcdef0123456789abcdef@127.0.0.1:${service.port}/42` };
}

function event(request) {
  const [header, item, body] = request.body.split("\n");
  return { header: JSON.parse(header), item: JSON.parse(item), event: JSON.parse(body) };
}

/** Runs the program until its deliberate fault; resolves with how it ended once its session is gone. */
function runUntilFault(env) {
  return runProgram(program, [], { ...env, LUMIKO_TEST_FAULT: "segv" }, { timeout: scaled(60000) });
}

async function withPage(env, body) {
  const started = await startForChromium({ program, env });
  try {
    const page = await blankPage(started.browser, started.host);
    const call = (command, args = {}) => invokeFromPage(page, command, args, "crash-test");
    return await body({ call, page });
  } finally {
    await started.close();
  }
}

test("a fault is stored, reported as pending, then sent or discarded", { skip: !program && "LUMIKO_TEST_PROGRAM not set" }, async () => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-crash-${process.pid}`);
  removeHome(home);
  const service = await standIn();
  const env = { ...freshHome(home), LUMIKO_TEST_REPORT_ADDRESS: service.address };
  const report = join(home, "data", "app.lumiko", "crash-report.json");
  try {
    const ended = await runUntilFault(env);
    assert.equal(ended.signal, "SIGSEGV", ended.output);
    assert.ok(existsSync(report), ended.output);
    const stored = readFileSync(report, "utf8");
    assert.ok(!stored.includes("\n"));
    const fault = JSON.parse(stored);
    assert.equal(fault.level, "fatal");
    assert.deepEqual(fault.tags, { kind: "crash" });
    assert.equal(fault.exception.values[0].value, "SIGSEGV: invalid memory access at 0x0");
    assert.ok(fault.exception.values[0].stacktrace.frames.some((f) => (f.function ?? "").includes("write_through_null")));
    assert.equal(service.requests.length, 0);

    // The next start offers it; sending it reaches the stand-in and clears it.
    await withPage(env, async ({ call }) => {
      const status = await call("get_status");
      assert.equal(status.body.pendingCrash, true);
      assert.equal(status.body.reportsEnabled, true);
      assert.equal(status.body.crashReportsConsent, null);
      const sent = await call("send_pending_crash");
      assert.equal(sent.status, 200, JSON.stringify(sent.body));
      assert.equal(sent.body.pendingCrash, false);
      // The crash screen's "Send Report" posts through the same service, without consent too.
      const crash = await call("send_ui_crash", {
        message: "Cannot read properties of undefined",
        stack: "TypeError: Cannot read properties of undefined\n    at Stage (lumiko://localhost/assets/index.js:10:5)",
        componentStack: "\n    in Stage",
      });
      assert.deepEqual(crash, { status: 200, body: null });
    });
    assert.equal(service.requests.length, 2);
    const ui = event(service.requests[1]).event;
    assert.equal(ui.tags.kind, "ui_error");
    assert.equal(ui.release, "0.35.0");
    assert.equal(ui.exception.values[0].stacktrace.frames[0].function, "Stage");
    service.requests.splice(1, 1);
    const posted = service.requests[0];
    assert.equal(posted.method, "POST");
    assert.equal(posted.url, "/api/42/envelope/");
    assert.equal(posted.headers["content-type"], "application/x-sentry-envelope");
    assert.match(posted.headers["x-sentry-auth"], /^Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, sentry_timestamp=\d+\.\d+, sentry_client=lumiko$/);
    const envelope = event(posted);
    assert.equal(envelope.header.event_id.replaceAll("-", ""), fault.event_id);
    assert.equal(envelope.event.exception.values[0].value, fault.exception.values[0].value);
    assert.equal(envelope.item.length, Buffer.byteLength(posted.body.split("\n")[2]));
    assert.ok(!existsSync(report));

    // Another fault, and this time the user throws the report away.
    assert.equal((await runUntilFault(env)).signal, "SIGSEGV");
    assert.ok(existsSync(report));
    await withPage(env, async ({ call }) => {
      assert.equal((await call("get_status")).body.pendingCrash, true);
      assert.equal((await call("discard_pending_crash")).body.pendingCrash, false);
    });
    assert.ok(!existsSync(report));
    assert.equal(service.requests.length, 1);

    // With consent the fault is sent at once through the client; nothing is stored.
    writeFileSync(
      join(home, "data", "app.lumiko", "stats.json"),
      JSON.stringify({ consent: null, installId: null, revision: 0, crashReports: true }),
    );
    const consented = await runUntilFault(env);
    assert.equal(consented.signal, "SIGSEGV", consented.output);
    assert.ok(!existsSync(report));
    assert.equal(service.requests.length, 2);
    const direct = event(service.requests[1]).event;
    assert.equal(direct.exception.values[0].value, "SIGSEGV: invalid memory access at 0x0");
    assert.equal(direct.environment, "production");
    assert.equal(direct.tags, undefined);
  } finally {
    await service.close();
    removeHome(home);
  }
});
