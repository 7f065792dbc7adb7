// The show document between the back end and the UI: load_show answers the
// stored value (or null), which is read, migrated and normalised here before
// anything uses it; save_show stores the document as it is.

import { api } from "../api";
import { fixtureLibrary } from "../library/shared";
import { readShow, type ShowLibrary } from "./document";
import type { ShowDocument } from "./types";

/** The show's document at the current version; rejects with `ShowReadError` (or the command's error). */
export async function loadShowDocument(
  id: string,
  library: ShowLibrary = fixtureLibrary,
  load: (id: string) => Promise<unknown> = api.loadShow,
): Promise<ShowDocument> {
  return readShow(await load(id), library);
}

export function saveShowDocument(
  id: string,
  show: ShowDocument,
  save: (id: string, show: unknown) => Promise<null> = api.saveShow,
): Promise<null> {
  return save(id, show);
}
