// Runs the effects benchmark (autoloop player: generate and compile, and the
// per-frame read) with the web UI's own Vite. Start it with
//   node --expose-gc bench/effects/run.mjs
// from the repository folder, after `npm ci` in app/.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runWithVite } from "../node-runner.mjs";

await runWithVite(join(dirname(fileURLToPath(import.meta.url)), "effects-bench.ts"));
