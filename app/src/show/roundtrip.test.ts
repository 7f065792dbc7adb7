// The show the end-to-end test saves through save_show and loads through
// load_show is a document the reader leaves as it is, also with its keys in
// the order the back end stores them.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readShow } from "./document";
import { makeLibrary } from "./testing/fixtures";

const file = join(import.meta.dirname, "../../e2e/shows/tent-with-custom-fixtures.json");

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (typeof value !== "object" || value === null) return value;
  return Object.fromEntries(
    Object.keys(value)
      .sort()
      .map((k) => [k, sortKeys((value as Record<string, unknown>)[k])]),
  );
}

describe("the round-trip show", () => {
  const text = readFileSync(file, "utf8");
  const stored = JSON.parse(text);

  it("reads to itself", () => {
    const library = makeLibrary();
    expect(JSON.stringify(readShow(stored, library), null, 2) + "\n").toBe(text);
    expect(library.layerOf("user/my-par")).toBe("show");
  });

  it("reads to itself from the back end's key order", () => {
    expect(readShow(sortKeys(stored), makeLibrary())).toEqual(stored);
  });
});
