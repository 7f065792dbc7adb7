// A closed dialog's GDTF Share download and the download after it: the test
// build against the stand-in service, whose BMFL file (row 101) comes slowly,
// spread over [drip] seconds without a pause long enough to count as silence.
// The BMFL's download starts, its caller goes, and then the Alpha Spot (row
// 102, 140 KB) is downloaded: the figure is how long that download takes,
// from its start to its answer (or its result shown). Reports figures; never
// fails on timing.
//   window: in the program's own window (WebKitGTK, driven by page acts), the
//           New Fixture dialog's GDTF Share browser: Download, the dialog
//           closed, opened again, the Alpha Spot's Download, until it shows
//           among the matches.
//   host:   through the test host as a page calls it: the BMFL's call given up
//           as the page gives up a call (its request aborted, and the call's
//           cancel sent), then the Alpha Spot's call.
//   hangup: the same, the BMFL's caller only closing its connection.
//
//   cmake --build build/<dir> --target lumiko_test_program
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1280x860x24" \
//     node bench/abandoned_download_program.mjs build/<dir>/app/desktop/lumiko_test_program [window|host|hangup] [runs] [drip]
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { clickWhenShown, pageText, removeHome, standInEnvironment, startForChromium, startServiceStandIn, untilPageText } from "../app/e2e/lib.mjs";

const program = resolve(process.argv[2] ?? "build/ci/app/desktop/lumiko_test_program");
const how = process.argv[3] ?? "window";
const runs = Number(process.argv[4] ?? 3);
const drip = Number(process.argv[5] ?? 90) * 1000;
if (!["window", "host", "hangup"].includes(how)) throw new Error(`no way "${how}": window, host or hangup`);
const samples = join(process.env.LUMIKO_SHARED_DATA ?? resolve(import.meta.dirname, "../../shared/data"), "gdtf-samples");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const BMFL = "/v1/files/101";

/** A call through the test host as a page makes it, with the call's id when given. */
function call(host, command, args, { id, signal } = {}) {
  return fetch(`${host.origin}/__ipc/${command === "cancel" ? "cancel" : "invoke"}`, {
    method: "POST",
    headers: {
      Cookie: `lumiko-token=${host.token}`,
      "Lumiko-Page": `bench-${process.pid}`,
      "Lumiko-Window": "main",
      ...(command === "cancel" ? {} : { "Lumiko-Command": command, "Content-Type": "application/json" }),
      ...(id ? { "Lumiko-Call": id } : {}),
    },
    body: command === "cancel" ? undefined : JSON.stringify(args),
    signal,
  });
}

/** Waits until the stand-in has the BMFL's request of this run. */
async function bmflAsked(standIn, before) {
  while ((await standIn.requests()).filter((r) => r.path === BMFL).length === before) await sleep(50);
}

async function inWindow(host, standIn, run) {
  const findOnShare = async () => {
    while (!(await pageText(host, "main", '[role="menu"]'))?.includes("Find on GDTF Share…")) {
      await clickWhenShown(host, "main", 'button[aria-label="Add"]');
      await sleep(500);
    }
    await clickWhenShown(host, "main", '[role="menuitem"]', "Find on GDTF Share…");
    await untilPageText(host, "main", ".share-status", (s) => s.startsWith("4 fixtures"), "the list");
  };
  await findOnShare();
  await clickWhenShown(host, "main", ".share-row", "BMFL SpotGDTF · Manuf.31–34 ch");
  await untilPageText(host, "main", ".share-detail h3", (s) => s.endsWith("BMFL Spot"), "the BMFL's detail");
  const before = (await standIn.requests()).filter((r) => r.path === BMFL).length;
  await clickWhenShown(host, "main", ".share-detail button", "Download");
  await bmflAsked(standIn, before);
  await clickWhenShown(host, "main", '.new-fixture button[aria-label="Close"]');
  await findOnShare();
  await clickWhenShown(host, "main", ".share-row", "Alpha Spot QWO 800GDTF · User24 ch");
  await untilPageText(host, "main", ".share-detail h3", (s) => s === "Clay Paky Alpha Spot QWO 800", "the Alpha Spot's detail");
  const clicked = Date.now();
  await clickWhenShown(host, "main", ".share-detail button", "Download");
  await untilPageText(host, "main", ".new-fixture .match", (s) => s.includes("Alpha Spot QWO 800"), "the Alpha Spot", drip / 1000 + 120);
  const waited = Date.now() - clicked;
  await clickWhenShown(host, "main", '.new-fixture button[aria-label="Close"]');
  // the next run downloads it anew, in a program started again (its page then has no fixture of its own)
  const fixtures = await (await call(host, "list_user_fixtures", {})).json();
  for (const f of fixtures.fixtures) await call(host, "delete_user_fixture", { id: f.id });
  return waited;
}

async function throughHost(host, standIn, run) {
  const before = (await standIn.requests()).filter((r) => r.path === BMFL).length;
  const given = new AbortController();
  const id = `bmfl-${run}`;
  const first = call(host, "gdtf_share_download", { rid: 101 }, { id, signal: given.signal }).catch(() => null);
  await bmflAsked(standIn, before);
  given.abort();
  if (how === "host") await call(host, "cancel", null, { id });
  await first;
  const started = Date.now();
  const answer = await call(host, "gdtf_share_download", { rid: 102 });
  const waited = Date.now() - started;
  if (answer.status !== 200) throw new Error(`the Alpha Spot's download answered ${answer.status}: ${await answer.text()}`);
  return waited;
}

const root = mkdtempSync(join(tmpdir(), "lumiko-abandoned-download-bench-"));
const standIn = await startServiceStandIn(join(root, "stand-in"), samples);
const started = await startForChromium({
  program,
  env: standInEnvironment(join(root, "home"), standIn),
  mainWindow: how === "window" ? "drawn" : "away",
  clearFirstRun: true,
  chromium: false,
});
let { host } = started;
try {
  await standIn.force(BMFL, { drip });
  const waits = [];
  for (let run = 1; run <= runs; run++) {
    if (run > 1 && how === "window") host = await started.restart();
    const waited = await (how === "window" ? inWindow : throughHost)(host, standIn, run);
    waits.push(waited);
    // the run's BMFL transfer, as the stand-in saw it end (it notices a hang-up at its next piece)
    let ended;
    for (const deadline = Date.now() + 5000; !ended && Date.now() < deadline; await sleep(100))
      ended = (await standIn.requests()).filter((r) => r.path === BMFL).at(-1)?.drip;
    console.log(`run ${run}: the next download took ${waited} ms; the abandoned one's transfer: ${ended ?? "still sending"}`);
  }
  const sorted = [...waits].sort((a, b) => a - b);
  console.log(`${how}, the abandoned file spread over ${drip / 1000} s: median of ${runs} ${sorted[Math.floor(runs / 2)]} ms`);
} finally {
  await started.close();
  await standIn.stop();
  removeHome(root);
}
