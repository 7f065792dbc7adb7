// Installs the open library into the window's fixture library in the
// background: once the window's stage has drawn its first picture, or sooner
// when something that lists or looks up its records is first used.
import { useEffect } from "react";
import { openModules } from "virtual:lumiko-open-library";
import { type FixtureLibrary, openModuleLoader, type OpenLibraryRow } from "./library";
import { fixtureLibrary } from "./shared";

export { fixtureLibrary };

type IndexModule = { default: { fixtures: OpenLibraryRow[] } };

/**
 * Fetches the open library's index and installs it with a loader of its
 * files. A failure is written to the console and leaves the open layer empty.
 */
export async function loadOpenLibrary(
  library: FixtureLibrary = fixtureLibrary,
  loadIndex: () => Promise<IndexModule> = () => import("./open/index.json") as unknown as Promise<IndexModule>,
  modules: Record<string, () => Promise<unknown>> = openModules,
): Promise<void> {
  try {
    const index = await loadIndex();
    library.setOpen(index.default.fixtures, openModuleLoader(modules));
  } catch (error) {
    console.error("Could not load the open fixture libraries:", error);
  }
}

let requested: Promise<void> | null = null;

/** Loads the open library into the window's library once; every later call answers the same load. */
export function requestOpenLibrary(): Promise<void> {
  requested ??= loadOpenLibrary();
  return requested;
}

/** For the parts that list or look up the open library's records: loads it when they first show. */
export function useOpenLibrary(): void {
  useEffect(() => void requestOpenLibrary(), []);
}
