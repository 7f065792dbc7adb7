import { defineConfig } from "vite";
import { resolve } from "node:path";

// The bridge and access-check test pages, embedded into the test harness program only.
export default defineConfig({
  root: resolve(__dirname, "harness"),
  base: "/",
  build: {
    outDir: resolve(__dirname, "harness-dist"),
    emptyOutDir: true,
    rollupOptions: {
      input: { index: resolve(__dirname, "harness/index.html"), acl: resolve(__dirname, "harness/acl.html") },
    },
  },
});
