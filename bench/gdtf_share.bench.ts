// The GDTF Share search over a 30,000-row list, once per keystroke of a query
// typed letter by letter. Run from app/: npm run bench (Node; the browser's
// figure comes with the browser panel).
import { bench, describe } from "vitest";
import type { ShareFixture } from "../app/src/api";
import { matchShareRows } from "../app/src/fixtures/gdtfShare";

const makers = ["Robe lighting s.r.o.", "Clay Paky", "Martin Professional", "Chauvet Professional", "Ayrton", "GLP"];
const rows: ShareFixture[] = Array.from({ length: 30000 }, (_, i) => ({
  rid: 10000 + i,
  uuid: `${i.toString(16).padStart(8, "0")}-0000-0000-0000-000000000000`,
  manufacturer: makers[i % makers.length],
  fixture: `Fixture ${i} ${i % 3 === 0 ? "Spot" : i % 3 === 1 ? "Wash" : "Beam"}`,
  revision: "",
  uploader: i % 2 === 0 ? "Manuf." : "user",
  creator: "someone",
  lastModified: 0,
  filesize: 1,
  modes: [["Standard", 24]],
  ...(i % 4 === 0 ? { name: `F${i}` } : {}),
  ...(i % 5 === 0 ? { longName: `${makers[i % makers.length]} Fixture ${i} long` } : {}),
}));

describe("GDTF Share search, 30,000 rows", () => {
  bench("typing \"robe spot 12\": 12 keystrokes, each searching all rows", () => {
    const query = "robe spot 12";
    for (let n = 1; n <= query.length; n++) matchShareRows(rows, query.slice(0, n));
  });
});
