// A test page that the end-to-end test serves on the program's origin: it
// imports picked fixture files into the user's fixtures as the Add Fixtures
// dialog does (new ones are saved), lists the user layer, and exports a user
// fixture through the save dialog. The test answers both dialogs.
import { compareFixtureVersions, sortedJson } from "../../src/library/import/fixtureFile";
import { fixtureLibrary } from "../../src/library/shared";
import {
  exportFixtureToFile,
  importFixtureFromFile,
  loadUserFixtures,
  saveValidUserFixture,
} from "../../src/library/userFixtures";

declare global {
  interface Window {
    __lumikoUserFixtures?: {
      importPicked: () => Promise<unknown>;
      userIds: () => string[];
      exportFixture: (id: string) => Promise<string | null>;
    };
  }
}

void loadUserFixtures().then(() => {
  window.__lumikoUserFixtures = {
    importPicked: async () => {
      const result = await importFixtureFromFile();
      if (result === undefined) return { cancelled: true };
      if ("error" in result) return { error: result.error };
      const stored = fixtureLibrary.inLayer("user", result.def.id);
      const comparison = compareFixtureVersions(result.def, stored, result.converted === true);
      const problems = comparison.kind === "new" ? await saveValidUserFixture(result.def) : [];
      return {
        id: result.def.id,
        comparison: comparison.kind,
        problems,
        identical: stored !== undefined && sortedJson(stored) === sortedJson(result.def),
      };
    },
    userIds: () => [...fixtureLibrary.layers.user.byId.keys()].sort(),
    exportFixture: async (id: string) => {
      const profile = fixtureLibrary.inLayer("user", id);
      if (!profile) throw new Error(`no user fixture ${id}`);
      return (await exportFixtureToFile(profile)) ?? null;
    },
  };
});
