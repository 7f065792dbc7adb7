// Checks screenshots of the moving head's beam against a dark picture: red
// DMX gives red pixels, blue DMX blue ones, and the blue beam's centre moves
// with pan. Prints the figures; ends with 1 when a check fails.
//   node check-beam-shots.mjs <dark.png> <red.png> <blue.png> <blue-panned.png>
import { colourShift, readPng } from "./fixture-visuals.js";

// With --one <red|blue|moved> <dark.png> <shot.png> [<blue.png>] it checks one picture (for waiting until the
// stage shows the DMX) and prints nothing.
const args = process.argv.slice(2);
if (args[0] === "--one") {
  const [kind, ...shots] = args.slice(1);
  const [dark, shot, blueShot] = shots.map(readPng);
  const f = colourShift(shot.rgb, dark.rgb, dark.width);
  const ok =
    kind === "red" ? f.red.count > 300 && f.red.count > 5 * f.blue.count
    : kind === "blue" ? f.blue.count > 300 && f.blue.count > 5 * f.red.count
    : f.blue.count > 300 && Math.abs(f.blue.x - colourShift(blueShot.rgb, dark.rgb, dark.width).blue.x) > 0.05 * dark.width;
  process.exit(ok ? 0 : 1);
}
const files = args;
if (files.length !== 4) {
  console.error("usage: check-beam-shots.mjs <dark.png> <red.png> <blue.png> <blue-panned.png>");
  process.exit(2);
}
const [base, red, blue, moved] = files.map(readPng);
const figures = {
  red: colourShift(red.rgb, base.rgb, base.width),
  blue: colourShift(blue.rgb, base.rgb, base.width),
  moved: colourShift(moved.rgb, base.rgb, base.width),
};
console.log(JSON.stringify(figures));
const failures = [];
if (!(figures.red.red.count > 300 && figures.red.red.count > 5 * figures.red.blue.count)) failures.push("red DMX did not give a red beam");
if (!(figures.blue.blue.count > 300 && figures.blue.blue.count > 5 * figures.blue.red.count)) failures.push("blue DMX did not give a blue beam");
if (!(figures.moved.blue.count > 300)) failures.push("the panned beam is not blue");
else if (!(Math.abs(figures.moved.blue.x - figures.blue.blue.x) > 0.05 * base.width)) failures.push("the beam did not move with pan");
for (const f of failures) console.log(`FAIL: ${f}`);
process.exit(failures.length ? 1 : 0);
