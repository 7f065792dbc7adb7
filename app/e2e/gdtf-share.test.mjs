// GDTF Share and the maker's service through the test build of the program,
// against the stand-in service on 127.0.0.1 (its addresses and certificate come
// from the environment, which only the test build reads): the list fetched,
// kept in list.json and answered from it after a restart without the stand-in;
// downloads and their failures; read_manual and describe_plan; libcurl's proxy
// variables; and the shipped program, which ignores the test build's settings.
// In a private session bus with an unlocked gnome-keyring (ctest runs this
// through app/desktop/tests/with_keyring.sh): the start-up task removes an old
// account's credential and files, and touches nothing without account.json.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, invoke, removeHome, scaled, standInEnvironment, startServiceStandIn, startWithLoopbackHost } from "./lib.mjs";

const testProgram = process.env.LUMIKO_TEST_PROGRAM;
const shippedProgram = process.env.LUMIKO_PROGRAM;
const samples = join(process.env.LUMIKO_SHARED_DATA ?? join(import.meta.dirname, "../../../shared/data"), "gdtf-samples");

function have(tool) {
  return spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
}

const missing = ["openssl", "python3"].filter((t) => !have(t));
const skip = !testProgram ? "LUMIKO_TEST_PROGRAM not set" : missing.length ? `missing: ${missing.join(", ")}` : false;

const shareFolder = (env) => join(env.XDG_DATA_HOME, "app.lumiko", "gdtf-share");

/** The program's environment: a fresh home, the stand-in's addresses and certificate. */
const environment = (root, name, standIn, extra = {}) => standInEnvironment(join(root, name), standIn, extra);

async function withProgram(program, env, body) {
  const host = await startWithLoopbackHost(program, [], env, { mainPageLater: true });
  try {
    return await body(host);
  } finally {
    await host.stop();
  }
}

test("the test build fetches, keeps and downloads GDTF Share's fixtures and asks the maker's service", { skip }, async () => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-gdtf-share-"));
  let standIn = await startServiceStandIn(join(root, "stand-in"), samples);
  try {
    const env = environment(root, "home", standIn);
    await withProgram(testProgram, env, async (host) => {
      assert.deepEqual((await invoke(host, "gdtf_share_status")).body, { listFetchedAt: null });
      const list = await invoke(host, "gdtf_share_list", { refresh: false });
      assert.equal(list.status, 200, JSON.stringify(list.body));
      assert.deepEqual(list.body.fixtures.map((r) => r.rid), [101, 102, 103, 104]);
      assert.equal(list.body.fixtures[0].uuid, "318121E5-FC80-4567-B337-A50CE967F7C9");
      const file = readFileSync(join(shareFolder(env), "list.json"), "utf8");
      assert.ok(file.startsWith('{"format":2,"fetchedAt":'), file.slice(0, 80));
      assert.ok(!/\n/.test(file));
      assert.deepEqual((await invoke(host, "gdtf_share_status")).body, { listFetchedAt: list.body.fetchedAt });

      if (existsSync(samples)) {
        const bmfl = await invoke(host, "gdtf_share_download", { rid: 101 });
        assert.equal(bmfl.status, 200);
        assert.match(bmfl.body, /Name="BMFL Spot"/);
        const broken = await invoke(host, "gdtf_share_download", { rid: 103 });
        assert.equal(broken.status, 200, "the broken XML is the converter's to refuse");
        assert.equal(typeof broken.body, "string");
      }
      assert.deepEqual((await invoke(host, "gdtf_share_download", { rid: 9999 })).body, {
        code: "notFound",
        message: "This fixture isn't in GDTF Share anymore.",
      });
      assert.match((await invoke(host, "gdtf_share_download", { rid: -1 })).body, /invalid args `rid`/);

      const read = await invoke(host, "read_manual", { request: { text: "a par", images: [], language: "en" } });
      assert.equal(read.status, 200);
      assert.equal(read.body.fixture.name, "Stand-in Par 7");
      assert.equal(read.body.fixture.availableChannels.Green.helpWanted, "Is green on channel 3 or 4?");
      const quota = await invoke(host, "read_manual", { request: { text: "quota" } });
      assert.deepEqual(quota.body, { code: "quota", message: "You've read 20 manuals this month.", resets: "2027-01-05" });
      assert.deepEqual((await invoke(host, "describe_plan", { request: { text: "uplights" } })).body, { plan: null });
      const sent = (await standIn.requests()).filter((r) => r.path === "/v1/manual");
      assert.equal(sent[0].headers["User-Agent"], "lumiko/0.35.0");
      assert.equal(sent[0].body, '{"appVersion":"0.35.0","request":{"images":[],"language":"en","text":"a par"}}');
    });

    // The stand-in gone: after a restart the list comes from list.json without a request;
    // a refresh answers "offline" and leaves the file as it was.
    await standIn.stop();
    const kept = readFileSync(join(shareFolder(env), "list.json"), "utf8");
    await withProgram(testProgram, env, async (host) => {
      const cached = await invoke(host, "gdtf_share_list", { refresh: false });
      assert.equal(cached.status, 200);
      assert.equal(cached.body.fixtures.length, 4);
      const refresh = await invoke(host, "gdtf_share_list", { refresh: true });
      assert.equal(refresh.status, 422);
      assert.equal(refresh.body.code, "offline");
      assert.equal(readFileSync(join(shareFolder(env), "list.json"), "utf8"), kept);
    });

    // libcurl's proxy variables apply: a proxy that refuses makes the stand-in unreachable, unless no_proxy exempts it.
    standIn = await startServiceStandIn(join(root, "stand-in-2"), samples);
    const proxied = environment(root, "proxied", standIn, { https_proxy: "http://127.0.0.1:9", no_proxy: "" });
    await withProgram(testProgram, proxied, async (host) => {
      assert.equal((await invoke(host, "gdtf_share_list", { refresh: true })).body.code, "offline");
    });
    await withProgram(testProgram, { ...proxied, no_proxy: "127.0.0.1" }, async (host) => {
      assert.equal((await invoke(host, "gdtf_share_list", { refresh: true })).status, 200);
    });

    // The shipped program reads none of the test build's settings: its requests never reach the stand-in
    // (a refusing proxy keeps them from leaving the machine).
    if (shippedProgram) {
      await standIn.reset();
      const shipped = environment(root, "shipped", standIn, { https_proxy: "http://127.0.0.1:9", no_proxy: "" });
      await withProgram(shippedProgram, shipped, async (host) => {
        assert.equal((await invoke(host, "gdtf_share_list", { refresh: true })).body.code, "offline");
        assert.equal((await invoke(host, "read_manual", { request: {} })).body.code, "offline");
      });
      assert.deepEqual(await standIn.requests(), []);
    }
  } finally {
    await standIn.stop();
    removeHome(root);
  }
});

