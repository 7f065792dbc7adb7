import { defineConfig } from "vite";
import { resolve } from "node:path";
import { openLibrary } from "./vite.openLibrary.ts";

// The bridge and access-check test pages, and the fixture library check, embedded into the test harness
// program only.
export default defineConfig({
  root: resolve(import.meta.dirname, "harness"),
  base: "/",
  plugins: [openLibrary()],
  build: {
    outDir: resolve(import.meta.dirname, "harness-dist"),
    emptyOutDir: true,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "harness/index.html"),
        acl: resolve(import.meta.dirname, "harness/acl.html"),
        library: resolve(import.meta.dirname, "harness/library.html"),
      },
    },
  },
});
