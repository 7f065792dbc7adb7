// The program at rest: its CPU over 30 s with no DMX arriving, the main window shown and then hidden (taken off
// the screen, as a window manager does when it minimises it), and how soon the first frame reaches a page once DMX
// starts again. The program runs in a fresh home with the loopback host; nothing talks to it while it is measured.
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/idle_cpu.mjs build/<dir>/app/desktop/lumiko [seconds]
// (as root, so that its Art-Net port is its own; without root drop the first word). Needs xdotool.
import { execFileSync } from "node:child_process";
import { createSocket } from "node:dgram";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  launchChromium,
  removeHome,
  sendArtDmx,
  startWithLoopbackHost,
  untilMainWindowDrawn,
} from "../app/e2e/lib.mjs";

const [program, secondsArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: idle_cpu.mjs <lumiko binary> [seconds, default 30]");
  process.exit(2);
}
const seconds = Number(secondsArg ?? 30);
const TICKS = 100; // USER_HZ: /proc/<pid>/stat counts CPU time in hundredths of a second
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** CPU seconds of a process so far (all its threads, ended ones included). */
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}

/** CPU nanoseconds of each thread of a process, by thread name. */
function threadTimes(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "latin1").trim();
      const ns = Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "latin1").split(" ")[0]);
      out.set(`${name} (${tid})`, ns);
    } catch {}
  }
  return out;
}

/** Measures `pid` and the rest of its session for `seconds`; answers percent of one core. */
async function measure(host, label) {
  const pid = host.child.pid;
  const others = () => host.processes().filter((p) => p.pid !== pid);
  const otherCpu = () => others().reduce((sum, p) => {
    try {
      return sum + cpuSeconds(p.pid);
    } catch {
      return sum;
    }
  }, 0);
  const threadsBefore = threadTimes(pid);
  const before = cpuSeconds(pid);
  const otherBefore = otherCpu();
  const load = loadavg()[0];
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const used = cpuSeconds(pid) - before;
  const otherUsed = otherCpu() - otherBefore;
  const threadsAfter = threadTimes(pid);
  const busiest = [...threadsAfter]
    .map(([name, ns]) => [name, (ns - (threadsBefore.get(name) ?? 0)) / 1e9])
    .filter(([, s]) => s > 0.0005)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([name, s]) => `${name} ${((100 * s) / wall).toFixed(2)} %`);
  console.log(
    `${label}: lumiko ${((100 * used) / wall).toFixed(2)} % of a core over ${wall.toFixed(1)} s ` +
      `(web processes ${((100 * otherUsed) / wall).toFixed(2)} %; load average ${load.toFixed(1)} on ${cpus().length} cores)`,
  );
  console.log(`  busiest threads: ${busiest.join(", ") || "none measurable"}`);
}

/** A page of the program's origin that subscribes to the main window's DMX channel and notes when batches arrive. */
async function subscriberPage(browser, host) {
  const page = await browser.newPage();
  await page.context().addCookies([{ name: "lumiko-token", value: host.token, url: host.origin }]);
  await page.route(`${host.origin}/e2e/blank.html`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
  );
  await page.goto(`${host.origin}/e2e/blank.html`);
  await page.evaluate(async () => {
    const headers = { "Lumiko-Page": crypto.randomUUID(), "Lumiko-Window": "main" };
    window.__arrivals = [];
    const r = await fetch("/__ipc/invoke", {
      method: "POST",
      headers: { ...headers, "Lumiko-Command": "subscribe_dmx", "Content-Type": "application/json" },
      body: JSON.stringify({ onFrames: "__CHANNEL__:1" }),
    });
    if (r.status !== 200) throw new Error(`subscribe_dmx: ${r.status}`);
    (async () => {
      for (;;) {
        const p = await fetch("/__ipc/poll", { headers, cache: "no-store" });
        if (p.status !== 200) continue;
        const bytes = new Uint8Array(await p.arrayBuffer());
        // a frame batch is message kind 2
        for (let at = 0; at + 5 <= bytes.length; ) {
          const length = new DataView(bytes.buffer).getUint32(at + 1, true);
          if (bytes[at] === 2) window.__arrivals.push(Date.now());
          at += 5 + length;
        }
      }
    })();
  });
  return page;
}

const home = mkdtempSync(join(tmpdir(), "lumiko-idle-"));
const host = await startWithLoopbackHost(program, [], freshHome(home));
const browser = await launchChromium();
try {
  await untilMainWindowDrawn(host);
  await sleep(5000); // start-up work settles
  await measure(host, "main window shown, no DMX");

  const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^lumiko$"], { encoding: "utf8" })
    .trim()
    .split("\n")[0];
  execFileSync("xdotool", ["windowunmap", "--sync", window]);
  await sleep(5000);
  await measure(host, "main window hidden, no DMX");
  execFileSync("xdotool", ["windowmap", "--sync", window]);

  // The first frame after a rest: a page subscribed to the main window's channel notes its arrival.
  const page = await subscriberPage(browser, host);
  const sender = createSocket("udp4");
  const delays = [];
  for (let i = 0; i < 10; i++) {
    await sleep(2000); // the pump has gone to sleep
    const before = await page.evaluate(() => window.__arrivals.length);
    const sent = Date.now();
    await sendArtDmx(sender, i + 1, 1, [i, 255 - i, 7]);
    for (let w = 0; w < 200 && (await page.evaluate(() => window.__arrivals.length)) === before; w++) await sleep(5);
    const arrived = await page.evaluate((n) => window.__arrivals[n], before);
    if (arrived !== undefined) delays.push(arrived - sent);
  }
  sender.close();
  delays.sort((a, b) => a - b);
  console.log(
    `first frame after 2 s without DMX, sender to page: median ${delays[Math.floor(delays.length / 2)]} ms, ` +
      `worst ${delays.at(-1)} ms over ${delays.length} starts (a pump tick is 16 ms)`,
  );
} finally {
  await browser.close();
  await host.stop();
  removeHome(home);
}
