// What a long list of shows costs, in the real program through the loopback host: a home seeded with the shows
// index of (count − 1) shows, then
//   1. one create_show that makes the count-th: the call's time and the event loop's longest turn meanwhile;
//   2. 50 get_status one after the other (the status record carries the whole list, and the pump sends it to every
//      window twice a second while DMX arrives): the record's size, the calls' median time and the loop's longest
//      turn over them (the record is built and written as text on the loop);
//   3. the record parsed 200 times by JSON.parse here, as a page does with each record it is sent: the median;
//   4. the program at rest for 20 s (its pump still builds the record twice a second to compare it with the last):
//      its processor time, user and system, as a share of one core.
// Each count runs with names as a DJ gives them ("Venue 0042 Club Aurora") and with the longest the store keeps
// (60 characters, ids cut at 40).
// The loop's turns need the test build (LUMIKO_PROGRAM=build/<dir>/app/desktop/lumiko_test_program):
//   scripts/own-namespace.sh xvfb-run -a -s "-screen 0 1600x1000x24" node bench/many_shows.mjs build/<dir>/app/desktop/lumiko_test_program [counts...]
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, invoke, longestLoopTurn, startForChromium } from "../app/e2e/lib.mjs";

const [program, ...countArgs] = process.argv.slice(2);
if (!program) {
  console.error("usage: many_shows.mjs <lumiko or lumiko_test_program binary> [counts...]");
  process.exit(2);
}
const counts = countArgs.length ? countArgs.map(Number) : [200, 1000];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
/** A process's processor time so far (user and system), in seconds. */
const cpuSeconds = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
};
const ms = (x) => (x === null ? "—" : `${x.toFixed(x < 10 ? 2 : 0)} ms`);

const names = {
  typical: (i) => `Venue ${String(i).padStart(4, "0")} Club Aurora`,
  longest: (i) => `${String(i).padStart(4, "0")} ${"Longest venue name the store keeps ".repeat(2)}`.slice(0, 60),
};
const idOf = (name) => name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 40);

/** A home whose shows index lists `count` shows, each with its folder. */
function seededHome(root, count, name) {
  const home = join(root, `home-${count}-${name.name}`);
  const env = freshHome(home);
  const shows = join(home, "data", "app.lumiko", "shows");
  const index = { active: "", shows: [] };
  for (let i = 0; i < count; ++i) {
    const show = { id: idOf(name(i)), name: name(i) };
    mkdirSync(join(shows, show.id), { recursive: true });
    index.shows.push(show);
  }
  index.active = index.shows[0].id;
  writeFileSync(join(shows, "index.json"), JSON.stringify(index, null, 2));
  return { home, env };
}

const root = mkdtempSync(join(tmpdir(), "lumiko-many-shows-"));
console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
for (const count of counts) {
  for (const name of [names.typical, names.longest]) {
    const kind = name === names.typical ? "typical names" : "longest names";
    const { home, env } = seededHome(root, count - 1, name);
    const started = await startForChromium({ program, home, env, chromium: false, mainWindow: "away" });
    const { host } = started;
    const turn = async (reset) => longestLoopTurn(host, { reset }).catch(() => null);
    try {
      await turn(true);
      let begun = performance.now();
      const created = await invoke(host, "create_show", { name: name(count - 1) });
      const took = performance.now() - begun;
      const createTurn = await turn(false);
      if (created.status !== 200) throw new Error(`create_show: ${created.status} ${JSON.stringify(created.body)}`);

      await turn(true);
      const times = [];
      let record = "";
      for (let i = 0; i < 50; ++i) {
        begun = performance.now();
        const status = await invoke(host, "get_status");
        times.push(performance.now() - begun);
        // as the program writes it: compact, members in their order
        record = JSON.stringify(status.body);
      }
      const statusTurn = await turn(false);
      const listed = JSON.parse(record).shows.length;
      const parses = [];
      for (let i = 0; i < 200; ++i) {
        begun = performance.now();
        JSON.parse(record);
        parses.push(performance.now() - begun);
      }
      await new Promise((resolve) => setTimeout(resolve, 5000));
      const before = cpuSeconds(host.child.pid);
      await new Promise((resolve) => setTimeout(resolve, 20000));
      const atRest = (cpuSeconds(host.child.pid) - before) / 20;
      console.log(
        `${listed} shows, ${kind}: create_show ${ms(took)}, the loop's longest turn ${ms(createTurn)}; ` +
          `status record ${(Buffer.byteLength(record) / 1024).toFixed(1)} KiB, get_status ${ms(median(times))} ` +
          `(median of 50), the loop's longest turn over them ${ms(statusTurn)}; JSON.parse of the record ` +
          `${ms(median(parses))}; at rest ${(atRest * 100).toFixed(2)} % of a core`,
      );
    } finally {
      await started.close();
    }
  }
}
