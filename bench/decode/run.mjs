// Runs the decode benchmark with the web UI's own Vite (TypeScript and the
// built-in catalogue load as they do in the page). Start it with
//   node --expose-gc bench/decode/run.mjs
// from the repository folder, after `npm ci` in app/.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runWithVite } from "../node-runner.mjs";

await runWithVite(join(dirname(fileURLToPath(import.meta.url)), "decode-bench.ts"));
