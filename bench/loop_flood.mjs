// The event loop beside an Art-Net flood, in the real program (the test build) through the loopback host. A page has
// subscribed to every DMX frame and never collects one (as in responsive.test.mjs); a watchdog asks get_status every
// 100 ms; every second the active show switches (which empties the frame store) and a second page subscribes; one
// SoundSwitch send (an autoloop) after the other goes into a copy of a real project (when the samples are there).
// Each phase runs `seconds`, first quiet, then with bench_artnet_flood sending every universe of 4,096 as fast as
// this machine sends, and reports: the loop's longest turn (the program's own record), the longest get_status, the
// sends' median time, and the packets the flood sent.
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/loop_flood.mjs \
//     build/<dir>/app/desktop/lumiko_test_program build/<dir>/bench/bench_artnet_flood [seconds] [rounds]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { answerOf, freshHome, longestLoopTurn, startForChromium, writableCopy } from "../app/e2e/lib.mjs";

const [program, flooder, secondsArg, roundsArg] = process.argv.slice(2);
if (!program || !flooder) {
  console.error("usage: loop_flood.mjs <lumiko_test_program> <bench_artnet_flood> [seconds] [rounds]");
  process.exit(2);
}
const seconds = Number(secondsArg ?? 10);
const rounds = Number(roundsArg ?? 3);
const here = resolve(import.meta.dirname, "..");
const samples = process.env.LUMIKO_SHARED_DATA ?? resolve(here, "../shared/data");
const project = join(samples, "soundswitch-samples", "c05e3be");
const sendCopy = join(resolve(flooder, "../.."), "libs/lumiko-soundswitch-send/autoloop_send_copy");

const root = mkdtempSync(join(tmpdir(), "lumiko-loop-flood-"));
const home = join(root, "home");
const started = await startForChromium({ program, home, env: freshHome(home), chromium: false, mainWindow: "away" });
const { host } = started;
const client = (page) => async (command, args = {}) => {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Lumiko-Page": page, "Lumiko-Window": "main", "Lumiko-Command": command, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return answerOf(r).catch(() => ({ status: r.status, body: null }));
};
const watchdog = client("bench-watchdog");
const sender = client("bench-send");
const subscriber = client("bench-flood");
const subscriber2 = client("bench-subscriber");
let shows = [];
let switches = 0;

// A writable copy of a real project as SoundSwitch 2.11 saved it, and an autoloop for it.
let send = null;
if (existsSync(project) && existsSync(sendCopy)) {
  const path = writableCopy(project, join(root, "project"));
  const ssproj = join(path, ".ssproj");
  writeFileSync(ssproj, readFileSync(ssproj, "utf8").replace('"minor": 10', '"minor": 11'));
  const { venue, node, cell } = JSON.parse(execFileSync(sendCopy, [path], { encoding: "utf8" }));
  const autoloop = {
    venue,
    slot: 40,
    name: "Lumiko 40",
    bars: 16,
    main: { intensity: [{ time: 0, level: 0 }, { time: 2400, level: 1 }] },
    tracks: [{ node, colors: [{ start: 0, end: 2400, from: [255, 0, 0], to: [0, 0, 255] }], positions: [{ start: 0, end: 2400, cues: [{ time: 0, aim: 0 }] }] }],
    aims: [{ name: "lumiko · Booth", color: [61, 139, 253], heads: [{ node, cell, pan: 0.5, tilt: 0.25, fine: false }] }],
  };
  send = { path, autoloops: [autoloop] };
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : null;
};
const ms = (x) => (x === null ? "—" : `${Math.round(x)} ms`);

async function phase(flood) {
  let stop = false;
  let longestStatus = 0;
  const sends = [];
  const asking = (async () => {
    while (!stop) {
      const begun = performance.now();
      await watchdog("get_status");
      longestStatus = Math.max(longestStatus, performance.now() - begun);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  // Now and then the commands of the event loop that touch the live feed: a show switch (which empties the frame
  // store) and a page subscribing to the frames.
  const switching = (async () => {
    while (!stop) {
      await watchdog("switch_show", { id: shows[switches++ % 2] });
      await subscriber2("subscribe_dmx", { onFrames: "__CHANNEL__:2" });
      await new Promise((r) => setTimeout(r, 1000));
    }
  })();
  const sending = (async () => {
    while (send && !stop) {
      const begun = performance.now();
      const answer = await sender("soundswitch_send_autoloops", send);
      if (answer.status !== 200) throw new Error(`send: ${answer.status} ${JSON.stringify(answer.body)}`);
      sends.push(performance.now() - begun);
    }
  })();
  await longestLoopTurn(host, { reset: true });
  let flooded = null;
  if (flood) {
    const child = spawn(flooder, ["--seconds", String(seconds), "--universes", "4096"], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    await new Promise((r) => child.on("exit", r));
    flooded = JSON.parse(out);
  } else {
    await new Promise((r) => setTimeout(r, seconds * 1000));
  }
  const turn = await longestLoopTurn(host);
  stop = true;
  await Promise.all([asking, switching, sending]);
  return { turn, longestStatus, send: median(sends), sends: sends.length, flooded };
}

try {
  if ((await subscriber("subscribe_dmx", { onFrames: "__CHANNEL__:1" })).status !== 200) throw new Error("subscribe_dmx refused");
  await subscriber("set_dmx_every_frame", { on: true });
  const created = (await watchdog("create_show", { name: "Second", stage: null })).body;
  shows = created.shows.map((show) => show.id);
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}; ${seconds} s a phase${send ? "" : "; no SoundSwitch samples: no sends"}`);
  for (let round = 0; round < rounds; round++) {
    for (const flood of [false, true]) {
      const r = await phase(flood);
      const what = flood ? `flood ${Math.round(r.flooded.perSecond).toLocaleString("en")} packets/s` : "quiet";
      console.log(`${what}: the loop's longest turn ${ms(r.turn)}; get_status within ${ms(r.longestStatus)}; a send ${ms(r.send)} (median of ${r.sends})`);
    }
  }
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
} finally {
  await started.close();
}
