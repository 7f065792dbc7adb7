// Add Fixtures in the real program's main window, in headless Chromium through
// the loopback host: "+" → "Add Fixtures…", a search of the open library, a
// fixture whose maker file loads, three of its 7-channel mode patched after
// two fixtures at 1–8 and 9–16, "Add" and a click on the stage, the show read
// back from disk; the notes past 512 and of a full universe; "Create a
// Fixture" through New Fixture and the editor back into the dialog; importing
// one .qxf twice and a changed copy, "Export…" and "Delete…".
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshHome, invokeFromPage, launchChromium, removeHome, startWithLoopbackHost } from "./lib.mjs";
import { openSeeded, seedId } from "./stage-seed.mjs";

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-shots-"));

const PAR = (n, address) => ({
  id: seedId(n),
  name: `Wash ${n}`,
  fixtureId: "generic/par-rgbw",
  modeId: "8ch",
  universe: 0,
  address,
  position: [-1 + n, 0, 0.5],
  rotation: [0, 0, 0],
});

const QXF = (extra = "", inMode = "") => `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE FixtureDefinition>
<FixtureDefinition xmlns="http://www.qlcplus.org/FixtureDefinition">
 <Creator><Name>Q Light Controller Plus</Name><Author>Test</Author></Creator>
 <Manufacturer>Acme</Manufacturer>
 <Model>Par RGB</Model>
 <Type>Color Changer</Type>
 <Channel Name="Dimmer" Preset="IntensityMasterDimmer"/>
 <Channel Name="Red" Preset="IntensityRed"/>
 <Channel Name="Green" Preset="IntensityGreen"/>
 <Channel Name="Blue" Preset="IntensityBlue"/>${extra}
 <Mode Name="4 channel"><Channel Number="0">Dimmer</Channel><Channel Number="1">Red</Channel><Channel Number="2">Green</Channel><Channel Number="3">Blue</Channel>${inMode}</Mode>
</FixtureDefinition>
`;

const invoke = async (page, command, args) => (await invokeFromPage(page, command, args, "add-fixtures-test")).body;
const dialog = (page) => page.getByRole("dialog", { name: "Add Fixtures" });
const note = (page) => dialog(page).locator(".patch-note");

async function openAddFixtures(page) {
  await page.getByRole("button", { name: "Add", exact: true }).first().click();
  await page.getByRole("menuitem", { name: "Add Fixtures…" }).click();
  await dialog(page).waitFor();
}

