// The get-started card on a first run's empty stage, in the program's own main window (WebKitGTK under Xvfb, openbox
// managing the screen, the pointer moved and clicked with xdotool), where nothing may move under the pointer. The
// card keeps its place while the usage prompt is answered and while the describe bar opens and closes, with the
// prompt there and without it; the describe bar never cuts the card: the card stays whole or steps aside, and comes
// back where it was. A click where "Or add your fixtures manually" was drawn before the prompt was answered opens Add
// Fixtures and leaves the show's room as it was. In German at 960 × 620 and in English at 1280 × 720 and 1440 × 900,
// each on a fresh home (the prompt comes once); pictures of the window go to screenshots/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  activeMainWindow,
  freshHome,
  germanLocale,
  missingTools,
  pageBox,
  pageText,
  placeMainWindow,
  startForChromium,
  startWindowManager,
  until as untilTruthy,
  windowPictures,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-guide-card-webkit-shots-"));
const missing = missingTools(["openbox", "xdotool", "xwininfo", "xprop", "import", "convert", "localedef"]);
const skip = (!program && "LUMIKO_PROGRAM not set") || (missing.length > 0 && `missing ${missing.join(", ")}`);

const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

const CARD = ".viewport-corner .guide-card";
const LINK = `${CARD} .guide-body .link-button`;
const PROMPT = ".viewport-footer .prompt-card";
const BAR = '.viewport-footer .describe-bar[data-state="open"]';
/** The show's name, its room and its fixtures, as the shows menu's button says them. */
const SHOW = ".topbar .shows-button";

const meets = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const within = (inner, outer) =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;

const SIZES = [
  ["de", 960, 620],
  ["en", 1280, 720],
  ["en", 1440, 900],
];

test("the get-started card keeps its place under the pointer and stays whole in the WebKitGTK window", { skip }, async (t) => {
  mkdirSync(shots, { recursive: true });
  const wm = await startWindowManager();
  try {
    for (const [language, width, height] of SIZES) {
      const size = `${language}-${width}x${height}`;
      await t.test(size, async () => {
        const home = mkdtempSync(join(tmpdir(), "lumiko-guide-card-webkit-"));
        const locale = language === "de" ? { ...germanLocale(home), LANGUAGE: "de" } : { LANG: "C.UTF-8", LANGUAGE: "" };
        const env = { ...freshHome(home), LC_ALL: "", ...locale };
        const started = await startForChromium({ home, env, chromium: false, mainWindow: "drawn" });
        try {
          const { host } = started;
          await placeMainWindow(host, width, height);
          const { win, left, top } = activeMainWindow();
          const box = (selector) => pageBox(host, "main", selector);
          /** Moves the pointer to the middle of a box of the page and clicks there, as its user would. */
          const clickAt = (at) => {
            xdotool("mousemove", Math.round(left + at.x + at.width / 2), Math.round(top + at.y + at.height / 2));
            xdotool("click", 1);
          };
          const pictures = windowPictures(host, win, shots);

          await until("the usage prompt", () => box(PROMPT));
          await until("the card's link", () => box(LINK));
          await pictures.shot(`guide-card-webkit-${size}.png`, ".viewport");
          const card = await box(CARD);
          const link = await box(LINK);
          const room = await pageText(host, "main", SHOW);
          assert.ok(within(link, card), `${size}: the link inside the card: ${JSON.stringify({ link, card })}`);
          assert.equal(await box(".viewport-corner[data-aside]"), null, `${size}: the card beside the prompt`);

          /**
           * Opens Describe with its button in the top bar, checks that the card is where it was and whole, clear of the
           * bar, or has stepped aside; closes it again, and the card is back in its place.
           */
          const describe = async (when) => {
            clickAt(await until("the Describe button", () => box(".topbar .describe-button")));
            await until("the describe bar open", () => box(BAR));
            await pictures.shot(`guide-card-describe-${when}-webkit-${size}.png`, ".viewport-footer");
            if ((await box(".viewport-corner[data-aside]")) === null) {
              const now = { card: await box(CARD), link: await box(LINK), bar: await box(BAR) };
              assert.deepEqual(now.card, card, `${size}, Describe ${when}: the card neither moved nor shrank`);
              assert.ok(within(now.link, now.card), `${size}, Describe ${when}: the link whole in the card: ${JSON.stringify(now)}`);
              assert.ok(!meets(now.bar, now.card), `${size}, Describe ${when}: the bar clear of the card: ${JSON.stringify(now)}`);
            }
            clickAt(await box(".topbar .describe-button"));
            await until("the describe bar gone", async () => (await box(".describe-bar")) === null);
            await until("the card back", async () => (await box(".viewport-corner[data-aside]")) === null);
            assert.deepEqual(await box(CARD), card, `${size}, Describe ${when} closed: the card where it was`);
          };

          await describe("with-prompt");

          // "No Thanks": the prompt goes, and the card stays where the pointer saw it, at every look until the window
          // has painted the change
          const seen = [];
          clickAt(await box(`${PROMPT} .prompt-buttons button`));
          await until("the prompt answered", async () => {
            seen.push(await box(CARD));
            return (await box(PROMPT)) === null;
          });
          await pictures.shot(`guide-card-answered-webkit-${size}.png`, ".viewport");
          seen.push(await box(CARD));
          assert.deepEqual(
            seen.filter((b) => JSON.stringify(b) !== JSON.stringify(card)),
            [],
            `${size}: the card moved when the prompt was answered (it was at ${JSON.stringify(card)})`,
          );

          // where the link was drawn: Add Fixtures, and the room is the one it was
          clickAt(link);
          await until("Add Fixtures", () => box(".add-fixtures"));
          assert.equal(await pageText(host, "main", SHOW), room, `${size}: the show's room after the click`);
          clickAt(await box('.add-fixtures button[aria-label]:is([aria-label="Close"], [aria-label="Schließen"])'));
          await until("Add Fixtures closed", async () => (await box(".add-fixtures")) === null);

          await describe("answered");
        } finally {
          await started.close();
        }
      });
    }
  } finally {
    await wm.stop();
  }
});
