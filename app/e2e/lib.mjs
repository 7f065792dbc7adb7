// Helpers for end-to-end tests: start a program with the loopback host and
// drive Debian's Chromium with playwright-core.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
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
      rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

/**
 * Waits until the program's own main window has drawn its page (the top bar names the show). That page subscribes
 * to DMX for the window "main", and the back end keeps one DMX channel per window: a test page of the same window
 * subscribes after it, so that the channel stays with the test page.
 */
export async function untilMainWindowDrawn(host, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const r = await fetch(`${host.origin}/__test/page-text`, {
      method: "POST",
      headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ window: "main", selector: ".topbar .shows-button .shows-title" }),
    });
    if (r.ok && typeof (await r.json()) === "string") break;
    if (Date.now() > deadline) throw new Error("the program's main window never drew its page");
    await new Promise((done) => setTimeout(done, 200));
  }
  // the page's DMX subscription leaves with its first status request; let it land
  await new Promise((done) => setTimeout(done, 500));
}

/** Makes the folders of a fresh home in `home` (and the `extra` ones); answers the environment pointing at them. */
export function freshHome(home, extra = []) {
  for (const d of ["data", "config", "cache", "run", "home", ...extra]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  return {
    HOME: join(home, "home"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
  };
}

/** An ArtDmx packet for a port address (15 bits) with the given channel values. */
export function artDmx(sequence, portAddress, data) {
  const header = Buffer.alloc(18);
  header.write("Art-Net\0", 0, "latin1");
  header.writeUInt16LE(0x5000, 8);
  header.writeUInt16BE(14, 10);
  header[12] = sequence;
  header[14] = portAddress & 0xff;
  header[15] = (portAddress >> 8) & 0x7f;
  header.writeUInt16BE(data.length, 16);
  return Buffer.concat([header, Buffer.from(data)]);
}

/** Sends one ArtDmx packet from `socket` to the Art-Net port on 127.0.0.1. */
export function sendArtDmx(socket, sequence, portAddress, data) {
  return new Promise((r) => socket.send(artDmx(sequence, portAddress, data), 6454, "127.0.0.1", r));
}

/** Builds the test page e2e/pages/<name> with Vite into a fresh folder; answers the folder. */
export async function buildTestPage(name) {
  const { build } = await import("vite");
  const here = fileURLToPath(new URL(".", import.meta.url));
  const out = mkdtempSync(join(tmpdir(), `lumiko-${name.replace(/\.html$/, "")}-page-`));
  await build({
    configFile: false,
    root: join(here, "pages"),
    base: "/e2e/",
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, "pages", name) } },
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** A browser context with the program's token whose /e2e/ paths on the program's origin are served from `pageDir`. */
export async function contextWithTestPages(browser, host, pageDir) {
  const context = await browser.newContext();
  await context.addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
  await context.route(`${host.origin}/e2e/**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice("/e2e/".length);
    try {
      const body = readFileSync(join(pageDir, path));
      return route.fulfill({ status: 200, body, contentType: TYPES[extname(path)] ?? "application/octet-stream" });
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
  });
  return context;
}

/**
 * Calls a command of a program started with the loopback host, as a page of `window` would (from the test itself,
 * no browser): resolves {status, body}, 200 with the answer or 422 with the error value.
 */
export async function invoke(host, command, args = {}, window = "main") {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: {
      Cookie: `lumiko-token=${host.token}`,
      "Lumiko-Page": `test-${process.pid}-${window}`,
      "Lumiko-Window": window,
      "Lumiko-Command": command,
      "Content-Type": "application/json",
    },
    body: JSON.stringify(args),
  });
  const text = await r.text();
  return { status: r.status, body: text === "" ? null : JSON.parse(text) };
}

/**
 * Starts the stand-in for the maker's online services (app/desktop/tests/service_server.py: the GDTF Share proxy and
 * the maker's service) on 127.0.0.1 with a certificate made for it in `dir`. Answers its base `url`, the `cert` to
 * trust, `requests()` (what it received so far), `reset()` and `stop()`.
 */
export async function startServiceStandIn(dir, samples) {
  mkdirSync(dir, { recursive: true });
  const cert = join(dir, "stand-in-cert.pem");
  const key = join(dir, "stand-in-key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], { stdio: "ignore" });
  const script = fileURLToPath(new URL("../desktop/tests/service_server.py", import.meta.url));
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const child = spawn(python, [script, cert, key, ...(samples ? [samples] : [])], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(Number(out.trim()));
    });
    child.on("exit", () => reject(new Error("the stand-in service ended")));
  });
  const url = `https://127.0.0.1:${port}/`;
  // The test's own requests to the stand-in, trusting its certificate.
  const call = (method, path) =>
    new Promise((resolve, reject) => {
      const req = httpsRequest(`${url}${path}`, { method, ca: readFileSync(cert) }, (res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => resolve(JSON.parse(body)));
      });
      req.on("error", reject);
      req.end();
    });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    port,
    url,
    cert,
    requests: () => call("GET", "__requests"),
    reset: () => call("POST", "__reset"),
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
