// The user's own fixtures as the window sees them: the back end's fixtures
// folder feeds the user layer of the shared library, and saving, deleting,
// exporting and importing go through the back end's commands. Command
// failures reach the caller as thrown errors.

import { api } from "../api";
import { translate } from "../shell/i18n";
import { fixtureFileContent, fixtureFileName, NAMED_FAILURE, type ImportResult } from "./import/fixtureFile";
import { convertImport } from "./import/importWorker";
import type { FixtureLibrary } from "./library";
import type { FixtureProfile } from "./profile/types";
import { USER_PREFIX, validateProfile } from "./profile/validate";
import { fixtureLibrary } from "./shared";

export const IMPORT_FILTER = { name: "Fixture (lumiko, Open Fixture Library, QLC+, GDTF)", extensions: ["json", "qxf", "gdtf"] };
export const EXPORT_FILTER = { name: "lumiko fixture", extensions: ["json"] };

/** A file dialog's filter with its name in the user's language. */
const shownFilter = (filter: { name: string; extensions: string[] }) => ({ ...filter, name: translate(filter.name) });

/** Lists the fixtures folder again and hands its profiles to the user layer. */
export async function reloadUserFixtures(library: FixtureLibrary = fixtureLibrary): Promise<void> {
  const list = await api.listUserFixtures();
  library.setUser(list.fixtures);
}

/** The first listing at page start; a failure is only written to the console. */
export async function loadUserFixtures(library: FixtureLibrary = fixtureLibrary): Promise<void> {
  try {
    await reloadUserFixtures(library);
  } catch (error) {
    console.error("Could not read your fixtures folder:", error);
  }
}

/** Saves a valid user fixture and lists the folder again; answers the problems that kept it from being saved. */
export async function saveValidUserFixture(profile: FixtureProfile, library: FixtureLibrary = fixtureLibrary): Promise<string[]> {
  if (typeof profile.id !== "string" || !profile.id.startsWith(USER_PREFIX)) return [`id must start with "${USER_PREFIX}"`];
  const problems = validateProfile(profile);
  if (problems.length > 0) return problems;
  await api.saveUserFixture(profile);
  await reloadUserFixtures(library);
  return [];
}

export async function deleteUserFixtureAndReload(id: string, library: FixtureLibrary = fixtureLibrary): Promise<void> {
  await api.deleteUserFixture(id);
  await reloadUserFixtures(library);
}

/** Asks where to save the fixture file and writes it; answers the path, or nothing when cancelled. */
export async function exportFixtureToFile(profile: FixtureProfile): Promise<string | undefined> {
  const path = await api.pickFileToSave({ defaultPath: fixtureFileName(profile), filters: [shownFilter(EXPORT_FILTER)] });
  if (path === null || path === undefined) return undefined;
  await api.exportFixtureFile(path, fixtureFileContent(profile));
  return path;
}

/**
 * Asks for a fixture file and reads it into an import result; nothing when cancelled. When `signal` (the job's
 * owner) aborts, the conversion ends and the promise is rejected.
 */
export async function importFixtureFromFile(library: FixtureLibrary = fixtureLibrary, signal?: AbortSignal): Promise<ImportResult | undefined> {
  const path = await api.pickFileToOpen({ title: translate("Import a Fixture"), multiple: false, directory: false, filters: [shownFilter(IMPORT_FILTER)] });
  if (path === null || path === undefined) return undefined;
  const answer = await api.readFixtureFile(path);
  return namedFailure(await convertImport({ kind: "file", answer, makers: library.makers(), now: new Date() }, signal), path);
}

/** A file that isn't a fixture file, said with its name and what is wrong with it. */
export function namedFailure(result: ImportResult, path: string): ImportResult {
  if (!("error" in result) || result.detail === undefined) return result;
  const name = path.split(/[\\/]/).pop() || path;
  return { error: { text: NAMED_FAILURE, values: { 0: result.error, 1: name, 2: result.detail } } };
}
