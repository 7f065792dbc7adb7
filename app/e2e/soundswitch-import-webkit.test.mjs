// Import from SoundSwitch in the program's own main window (WebKitGTK under Xvfb), where nothing the user is about
// to click may move: the test program holds the project's read until the test lets it go, and "Next" stays where
// it was while "Reading the project…" gives way to the project's venue; in the review, the columns stay where they
// were when a profile is chosen for the spots. The user's 4-channel spot is chosen for SoundSwitch's 7-channel
// "Spot 36W": each spot's row says that scenes and autoloops won't be sent to it, and once the spots are added, so
// does the send dialog, in words and not only in a title. In German at 960 × 620, then in English at 1280 × 720
// and 1440 × 900 (the program started again with the other language: WebKitGTK takes the page's language from the
// locale, compiled for the test into its home); pictures of the window go to the build folder's screenshots/. Only
// a copy of the project is read.
//
// It starts the program on the Art-Net port: run it in a network namespace of its own beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  freshHome,
  germanLocale,
  invoke,
  mainWindowId,
  missingTools,
  pageBox,
  pageClick,
  pageText,
  pageValue,
  placeMainWindow,
  removeHome,
  scaled,
  startForChromium,
  until as untilTruthy,
  windowOrigin,
  windowPictures,
  wineWithSoundSwitch,
  writableCopy,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-soundswitch-import-webkit-shots-"));
const missing = missingTools(["xdotool", "xwininfo", "import", "convert", "localedef"]);
const skip =
  (!program && "LUMIKO_PROGRAM not set") ||
  (!(samples && existsSync(join(samples, "c05e3be"))) && `SoundSwitch samples not found at ${samples}`) ||
  (missing.length > 0 && `missing ${missing.join(", ")}`);

/** The shared wait, named first: a busy machine paints late, so a minute. */
const until = (what, check, seconds = 60) => untilTruthy(check, what, seconds);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

