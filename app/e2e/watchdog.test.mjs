// The watchdog's judgement of a work that can be done again: a turn the machine held once is not taken as the work's,
// a turn as long as the work in every run is. The program's record of its loop is stood in for by a server that
// answers the turns a table gives, run by run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { underWatchdogKeptTurning } from "./lib.mjs";

/** A host whose loop record answers `turns[i]` ms after the i-th reset, and the work that takes `ms` each run. */
async function standIn(turns) {
  let run = -1;
  const server = createServer((req, res) => {
    if (req.method === "POST") run++;
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ longestMs: turns[Math.min(run, turns.length - 1)], turns: 1 }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const host = { origin: `http://127.0.0.1:${server.address().port}`, token: "t", child: { pid: process.pid } };
  return { host, runs: () => run + 1, close: () => new Promise((resolve) => server.close(resolve)) };
}

test("a long turn is the work's only when it comes back in every run", async () => {
  // A work answers in about 5 ms; its turns per run, and whether the watchdog passes it after how many runs.
  const cases = [
    { name: "a loop that kept turning", turns: [1], passes: true, runs: 1 },
    { name: "one turn a loaded machine held", turns: [145, 1], passes: true, runs: 2 },
    { name: "held twice, then clear", turns: [145, 300, 2], passes: true, runs: 3 },
    { name: "a work that holds the loop every run", turns: [900], passes: false, runs: 3 },
  ];
  for (const c of cases) {
    const { host, runs, close } = await standIn(c.turns);
    try {
      const judged = underWatchdogKeptTurning(host, c.name, async () => "done");
      if (c.passes) assert.equal((await judged).result, "done", c.name);
      else await assert.rejects(judged, /the event loop held one turn for 900 ms/, c.name);
      assert.equal(runs(), c.runs, c.name);
    } finally {
      await close();
    }
  }
});
