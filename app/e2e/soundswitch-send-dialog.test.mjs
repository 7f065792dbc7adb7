// Send to SoundSwitch end to end: the real program through the loopback host
// on copies of a real SoundSwitch project (one with the 2.11 slot table
// grafted in, one only relabelled 2.11). The three spots come in through
// Import from SoundSwitch, a scene "Red" is committed to the show, and the
// Scenes tab's "Send to SoundSwitch…" sends it, undoes it, refuses while a
// process named SoundSwitch.exe runs, moves past a slot SoundSwitch took
// meanwhile, tells a project that moved away, and asks before undoing over
// a project changed since; then an autoloop goes from the dialog's autoloops
// list onto the factory autoloop of slot 40 (re-saved as 2.11 would), is
// undone, sent again and kept when the DJ's own autoloop took its slot, and
// refused on a slot the DJ emptied after the dialog read it. Only copies are
// ever written.
//
// It starts the program on the Art-Net port: run it in a network namespace
// of its own (`unshare -n sh -c 'ip link set lo up && …'`) beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  assertInside,
  freshHome,
  invokeFromPage,
  openMainPage,
  scaled,
  startForChromium,
  startSoundSwitchStandIn,
  until,
  wineWithSoundSwitch,
  writableCopy,
} from "./lib.mjs";
import { headProfile, ukingSpot } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const graft = process.env.LUMIKO_GRAFT_PROJECT;
const sendCopy = process.env.LUMIKO_AUTOLOOP_SEND_COPY;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-shots-"));
const haveSamples = samples && existsSync(join(samples, "c05e3be"));
const skip =
  (!program && "LUMIKO_PROGRAM not set") ||
  (!graft && "LUMIKO_GRAFT_PROJECT not set") ||
  (!sendCopy && "LUMIKO_AUTOLOOP_SEND_COPY not set") ||
  (!haveSamples && `SoundSwitch samples not found at ${samples}`);

const VENUE = "dd5e2fe8-63d4-4d14-92c8-5b84c2811919";

const spotProfile = ukingSpot("user/uking-spot-36w-send");

/** A writable copy of a real project, its `.ssproj` saying SoundSwitch 2.11. */
function relabelled(name, to) {
  writableCopy(join(samples, name), to);
  const ssproj = join(to, ".ssproj");
  writeFileSync(ssproj, readFileSync(ssproj, "utf8").replace('"minor": 10', '"minor": 11'));
  return realpathSync(to);
}

function findFile(folder, name) {
  for (const entry of readdirSync(folder)) {
    const path = join(folder, entry);
    if (statSync(path).isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry === name) return path;
  }
  return null;
}