/** The user's own 4-channel spot, which nothing links to SoundSwitch's "Spot 36W" (7 channels). */
const smallSpot = {
  id: "user/stagehand-mini-spot",
  manufacturer: "Stagehand",
  model: "Mini Spot",
  category: "uplight",
  mount: "floor",
  physical: {},
  modes: [{ id: "4ch", name: "4 channels", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
};

const TEXTS = {
  de: {
    entry: "Aus SoundSwitch importieren…",
    reading: "Projekt wird gelesen…",
    venue: "11 Scheinwerfer",
    spot: "Profil für Spot 36W",
    note: "SoundSwitch gibt diesem Scheinwerfer 7 Kanäle, dieser Modus hat 4: Szenen und Autoloops werden nicht an ihn gesendet.",
    close: "Schließen",
  },
  en: {
    entry: "Import from SoundSwitch…",
    reading: "Reading the project…",
    venue: "11 fixtures",
    spot: "Profile for Spot 36W",
    note: "SoundSwitch gives this light 7 channels, this mode has 4: scenes and autoloops won’t be sent to it.",
    close: "Close",
  },
};

const DIALOG = ".soundswitch-import";
const NEXT = `${DIALOG} .modal-foot .primary`;
const SEARCH = ".profile-picker .pick-search input";
const COLUMNS = [1, 2, 3, 4, 5, 6, 7].map((n) => `${DIALOG} .ss-rows thead th:nth-child(${n})`);

test("nothing in Import from SoundSwitch moves under the pointer in the WebKitGTK window", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-import-webkit-"));
  const club = realpathSync(writableCopy(join(samples, "c05e3be"), join(home, "shows", "Club.ssproj")));
  const hold = join(home, "hold");
  mkdirSync(hold);
  const LOCALES = { de: germanLocale(home), en: { LANG: "C.UTF-8" } };
  const env = (language) => ({
    ...freshHome(home),
    WINEPREFIX: wineWithSoundSwitch(join(home, `wine-${language}`), club),
    LUMIKO_TEST_READ_HOLD: hold,
    LC_ALL: "",
    LANGUAGE: "",
    ...LOCALES[language],
  });
  let started = null;
  try {
    started = await startForChromium({ home, env: env("de"), chromium: false, mainWindow: "drawn", clearFirstRun: true });
    assert.equal((await invoke(started.host, "save_user_fixture", { fixture: smallSpot })).status, 200);
    // the page reads the user's fixtures as it loads
    await started.restart();

    for (const [language, sizes] of [["de", [[960, 620]]], ["en", [[1280, 720], [1440, 900]]]]) {
      if (language !== "de") await started.restart({ env: env(language) });
      const { host } = started;
      const t = TEXTS[language];
      const box = (selector) => pageBox(host, "main", selector);
      const boxes = (selectors) => Promise.all(selectors.map(box));
      /** Moves the pointer into the element's box and clicks there, as its user would. */
      const clickAt = async (selector) => {
        const at = await until(selector, () => box(selector));
        const [left, top] = windowOrigin(mainWindowId());
        xdotool("mousemove", Math.round(left + at.x + Math.min(20, at.width / 2)), Math.round(top + at.y + at.height / 2));
        xdotool("click", 1);
      };
      /**
       * Gives the window the keyboard and clicks into a text field until it has the focus, so that keys go to it: a
       * busy window may take the click before the field's place has settled, and its user clicks again.
       */
      const focusField = async (selector) => {
        const deadline = Date.now() + scaled(120000);
        for (;;) {
          xdotool("windowfocus", "--sync", mainWindowId());
          await clickAt(selector);
          const again = Date.now() + scaled(5000);
          while (Date.now() < again) {
            if (await box(`${selector}:focus`)) return;
            await sleep(100);
          }
          if (Date.now() > deadline) throw new Error(`${selector} never took the focus`);
        }
      };
      for (const [width, height] of sizes) {
        const size = `${language}-${width}x${height}`;
        await placeMainWindow(host, width, height);
        const pictures = windowPictures(host, mainWindowId(), shots);
        await pictures.keep(join(home, `before-${size}.png`));

        // the first screen while the project is being read; then read: "Next" where it was
        rmSync(join(hold, "go"), { force: true });
        rmSync(join(hold, "held"), { force: true });
        await until("the empty show's Import from SoundSwitch…", () => pageClick(host, "main", ".empty-card button", t.entry));
        await until("a read held", () => existsSync(join(hold, "held")));
        await until("the project being read", async () => (await pageText(host, "main", `${DIALOG} .ss-status`)) === t.reading);
        const reading = await box(NEXT);
        await pictures.shot(`soundswitch-import-reading-webkit-${size}.png`, DIALOG);
        writeFileSync(join(hold, "go"), "");
        await until("the venue", async () => (await pageText(host, "main", `${DIALOG} .ss-venues`))?.includes(t.venue));
        assert.deepEqual(await box(NEXT), reading, "Next where it was while the project was read");
        await pictures.shot(`soundswitch-import-project-webkit-${size}.png`, `${DIALOG} .ss-venues`);

        // the review; a profile for the spots leaves the columns where they were
        assert.ok(await pageClick(host, "main", NEXT), "Next");
        await until("the review", () => box(`${DIALOG} .ss-rows`));
        const columns = await boxes(COLUMNS);
        await pictures.shot(`soundswitch-import-review-webkit-${size}.png`, DIALOG);
        assert.ok(await pageClick(host, "main", `${DIALOG} button[aria-label="${t.spot}"]`), "the spots' profile");
        // the user looks for the spot by its name: a 4-channel fixture, among the other matches
        await focusField(SEARCH);
        xdotool("key", "ctrl+a");
        xdotool("type", "Stagehand Mini Spot");
        let typed = null;
        await until("the search typed whole", async () => (typed = await pageValue(host, "main", SEARCH)) === "Stagehand Mini Spot").catch((e) => {
          throw new Error(`${e.message}: it holds ${JSON.stringify(typed)}`);
        });
        await until("the other matches", () => pageClick(host, "main", '.profile-picker .group-toggle[aria-expanded="false"]'));
        await until("the user's spot", () => pageClick(host, "main", ".profile-picker .pick-maker", "Stagehand"));
        await until("its mode", () => pageClick(host, "main", ".profile-picker .pick-modes button"));
        await pictures.shot(`soundswitch-import-picker-webkit-${size}.png`, ".profile-picker");
        assert.ok(await pageClick(host, "main", ".profile-picker .modal-foot .primary"), "Use");
        await until("the picker closed", async () => (await box(".profile-picker")) === null);
        await until("the spots' note", async () => (await pageText(host, "main", `${DIALOG} .ss-row-note`)) === t.note);
        assert.deepEqual(await boxes(COLUMNS), columns, "the columns where they were");
        await pictures.shot(`soundswitch-import-chosen-webkit-${size}.png`, `${DIALOG} .ss-rows`);

        if (size !== "en-1440x900") {
          assert.ok(await pageClick(host, "main", `${DIALOG} button[aria-label="${t.close}"]`), "the dialog closed");
          await until("the dialog gone", async () => (await box(DIALOG)) === null);
        }
      }
    }

    // at the last size the spots are added, the lasers and strobes left out; the send dialog says, in so many
    // words, why the spots get nothing
    const { host } = started;
    await until("the lasers and strobes left out", async () => !(await pageClick(host, "main", `${DIALOG} tr[data-state="to-choose"] input:checked`)));
    assert.ok(await pageClick(host, "main", NEXT, "Add 3 fixtures"), "Add 3 fixtures");
    await until("the import done", async () => (await pageBox(host, "main", DIALOG)) === null);
    const pictures = windowPictures(host, mainWindowId(), shots);
    await pictures.keep(join(home, "before-send.png"));
    assert.ok(await pageClick(host, "main", '[role="tab"]', "Scenes"), "the Scenes tab");
    await until("Send to SoundSwitch…", () => pageClick(host, "main", ".ss-send-open"));
    await until("the venue read", async () => (await pageText(host, "main", ".soundswitch-send .ss-match")) === "0 of 3 fixtures in this venue");
    assert.equal(
      await pageText(host, "main", ".soundswitch-send .ss-not-sent"),
      "Not sent to Mini Spot 1, Mini Spot 2, Mini Spot 3: SoundSwitch gives the light at the same address 7 channels, not 4.",
    );
    await pictures.shot("soundswitch-send-not-sent-webkit-en-1440x900.png", ".soundswitch-send");
  } finally {
    if (started) await started.close();
    else removeHome(home);
  }
});
