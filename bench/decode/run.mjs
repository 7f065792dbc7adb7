// Runs the decode benchmark with the web UI's own Vite (TypeScript and the
// built-in catalogue load as they do in the page). Start it with
//   node --expose-gc bench/decode/run.mjs
// from the repository folder, after `npm ci` in app/.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const app = join(here, "..", "..", "app");
const vitePath = createRequire(join(app, "package.json")).resolve("vite");
const { createServer, createServerModuleRunner } = await import(pathToFileURL(vitePath).href);

const server = await createServer({
  configFile: false,
  root: app,
  appType: "custom",
  logLevel: "warn",
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const runner = createServerModuleRunner(server.environments.ssr, { hmr: false });
  const bench = await runner.import(join(here, "decode-bench.ts"));
  bench.run();
  await runner.close();
} finally {
  await server.close();
}
