// The stage of the real program's main window in headless Chromium (WebGL 2
// through Mesa's software GL) through the loopback host: each of the six spaces is
// drawn, not blank and unlike the others (pictures kept in the build folder's
// screenshots); fixture markers light up in the colour live DMX gives them;
// and disposing the view frees every geometry and texture it made. The stage draws only while its picture would
// change: it rests under unchanged DMX and keeps the picture it would draw anyway, and wakes for what moves. A
// controller resending a still look reaches the page only while show mode's director counts the frames.
import { test } from "node:test";
import { createSocket } from "node:dgram";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke, scaled, sendArtDmx, startForChromium } from "./lib.mjs";
import { SPACES, openStage, pars, pictureFigures, restingCameraPose, sendDmx, setFixtures, settle, showSpace, stageObjects, thumbDifference } from "./stage.js";

/** A promise the page answers, bounded like every other wait so a page that stops answering fails with what it was asked. */
function bounded(what, promise, ms = scaled(120000)) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer from the page within ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const program = process.env.LUMIKO_PROGRAM;
const shots = process.env.LUMIKO_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), "lumiko-stage-shots-"));

test("the main window's stage draws each space and lights its fixtures", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    // The first DMX that moves a show starts the stage's reveal, which ends at the front view: it would come whenever
    // the page learns of the step, and take the camera from a fixture it was turned to, so the step is done first.
    assert.equal((await invoke(host, "set_guide", { action: "done", item: "move" })).status, 200);
    const { page, problems } = await openStage(host, browser);
    const canvas = page.locator("main canvas");
    assert.equal(await canvas.getAttribute("data-stage-quality"), "standard");

    const figures = {};
    for (const id of SPACES) {
      await showSpace(page, id);
      const png = await canvas.screenshot();
      writeFileSync(join(shots, `stage-${id}.png`), png);
      figures[id] = await pictureFigures(page, png);
      // A blank or failed canvas is one flat colour; the textured room has many shades of its dark surfaces.
      assert.ok(figures[id].shades > 40, `${id} is not blank: ${figures[id].shades} shades`);
    }
    for (let i = 0; i < SPACES.length; i++)
      for (let j = i + 1; j < SPACES.length; j++) {
        const d = thumbDifference(figures[SPACES[i]].thumb, figures[SPACES[j]].thumb);
        assert.ok(d > 2, `${SPACES[i]} and ${SPACES[j]} differ (${d.toFixed(2)} grey levels on average)`);
      }

    // The show's objects stand on the stage; at max quality the glossy floor mirrors them.
    await showSpace(page, "generic-stage");
    const roomLight = await page.evaluate(() => window.lumikoShowStore.getSnapshot().show.roomLight ?? 0);
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, roomLight: 1 }), "room light"));
    await settle(page);
    const empty = await pictureFigures(page, await canvas.screenshot());
    const objects = stageObjects();
    await page.evaluate((objects) => window.lumikoShowStore.commit((show) => ({ ...show, objects }), "objects"), objects);
    await page.waitForFunction((n) => window.lumikoStage.objects.shown().length === n, objects.length, { timeout: scaled(60000) });
    await settle(page);
    let png = await canvas.screenshot();
    writeFileSync(join(shots, "stage-objects.png"), png);
    const standing = await pictureFigures(page, png);
    assert.ok(standing.colours > 40, `objects: ${standing.colours} colours`);
    const objectsShown = thumbDifference(empty.thumb, standing.thumb);
    assert.ok(objectsShown > 2, `objects change the picture (${objectsShown.toFixed(2)} grey levels on average)`);
    // The warm-ups compiled every program these pictures drew with (into the composer's buffers, on the passes'
    // own geometry), so that no frame after a change stalls compiling one.
    assert.equal(await page.evaluate(() => window.lumikoStage.compiledWhileDrawing), 0, "programs compiled while drawing");
    const booth = objects[0];
    assert.equal(await page.evaluate(() => window.lumikoStage.objectIdByName("no such object")), null);
    const boothAt = await page.evaluate((id) => window.lumikoStage.objectScreenPosition(id), booth.id);
    const frame = await canvas.boundingBox();
    assert.ok(boothAt.x > frame.x && boothAt.x < frame.x + frame.width && boothAt.y > frame.y && boothAt.y < frame.y + frame.height, JSON.stringify(boothAt));
    await page.evaluate(() => window.lumikoStage.setStageQuality("max"));
    assert.equal(await canvas.getAttribute("data-stage-quality"), "max");
    await settle(page);
    png = await canvas.screenshot();
    writeFileSync(join(shots, "stage-objects-max.png"), png);
    const mirrored = await pictureFigures(page, png);
    assert.ok(mirrored.colours > 40, `max quality: ${mirrored.colours} colours`);
    const reflection = thumbDifference(standing.thumb, mirrored.thumb);
    assert.ok(reflection > 1, `the floor mirrors the stage at max quality (${reflection.toFixed(2)} grey levels on average)`);
    await page.evaluate(() => window.lumikoStage.setStageQuality("standard"));
    await page.evaluate((roomLight) => window.lumikoShowStore.commit((show) => ({ ...show, objects: [], roomLight }), "objects"), roomLight);
    await page.waitForFunction(() => window.lumikoStage.objects.shown().length === 0, null, { timeout: scaled(60000) });

    // Markers of 100 RGB pars turn red when live DMX says so.
    await showSpace(page, "generic-stage");
    await setFixtures(page, pars(100));
    const dark = await pictureFigures(page, await canvas.screenshot());
    const data = new Array(512).fill(0);
    for (let i = 0; i < 100; i++) data[3 * i] = 255;
    await sendDmx(0, data);
    await page.waitForFunction(() => window.lumikoShowStore !== undefined);
    let lit = null;
    for (let i = 0; i < scaled(30) && !(lit && lit.red > dark.red + 500); i++) {
      await new Promise((r) => setTimeout(r, 200));
      const png = await canvas.screenshot();
      lit = await pictureFigures(page, png);
      if (lit.red > dark.red + 500) writeFileSync(join(shots, "stage-markers-red.png"), png);
    }
    assert.ok(lit.red > dark.red + 500, `markers glow red: ${dark.red} red pixels before, ${lit.red} after`);

    // The view answers what a fixture shows and where it stands, and turns the camera to it.
    const first = pars(1)[0];
    const look = await page.evaluate((id) => window.lumikoStage.lookOf(id), first.id);
    assert.equal(look.kind, "uplight");
    assert.deepEqual(look.color.map((v) => Math.round(v * 1000) / 1000), [1, 0, 0]);
    assert.equal(await page.evaluate(() => window.lumikoStage.lookOf("no such fixture")), null);
    const at = await page.evaluate((id) => window.lumikoStage.screenPosition(id), first.id);
    const box = await canvas.boundingBox();
    assert.ok(at.x > box.x && at.x < box.x + box.width && at.y > box.y && at.y < box.y + box.height, JSON.stringify(at));
    // focus frames the par and the first 2.5 m of its beam straight up: the camera ends looking at their middle
    await page.evaluate((id) => window.lumikoStage.focus(id), first.id);
    const [x, y, z] = (await restingCameraPose(page)).target;
    const p = first.position;
    assert.ok(Math.abs(x - p[0]) < 0.05 && Math.abs(z - p[2]) < 0.05 && y > p[1] + 0.5 && y < p[1] + 2.5, `the camera looks at the par's middle: ${[x, y, z]}`);
    assert.equal(await page.evaluate(() => (window.lumikoStage.setCenterLines(true), window.lumikoStage.centerLinesShown)), true);

    // The red par put inside a covered totem lights the cover instead, 1.5 times its colour.
    const totem = { ...stageObjects()[4], position: [first.position[0], 0, first.position[2]] };
    await page.evaluate(
      ({ totem, id }) =>
        window.lumikoShowStore.commit(
          (show) => ({
            ...show,
            objects: [totem],
            fixtures: show.fixtures.map((f) => (f.id === id ? { ...f, attach: { to: totem.id, mount: "inside" } } : f)),
          }),
          "totem",
        ),
      { totem, id: first.id },
    );
    await page.waitForFunction(
      (id) => {
        const glow = window.lumikoStage.totemGlow(id);
        return glow !== null && Math.abs(glow[0] - 1.5) < 1e-3 && glow[1] < 1e-3 && glow[2] < 1e-3;
      },
      first.id,
      { timeout: scaled(60000) },
    );
    writeFileSync(join(shots, "stage-totem-glow.png"), await canvas.screenshot());

    // Disposing the view frees what it made on the GPU.
    const memory = await page.evaluate(() => {
      const view = window.lumikoStage;
      const info = view.renderer.info.memory;
      const before = { ...info };
      view.dispose();
      return { before, after: { ...info }, canvasGone: document.querySelector("main canvas") === null };
    });
    assert.ok(memory.before.geometries >= 3 && memory.before.textures > 3, JSON.stringify(memory.before));
    assert.deepEqual(memory.after, { geometries: 0, textures: 0 });
    assert.ok(memory.canvasGone);
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});

