// The built-in catalogue: one hand-written profile document per file, stored
// as "{maker folder}/{model slug}.json"; the id is the path without ".json".
// The documents are gathered at build time and handed out in path order; the
// library sorts them itself and trusts them without validation, so a test
// keeps every document valid.

import type { FixtureProfile } from "../profile/types";

const documents = import.meta.glob<FixtureProfile>("./*/*.json", { eager: true, import: "default" });

/** Catalogue path ("generic/par-rgb.json") → document, in path order. */
export const builtInDocuments: ReadonlyMap<string, FixtureProfile> = new Map(
  Object.keys(documents)
    .sort()
    .map((path) => [path.slice(2), documents[path]]),
);

export const builtInProfiles: readonly FixtureProfile[] = [...builtInDocuments.values()];
