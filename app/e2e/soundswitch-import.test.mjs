// Import from SoundSwitch end to end: the real program through the loopback
// host with copies of the real SoundSwitch projects, one SoundSwitch's open
// project under a Wine prefix, the other picked with "Choose Another
// Project…" (the test answers the folder dialog). A user fixture links the
// spot by its GUID in braces and upper case: the review finds the spots by
// the link, the lasers get a profile in the picker and are left out with the
// strobes, and the show keeps the three spots. "Next" stays where it is
// whichever project the first screen shows, and the review's columns when the
// lasers get their profile, whose rows then say no send reaches them. An
// ArtDmx sender on channel 180 shows the gap in the patch. A page mounts the
// live link of a scene and follows SoundSwitch saving the project. The
// dialogs in German at 960 × 620 go to the screenshots folder.
//
// It sends Art-Net to 127.0.0.1: run it in a network namespace of its own
// (`unshare -n sh -c 'ip link set lo up && …'`) beside other programs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerFileDialog,
  assertInside,
  buildTestPage,
  freshHome,
  invokeFromPage,
  keepToasts,
  openMainPage,
  openTestPage,
  scaled,
  sendArtDmx,
  startForChromium,
  until,
  wineWithSoundSwitch,
  writableCopy,
} from "./lib.mjs";
import { SPOT_GUID, ukingSpot } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-soundswitch-import-shots-"));
const haveSamples = samples && existsSync(join(samples, "c05e3be"));
const skip = (!program && "LUMIKO_PROGRAM not set") || (!haveSamples && `SoundSwitch samples not found at ${samples}`);

const VENUE = "dd5e2fe8-63d4-4d14-92c8-5b84c2811919";

/** The user's spot, linked to SoundSwitch's "Spot 36W" by its GUID in braces and upper case. */
const spotProfile = ukingSpot("user/uking-spot-36w-e2e1", `{${SPOT_GUID.toUpperCase()}}`);

/** A copy of a real project that the test may change: folders and files writable. */
function copyProject(name, to) {
  return realpathSync(writableCopy(join(samples, name), to));
}

