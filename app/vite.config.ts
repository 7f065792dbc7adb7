/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { openLibrary } from "./vite.openLibrary.ts";

// The three window pages. The build output is embedded into the desktop
// program, so nothing here may depend on a server at run time.
export default defineConfig({
  plugins: [react(), openLibrary()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        mini: resolve(import.meta.dirname, "mini.html"),
        settings: resolve(import.meta.dirname, "settings.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
