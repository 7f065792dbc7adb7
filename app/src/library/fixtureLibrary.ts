// Installs the open library into the window's fixture library in the
// background (see `provideOpenLibrary` for when).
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