/** A fresh home whose Wine prefix has SoundSwitch open on `club`; answers its environment. */
function homeWithSoundSwitch(home, club) {
  const env = freshHome(home, ["Music"]);
  writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_MUSIC_DIR="${join(home, "Music")}"\n`);
  return { ...env, WINEPREFIX: wineWithSoundSwitch(join(home, "wine"), club) };
}

const invoke = async (page, command, args = {}) => (await invokeFromPage(page, command, args, "soundswitch-import")).body;

async function openImport(page, add = "Add", entry = "Import from SoundSwitch…") {
  await page.locator(".sidebar").getByRole("button", { name: add, exact: true }).click();
  await page.getByRole("menuitem", { name: entry }).click();
  await page.locator(".soundswitch-import").waitFor();
}

const dialog = (page) => page.locator(".soundswitch-import");
/** Where the first screen's "Next" is. */
const nextBox = (page) => dialog(page).getByRole("button", { name: "Next" }).boundingBox();
/** Where the review's columns are. */
const columnBoxes = (page) => dialog(page).locator(".ss-rows thead th").evaluateAll((ths) => ths.map((th) => th.getBoundingClientRect().toJSON()));
const rowsOf = (page) =>
  page.locator(".ss-rows tbody tr[data-state]").evaluateAll((trs) =>
    trs.map((tr) => ({
      state: tr.getAttribute("data-state"),
      ticked: tr.querySelector("input[type=checkbox]").checked,
      name: tr.querySelector(".ss-name").textContent,
      address: tr.querySelector("td:nth-child(6)").textContent || tr.querySelector("td:nth-child(6) input")?.value,
    })),
  );

test("Import from SoundSwitch from the Fixtures tab", { skip }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-import-"));
  const club = copyProject("c05e3be", join(home, "shows", "Club.ssproj"));
  const later = copyProject("805f6c9", join(home, "shows", "Later.ssproj"));
  const notProject = join(home, "shows", "Just a folder");
  mkdirSync(notProject, { recursive: true });
  const started = await startForChromium({ home, env: homeWithSoundSwitch(home, club), page: true });
  const { host, browser, context, problems, showId } = started;
  let { page } = started;
  const socket = createSocket("udp4");
  try {
    assert.equal(await invoke(page, "save_user_fixture", { fixture: spotProfile }), null);
    await page.reload();
    await page.waitForSelector("main[data-show]", { timeout: scaled(30000) });

    // the first screen: SoundSwitch's open project, read
    await openImport(page);
    const first = dialog(page);
    await first.getByRole("heading", { name: "Import from SoundSwitch" }).waitFor();
    const clubOption = first.locator(".ss-option", { hasText: "Club.ssproj" });
    await clubOption.getByText("Open in SoundSwitch").waitFor();
    await clubOption.getByText(club).waitFor();
    await first.getByText("11 fixtures").waitFor();
    const status = await first.locator(".ss-status").textContent();
    assert.match(status, /^Saved .+ · SoundSwitch 2\.10Not tested with this version$/);
    assert.equal(await first.getByText("Read Only").first().getAttribute("title"), "lumiko reads this project and never changes it.");
    // "Next" stays where it is whatever the first screen shows: a project read, one that isn't one, another read
    const next = await nextBox(page);

    // a folder that is not a project: the sentence, without Try Again
    await answerFileDialog(context, host, notProject);
    await first.getByRole("button", { name: "Choose Another Project…" }).click();
    await first.getByText("This folder isn't a SoundSwitch project. Its name ends in .ssproj.").waitFor();
    assert.equal(await first.getByRole("button", { name: "Try Again" }).count(), 0);
    assert.equal(await first.getByRole("button", { name: "Next" }).isDisabled(), true);
    assert.deepEqual(await nextBox(page), next, "Next where it was beside a folder that isn't a project");

    // the later snapshot, picked
    await answerFileDialog(context, host, later);
    await first.getByRole("button", { name: "Choose Another Project…" }).click();
    await first.locator(".ss-option", { hasText: "Later.ssproj" }).locator("input:checked").waitFor();
    await first.getByText("11 fixtures").waitFor();
    assert.deepEqual(await nextBox(page), next, "Next where it was with another project read");

    // back to SoundSwitch's project; the review
    await clubOption.locator("input").check();
    await first.getByText("11 fixtures").waitFor();
    await first.getByRole("button", { name: "Next" }).click();
    await first.getByRole("heading", { name: "Import “Default”" }).waitFor();
    const rows = await rowsOf(page);
    assert.deepEqual(
      rows.map((r) => r.state),
      ["to-choose", "to-choose", "to-choose", "to-choose", "ready", "ready", "ready", "to-choose", "to-choose", "to-choose", "to-choose"],
    );
    assert.deepEqual(rows.slice(4, 7).map((r) => r.address), ["137", "144", "151"]);
    assert.equal(await first.getByText("8 to choose").count(), 1);

    // no DMX yet: the silent state; then a sender on channel 180 of port address 0
    const coverage = first.locator(".ss-coverage");
    assert.equal(await coverage.getAttribute("title"), "Play a track in SoundSwitch to check the addresses against what it sends.");
    const data = new Array(512).fill(0);
    data[179] = 255;
    let sequence = 0;
    const sender = setInterval(() => void sendArtDmx(socket, (sequence = (sequence % 255) + 1), 0, data), 100);
    try {
      await until(async () => (await coverage.textContent()) === "Channel 180 gets DMX, and no fixture here uses it", "the gap at channel 180");
    } finally {
      clearInterval(sender);
    }

    // the lasers get a profile in the picker, for all four at once; the columns stay where they were
    const columns = await columnBoxes(page);
    await first.getByRole("button", { name: "Profile for 1000mW double pattern" }).first().click();
    const picker = page.locator(".profile-picker");
    await picker.getByRole("heading", { name: "Profile for 4 fixtures" }).waitFor();
    await picker.getByText("SoundSwitch profile: 1000mW double pattern, 34 ch").waitFor();
    await picker.getByLabel("Search the library").fill("generic laser");
    await picker.getByRole("button", { name: "Other matches" }).click();
    await picker.locator(".pick-head", { hasText: "Laser" }).first().click();
    await picker.locator(".pick-modes button").first().click();
    await picker.getByText("SoundSwitch sends 34 channels").waitFor();
    await picker.locator(".modal-foot .primary").click();
    await picker.waitFor({ state: "detached" });
    const chosen = await rowsOf(page);
    assert.ok(chosen.slice(0, 4).every((r) => r.state === "ready"), JSON.stringify(chosen.slice(0, 4)));
    assert.deepEqual(await columnBoxes(page), columns, "the columns where they were");
    // a laser profile of another channel count than SoundSwitch's 34: each laser's row says that no send reaches it
    const notes = await first.locator(".ss-row-note").allTextContents();
    assert.equal(notes.length, 4);
    assert.match(notes[0], /^SoundSwitch gives this light 34 channels, this mode has \d+: scenes and autoloops won’t be sent to it\.$/);

    // the lasers and the strobes are left out; the spots are added
    const boxes = first.locator(".ss-rows tbody input[type=checkbox]");
    for (const i of [0, 1, 2, 3, 7, 8, 9, 10]) await boxes.nth(i).uncheck();
    const toasts = await keepToasts(page);
    await first.getByRole("button", { name: "Add 3 fixtures" }).click();
    await toasts.waitFor("Added 3 fixtures from SoundSwitch.");
    await first.waitFor({ state: "detached" });
    const stored = await until(async () => {
      const show = await invoke(page, "load_show", { id: showId });
      return show?.fixtures?.length === 3 ? show : null;
    }, "the show with the spots");
    assert.deepEqual(
      stored.fixtures.map((f) => [f.name, f.fixtureId, f.modeId, f.universe, f.address]),
      [
        ["Spot 36W 1", spotProfile.id, "7ch", 0, 137],
        ["Spot 36W 2", spotProfile.id, "7ch", 0, 144],
        ["Spot 36W 3", spotProfile.id, "7ch", 0, 151],
      ],
    );
    assert.deepEqual(stored.customFixtures.map((p) => p.id), [spotProfile.id]);
    // laid out as the uplights they are: one row behind the booth (along the back wall without one), evenly
    // spaced around its middle, aimed at the wall
    const booth = (stored.objects ?? []).find((o) => o.kind === "booth" && !o.hidden);
    const xs = stored.fixtures.map((f) => f.position[0]);
    const near = (a, b) => Math.abs(a - b) <= 0.011;
    assert.ok(near(xs[1] - xs[0], xs[2] - xs[1]) && xs[1] - xs[0] >= 1.49, `evenly spaced: ${xs}`);
    assert.ok(near(xs[1], booth ? booth.position[0] : 0), `around the middle: ${xs}`);
    for (const f of stored.fixtures) {
      assert.equal(f.position[2], stored.fixtures[0].position[2], "one row");
      assert.ok(f.rotation[0] < 0, `aimed at the wall: ${f.rotation}`);
    }
    if (booth) assert.ok(stored.fixtures[0].position[2] < booth.position[2], "behind the booth");
    else assert.equal(stored.fixtures[0].position[2], -3.75);
    // the last one added is selected on the stage
    await until(async () => {
      const selected = await page.evaluate(() => window.lumikoStage?.selection);
      return selected?.id === stored.fixtures[2].id && selected.also.length === 0;
    }, "the last spot added selected");
    // the import and its layout are one step to undo
    await page.keyboard.press("Control+z");
    await until(async () => (await invoke(page, "load_show", { id: showId }))?.fixtures?.length === 0, "the import undone");
    await page.keyboard.press("Control+Shift+z");
    const redone = await until(async () => {
      const show = await invoke(page, "load_show", { id: showId });
      return show?.fixtures?.length === 3 ? show : null;
    }, "the import redone");
    assert.deepEqual(redone.fixtures, stored.fixtures);
    await page.screenshot({ path: join(shots, "soundswitch-import-arranged.png") });

    // opened again, the spots are here already
    await openImport(page);
    await dialog(page).getByText("11 fixtures").waitFor();
    await dialog(page).getByRole("button", { name: "Next" }).click();
    const again = await rowsOf(page);
    assert.deepEqual(again.slice(4, 7).map((r) => [r.state, r.ticked]), [["already-here", false], ["already-here", false], ["already-here", false]]);
    assert.equal(await dialog(page).locator("tr[data-state=already-here]").first().getByText("Already here").count(), 1);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(problems, []);

    // both screens in German at the smallest window, on a page of its own
    await context.close();
    page = undefined;
    const de = (page = (await openMainPage(browser, host, { language: "de", viewport: { width: 960, height: 620 } })).page);
    await de.waitForSelector("main[data-show]", { timeout: scaled(30000) });
    await openImport(de, "Hinzufügen", "Aus SoundSwitch importieren…");
    await dialog(de).getByText("11 Scheinwerfer").waitFor();
    await de.screenshot({ path: join(shots, "soundswitch-import-project-de-960x620.png") });
    await assertInside(de, ".soundswitch-import");
    await dialog(de).getByRole("button", { name: "Weiter" }).click();
    await dialog(de).locator(".ss-rows").waitFor();
    await de.screenshot({ path: join(shots, "soundswitch-import-review-de-960x620.png") });
    await assertInside(de, ".soundswitch-import");
    await dialog(de).getByRole("button", { name: "Profil für 1000mW double pattern" }).first().click();
    const deck = de.locator(".profile-picker");
    await deck.getByRole("heading", { name: "Profil für 4 Scheinwerfer" }).waitFor();
    await deck.getByLabel("Bibliothek durchsuchen").fill("laser");
    await deck.getByRole("button", { name: "Weitere Treffer" }).click();
    await deck.locator(".pick-head").first().click();
    await deck.locator(".pick-modes button").first().waitFor();
    await de.screenshot({ path: join(shots, "soundswitch-import-picker-de-960x620.png") });
    await assertInside(de, ".profile-picker");

    // a show without fixtures offers the import on its empty-show card
    await invoke(de, "create_show", { name: "Leer", stage: null });
    await de.reload();
    await de.waitForSelector("main[data-show]", { timeout: scaled(30000) });
    await de.locator(".empty-card").getByRole("button", { name: "Aus SoundSwitch importieren…" }).click({ timeout: scaled(30000) });
    await dialog(de).getByText("11 Scheinwerfer").waitFor();
  } catch (error) {
    // the window as the failure left it, for whoever looks into it
    await page?.screenshot({ path: join(shots, "soundswitch-import-failure.png") }).catch(() => {});
    throw error;
  } finally {
    socket.close();
    await started.close();
  }
});


test("the live link of a scene follows SoundSwitch saving the project", { skip }, async () => {
  const pageDir = await buildTestPage("soundswitch-link.html");
  const home = mkdtempSync(join(tmpdir(), "lumiko-soundswitch-link-"));
  const club = copyProject("c05e3be", join(home, "shows", "Club.ssproj"));
  const started = await startForChromium({ home, env: homeWithSoundSwitch(home, club) });
  const { host, browser } = started;
  try {
    const { page, problems } = await openTestPage(browser, host, pageDir, "soundswitch-link", "__lumikoLink");
    assert.equal(await invoke(page, "save_user_fixture", { fixture: spotProfile }), null);
    const fixtures = [137, 144, 151].map((address, i) => ({
      id: `spot-${i + 1}`,
      name: `Spot ${i + 1}`,
      fixtureId: spotProfile.id,
      modeId: "7ch",
      universe: 0,
      address,
      position: [i, 0, 0],
      rotation: [0, 0, 0],
    }));
    await page.evaluate(([p, v, f]) => window.__lumikoLink.start(p, v, f), [club, VENUE, fixtures]);
    const report = () => page.evaluate(() => window.__lumikoLink.report());
    const linked = await until(async () => {
      const r = await report();
      return r && !r.reading && r.label ? r : null;
    }, "the link");
    assert.equal(linked.label, "Club · Default");
    assert.deepEqual(linked.channels, ["spot-1", "spot-2", "spot-3"]);
    const strobes = (r) => r.lights.filter((l) => l.name.startsWith("120W"));
    assert.deepEqual(strobes(linked).map((l) => l.cells[0]), [8, 9, 10, 11]);

    // SoundSwitch saves the re-patched venue over the project
    const saved = Date.now();
    copyFileSync(join(samples, "805f6c9", "SoundSwitchVenues.bin"), join(club, "SoundSwitchVenues.bin"));
    const after = await until(async () => {
      const r = await report();
      return r && r.reads > linked.reads ? r : null;
    }, "the new venues file");
    console.log(`# the save was picked up after ${Date.now() - saved} ms`);
    assert.deepEqual(strobes(after).map((l) => [l.name, l.cells[0]]), [12, 13, 14, 15].map((c) => ["120W LED Stroboscope RGBW 70/255", c]));
    assert.deepEqual(after.channels, ["spot-1", "spot-2", "spot-3"]);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
