// Helpers for end-to-end tests: start a program with the loopback host and
// drive Debian's Chromium with playwright-core.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

export function launchChromium() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: CHROMIUM_ARGS });
}

/** Starts a program with the loopback host; resolves once its address is known. */
export async function startWithLoopbackHost(command, args, extraEnv = {}) {
  const dir = mkdtempSync(join(tmpdir(), "lumiko-e2e-"));
  const hostFile = join(dir, "host.json");
  const child = spawn(command, args, {
    env: { ...process.env, LUMIKO_LOOPBACK_HOST: "0", LUMIKO_LOOPBACK_HOST_FILE: hostFile, ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  for (let i = 0; i < 300 && !existsSync(hostFile); i++) {
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  if (!existsSync(hostFile)) {
    child.kill("SIGKILL");
    throw new Error(`no loopback host came up:\n${output}`);
  }
  const host = JSON.parse(readFileSync(hostFile, "utf8"));
  return {
    ...host,
    dir,
    child,
    exited,
    output: () => output,
    url: (path) => `${host.origin}${path}?token=${host.token}`,
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000).unref())]);
      if (child.exitCode === null) child.kill("SIGKILL");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
