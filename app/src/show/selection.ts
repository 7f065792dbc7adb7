// What is selected on the stage: a primary item (the one the gizmo and the
// inspector follow) and others selected with it. Fixture and object ids
// share one selection.

export interface Selection {
  primary: string | null;
  also: readonly string[];
}

export const NOTHING_SELECTED: Selection = { primary: null, also: [] };

/** Every selected id, the primary first. */
export function selectedIds(selection: Selection): string[] {
  return selection.primary === null ? [...selection.also] : [selection.primary, ...selection.also];
}

/** Shift-click: the id joins or leaves the selection; without a primary it becomes it. */
export function toggleSelect(selection: Selection, id: string): Selection {
  if (selection.primary === null) return { primary: id, also: selection.also.filter((a) => a !== id) };
  if (selection.primary === id) {
    const [first = null, ...rest] = selection.also;
    return { primary: first, also: rest };
  }
  return selection.also.includes(id)
    ? { primary: selection.primary, also: selection.also.filter((a) => a !== id) }
    : { primary: selection.primary, also: [...selection.also, id] };
}

/** A range or a box of ids joins the selection; without a primary the anchor (when among them) or the first leads. */
export function addToSelection(selection: Selection, ids: readonly string[], anchor: string | null = null): Selection {
  const have = new Set(selectedIds(selection));
  const fresh = ids.filter((id, i) => !have.has(id) && ids.indexOf(id) === i);
  if (selection.primary !== null) return fresh.length === 0 ? selection : { primary: selection.primary, also: [...selection.also, ...fresh] };
  const all = [...selection.also, ...fresh];
  if (all.length === 0) return selection;
  const primary = anchor !== null && all.includes(anchor) ? anchor : all[0];
  return { primary, also: all.filter((id) => id !== primary) };
}

/** The selection without ids that no longer exist; the same object when nothing went. */
export function pruneSelection(selection: Selection, exists: (id: string) => boolean): Selection {
  const also = selection.also.filter(exists);
  const primaryGone = selection.primary !== null && !exists(selection.primary);
  if (!primaryGone && also.length === selection.also.length) return selection;
  if (!primaryGone) return { primary: selection.primary, also };
  const [first = null, ...rest] = also;
  return { primary: first, also: rest };
}
