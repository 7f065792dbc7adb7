import { defineConfig } from "vite";
import { resolve } from "node:path";

// The bridge and access-check test pages, embedded into the test harness program only.
export default defineConfig({
  root: resolve(import.meta.dirname, "harness"),
  base: "/",
  build: {
    outDir: resolve(import.meta.dirname, "harness-dist"),
    emptyOutDir: true,
    rollupOptions: {
      input: { index: resolve(import.meta.dirname, "harness/index.html"), acl: resolve(import.meta.dirname, "harness/acl.html") },
    },
  },
});