const keyringSkip =
  skip ||
  (process.env.LUMIKO_TEST_KEYRING !== "1" || !have("secret-tool")
    ? "no keyring of the test's own (ctest runs this through app/desktop/tests/with_keyring.sh)"
    : false);

test("the start-up task forgets an old GDTF Share account and touches nothing without one", { skip: keyringSkip }, async () => {
  const root = mkdtempSync(join(tmpdir(), "lumiko-keyring-"));
  const store = (user) =>
    execFileSync("secret-tool", ["store", "--label=old account", "service", "app.lumiko.gdtf-share", "username", user], {
      input: "secret",
    });
  const stored = (user) =>
    execFileSync("secret-tool", ["search", "--all", "service", "app.lumiko.gdtf-share", "username", user], {
      stdio: ["ignore", "pipe", "ignore"],
    })
      .toString()
      .includes("label");
  const damaged = '{"format":2,"fetchedAt":1,"fixtures":[';
  const until = async (what, condition, output = () => "", seconds = 30) => {
    for (const deadline = Date.now() + scaled(seconds * 1000); !condition(); ) {
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}\n--- program output\n${output()}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  try {
    store("alice");
    store("bob");
    store("carol");

    // An old account that was remembered: its credential, account.json and the damaged list.json go.
    // The program reaches the keyring over this session bus, which the helpers pass on only when asked.
    const bus = { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS };
    const remembered = { ...freshHome(join(root, "remembered")), ...bus };
    const folder = join(remembered.XDG_DATA_HOME, "app.lumiko", "gdtf-share");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "account.json"), JSON.stringify({ user: "alice", remembered: true }));
    writeFileSync(join(folder, "list.json"), damaged);
    await withProgram(testProgram, remembered, async (host) => {
      await until("account.json to go", () => !existsSync(join(folder, "account.json")), host.output);
    });
    assert.equal(existsSync(join(folder, "list.json")), false);
    assert.equal(stored("alice"), false);
    assert.equal(stored("bob"), true, "no other credential is touched");

    // No account.json: the damaged list.json and the credentials stay. The task starts before the first command
    // can arrive; there is no sign of a task that does nothing, so the test gives it two seconds to misbehave.
    const untouched = { ...freshHome(join(root, "untouched")), ...bus };
    const other = join(untouched.XDG_DATA_HOME, "app.lumiko", "gdtf-share");
    mkdirSync(other, { recursive: true });
    writeFileSync(join(other, "list.json"), damaged);
    await withProgram(testProgram, untouched, async (host) => {
      assert.deepEqual((await invoke(host, "gdtf_share_status")).body, { listFetchedAt: null });
      await new Promise((r) => setTimeout(r, 2000));
    });
    assert.equal(readFileSync(join(other, "list.json"), "utf8"), damaged);
    assert.equal(stored("carol"), true);
  } finally {
    removeHome(root);
  }
});