test("Send to SoundSwitch from the Scenes tab", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-send-dialog-"));
  const club = join(home, "shows", "Club.ssproj");
  mkdirSync(join(home, "shows"), { recursive: true });
  execFileSync(graft, [join(samples, "c05e3be"), club]);
  const untouched = relabelled("c05e3be", join(home, "shows", "Untouched.ssproj"));
  const wine = join(home, "wine");
  const env = { ...freshHome(home), WINEPREFIX: wineWithSoundSwitch(wine, realpathSync(club)) };
  const openInSoundSwitch = (project) => {
    rmSync(wine, { recursive: true, force: true });
    wineWithSoundSwitch(wine, project);
  };
  const venues = () => readFileSync(join(club, "SoundSwitchVenues.bin"));

  const started = await startForChromium({ home, env, page: true });
  const { host, browser, context, problems, showId } = started;
  let { page } = started;
  let soundswitch;
  try {
    const call = async (command, args = {}) => invokeFromPage(page, command, args, "soundswitch-send-dialog");
    assert.equal((await call("save_user_fixture", { fixture: spotProfile })).status, 200);
    await page.reload();
    await page.waitForSelector("main[data-show]", { timeout: scaled(30000) });

    // the three spots through Import from SoundSwitch
    await page.locator(".sidebar").getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("menuitem", { name: "Import from SoundSwitch…" }).click();
    const importing = page.locator(".soundswitch-import");
    await importing.getByText("11 fixtures").waitFor({ timeout: scaled(30000) });
    await importing.getByRole("button", { name: "Next" }).click();
    const boxes = importing.locator(".ss-rows tbody input[type=checkbox]");
    await boxes.nth(10).waitFor();
    for (const i of [0, 1, 2, 3, 7, 8, 9, 10]) if (await boxes.nth(i).isChecked()) await boxes.nth(i).uncheck();
    await importing.getByRole("button", { name: "Add 3 fixtures" }).click();
    await importing.waitFor({ state: "detached" });
    // the add runs once the window has said it is under way
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 3, null, { timeout: scaled(30000) });

    // a scene "Red" on them, committed to the show
    await page.evaluate(() =>
      window.lumikoShowStore.commit((show) => ({
        ...show,
        // the ready-made scenes built for the three lights are hidden: the send here is of the one scene below
        readyMade: [
          "ceremony", "grand-entrance", "dinner", "toasts", "first-dance", "spotlight", "party-blue-purple",
          "party-red-gold", "party-rainbow", "party-ice", "last-dance", "full-white", "blackout",
        ].map((id) => ({ id: `ready/${id}`, hidden: true })),
        scenes: [
          {
            id: "red",
            name: "Red",
            fadeIn: 0,
            fadeOut: 0,
            lights: show.fixtures.map((f) => ({ fixtureId: f.id, intensity: 0.8, color: [255, 0, 0], strobe: null, point: null, position: null, movement: null, attributes: null })),
          },
        ],
      })),
    );
    await page.locator(".sidebar").getByRole("tab", { name: "Scenes" }).click();
    const open = page.locator(".ss-send-open");
    await until(async () => (await open.textContent()) === "Send to SoundSwitch…1", "1 pending");

    const dialog = page.locator(".soundswitch-send");
    const sendButton = dialog.locator(".modal-foot .primary");
    const undoButton = dialog.locator(".ss-undo");
    const message = dialog.locator(".ss-send-message");
    const openDialog = async () => {
      await open.click();
      await dialog.locator(".ss-match").waitFor({ timeout: scaled(30000) });
    };
    const closeDialog = async () => {
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    };

    // the relabelled copy without the slot table: no slots, nothing to send
    openInSoundSwitch(untouched);
    await openDialog();
    await message.getByText("SoundSwitch hasn’t saved this venue’s Banks 2–4 yet.", { exact: false }).waitFor({ timeout: scaled(30000) });
    assert.equal(await sendButton.isDisabled(), true);
    await closeDialog();
    openInSoundSwitch(realpathSync(club));

    // the send
    await openDialog();
    assert.equal(await dialog.locator(".ss-match").textContent(), "3 of 3 fixtures in this venue");
    await dialog.getByText("→ Bank 1 · 1").waitFor({ timeout: scaled(30000) });
    await dialog.getByText("SoundSwitch is closed").waitFor();
    await until(async () => !(await sendButton.isDisabled()), "Send enabled");
    const before = venues();
    await sendButton.click();
    await message.getByText("Sent as a Static Look to Bank 1 · 1. Open SoundSwitch to play it.").waitFor({ timeout: scaled(30000) });
    await dialog.locator(".ss-badge", { hasText: "Sent" }).waitFor({ timeout: scaled(30000) });
    assert.equal(await dialog.locator('.ss-slot[data-slot="1"] .ss-slot-name').textContent(), "Red");
    const stored = await until(async () => {
      const show = (await call("load_show", { id: showId })).body;
      return show?.scenes?.[0]?.sent?.fingerprint ? show : null;
    }, "the mark in show.json");
    const mark = stored.scenes[0].sent;
    assert.deepEqual({ ...mark, fingerprint: "" }, { project: realpathSync(club), venue: VENUE, slot: 1, fingerprint: "" });
    const slots = (await call("soundswitch_look_slots", { path: realpathSync(club), venue: VENUE })).body;
    assert.deepEqual([slots[0].own, slots[0].fingerprint], [true, mark.fingerprint]);

    // undo: the venues file as it was, the mark undone
    await until(async () => !(await undoButton.isDisabled()), "Undo enabled");
    assert.match(await undoButton.textContent(), /^Undo Last Send · “Red”, \d{1,2}:\d{2}/);
    await undoButton.click();
    await message.getByText("The send is undone.").waitFor({ timeout: scaled(30000) });
    assert.ok(venues().equals(before));
    await until(async () => (await call("load_show", { id: showId })).body?.scenes?.[0]?.sent?.undone === true, "the mark undone");

    // a look SoundSwitch writes into slot 1 after the dialog read it: the scene moves on to slot 2
    await dialog.getByText("→ Bank 1 · 1").waitFor({ timeout: scaled(30000) });
    await until(async () => !(await sendButton.isDisabled()), "Send enabled");
    await writeAsSoundSwitch(call, home, realpathSync(club), 1);
    await sendButton.click();
    await message.getByText("One of those slots holds a Static Look now. The scenes moved to the next empty slots; send again.").waitFor({ timeout: scaled(30000) });
    await dialog.getByText("→ Bank 1 · 2").waitFor({ timeout: scaled(30000) });
    await until(async () => !(await sendButton.isDisabled()), "Send enabled");
    const beforeSecond = venues();
    await sendButton.click();
    await message.getByText("Sent as a Static Look to Bank 1 · 2. Open SoundSwitch to play it.").waitFor({ timeout: scaled(30000) });

    // SoundSwitch running: Send and Undo off; closed again, on within a second and the project read again
    await dialog.getByRole("button", { name: "All", exact: true }).click();
    await until(async () => !(await sendButton.isDisabled()) && !(await undoButton.isDisabled()), "Send enabled");
    soundswitch = await startSoundSwitchStandIn(home);
    await dialog.getByText("Quit SoundSwitch to send").waitFor({ timeout: scaled(10000) });
    assert.deepEqual([await sendButton.isDisabled(), await undoButton.isDisabled()], [true, true]);
    await soundswitch.stop();
    soundswitch = undefined;
    const closed = Date.now();
    await dialog.getByText("SoundSwitch is closed").waitFor({ timeout: scaled(10000) });
    await until(async () => !(await sendButton.isDisabled()) && !(await undoButton.isDisabled()), "Send and Undo back", 10);
    console.log(`# Send and Undo came back ${Date.now() - closed} ms after SoundSwitch closed`);

    // the project moved away
    renameSync(club, `${club}.moved`);
    await sendButton.click();
    const alert = dialog.locator("[role=alert]");
    await alert.waitFor({ timeout: scaled(30000) });
    assert.match(await alert.textContent(), /Club\.ssproj/);
    await until(async () => await sendButton.isDisabled(), "Send off");
    renameSync(`${club}.moved`, club);
    await closeDialog();

    // a slot changed after the send: Undo Anyway restores the bytes before it
    await openDialog();
    await until(async () => !(await undoButton.isDisabled()), "Undo enabled");
    await writeAsSoundSwitch(call, home, realpathSync(club), 3);
    await undoButton.click();
    await message.getByText("SoundSwitch saved the project since. Undo anyway? lumiko keeps a copy of what it replaces.").waitFor({ timeout: scaled(30000) });
    assert.match(await undoButton.textContent(), /^Undo Anyway · “Red”/);
    await until(async () => !(await undoButton.isDisabled()), "Undo Anyway enabled");
    await undoButton.click();
    await message.getByText("The send is undone.").waitFor({ timeout: scaled(30000) });
    assert.ok(venues().equals(beforeSecond));
    await closeDialog();

    // an autoloop of the three spots with a flash pulse, placed on the factory autoloop of slot 40 and sent
    execFileSync(sendCopy, [realpathSync(club)]);
    // one slot holds an autoloop for every venue at one length: the autoloop takes slot 40's
    const slot40 = (await call("soundswitch_autoloop_slots", { path: realpathSync(club) })).body[39];
    assert.equal(slot40.state, "factory");
    await page.evaluate((bars) =>
      window.lumikoShowStore.commit((show) => ({
        ...show,
        // the ready-made autoloops are hidden too: the send here is of the one autoloop below
        readyMadeLoops: [
          "party-color-chase", "party-beat-pulse", "party-blue-purple-swap", "party-rainbow-sweep", "party-ice-shimmer",
          "party-white-hits", "grand-entrance-build", "first-dance-slow-sweep", "last-dance-fade",
        ].map((id) => ({ id: `ready-loop/${id}`, hidden: true })),
        autoloops: [
          {
            id: "loop",
            name: "Red loop",
            bars,
            steps: [
              {
                id: "st",
                name: "",
                beats: 16,
                lights: show.fixtures.map((f) => ({ fixtureId: f.id, intensity: 0.8, color: [255, 0, 0], strobe: null, point: null, position: null, movement: null, attributes: null })),
                effects: [{ id: "pulse", kind: "flash-pulse", fixtureIds: null, pulse: 1, beatLength: 0.25 }],
              },
            ],
          },
        ],
      })),
      slot40.bars,
    );
    await openDialog();
    await dialog.getByRole("button", { name: "Autoloops", exact: true }).click();
    const loopRow = dialog.locator(".ss-send-row", { hasText: "Red loop" });
    const loopBox = loopRow.locator("input[type=checkbox]");
    /** Places the autoloop on slot `number` (of the project's `slot`), which it replaces, and waits until Send is enabled. */
    const placeLoop = async (number, slot) => {
      await until(async () => !(await loopBox.isDisabled()), "the autoloop can be ticked");
      // ticking it, or a click on the slot it was given, makes it the one being placed
      if (await loopBox.isChecked()) await dialog.locator(".ss-slot-new button").click();
      else await loopBox.check();
      await dialog.getByText("Click an empty slot or a factory autoloop for", { exact: false }).waitFor();
      await dialog.locator(".ss-bank-tabs button").nth(slot.bank).click();
      await dialog.locator(`.ss-slot[data-slot="${number}"] button`).click();
      await loopRow.getByText("replaces", { exact: false }).waitFor();
      await until(async () => !(await sendButton.isDisabled()), "Send enabled");
    };
    await loopRow.waitFor({ timeout: scaled(30000) });
    await dialog.locator(".ss-grid").waitFor({ timeout: scaled(30000) });
    await placeLoop(40, slot40);
    assert.equal(await sendButton.textContent(), "Send 1 autoloop");
    await sendButton.click();
    await message.getByText(`Sent as an autoloop to ${slot40.bankName || `Bank ${slot40.bank + 1}`} · ${slot40.place}. Open SoundSwitch to play it.`).waitFor({ timeout: scaled(30000) });
    const loopMark = await until(async () => (await call("load_show", { id: showId })).body?.autoloops?.[0]?.sent, "the autoloop's mark in show.json");
    assert.deepEqual(
      { ...loopMark, fingerprint: "" },
      { project: realpathSync(club), venue: VENUE, slot: 40, ...(slot40.bankName ? { bank: slot40.bankName } : {}), bankNumber: slot40.bank + 1, place: slot40.place, fingerprint: "" },
    );
    const loopSlots = (await call("soundswitch_autoloop_slots", { path: realpathSync(club) })).body;
    assert.deepEqual([loopSlots[39].state, loopSlots[39].name, loopSlots[39].fingerprint], ["own", "Red loop", loopMark.fingerprint]);
    await loopRow.locator(".ss-badge", { hasText: "Sent" }).waitFor({ timeout: scaled(30000) });
    await page.screenshot({ path: join(shots, "soundswitch-send-autoloops.png") });

    // the autoloop send undone through the dialog: slot 40 holds the factory autoloop again, the mark is undone
    await until(async () => !(await undoButton.isDisabled()), "Undo enabled");
    assert.match(await undoButton.textContent(), /^Undo Last Send · 1 autoloop, /);
    await undoButton.click();
    await message.getByText("The send is undone.").waitFor({ timeout: scaled(30000) });
    assert.equal((await call("soundswitch_autoloop_slots", { path: realpathSync(club) })).body[39].state, "factory");
    await until(async () => (await call("load_show", { id: showId })).body?.autoloops?.[0]?.sent?.undone === true, "the autoloop's mark undone");

    // sent again, and then the DJ's own autoloop in slot 40 (the send taken out of the log): a send keeps it
    await placeLoop(40, slot40);
    await sendButton.click();
    await message.getByText("Sent as an autoloop to", { exact: false }).waitFor({ timeout: scaled(30000) });
    // (once the dialog has read the slots again: the DJ's autoloop comes after that)
    await loopRow.locator(".ss-badge", { hasText: "Sent" }).waitFor({ timeout: scaled(30000) });
    dropLastSend(home);
    await dialog.getByRole("button", { name: "All", exact: true }).click();
    await until(async () => !(await sendButton.isDisabled()), "Send enabled");
    const beforeTaken = readFileSync(join(club, "SSAutoLoop40.ssfile"));
    await sendButton.click();
    await message.getByText("One of those autoloops is yours in SoundSwitch now, so lumiko kept it. Nothing was changed; choose another slot.").waitFor({ timeout: scaled(30000) });
    assert.ok(readFileSync(join(club, "SSAutoLoop40.ssfile")).equals(beforeTaken));
    await closeDialog();

    // a factory autoloop the DJ deleted in SoundSwitch after the dialog read it: lumiko can't fill its slot yet
    await openDialog();
    await dialog.getByRole("button", { name: "Autoloops", exact: true }).click();
    await loopRow.waitFor({ timeout: scaled(30000) });
    await dialog.locator(".ss-grid").waitFor({ timeout: scaled(30000) });
    const slot25 = (await call("soundswitch_autoloop_slots", { path: realpathSync(club) })).body[24];
    assert.equal(slot25.state, "factory");
    await placeLoop(25, slot25);
    execFileSync(sendCopy, [realpathSync(club), "--empty", "25"]);
    await sendButton.click();
    await message.getByText("lumiko can’t fill one of those empty slots yet. Nothing was changed; in SoundSwitch, Populate Empty Slots fills it first.").waitFor({ timeout: scaled(30000) });
    assert.equal((await call("soundswitch_autoloop_slots", { path: realpathSync(club) })).body[24].state, "emptyNotFilled");
    await closeDialog();

    // while the venues file is read, the rows say so (not that none of their fixtures is in the venue)
    let release = await holdReads(page);
    await open.click();
    await dialog.locator(".ss-send-row", { hasText: "Reading the project…" }).first().waitFor({ timeout: scaled(30000) });
    assert.equal(await dialog.getByText("None of its fixtures are in this venue").count(), 0);
    await page.screenshot({ path: join(shots, "soundswitch-send-reading.png") });
    await release();
    await dialog.locator(".ss-match").waitFor({ timeout: scaled(30000) });
    await closeDialog();
    assert.deepEqual(problems, []);

    // the dialog in German at the smallest window: inside it, no text cut
    await context.close();
    page = undefined;
    page = (await openMainPage(browser, host, { language: "de", viewport: { width: 960, height: 620 } })).page;
    await page.waitForSelector("main[data-show]", { timeout: scaled(30000) });
    await page.locator(".sidebar").getByRole("tab", { name: "Szenen" }).click();
    release = await holdReads(page);
    await page.locator(".ss-send-open").click();
    const de = page.locator(".soundswitch-send");
    await de.locator(".ss-send-row", { hasText: "Projekt wird gelesen…" }).first().waitFor({ timeout: scaled(30000) });
    await page.screenshot({ path: join(shots, "soundswitch-send-reading-de-960x620.png") });
    await release();
    await de.getByText("3 von 3 Scheinwerfern in diesem Venue").waitFor({ timeout: scaled(30000) });
    await de.locator(".ss-grid").waitFor({ timeout: scaled(30000) });
    await page.screenshot({ path: join(shots, "soundswitch-send-de-960x620.png") });
    await assertInside(page, ".soundswitch-send");
    await de.getByRole("button", { name: "Autoloops", exact: true }).click();
    await de.locator(".ss-send-row", { hasText: "Red loop" }).waitFor({ timeout: scaled(30000) });
    await de.locator(".ss-grid").waitFor({ timeout: scaled(30000) });
    await page.screenshot({ path: join(shots, "soundswitch-send-autoloops-de-960x620.png") });
    await assertInside(page, ".soundswitch-send");
  } catch (error) {
    await page?.screenshot({ path: join(shots, "soundswitch-send-failure.png") }).catch(() => {});
    throw error;
  } finally {
    await soundswitch?.stop();
    await started.close();
  }
});

