// The editing commands of the main window's items (fixtures and objects): moving, nudging, copies, flags,
// removal and testing, and the items' context menu that offers them.
import { useCallback, useState } from "react";
import { api } from "../api";
import { channelTester } from "../fixtures/channelTester";
import { fixtureLibrary } from "../library/shared";
import { dmxUniverses } from "../live";
import { translate } from "../shell/i18n";
import { macOrOther } from "../shell/platform";
import { nudgeSteps, type Units } from "../shell/units";
import { copyFixture, duplicateObject, duplicateSelection, makeArray, mirrorObject, type ArrayLayout } from "../show/copies";
import { dropNewObjects, moveFixture, moveObject, moveSelection, nudgeSelection, resolveAttachments, type FixtureMover } from "../show/placement";
import { selectedIds, type Selection } from "../show/selection";
import type { ShowDocument, ShowFixture, Vec3 } from "../show/types";
import { isCommandId, type CommandArgs, type CommandId } from "./commands";
import { removal } from "./removal";
import { contextMenuEntries } from "./StageEditing";

/** A fixture can be tested when the library knows its mode and it isn't under test already. */
const canTest = (fixture: ShowFixture) => fixtureLibrary.mode(fixture.fixtureId, fixture.modeId) !== undefined && !channelTester.has(fixture.id);

/** Starts testing a fixture with the current data of its universe; the inspector then shows it. */
function startTest(fixture: ShowFixture): void {
  const mode = fixtureLibrary.mode(fixture.fixtureId, fixture.modeId);
  if (!mode) return;
  channelTester.start(fixture.id, mode, dmxUniverses.universes.get(fixture.universe)?.data ?? null, fixture.address);
}

/** The items a context menu acts on: the selection when the item is in it, else the item alone. */
function actedOn(selection: Selection, id: string): string[] {
  const ids = selectedIds(selection);
  return ids.includes(id) ? ids : [id];
}

/** Sets or clears a flag on fixtures and objects (objects keep it only when set). */
export function setFlag(show: ShowDocument, ids: readonly string[], flag: "hidden" | "locked", on: boolean): ShowDocument {
  const wanted = new Set(ids);
  const fixtures = show.fixtures.map((f) => {
    if (!wanted.has(f.id)) return f;
    const { [flag]: _, ...rest } = f;
    return on ? { ...rest, [flag]: true } : (rest as typeof f);
  });
  const objects = show.objects?.map((o) => {
    if (!wanted.has(o.id)) return o;
    const { [flag]: _, ...rest } = o;
    return on ? { ...rest, [flag]: true as const } : (rest as typeof o);
  });
  return resolveAttachments({ ...show, fixtures, ...(objects ? { objects } : {}) });
}

const fixtureMover: FixtureMover = (show, id, position, rotation) => moveFixture(show, id, position, rotation, (p) => fixtureLibrary.get(p));

/** The show with one item (and the rest of the selection with it) moved and turned as a drag leaves it. */
function transformed(show: ShowDocument, id: string, position: Vec3, rotation: Vec3, also: readonly string[]): ShowDocument {
  if (also.length > 0) return moveSelection(show, id, [id, ...also], position, rotation, fixtureMover);
  if (show.fixtures.some((f) => f.id === id)) return fixtureMover(show, id, position, rotation);
  return moveObject(show, id, position, rotation[1]);
}

export interface EditingDeps {
  show: ShowDocument;
  commit: (change: (show: ShowDocument) => ShowDocument, key?: string) => void;
  selection: Selection;
  setSelection: (selection: Selection) => void;
  units: Units;
  showToast: (text: string, error?: boolean) => void;
  /** Shows the inspector (a fixture under test is shown there). */
  showInspector: () => void;
  /** Runs a command of the window's table (a context menu's choice). */
  run: (id: CommandId, args?: CommandArgs) => void;
}

