// pdf.js's standard font data and character maps as build files under
// "pdfjs/", read by the manual reader when a PDF needs them.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

const PDFJS = resolve(import.meta.dirname, "node_modules/pdfjs-dist");
const FOLDERS = ["standard_fonts", "cmaps"];

export function pdfjsAssets(): Plugin {
  return {
    name: "lumiko-pdfjs-assets",
    apply: "build",
    generateBundle() {
      for (const folder of FOLDERS)
        for (const name of readdirSync(join(PDFJS, folder)))
          if (!name.startsWith("LICENSE"))
            this.emitFile({ type: "asset", fileName: `pdfjs/${folder}/${name}`, source: readFileSync(join(PDFJS, folder, name)) });
    },
  };
}
