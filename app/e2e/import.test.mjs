// Importing picked fixture files, end to end: the real program through the
// loopback host, a page on the program's origin that opens the file dialog
// (the test answers it through the host's test route), reads the file with
// read_fixture_file and converts it: a GDTF archive and a QLC+ definition
// each become a profile that validates.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { answerFileDialog, buildTestPage, freshHome, openTestPage, startForChromium } from "./lib.mjs";
import { acmeParQxf } from "./profiles.mjs";

const program = process.env.LUMIKO_PROGRAM;
const here = fileURLToPath(new URL(".", import.meta.url));
const gdtfSample = join(process.env.LUMIKO_SHARED_DATA ?? join(here, "../../../shared/data"), "gdtf-samples", "allWorking.gdtf");

// the model's and a channel's names padded with a space
const QXF = acmeParQxf().replace("<Model>Par RGB</Model>", "<Model>Par RGB </Model>").replace('Name="Red"', 'Name="Red "');

test("a page imports a picked .gdtf and .qxf into valid profiles", { skip: !program && "LUMIKO_PROGRAM not set" }, async (t) => {
  const pageDir = await buildTestPage("import.html");
  const home = mkdtempSync(join(tmpdir(), "lumiko-import-home-"));
  const env = freshHome(home, ["files"]);
  const qxf = join(home, "files", "Acme-Par-RGB.qxf");
  writeFileSync(qxf, QXF);
  const started = await startForChromium({ home, env });
  const { host, browser } = started;
  try {
    const { page, problems, context } = await openTestPage(browser, host, pageDir, "import", "__lumikoImport");

    const pick = async (answer) => {
      await answerFileDialog(context, host, answer);
      return page.evaluate(() => window.__lumikoImport());
    };

    const fromQxf = await pick(qxf);
    assert.deepEqual(fromQxf.problems, [], JSON.stringify(fromQxf));
    assert.equal(fromQxf.kind, "qxf");
    assert.equal(fromQxf.model, "Par RGB");
    assert.equal(fromQxf.modes, 1);

    assert.deepEqual(await pick(null), { cancelled: true });

    if (!existsSync(gdtfSample)) {
      t.diagnostic(`no GDTF sample at ${gdtfSample} (set LUMIKO_SHARED_DATA): the .gdtf half is skipped`);
    } else {
      const fromGdtf = await pick(gdtfSample);
      assert.deepEqual(fromGdtf.problems, [], JSON.stringify(fromGdtf));
      assert.equal(fromGdtf.kind, "gdtf");
      assert.match(fromGdtf.id, /^user\/gdtf-[0-9a-f]{6}$/);
      assert.ok(fromGdtf.modes >= 1);
    }

    // A failure of the command reaches the page as its text.
    const missing = join(home, "files", "missing.gdtf");
    await answerFileDialog(context, host, missing);
    const failed = await page.evaluate(() => window.__lumikoImport().then(() => "resolved", (e) => String(e)));
    assert.equal(failed, `${missing}: No such file or directory (os error 2)`);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
    rmSync(pageDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