export function useEditingCommands({ show, commit, selection, setSelection, units, showToast, showInspector, run }: EditingDeps) {
  // the object the array dialog makes copies of
  const [arrayFor, setArrayFor] = useState<string | null>(null);

  const onTransform = useCallback(
    (id: string, position: Vec3, rotation: Vec3) => {
      const also = selection.primary === id ? selection.also : [];
      commit((s) => transformed(s, id, position, rotation, also));
    },
    [commit, selection],
  );
  const preview = useCallback(
    (id: string, position: Vec3, rotation: Vec3) => transformed(show, id, position, rotation, selection.primary === id ? selection.also : []),
    [show, selection],
  );

  const nudge = useCallback(
    (dx: number, dz: number, large: boolean) => {
      const ids = selectedIds(selection);
      const objects = show.objects ?? [];
      const one = ids.length === 1 ? objects.find((o) => o.id === ids[0]) : undefined;
      if (ids.length < 2 && (!one || one.locked || one.hidden)) return;
      const steps = nudgeSteps(units);
      const step = large ? steps.large : steps.small;
      commit((s) => nudgeSelection(s, ids, dx * step, dz * step, fixtureMover), `nudge:${ids.join(",")}`);
    },
    [selection, show.objects, units, commit],
  );

  const remove = useCallback(
    (ids: readonly string[]) => {
      const r = removal(show, [...ids], macOrOther("⌘Z", "Ctrl+Z"), translate, fixtureLibrary);
      if (!r) return;
      if (r.ids.length > 0) commit(r.change);
      showToast(r.text);
    },
    [show, commit, showToast],
  );

  const duplicate = useCallback(
    (ids: readonly string[]) => {
      if (ids.length === 0) return;
      const objects = show.objects ?? [];
      if (ids.length === 1 && objects.some((o) => o.id === ids[0])) {
        const copy = duplicateObject(objects, ids[0]);
        if (!copy) return;
        commit((s) => dropNewObjects(s, { ...s, objects: [...(s.objects ?? []), copy] }));
        setSelection({ primary: copy.id, also: [] });
        return;
      }
      if (ids.length === 1) {
        const made = copyFixture(fixtureLibrary, show, ids[0], "beside", fixtureMover);
        const name = show.fixtures.find((f) => f.id === ids[0])?.name ?? "";
        if (!made) return showToast(translate("No free channels for a copy of {0}.", { 0: name }), true);
        commit(() => made[0]);
        setSelection({ primary: made[1], also: [] });
        return;
      }
      const made = duplicateSelection(fixtureLibrary, show, [...ids], fixtureMover);
      if (!made) return showToast(translate("No free channels for copies of these fixtures."), true);
      commit(() => made[0]);
      setSelection({ primary: made[1][0] ?? null, also: made[1].slice(1) });
    },
    [show, commit, showToast, setSelection],
  );
  const mirror = useCallback(
    (id: string) => {
      const objects = show.objects ?? [];
      if (objects.some((o) => o.id === id)) {
        const copy = mirrorObject(objects, id);
        if (!copy) return;
        commit((s) => dropNewObjects(s, { ...s, objects: [...(s.objects ?? []), copy] }));
        setSelection({ primary: copy.id, also: [] });
        return;
      }
      const made = copyFixture(fixtureLibrary, show, id, "other-side", fixtureMover);
      const name = show.fixtures.find((f) => f.id === id)?.name ?? "";
      if (!made) return showToast(translate("No free channels for a copy of {0}.", { 0: name }), true);
      commit(() => made[0]);
      setSelection({ primary: made[1], also: [] });
    },
    [show, commit, showToast, setSelection],
  );
  const makeCopies = useCallback(
    (layout: ArrayLayout) => {
      if (!arrayFor) return;
      const before = new Set((show.objects ?? []).map((o) => o.id));
      const next = makeArray(show, arrayFor, layout);
      commit(() => next);
      const made = (next.objects ?? []).filter((o) => !before.has(o.id)).map((o) => o.id);
      setSelection({ primary: arrayFor, also: made });
      setArrayFor(null);
    },
    [arrayFor, show, commit, setSelection],
  );

  const test = useCallback(
    (id: string) => {
      const fixture = show.fixtures.find((f) => f.id === id);
      if (!fixture) return;
      startTest(fixture);
      setSelection({ primary: id, also: [] });
      showInspector();
    },
    [show, setSelection, showInspector],
  );
  const flag = useCallback(
    (ids: readonly string[], which: "hidden" | "locked", on: boolean) => commit((s) => setFlag(s, ids, which, on)),
    [commit],
  );
  /** A list row's eye or lock: the flag turned over on that fixture alone. */
  const toggleFlag = useCallback(
    (id: string, which: "hidden" | "locked") => flag([id], which, !show.fixtures.find((f) => f.id === id)?.[which]),
    [flag, show.fixtures],
  );
  const selectGroup = useCallback(
    (id: string) => {
      const group = (show.objects ?? []).find((o) => o.id === id)?.group;
      const members = (show.objects ?? []).filter((o) => o.group === group).map((o) => o.id);
      setSelection({ primary: id, also: members.filter((m) => m !== id) });
    },
    [show.objects, setSelection],
  );

  // The items' context menu: its entries' ids are the item commands' (`item:` and the entry's id).
  const onContextMenu = useCallback(
    (id: string | null) => {
      if (!id) return;
      const ids = actedOn(selection, id);
      if (ids.length === 1) setSelection({ primary: id, also: [] });
      const entries = contextMenuEntries(show, ids, canTest);
      if (entries.length === 0) return;
      api
        .popupMenu(entries)
        .then((chosen) => {
          const command = `item:${chosen}`;
          if (chosen !== null && isCommandId(command)) run(command, { target: { ids, id } });
        })
        .catch((error) => console.error("Could not show the context menu:", error));
    },
    [selection, show, setSelection, run],
  );

  return { arrayFor, setArrayFor, onTransform, preview, nudge, remove, duplicate, mirror, makeCopies, test, flag, toggleFlag, selectGroup, onContextMenu };
}
