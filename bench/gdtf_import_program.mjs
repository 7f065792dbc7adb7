// The program's own window while a crafted GDTF description converts: the
// test build against the stand-in service, whose GDTF Share row 102 serves
// the crafted archive (the generator of app/e2e/gdtf-archives.mjs): "wheel",
// a colour wheel of 280,000 slots named by 256 channel sets (16.4 MB of
// description), "references", 4,096 geometry references to a cell of
// 47,000 channels (16.6 MB), or "honest", a moving head of 553 modes with
// nothing in it that costs more than its size (15.85 MB), which converts.
// GDTF Share's browser in the window downloads it, once per run, opened
// afresh; meanwhile the bench asks the page what the dialog shows, one
// question after the other, each a script the page runs on its own thread,
// until it shows the download's result (the file's refusal, or the fixture it
// made). The longest wait for an answer is how long the window stopped
// answering; the page's own marks (where it has them) say how long the
// conversion took. Reports figures; never fails on timing.
//
//   cmake --build build/<dir> --target lumiko_test_program
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1280x860x24" \
//     node bench/gdtf_import_program.mjs build/<dir>/app/desktop/lumiko_test_program [runs] [wheel|references|honest] [picture.png]
//
// With a picture's file, the screen is taken into it once the first run's result shows.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { archive, craftedArchive, HONEST_AT_CAP, honestDescription, referencesDescription } from "../app/e2e/gdtf-archives.mjs";
import { clickWhenShown, pageText, removeHome, standInEnvironment, startForChromium, startServiceStandIn, untilPageText } from "../app/e2e/lib.mjs";

const program = resolve(process.argv[2] ?? "build/ci/app/desktop/lumiko_test_program");
const runs = Number(process.argv[3] ?? 5);
const crafted = process.argv[4] ?? "wheel";
const made = {
  wheel: () => craftedArchive(),
  references: () => archive([["description.xml", Buffer.from(referencesDescription({ references: 4096, channels: 47_000 }))]]),
  honest: () => archive([["description.xml", Buffer.from(honestDescription(HONEST_AT_CAP))]]),
}[crafted];
if (!made) throw new Error(`no crafted archive "${crafted}": wheel, references or honest`);
const picture = process.argv[5];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The page's performance marks of its conversions, in page time. */
async function conversionMarks(host) {
  const r = await fetch(`${host.origin}/__test/page-act`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", timing: true }),
  });
  const marks = JSON.parse(await r.json()).marks;
  const at = (name) => marks.filter((m) => m.name === name).map((m) => m.start);
  return { starts: at("lumiko:fixture-conversion-start"), ends: at("lumiko:fixture-conversion-end") };
}

const root = mkdtempSync(join(tmpdir(), "lumiko-gdtf-import-bench-"));
mkdirSync(join(root, "samples"));
writeFileSync(join(root, "samples", "allWorking.gdtf"), made());
const standIn = await startServiceStandIn(join(root, "stand-in"), join(root, "samples"));
const started = await startForChromium({ program, env: standInEnvironment(join(root, "home"), standIn), mainWindow: "drawn", clearFirstRun: true, chromium: false });
const { host } = started;
try {
  const rows = [];
  for (let run = 1; run <= runs; run++) {
    while (!(await pageText(host, "main", '[role="menu"]'))?.includes("Find on GDTF Share…")) {
      await clickWhenShown(host, "main", 'button[aria-label="Add"]');
      await sleep(500);
    }
    await clickWhenShown(host, "main", '[role="menuitem"]', "Find on GDTF Share…");
    await untilPageText(host, "main", ".share-status", (s) => s.startsWith("4 fixtures"), "the list");
    await clickWhenShown(host, "main", ".share-row", "Alpha Spot QWO 800GDTF · User24 ch");
    await untilPageText(host, "main", ".share-detail h3", (s) => s === "Clay Paky Alpha Spot QWO 800", "the row's detail");
    const clicked = Date.now();
    await clickWhenShown(host, "main", ".share-detail button", "Download");
    let longest = 0;
    let asked = Date.now();
    let result = null;
    for (const deadline = Date.now() + 1_200_000; result === null; ) {
      if (Date.now() > deadline) throw new Error(`run ${run}: no result after twenty minutes`);
      const shown = await pageText(host, "main", ".new-fixture .error, .new-fixture .match");
      const answered = Date.now();
      longest = Math.max(longest, answered - asked);
      asked = answered;
      if (shown?.includes("Crafted")) result = "converted";
      else if (shown?.startsWith("This fixture can't be used")) result = `refused: "${shown}"`;
    }
    const { starts, ends } = await conversionMarks(host);
    const converted = ends.length > 0 ? Math.round(ends.at(-1) - starts.at(-1)) : null;
    rows.push({ run, total: asked - clicked, longest, converted });
    if (picture && run === 1) execFileSync("import", ["-window", "root", resolve(picture)]);
    console.log(`run ${run}: click to result ${asked - clicked} ms, the page's longest silence ${longest} ms, conversion ${converted ?? "(no marks)"} ms, ${result}`);
    await clickWhenShown(host, "main", '.new-fixture button[aria-label="Close"]');
    await sleep(1000);
  }
  const median = (key) => [...rows.map((r) => r[key])].sort((a, b) => a - b)[Math.floor(rows.length / 2)];
  console.log(`medians of ${runs}: click to result ${median("total")} ms, longest silence ${median("longest")} ms, conversion ${median("converted") ?? "-"} ms`);
} finally {
  await started.close();
  await standIn.stop();
  removeHome(root);
}