// The real project with pan and tilt given to its laser profile and nine Positions added (graft_project's
// `positions`): two of its laser lights played by moving heads, its three Spot 36W lights (Wash (Primary)) by
// spots, all five in a scene. The scene's Position card lists and filters the project's Positions and a Position turns the heads on the
// stage; the step offers the show's categories and the effect dialog's "On" puts an effect on one of them.
test("a real project's Positions aim the heads; the step's categories and the effect's On", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-positions-"));
  const club = join(home, "shows", "Club.ssproj");
  mkdirSync(join(home, "shows"), { recursive: true });
  execFileSync(graft, [join(samples, "c05e3be"), club, "positions"]);
  const env = { ...freshHome(home), WINEPREFIX: wineWithSoundSwitch(join(home, "wine"), realpathSync(club)) };
  const started = await startForChromium({ home, env });
  const { host, browser } = started;
  let page;
  try {
    const opened = await openMainPage(browser, host, { viewport: { width: 1280, height: 860 }, storage: { "lumiko-panels": JSON.stringify({ sidebar: true, inspector: true }) } });
    page = opened.page;
    await page.waitForSelector("main[data-show] canvas", { timeout: scaled(30000) });
    const call = async (command, args = {}) => invokeFromPage(page, command, args, "soundswitch-positions");
    for (const fixture of [headProfile, spotProfile]) assert.equal((await call("save_user_fixture", { fixture })).status, 200);
    await page.reload();
    await page.waitForFunction(() => window.lumikoStage !== undefined && window.lumikoShowStore.getSnapshot().loaded, null, { timeout: scaled(30000) });
    const heads = [1, 35].map((address, i) => ({
      id: `head-${i + 1}`, name: `Head ${i + 1}`, fixtureId: headProfile.id, modeId: "7ch", universe: 0, address,
      position: [i * 2 - 1, 3, -1], rotation: [0, 0, 0],
    }));
    const spots = [137, 144, 151].map((address, i) => ({
      id: `spot-${i + 1}`, name: `Spot ${i + 1}`, fixtureId: spotProfile.id, modeId: "7ch", universe: 0, address,
      position: [i * 2 - 2, 0, 1], rotation: [0, 0, 0],
    }));
    await page.evaluate(
      (fixtures) =>
        window.lumikoShowStore.commit((show) => ({
          ...show,
          fixtures,
          scenes: [{ id: "aim", name: "Aim", fadeIn: 0, fadeOut: 0, lights: fixtures.map((h) => ({ fixtureId: h.id, intensity: 1, color: [255, 255, 255], strobe: null, point: null, position: null, movement: null, attributes: null })) }],
        })),
      [...heads, ...spots],
    );
    await page.waitForFunction(() => window.lumikoStage.markerCount === 5, null, { timeout: scaled(30000) });

    // the scene's Position card: the project and venue, the nine Positions, the filter
    await page.locator(".sidebar").getByRole("tab", { name: "Scenes" }).click();
    await page.locator(".scenes-panel .scene-row", { has: page.locator(".name", { hasText: /^Aim$/ }) }).click();
    const editor = page.locator(".scene-editor");
    await editor.locator(".picker-group-row", { hasText: "Pattern Head" }).click({ modifiers: ["Alt"] });
    const card = editor.locator('section[aria-label="Position"]');
    const list = card.getByRole("group", { name: "SoundSwitch Positions" });
    await list.waitFor({ timeout: scaled(30000) });
    assert.equal(await card.locator(".link-hint").textContent(), "Club · Default");
    const names = () => list.getByRole("button").allTextContents();
    assert.deepEqual(await names(), ["Booth", "Crowd Left", "Crowd Right", "Dance Floor", "Entrance", "Mirror Ball", "Stage Center", "Stage Left", "Stage Right"]);
    const filter = card.getByRole("searchbox", { name: "Filter Positions" });
    assert.equal(await filter.getAttribute("placeholder"), "Filter 9 Positions");
    await filter.fill(" CROWD ");
    await until(async () => JSON.stringify(await names()) === JSON.stringify(["Crowd Left", "Crowd Right"]), "the filter keeps the crowd's Positions");
    await filter.fill("balcony");
    await list.getByText("No Position by that name").waitFor();
    await filter.fill("stage");

    // a Position turns the heads on the stage
    const before = await page.evaluate(() => window.lumikoStage.lookOf("head-1"));
    assert.equal(before.kind, "moving-head");
    const stageLeft = list.getByRole("button", { name: "Stage Left" });
    assert.equal(await stageLeft.getAttribute("title"), "Point the selected heads at this Position");
    await stageLeft.click();
    await until(async () => (await stageLeft.getAttribute("aria-pressed")) === "true", "Stage Left pressed");
    const stored = await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.scenes[0].lights.map((l) => l.position?.name ?? null));
    assert.deepEqual(stored, ["Stage Left", "Stage Left", null, null, null], "the heads' Position, none for the spots");
    await page.waitForFunction(
      ({ pan, tilt }) => ["head-1", "head-2"].every((id) => {
        const look = window.lumikoStage.lookOf(id);
        return Math.abs(look.pan - pan) + Math.abs(look.tilt - tilt) > 5;
      }),
      { pan: before.pan, tilt: before.tilt },
      { timeout: scaled(30000) },
    );
    await page.screenshot({ path: join(shots, "soundswitch-positions-scene.png") });

    // a step of the scene: the categories of the project's lights, then an effect on the washes only
    await page.getByRole("group", { name: "Show in the list" }).getByRole("button", { name: "Autoloops" }).click();
    await page.getByRole("button", { name: "New Autoloop" }).click();
    const loop = page.locator(".autoloop-editor");
    await loop.getByRole("button", { name: "+ Add Step" }).click();
    await page.getByRole("menuitem", { name: "Aim" }).click();
    await loop.locator(".step-open").first().click();
    const step = page.locator(".step-editor");
    const bar = step.getByRole("group", { name: "Categories", exact: true });
    await bar.waitFor({ timeout: scaled(30000) });
    assert.deepEqual(await bar.getByRole("button").allTextContents(), ["All", "Wash (Primary)", "No category"]);
    await bar.getByRole("button", { name: "All" }).click();
    await until(async () => (await bar.getByRole("button", { name: "All" }).getAttribute("aria-pressed")) === "true", "All picked");
    await bar.getByRole("button", { name: "Wash (Primary)" }).click();
    await until(async () => (await bar.getByRole("button", { name: "Wash (Primary)" }).getAttribute("aria-pressed")) === "true", "the washes picked");
    assert.equal(await bar.getByRole("button", { name: "All" }).getAttribute("aria-pressed"), "false");

    await step.getByRole("button", { name: "Add Effect…" }).click();
    const dialog = page.locator(".effect-dialog");
    await dialog.locator(".effect-category", { hasText: "Chase" }).click();
    await dialog.locator(".effect-tile", { hasText: "Forward Chase" }).click();
    const description = dialog.locator(".effect-description");
    assert.equal(await description.textContent(), "A pulse runs across the step’s 5 fixtures.");
    const on = dialog.getByRole("group", { name: "On", exact: true });
    assert.deepEqual(await on.getByRole("button").allTextContents(), ["All", "Wash (Primary)", "No category"]);
    assert.equal(await on.getByRole("button", { name: "All" }).getAttribute("aria-pressed"), "true");
    await on.getByRole("button", { name: "Wash (Primary)" }).click();
    await until(async () => (await on.getByRole("button", { name: "Wash (Primary)" }).getAttribute("aria-pressed")) === "true", "On the washes");
    assert.equal(await on.getByRole("button", { name: "All" }).getAttribute("aria-pressed"), "false");
    assert.equal(await description.textContent(), "A pulse runs across 3 fixtures.");
    await page.screenshot({ path: join(shots, "soundswitch-positions-effect-on.png") });
    await dialog.getByRole("button", { name: "Add to Step" }).click();
    await dialog.waitFor({ state: "detached" });
    const effect = await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.autoloops.at(-1).steps[0].effects[0]);
    assert.deepEqual([effect.kind, effect.categories], ["forward-chase", ["wash-primary"]]);
    assert.deepEqual(opened.problems, []);
  } catch (error) {
    await page?.screenshot({ path: join(shots, "soundswitch-positions-failure.png") }).catch(() => {});
    throw error;
  } finally {
    await started.close();
  }
});

/** Holds the page's venues-file reads (the program's answers) until the function it answers is called. */
async function holdReads(page) {
  let go;
  const held = new Promise((resolve) => (go = resolve));
  await page.route("**/__ipc/invoke", async (route) => {
    if (route.request().headers()["lumiko-command"] === "soundswitch_read") await held;
    await route.continue();
  });
  return async () => go();
}

/** Takes the last send out of the send log: what it wrote is then no longer the program's. */
function dropLastSend(home) {
  const log = findFile(join(home, "data"), "log.json");
  const kept = JSON.parse(readFileSync(log, "utf8"));
  kept.sends.pop();
  writeFileSync(log, JSON.stringify(kept, null, 2));
}

/**
 * A look in the slot that lumiko didn't send, as SoundSwitch leaves one: sent
 * through the program, then taken out of the send log, so the slot's bytes
 * are no longer the program's.
 */
async function writeAsSoundSwitch(call, home, project, slot) {
  const sent = await call("soundswitch_send_looks", {
    path: project,
    looks: [{ venue: VENUE, slot, name: `DJ ${slot}`, fadeIn: 0, lights: [{ cell: 8, intensity: 1 }] }],
  });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  dropLastSend(home);
}