test("Add Fixtures picks, patches, places, imports, exports and deletes", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), "lumiko-add-fixtures-home-"));
  const env = freshHome(home, ["files"]);
  const qxf = join(home, "files", "acme.qxf");
  writeFileSync(qxf, QXF());
  const changed = join(home, "files", "acme-changed.qxf");
  writeFileSync(changed, QXF(`\n <Channel Name="Strobe" Preset="ShutterStrobeSlowFast"/>`, `<Channel Number="4">Strobe</Channel>`));
  const exported = join(home, "files", "acme.lumikofixture.json");
  const host = await startWithLoopbackHost(program, [], env, { home });
  const browser = await launchChromium();
  try {
    const { context, page, problems, showId } = await openSeeded(host, browser, { fixtures: [PAR(1, 1), PAR(2, 9)], objects: [] });
    const queue = async (what, answer) => {
      const r = await context.request.post(`${host.origin}/__test/${what}`, { data: { answer } });
      assert.equal(r.status(), 200);
    };

    // ---- search the open library, pick a fixture of a maker not loaded yet, three of its 7-channel mode
    await openAddFixtures(page);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("type")), "search");
    await page.keyboard.type("PAR 180 COB");
    await dialog(page).getByRole("heading", { name: "Results for “PAR 180 COB”" }).waitFor();
    await dialog(page).locator(".entry-row", { hasText: "PAR 180 COB 3in1" }).click();
    await dialog(page).getByRole("heading", { name: "Acoustic Control PAR 180 COB 3in1" }).waitFor();
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("3");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "7 ch each · 17–23, 24–30, 31–37");
    assert.equal(await dialog(page).getByLabel("Start address", { exact: true }).inputValue(), "17");
    await page.screenshot({ path: join(shots, "add-fixtures-dialog.png") });

    // ---- Add, then a click on the stage
    await dialog(page).getByRole("button", { name: /^Add 3 fixtures/ }).click();
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("status", { name: /Placing the/ }).waitFor();
    await page.mouse.click(640, 420);
    await page.waitForFunction(() => window.lumikoShowStore.getSnapshot().show.fixtures.length === 5);
    let saved;
    for (let i = 0; i < 100; i++) {
      saved = await invoke(page, "load_show", { id: showId });
      if (saved?.fixtures?.length === 5) break;
      await page.waitForTimeout(100);
    }
    const added = saved.fixtures.filter((f) => f.fixtureId === "ofl/acoustic-control/par-180-cob-3in1");
    assert.deepEqual(added.map((f) => [f.address, f.universe]), [[17, 0], [24, 0], [31, 0]]);
    assert.deepEqual(saved.customFixtures.map((p) => p.id), ["ofl/acoustic-control/par-180-cob-3in1"]);

    // ---- a typed start address past the end
    await openAddFixtures(page);
    await page.keyboard.type("Generic RGBW par");
    await dialog(page).locator(".entry-row", { hasText: "RGBW par" }).first().click();
    await dialog(page).getByRole("heading", { name: "Generic RGBW par", exact: true }).waitFor();
    await dialog(page).getByLabel("DMX mode").selectOption("8ch");
    await dialog(page).getByLabel("Start address", { exact: true }).fill("510");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent?.startsWith("Needs channels 510–517, past 512."));
    assert.equal(await dialog(page).getByRole("button", { name: /^Add fixture/ }).isDisabled(), true);
    await dialog(page).getByRole("button", { name: "Use next free (38)" }).click();
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "8 ch each · 38–45");
    // no room left in the universe for 64 of them
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("64");
    await page.waitForFunction(() => document.querySelector(".patch-note")?.textContent === "No room for 512 channels in this universe.");
    assert.equal(await dialog(page).getByRole("button", { name: /^Add 64 fixtures/ }).isDisabled(), true);
    await dialog(page).getByLabel("Quantity", { exact: true }).fill("1");

    // ---- Create a Fixture → New Fixture → the editor → saved: the dialog opens again on it, in My Fixtures
    await dialog(page).getByRole("button", { name: "Create a Fixture" }).click();
    await page.getByRole("button", { name: "Par / uplight" }).click();
    await page.getByLabel("Channels", { exact: true }).fill("9");
    await page.locator(".match").first().getByRole("button", { name: "Edit a Copy" }).click();
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await page.getByRole("button", { name: "2 things to fix" }).click();
    await page.keyboard.type("Acme");
    await page.getByRole("button", { name: "1 thing to fix" }).click();
    await page.keyboard.type("Nine Par");
    await page.getByRole("button", { name: "Save Fixture" }).click();
    await dialog(page).getByRole("heading", { name: "Acme Nine Par" }).waitFor();
    assert.equal(await dialog(page).locator(".maker[aria-current]").innerText().then((t) => t.split("\n")[0]), "My Fixtures");
    await dialog(page).locator(".add-detail .source-mark", { hasText: "Yours" }).waitFor();

    // ---- import one .qxf twice, then a changed copy
    await queue("file-dialog", qxf);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByRole("heading", { name: "Acme Par RGB" }).waitFor();
    await dialog(page).locator(".entry-row[aria-current]", { hasText: "New" }).waitFor();
    await queue("file-dialog", qxf);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByText("You already have this version of Acme Par RGB.").waitFor();
    await queue("file-dialog", changed);
    await dialog(page).getByRole("button", { name: "Import a Fixture…" }).click();
    await dialog(page).getByText("You have another version of Acme Par RGB. Replace yours with this one?").waitFor();
    await dialog(page).getByRole("button", { name: "Replace", exact: true }).click();
    await page.waitForFunction(() => document.querySelector(".add-note") === null);
    const replaced = await invoke(page, "list_user_fixtures", {});
    const acme = replaced.fixtures.find((p) => p.id === "user/acme-par-rgb-qlcplus");
    assert.equal(acme.user.revision, 2);
    assert.equal(acme.modes[0].blocks.flatMap((b) => b.channels).length, 5);

    // ---- Export… writes the file
    await queue("file-dialog", exported);
    await dialog(page).getByRole("button", { name: "Export…" }).click();
    await dialog(page).getByText(`Saved Acme Par RGB to ${exported}. Send it to another DJ to import.`).waitFor();
    assert.equal(JSON.parse(readFileSync(exported, "utf8")).format, "lumiko-fixture");

    // ---- Delete… removes it and selects the next row of the maker
    await dialog(page).getByRole("button", { name: "Delete…" }).click();
    await dialog(page).getByRole("button", { name: "Delete", exact: true }).click();
    await dialog(page).getByRole("heading", { name: "Acme Nine Par" }).waitFor();
    const left = await invoke(page, "list_user_fixtures", {});
    assert.deepEqual(left.fixtures.map((p) => p.id).filter((id) => id.startsWith("user/acme-par")), []);
    await page.screenshot({ path: join(shots, "add-fixtures-after-delete.png") });
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
    removeHome(home);
  }
});
