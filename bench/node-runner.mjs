// Runs a TypeScript benchmark module with the web UI's own Vite (TypeScript
// and the built-in catalogue load as they do in the page) and calls its `run`.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const app = join(dirname(fileURLToPath(import.meta.url)), "..", "app");

export async function runWithVite(file) {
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
    const bench = await runner.import(file);
    await bench.run();
    await runner.close();
  } finally {
    await server.close();
  }
}
