// What a failing end-to-end test leaves: a test that fails after it closed its own browser context (as tests do in
// a `finally`) still leaves that context's page and its last bridge answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const LIB = new URL("./lib.mjs", import.meta.url).href;

test("a test that failed after closing its context leaves that page's screenshot", async () => {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-failure-evidence-"));
  try {
    const failing = join(dir, "failing.test.mjs");
    writeFileSync(
      failing,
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
    );
    const logs = join(dir, "logs");
    // a run of its own (node --test refuses to run files from within a test file's process)
    const env = { ...process.env, LUMIKO_TEST_LOGS: logs };
    delete env.NODE_TEST_CONTEXT;
    const child = spawn(process.execPath, ["--test", failing], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const code = await new Promise((resolve) => child.on("exit", resolve));
    assert.notEqual(code, 0, output);
    assert.match(output, /what the failure left/);
    const left = readdirSync(join(logs, "e2e", "failing", "fails-after-its-context-is-closed"));
    assert.ok(left.some((name) => name.endsWith(".png")), `kept: ${left.join(", ")}\n${output}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
