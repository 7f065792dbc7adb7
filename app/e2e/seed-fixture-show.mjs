// Puts the show with one fixture of each category into a fresh home: starts
// the program with the loopback host, commits the fixtures through the main
// window's editing store in Chromium and waits until autosave stored them.
//   node seed-fixture-show.mjs <lumiko binary> <home folder>
import { freshHome, launchChromium, openMainPage, startWithLoopbackHost } from "./lib.mjs";
import { FIXTURES } from "./fixture-visuals.js";

const [program, home] = process.argv.slice(2);
if (!program || !home) {
  console.error("usage: seed-fixture-show.mjs <lumiko binary> <home folder>");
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
    return show?.fixtures?.length ?? 0;
  }, id);

const host = await startWithLoopbackHost(program, [], freshHome(home));
const browser = await launchChromium();
let code = 1;
try {
  const { page } = await openMainPage(browser, host);
  const main = await page.waitForSelector("main[data-show]", { timeout: 20000 });
  const id = await main.getAttribute("data-show");
  await page.evaluate((fixtures) => window.lumikoShowStore.commit((show) => ({ ...show, fixtures }), "fixtures"), FIXTURES);
  for (let i = 0; i < 100; i++) {
    if ((await storedCount(page, id)) === FIXTURES.length) {
      code = 0;
      break;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  if (code !== 0) console.error("the show was not saved");
} finally {
  await browser.close();
  await host.stop();
}
process.exit(code);
