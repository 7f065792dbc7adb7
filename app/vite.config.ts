/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { licences } from "./vite.licences.ts";
import { openLibrary } from "./vite.openLibrary.ts";
import { pdfjsAssets } from "./vite.pdfjs.ts";

// The three window pages. The build output is embedded into the desktop
// program, so nothing here may depend on a server at run time.
export default defineConfig({
  plugins: [react(), openLibrary(), pdfjsAssets(), licences()],
  // Workers are module files of our own origin (the stage's room textures, the PDF reader).
  worker: { format: "es" },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // The open library's maker files are data modules loaded only when a
    // fixture of theirs is needed; the largest hold about a megabyte.
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        mini: resolve(import.meta.dirname, "mini.html"),
        settings: resolve(import.meta.dirname, "settings.html"),
      },
      // Packing the open library's data takes most of a build by design.
      checks: { pluginTimings: false },
    },
  },
  test: {
    // Tests run in Node; a file that needs a document (components, keys, storage) starts with
    // `// @vitest-environment jsdom`. Setting up jsdom costs each file over a second of processor time.
    environment: "node",
    // Test files run in worker threads, not child processes: a third less processor time for the same files.
    pool: "threads",
    include: ["src/**/*.test.{ts,tsx}"],
    // Time-outs catch a test that hangs, never a slow machine: property tests and room builds take seconds of
    // processor time, and CI's machine may be small and busy.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
