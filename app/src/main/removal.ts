// Delete and Backspace on the stage: which of the selected items go (locked
// ones stay) and the toast that says what happened.

import { removeFixtures, type ShowLibrary } from "../show/document";
import { removeObjects } from "../show/objects/create";
import { objectName } from "../show/objects/kinds";
import type { ShowDocument } from "../show/types";

type Translate = (text: string, values?: Record<string, unknown>) => string;

export interface Removal {
  /** The ids that go; empty when everything selected is locked. */
  ids: string[];
  change: (show: ShowDocument) => ShowDocument;
  text: string;
}

/** What removing the selected ids does; null when none of them is in the show. */
export function removal(show: ShowDocument, ids: readonly string[], undoKeys: string, translate: Translate, library: ShowLibrary): Removal | null {
  const wanted = new Set(ids);
  const fixtures = show.fixtures.filter((f) => wanted.has(f.id));
  const objects = (show.objects ?? []).filter((o) => wanted.has(o.id));
  if (fixtures.length + objects.length === 0) return null;
  const goingFixtures = fixtures.filter((f) => !f.locked);
  const goingObjects = objects.filter((o) => !o.locked);
  const going = [...goingFixtures.map((f) => f.id), ...goingObjects.map((o) => o.id)];
  const locked = fixtures.length + objects.length - going.length;
  if (going.length === 0) {
    const text =
      fixtures.length > 0
        ? translate("Everything selected is locked. Unlock it to remove it.")
        : translate("Those objects are locked. Unlock them to remove them.");
    return { ids: [], change: (s) => s, text };
  }
  const gone = new Set(going);
  const change = (s: ShowDocument) =>
    removeObjects(
      removeFixtures(
        s,
        s.fixtures.filter((f) => gone.has(f.id)).map((f) => f.id),
        library,
      ),
      going,
    );
  let text: string;
  if (going.length === 1) {
    const name = goingFixtures[0]?.name ?? objectName(goingObjects[0], translate);
    text = translate("Removed {0}. Undo with {keys}.", { 0: name, keys: undoKeys });
  } else {
    const stayed = locked > 0 ? translate(" ({0} locked stayed)", { 0: locked }) : "";
    if (goingFixtures.length === 0) text = translate("Removed {0} objects{1}. Undo with {keys}.", { 0: goingObjects.length, 1: stayed, keys: undoKeys });
    else if (goingObjects.length === 0) text = translate("Removed {0} fixtures{1}. Undo with {keys}.", { 0: goingFixtures.length, 1: stayed, keys: undoKeys });
    else
      text = translate("Removed {0} fixtures and {1} objects{2}. Undo with {keys}.", {
        0: goingFixtures.length,
        1: goingObjects.length,
        2: stayed,
        keys: undoKeys,
      });
  }
  return { ids: going, change, text };
}
