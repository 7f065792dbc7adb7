// What a failing end-to-end test leaves: a test that fails after it closed its own browser context (as tests do in
// a `finally`) still leaves that context's page and its last bridge answers; one that fails after it stopped its
// program, whose window was on the screen, leaves a picture of the screen with that window on it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { missingTools } from "./lib.mjs";

const LIB = new URL("./lib.mjs", import.meta.url).href;

/**
 * Runs the test file `source` in a run of its own (node --test refuses to run files from within a test file's
 * process), which must fail; answers its output and what its failing test `name` left (file names and folder).
 */
async function failingRun(dir, source, name) {
  const failing = join(dir, "failing.test.mjs");
  writeFileSync(failing, source);
  const env = { ...process.env, LUMIKO_TEST_LOGS: join(dir, "logs") };
  delete env.NODE_TEST_CONTEXT;
  const child = spawn(process.execPath, ["--test", failing], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const code = await new Promise((resolve) => child.on("exit", resolve));
  assert.notEqual(code, 0, output);
  assert.match(output, /what the failure left/);
  const folder = join(dir, "logs", "e2e", "failing", name);
  return { output, folder, left: readdirSync(folder) };
}

test("a test that failed after closing its context leaves that page's screenshot", async () => {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-failure-evidence-"));
  try {
    const { output, left } = await failingRun(
      dir,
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
      "fails-after-its-context-is-closed",
    );
    assert.ok(left.some((name) => name.endsWith(".png")), `kept: ${left.join(", ")}\n${output}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The program's stand-in: a window of one colour in the screen's top left corner, started and stopped through the
// shared helpers as the program is.
const COLOUR = [192, 57, 43];
const WINDOW = `echo {} >"$LUMIKO_LOOPBACK_HOST_FILE" && exec xmessage -bg "#${COLOUR.map((c) => c.toString(16).padStart(2, "0")).join("")}" -geometry 300x200+0+0 "as the failure left it"`;
const missing = missingTools(["xmessage", "xwininfo", "import", "convert"]);

test("a test that failed after stopping its program leaves a picture of the screen with the program's window", {
  skip: (!process.env.DISPLAY && "no X display") || (missing.length > 0 && `missing ${missing.join(", ")}`),
}, async () => {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-failure-evidence-"));
  try {
    const { output, folder, left } = await failingRun(
      dir,
      `import { test } from "node:test";
import { spawnSync } from "node:child_process";
import { startWithLoopbackHost, until } from ${JSON.stringify(LIB)};
test("fails while its window shows", async () => {
  const host = await startWithLoopbackHost("sh", ["-c", ${JSON.stringify(WINDOW)}]);
  try {
    await until(() => /IsViewable/.test(spawnSync("xwininfo", ["-name", "xmessage"], { encoding: "utf8" }).stdout), "the window");
    throw new Error("the failure under test");
  } finally {
    await host.stop();
  }
});
`,
      "fails-while-its-window-shows",
    );
    const screens = left.filter((name) => /^screen-.*\.png$/.test(name));
    // the colour inside the window, in each picture of the screen
    const inside = screens.map((name) => [...execFileSync("convert", [join(folder, name), "-crop", "1x1+150+100", "-depth", "8", "rgb:-"])]);
    assert.ok(inside.some((rgb) => rgb.join() === COLOUR.join()), `the window in a picture of the screen: ${JSON.stringify({ screens, inside })}\n${output}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
