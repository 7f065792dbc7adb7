// What a failing end-to-end test leaves: a test that fails after it closed its own browser context (as tests do in
// a `finally`) still leaves that context's page and its last bridge answers; a real-window test (of node's, which
// stopped its program in a `finally`, or a shell test) leaves a picture of the screen with the program's window on it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { missingTools } from "./lib.mjs";

const LIB = new URL("./lib.mjs", import.meta.url).href;

/**
 * Runs a failing test of its own, `source` written into `dir` as `file` and run with `command` (node --test refuses
 * to run files from within a test file's process); answers its output and what it left in `folder` (below the
 * failing tests' folder, e2e/): the folder and its file names.
 */
async function failingRun(dir, file, source, command, folder) {
  const path = join(dir, file);
  writeFileSync(path, source);
  const env = { ...process.env, LUMIKO_TEST_LOGS: join(dir, "logs") };
  delete env.NODE_TEST_CONTEXT;
  const child = spawn(command[0], [...command.slice(1), path], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const code = await new Promise((resolve) => child.on("exit", resolve));
  assert.notEqual(code, 0, output);
  assert.match(output, /what the failure left/);
  const kept = join(dir, "logs", "e2e", folder);
  return { output, folder: kept, left: readdirSync(kept) };
}

test("a test that failed after closing its context leaves that page's screenshot", async () => {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-failure-evidence-"));
  try {
    const { output, left } = await failingRun(
      dir,
      "failing.test.mjs",
      `import { test } from "node:test";
import { launchChromium } from ${JSON.stringify(LIB)};
test("fails after its context is closed", async () => {
  const browser = await launchChromium();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.setContent("<h1>as the failure left it</h1>");
    throw new Error("the failure under test");
  } finally {
    await context.close();
    await browser.close();
  }
});
`,
      [process.execPath, "--test"],
      "failing/fails-after-its-context-is-closed",
    );
    assert.ok(left.some((name) => name.endsWith(".png")), `kept: ${left.join(", ")}\n${output}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The program's stand-in: a window of one colour in the screen's top left corner.
const COLOUR = [192, 57, 43];
const WINDOW = `xmessage -bg "#${COLOUR.map((c) => c.toString(16).padStart(2, "0")).join("")}" -geometry 300x200+0+0 "as the failure left it"`;
const missing = missingTools(["xmessage", "xwininfo", "import", "convert"]);
const SHELL_LIB = fileURLToPath(new URL("../desktop/tests/lib.sh", import.meta.url));

// A real-window test that fails with the stand-in's window on the screen: one of node's, which started it through the
// shared helpers as the program is and stopped it in a `finally` before the failure reached the helpers' afterEach,
// and a shell test, whose fail runs while the window shows.
const FAILING = [
  {
    kind: "node",
    file: "failing.test.mjs",
    command: [process.execPath, "--test"],
    folder: "failing/fails-while-its-window-shows",
    source: `import { test } from "node:test";
import { spawnSync } from "node:child_process";
import { startWithLoopbackHost, until } from ${JSON.stringify(LIB)};
test("fails while its window shows", async () => {
  const host = await startWithLoopbackHost("sh", ["-c", ${JSON.stringify(`echo {} >"$LUMIKO_LOOPBACK_HOST_FILE" && exec ${WINDOW}`)}]);
  try {
    await until(() => /IsViewable/.test(spawnSync("xwininfo", ["-name", "xmessage"], { encoding: "utf8" }).stdout), "the window");
    throw new Error("the failure under test");
  } finally {
    await host.stop();
  }
});
`,
  },
  {
    kind: "shell",
    file: "failing.sh",
    command: ["bash"],
    folder: "shell/failing",
    source: `. ${JSON.stringify(SHELL_LIB)}
${WINDOW} &
window=$!
fail() { echo "FAIL: $*"; keep_screen; kill "$window"; exit 1; }
shown() { xwininfo -name xmessage | grep -q IsViewable; }
wait_until 30 shown || { kill "$window"; exit 2; }
fail "the failure under test"
`,
  },
];

for (const { kind, file, command, folder: where, source } of FAILING) {
  test(`a failing real-window test (${kind}) leaves a picture of the screen with the program's window`, {
    skip: (!process.env.DISPLAY && "no X display") || (missing.length > 0 && `missing ${missing.join(", ")}`),
  }, async () => {
    const dir = mkdtempSync(join(tmpdir(), "lumiko-failure-evidence-"));
    try {
      const { output, folder, left } = await failingRun(dir, file, source, command, where);
      const screens = left.filter((name) => /^screen-.*\.png$/.test(name));
      // the colour inside the window, in each picture of the screen
      const inside = screens.map((name) => [...execFileSync("convert", [join(folder, name), "-crop", "1x1+150+100", "-depth", "8", "rgb:-"])]);
      assert.ok(inside.some((rgb) => rgb.join() === COLOUR.join()), `the window in a picture of the screen: ${JSON.stringify({ screens, inside })}\n${output}`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
