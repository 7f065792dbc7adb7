// Puts the show with one fixture of each category into a fresh home: starts
// the program with the loopback host, commits the fixtures through the main
// window's editing store in Chromium and waits until autosave stored them.
// A JSON file of more members of the show (scenes, autoloops) adds them too;
// its `fixtures` take the place of those, and its `userFixtures` are saved to
// the user's fixtures first.
//   node seed-fixture-show.mjs <lumiko binary> <home folder> [<members.json>]
import { readFileSync } from "node:fs";
import { freshHome, invoke, scaled, startForChromium } from "./lib.mjs";
import { FIXTURES } from "./fixture-visuals.js";

const [program, home, membersFile] = process.argv.slice(2);
const { fixtures: ownFixtures, userFixtures = [], ...members } = membersFile ? JSON.parse(readFileSync(membersFile, "utf8")) : {};
const fixtures = ownFixtures ?? FIXTURES;
if (!program || !home) {
  console.error("usage: seed-fixture-show.mjs <lumiko binary> <home folder> [<members.json>]");
  process.exit(2);
}

const storedCount = (page, id) =>
  page.evaluate(async (id) => {
    const r = await fetch("/__ipc/invoke", {
      method: "POST",
      headers: { "Lumiko-Page": "seed", "Lumiko-Window": "main", "Lumiko-Command": "load_show" },
      body: JSON.stringify({ id }),
    });
    const show = await r.json();
    return { fixtures: show?.fixtures?.length ?? 0, scenes: show?.scenes?.length ?? 0, autoloops: show?.autoloops?.length ?? 0 };
  }, id);
const wanted = { fixtures: fixtures.length, scenes: members.scenes?.length ?? 0, autoloops: members.autoloops?.length ?? 0 };

// the home is the caller's: it stays when the program ends
const started = await startForChromium({ program, env: freshHome(home), page: true });
const { host, page, showId: id } = started;
let code = 1;
try {
  for (const fixture of userFixtures) {
    const r = await invoke(host, "save_user_fixture", { fixture });
    if (r.status !== 200) throw new Error(`save_user_fixture: ${r.status} ${JSON.stringify(r.body)}`);
  }
  await page.evaluate(({ fixtures, members }) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures, ...members }), "fixtures"), { fixtures, members });
  for (let i = 0; i < scaled(100); i++) {
    const stored = await storedCount(page, id);
    if (stored.fixtures === wanted.fixtures && stored.scenes >= wanted.scenes && stored.autoloops >= wanted.autoloops) {
      code = 0;
      break;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  if (code !== 0) console.error("the show was not saved");
} finally {
  await started.close();
}
process.exit(code);
