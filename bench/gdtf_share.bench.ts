// The GDTF Share search over a 30,000-row list, once per keystroke of a query
// typed letter by letter. Run from app/: npm run bench (Node; Chromium's
// figure: gdtf_share_chromium.mjs).
import { bench, describe } from "vitest";
import type { ShareFixture } from "../app/src/api";
import { matchShareRows } from "../app/src/fixtures/gdtfShare";

// @ts-expect-error: a plain module shared with the Chromium benchmark
import { shareRows } from "./share_rows.mjs";

const rows: ShareFixture[] = shareRows(30000);

describe("GDTF Share search, 30,000 rows", () => {
  bench("typing \"robe spot 12\": 12 keystrokes, each searching all rows", () => {
    const query = "robe spot 12";
    for (let n = 1; n <= query.length; n++) matchShareRows(rows, query.slice(0, n));
  });
});
