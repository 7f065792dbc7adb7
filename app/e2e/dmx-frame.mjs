// Prints a universe of the fixture-visual show as comma-separated values for
// ola_set_dmx: `lit` or `dark`, then optionally the moving head's colour
// (red, blue) and its pan value.
//   node dmx-frame.mjs dark [red|blue] [pan]
import { frame } from "./fixture-visuals.js";

const [state = "dark", colour, pan] = process.argv.slice(2);
const head = colour === "red" ? [255, 0, 0] : colour === "blue" ? [0, 0, 255] : null;
console.log(frame({ lit: state === "lit", head, pan: pan === undefined ? 128 : Number(pan) }).join(","));