// A par, a wash head and a strobe on universe 0: the par's RGB at 1, the head's pan, tilt, speed, dimmer, strobe,
// RGBW at 4, the strobe's dimmer and strobe at 13.
const HOLD_FIXTURES = [
  { ...pars(1)[0], position: [-1.5, 0, -2.5] },
  { ...pars(1)[0], id: "00000000-0000-4000-8000-000000000101", name: "Head", fixtureId: "generic/wash-rgbw", modeId: "9ch", address: 4, position: [0, 0, -2.8] },
  { ...pars(1)[0], id: "00000000-0000-4000-8000-000000000102", name: "Strobe", fixtureId: "generic/strobe", modeId: "2ch", address: 13, position: [1.5, 0, -2.5] },
];
const [PAR, HEAD] = HOLD_FIXTURES;

/** Universe 0 with the par's colour, the head's pan (lit red, still) and the strobe's strobe channel. */
function holdFrame({ par = [255, 0, 0], pan = 128, strobe = 0 } = {}) {
  const data = new Array(512).fill(0);
  data.splice(0, 3, ...par);
  data.splice(3, 9, pan, 170, 0, 255, 10, 255, 0, 0, 0);
  data.splice(12, 2, 255, strobe);
  return data;
}

// LUMIKO_STAGE_HOLD=off runs this with the loop drawing every frame: then the checks that it rests fail.
test("the stage draws only when its picture would change, and draws the same pictures", { skip: !program && "LUMIKO_PROGRAM not set" }, async () => {
  mkdirSync(shots, { recursive: true });
  const started = await startForChromium();
  const { host, browser } = started;
  try {
    const { page, problems } = await openStage(host, browser, { width: 960, height: 540 });
    const canvas = page.locator("main canvas");
    if (process.env.LUMIKO_STAGE_HOLD === "off") await page.evaluate(() => (window.lumikoStage.holdWhenStill = false));
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0 }), "no haze"));
    await showSpace(page, "generic-stage");
    await setFixtures(page, HOLD_FIXTURES);
    await sendDmx(0, holdFrame());

    /** Waits until the stage stopped asking for frames and stays so for a few frames (a change it reports may wake it once). */
    const rests = async (what) => {
      const deadline = Date.now() + scaled(120000);
      for (;;) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`the stage never rested: ${what}`);
        await page.waitForFunction(() => !window.lumikoStage.looping, null, { timeout: left }).catch(() => {
          throw new Error(`the stage never rested: ${what}`);
        });
        const quiet = await overFrames(4);
        if (quiet.drawn === 0 && !quiet.looping) return;
      }
    };
    /** What the stage drew over the page's next n animation frames, and whether it still asks for frames. */
    const overFrames = (n) =>
      bounded(`the page's next ${n} animation frames`, page.evaluate(
        (n) =>
          new Promise((done) => {
            const view = window.lumikoStage;
            const start = view.framesDrawn;
            let k = 0;
            const f = () => (++k < n ? requestAnimationFrame(f) : done({ drawn: view.framesDrawn - start, looping: view.looping }));
            requestAnimationFrame(f);
          }),
        n,
      ));
    const waitLooping = () => page.waitForFunction(() => window.lumikoStage.looping, null, { timeout: scaled(60000) });

    // Lit and still: it rests (once the first-time reveal and the head's first move are over) and draws nothing.
    await page.waitForFunction((id) => window.lumikoStage.lookOf(id).color[0] > 0.9, PAR.id, { timeout: scaled(60000) });
    await rests("lit by static DMX");
    assert.deepEqual(await overFrames(10), { drawn: 0, looping: false });
    // The page measuring its chrome again with nothing changed (it does once its layout settles) keeps the picture.
    await page.evaluate(() => window.lumikoStage.chromeResized());
    assert.deepEqual(await overFrames(10), { drawn: 0, looping: false }, "a measure that changed nothing drew a picture");

    // The controller resends the still look 44 times a second. A universe no fixture shows, sent after the
    // repeats, tells when they would have reached the page: by then only it has (one message) and nothing was drawn.
    let marker = 0;
    const repeatLook = async (count) => {
      const before = await page.evaluate(() => ({ ...window.lumikoDmx(), drawn: window.lumikoStage.framesDrawn }));
      const socket = createSocket("udp4");
      try {
        for (let i = 1; i <= count; i++) {
          await sendArtDmx(socket, i, 0, holdFrame());
          await new Promise((r) => setTimeout(r, 1000 / 44));
        }
        marker = (marker % 250) + 1;
        await sendArtDmx(socket, count + 1, 9, [marker]);
      } finally {
        socket.close();
      }
      await page.waitForFunction((total) => window.lumikoDmx().byteTotal !== total, before.byteTotal, { timeout: scaled(30000) });
      const after = await page.evaluate(() => ({ ...window.lumikoDmx(), drawn: window.lumikoStage.framesDrawn }));
      return { messages: after.version - before.version, drawn: after.drawn - before.drawn };
    };
    assert.deepEqual(await repeatLook(20), { messages: 1, drawn: 0 }, "repeats of the still look reach nothing");
    // Show mode's director counts every frame for its cuts: then each repeat arrives (once it has asked for them).
    await page.evaluate(() => window.lumikoStage.setShowMode(true));
    const deadline = Date.now() + scaled(30000);
    while ((await repeatLook(3)).messages < 3)
      if (Date.now() > deadline) throw new Error("repeats never reached the page in show mode");
    // how many of them the page takes one by one depends on how often a loaded machine lets it run: more than the
    // marker alone
    const filming = await repeatLook(20);
    assert.ok(filming.messages > 1, `in show mode the repeats arrive: ${JSON.stringify(filming)}`);
    await page.evaluate(() => window.lumikoStage.setShowMode(false));
    await rests("after show mode");
    assert.deepEqual(await repeatLook(20), { messages: 1, drawn: 0 }, "after show mode the repeats stop again");

    // One DMX frame after the rest is drawn in the next animation frame after it arrived.
    // The page starts counting before the frame is sent: counted from after it was drawn, the stage at rest would
    // never draw again.
    await page.evaluate((id) => {
      const view = window.lumikoStage;
      const drawn = view.framesDrawn;
      window.lumikoAfterOneFrame = new Promise((done) => {
        let frame = 0;
        let arrived = null;
        const f = () => {
          frame++;
          if (arrived === null && view.lookOf(id).color[1] > 0.9) arrived = frame;
          if (view.framesDrawn > drawn) done({ arrived, drawnBy: frame });
          else requestAnimationFrame(f);
        };
        requestAnimationFrame(f);
      });
    }, PAR.id);
    await sendDmx(0, holdFrame({ par: [0, 255, 0] }));
    const first = await bounded("the stage drawing the frame after one DMX frame", page.evaluate(() => window.lumikoAfterOneFrame));
    assert.ok(first.arrived !== null && first.drawnBy - first.arrived <= 1, `drawn in the frame after the DMX arrived: ${JSON.stringify(first)}`);
    await rests("after one DMX frame");

    // A strobe flashes under unchanged DMX, and the loop stops when it ends.
    await sendDmx(0, holdFrame({ par: [0, 255, 0], strobe: 200 }));
    await waitLooping();
    const strobing = await overFrames(20);
    assert.ok(strobing.looping && strobing.drawn >= 18, `the strobe keeps the stage drawing: ${JSON.stringify(strobing)}`);
    await sendDmx(0, holdFrame({ par: [0, 255, 0] }));
    await rests("after the strobe ended");

    // A head sent once glides over many frames to its place, then the loop stops.
    const before = await page.evaluate(() => window.lumikoStage.framesDrawn);
    await sendDmx(0, holdFrame({ par: [0, 255, 0], pan: 60 }));
    await waitLooping();
    await rests("after the head's move");
    const glide = (await page.evaluate(() => window.lumikoStage.framesDrawn)) - before;
    assert.ok(glide >= 3, `the head glided over ${glide} frames`);
    const head = await page.evaluate((id) => {
      const view = window.lumikoStage;
      return { goal: view.lookOf(id).pan, at: (view.entries.get(id).visual.position.pan - 0.5) * 540 };
    }, HEAD.id);
    assert.ok(Math.abs(head.at - head.goal) < 1e-6, `the head rests at its goal: ${JSON.stringify(head)}`);

    // Haze drifts under the still beams, but not under reduced motion; it ends with the haze.
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0.6 }), "haze"));
    await waitLooping();
    const drifting = await overFrames(20);
    assert.ok(drifting.looping && drifting.drawn >= 18, `the haze drifts: ${JSON.stringify(drifting)}`);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await rests("haze under reduced motion");
    assert.deepEqual(await overFrames(10), { drawn: 0, looping: false });
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await waitLooping();
    await page.evaluate(() => window.lumikoShowStore.commit((show) => ({ ...show, haze: 0 }), "no haze"));
    await rests("after the haze ended");

    // The held picture is the one the stage draws when it draws every frame: after DMX, camera moves and a resize.
    const samePicture = async (what) => {
      await rests(what);
      const held = await pictureFigures(page, await canvas.screenshot());
      await page.evaluate(() => (window.lumikoStage.holdWhenStill = false));
      await overFrames(5);
      const png = await canvas.screenshot();
      const drawn = await pictureFigures(page, png);
      if (process.env.LUMIKO_STAGE_HOLD !== "off") await page.evaluate(() => (window.lumikoStage.holdWhenStill = true));
      writeFileSync(join(shots, `stage-held-${what.replaceAll(" ", "-")}.png`), png);
      const d = thumbDifference(held.thumb, drawn.thumb);
      assert.ok(d < 1, `${what}: the held picture is the drawn one (${d.toFixed(2)} grey levels on average)`);
      assert.ok(Math.abs(held.red - drawn.red) <= 0.02 * Math.max(50, drawn.red), `${what}: red ${held.red} held, ${drawn.red} drawn`);
      assert.ok(held.shades > 40, `${what}: the held picture is not blank (${held.shades} shades)`);
    };
    await sendDmx(0, holdFrame({ par: [255, 0, 0], pan: 90 }));
    await samePicture("after DMX");
    await page.evaluate(() => window.lumikoStage.setView("wide"));
    await samePicture("after a camera preset");
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 10, { steps: 6 });
    await page.mouse.up();
    await samePicture("after an orbit");
    const width = await page.evaluate(() => window.lumikoStage.canvas.width);
    await page.setViewportSize({ width: 800, height: 480 });
    await page.waitForFunction((width) => window.lumikoStage.canvas.width !== width, width, { timeout: scaled(60000) });
    await samePicture("after a resize");
    assert.deepEqual(problems, []);
  } finally {
    await started.close();
  }
});
