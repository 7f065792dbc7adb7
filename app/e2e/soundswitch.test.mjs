// The SoundSwitch commands of the real program through the loopback host:
// projects from a Wine prefix's registry and the Music folder, the running
// probe against a real process named SoundSwitch.exe, and the read and
// look-slot commands on the real SoundSwitch projects.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cpSync,
  existsSync,
  mkdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  answerOf,
  blankPage,
  freshHome,
  removeHome,
  startForChromium,
  startSoundSwitchStandIn,
  wineWithSoundSwitch,
  writableCopy,
} from "./lib.mjs";

const program = process.env.LUMIKO_PROGRAM;
const samples = process.env.LUMIKO_SHARED_DATA && join(process.env.LUMIKO_SHARED_DATA, "soundswitch-samples");

test("SoundSwitch commands end to end", { skip: !program && "LUMIKO_PROGRAM not set" }, async (t) => {
  const home = join(process.env.TMPDIR ?? "/tmp", `lumiko-soundswitch-${process.pid}`);
  removeHome(home);
  const env = freshHome(home, ["Music"]);
  // The Music folder, through the user's folder list, holds the default project.
  writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_MUSIC_DIR="${join(home, "Music")}"\n`);
  const defaultProject = join(home, "Music", "SoundSwitch", "default.ssproj");
  mkdirSync(defaultProject, { recursive: true });
  writeFileSync(join(defaultProject, "SoundSwitchVenues.bin"), "abc");
  // SoundSwitch under Wine has another project open; Z: is the root folder.
  const gig = join(home, "shows", "Gig.ssproj");
  mkdirSync(gig, { recursive: true });
  writeFileSync(join(gig, "SoundSwitchVenues.bin"), "x");
  const prefix = wineWithSoundSwitch(join(home, "wine"), gig);
  // The real projects, copied so that nothing can write into the originals.
  const real = [];
  if (samples && existsSync(join(samples, "c05e3be"))) {
    for (const name of ["c05e3be", "805f6c9"]) {
      real.push(writableCopy(join(samples, name), join(home, "real", name)));
    }
  } else {
    t.diagnostic(`SoundSwitch samples not found at ${samples}: the real-project part is skipped`);
  }

  const started = await startForChromium({ home, env: { ...env, WINEPREFIX: prefix } });
  const { host, browser } = started;
  let soundswitch;
  try {
    const page = await blankPage(browser, host);
    await page.evaluate(`window.__answerOf = ${answerOf}`);
    await page.evaluate(() => {
      window.__call = async (command, args) => {
        const r = await fetch("/__ipc/invoke", {
          method: "POST",
          headers: { "Lumiko-Page": "soundswitch", "Lumiko-Window": "main", "Lumiko-Command": command },
          body: JSON.stringify(args),
        });
        const answer = await window.__answerOf(r);
        // bytes leave the page as their count
        if (answer.body?.venues instanceof Uint8Array) answer.body.venues = { length: answer.body.venues.length };
        return answer;
      };
    });
    const call = (command, args = {}) => page.evaluate(([c, a]) => window.__call(c, a), [command, args]);

    const projects = await call("soundswitch_projects");
    assert.deepEqual(projects, {
      status: 200,
      body: [
        { path: realpathSync(gig), source: "openInSoundSwitch", exists: true },
        { path: realpathSync(defaultProject), source: "default", exists: true },
      ],
    });

    assert.deepEqual(await call("soundswitch_running"), { status: 200, body: "no" });
    // A program whose argv[0] ends in SoundSwitch.exe.
    soundswitch = await startSoundSwitchStandIn(home);
    assert.deepEqual(await call("soundswitch_running"), { status: 200, body: "yes" });
    await soundswitch.stop();
    assert.deepEqual(await call("soundswitch_running"), { status: 200, body: "no" });

    for (const copy of real) {
      const read = await call("soundswitch_read", { path: copy });
      assert.equal(read.status, 200);
      assert.equal(read.body.path, realpathSync(copy));
      assert.deepEqual(read.body.version, { major: 2, minor: 10, hotfix: 2, build: 0 });
      assert.equal(read.body.id, "{E50D4870-12A4-4A61-81BF-1D27352BFFAB}");
      assert.equal(read.body.venues.length, read.body.venuesSize);
      assert.deepEqual(await call("soundswitch_look_slots", { path: copy, venue: "00000000-0000-0000-0000-000000000000" }), {
        status: 422,
        body: { kind: "unknown-version", message: "the project is from SoundSwitch 2.10.2; lumiko knows 2.11" },
      });
      assert.deepEqual(await call("soundswitch_autoloop_slots", { path: copy }), {
        status: 422,
        body: { kind: "unknown-version", message: "the project is from SoundSwitch 2.10.2; lumiko knows 2.11" },
      });
    }
    // The autoloop slot list of a real project whose .ssproj names 2.11.0
    // (only the version text changed): every slot holds its factory autoloop.
    for (const copy of real) {
      const eleven = `${copy}-2.11`;
      cpSync(copy, eleven, { recursive: true });
      const ssproj = join(eleven, ".ssproj");
      writeFileSync(ssproj, readFileSync(ssproj, "utf8").replace('"minor": 10', '"minor": 11'));
      const slots = await call("soundswitch_autoloop_slots", { path: eleven });
      assert.equal(slots.status, 200);
      assert.equal(slots.body.length, 128);
      const words = ["Dynamic", "Upbeat", "Smooth", "Random"];
      slots.body.forEach((slot, k) => {
        assert.deepEqual(Object.keys(slot), ["number", "bank", "bankName", "place", "name", "bars", "state", "shipped"]);
        assert.equal(slot.number, k + 1);
        assert.equal(slot.state, "factory");
        assert.equal(slot.shipped, k + 1);
        assert.equal(slot.bankName, `Bank ${slot.bank + 1} : ${words[slot.bank]}`);
        assert.equal(slot.name, `${words[slot.bank]} Autoloop ${slot.place}`);
        assert.ok([8, 16, 32, 64, 128].includes(slot.bars), `slot ${slot.number} bars ${slot.bars}`);
      });
      assert.deepEqual(
        [1, 9, 10, 33, 57, 85, 128].map((n) => slots.body[n - 1].name),
        ["Dynamic Autoloop 1", "Upbeat Autoloop 1", "Upbeat Autoloop 4", "Dynamic Autoloop 9", "Upbeat Autoloop 25",
          "Smooth Autoloop 9", "Random Autoloop 32"],
      );
      // Without the second index file the list fails as a read error.
      rmSync(join(eleven, "SoundSwitchAutoLoopsEx.bin"));
      const missing = await call("soundswitch_autoloop_slots", { path: eleven });
      assert.equal(missing.status, 422);
      assert.equal(missing.body.kind, "io");
    }
    assert.deepEqual(await call("soundswitch_look_slots", { path: gig, venue: "abc" }), {
      status: 422,
      body: { kind: "no-venue", message: "not a venue id: abc" },
    });
    const missing = join(home, "nothing");
    assert.deepEqual(await call("soundswitch_look_slots", { path: missing, venue: "00000000-0000-0000-0000-000000000000" }), {
      status: 422,
      body: { kind: "not-a-project", message: `${missing} isn't a SoundSwitch project (no SoundSwitchVenues.bin)` },
    });
  } finally {
    await soundswitch?.stop();
    await started.close();
  }
});
