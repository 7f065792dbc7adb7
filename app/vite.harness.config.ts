import { defineConfig } from "vite";
import { resolve } from "node:path";

// The bridge test page, embedded into the test harness program only.
export default defineConfig({
  root: resolve(__dirname, "harness"),
  base: "/",
  build: { outDir: resolve(__dirname, "harness-dist"), emptyOutDir: true },
});
