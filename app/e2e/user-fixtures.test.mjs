// The user's fixtures, end to end: the real program through the loopback
// host and a page on its origin that imports picked files as user fixtures
// (a QLC+ definition, an Open Fixture Library record and, with the shared
// data, a GDTF archive), sees them again after the program restarts, exports
// one through the save dialog and imports the export again unchanged.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { answerFileDialog, buildTestPage, freshHome, openTestPage, startForChromium } from "./lib.mjs";
import { acmeParQxf } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const here = fileURLToPath(new URL(".", import.meta.url));
const gdtfSample = join(process.env.LUMIKO_SHARED_DATA ?? join(here, "../../../shared/data"), "gdtf-samples", "allWorking.gdtf");
const oflSample = join(here, "../../third_party/open-fixture-library/fixtures/abstract/twister-4.json");

const QXF = acmeParQxf();

async function openPage(browser, host, pageDir) {
  const { page, problems, context } = await openTestPage(browser, host, pageDir, "user-fixtures", "__lumikoUserFixtures");
  const answerDialog = (answer) => answerFileDialog(context, host, answer);
  const importPicked = async (path) => {
    await answerDialog(path);
    return page.evaluate(() => window.__lumikoUserFixtures.importPicked());
  };
  return { page, problems, answerDialog, importPicked, userIds: () => page.evaluate(() => window.__lumikoUserFixtures.userIds()) };
}

test("imported fixtures stay after a restart and an export imports again unchanged", { skip: !program && "LUMIKO_PROGRAM not set" }, async (t) => {
  const pageDir = await buildTestPage("user-fixtures.html");
  const home = mkdtempSync(join(tmpdir(), "lumiko-user-fixtures-home-"));
  const env = freshHome(home, ["files"]);
  const qxf = join(home, "files", "Acme-Par-RGB.qxf");
  writeFileSync(qxf, QXF);
  const ofl = join(home, "files", "twister-4.json");
  writeFileSync(ofl, JSON.stringify({ ...JSON.parse(readFileSync(oflSample, "utf8")), manufacturerKey: "abstract", fixtureKey: "twister-4" }));
  const withGdtf = existsSync(gdtfSample);
  if (!withGdtf) t.diagnostic(`no GDTF sample at ${gdtfSample} (set LUMIKO_SHARED_DATA): the .gdtf import is skipped`);

  const started = await startForChromium({ home, env });
  const { browser } = started;
  let { host } = started;
  try {
    // First run: three imports, each saved as a new user fixture.
    let s = await openPage(browser, host, pageDir);
    assert.deepEqual(await s.userIds(), []);
    const fromQxf = await s.importPicked(qxf);
    assert.deepEqual(fromQxf, { id: "user/acme-par-rgb-qlcplus", comparison: "new", problems: [], identical: false });
    const fromOfl = await s.importPicked(ofl);
    assert.deepEqual(fromOfl, { id: "user/abstract-twister-4-ofl", comparison: "new", problems: [], identical: false });
    const expected = [fromOfl.id, fromQxf.id];
    if (withGdtf) {
      const fromGdtf = await s.importPicked(gdtfSample);
      assert.match(fromGdtf.id, /^user\/.+-gdtf-[0-9a-f]{6}$/, JSON.stringify(fromGdtf));
      assert.equal(fromGdtf.comparison, "new");
      assert.deepEqual(fromGdtf.problems, []);
      expected.push(fromGdtf.id);
    }
    expected.sort();
    assert.deepEqual(await s.userIds(), expected);
    // The same QLC+ file again is the version the user has.
    assert.equal((await s.importPicked(qxf)).comparison, "same");
    assert.deepEqual(s.problems, []);

    const saved = readdirSync(join(home, "data"), { recursive: true }).filter((p) => /(^|\/)fixtures\/[^/]+\.json$/.test(p));
    assert.deepEqual(saved.map((p) => p.split("/").pop()).sort(), expected.map((id) => `${id.slice("user/".length)}.json`).sort());

    // Second run: the library finds them again.
    host = await started.restart();
    s = await openPage(browser, host, pageDir);
    assert.deepEqual(await s.userIds(), expected);

    // Export through the save dialog, then import the file again.
    const exported = join(home, "files", "acme-par-rgb.lumikofixture.json");
    writeFileSync(join(home, "files", "acme-par-rgb.lumikofixture.tmp"), "a neighbour the export must not touch");
    await s.answerDialog(exported);
    assert.equal(await s.page.evaluate(() => window.__lumikoUserFixtures.exportFixture("user/acme-par-rgb-qlcplus")), exported);
    const file = JSON.parse(readFileSync(exported, "utf8"));
    assert.equal(file.format, "lumiko-fixture");
    assert.equal(file.formatVersion, 1);
    assert.equal(file.id, "user/acme-par-rgb-qlcplus");
    assert.equal(readFileSync(join(home, "files", "acme-par-rgb.lumikofixture.tmp"), "utf8"), "a neighbour the export must not touch");

    assert.deepEqual(await s.importPicked(exported), { id: "user/acme-par-rgb-qlcplus", comparison: "same", problems: [], identical: true });
    // A cancelled dialog exports nothing.
    await s.answerDialog(null);
    assert.equal(await s.page.evaluate(() => window.__lumikoUserFixtures.exportFixture("user/acme-par-rgb-qlcplus")), null);
    assert.deepEqual(s.problems, []);
  } finally {
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
