// Adding to the show from the main window: Add Fixtures (with the fixture it shows first), Add Objects, the
// fixture editor (New Fixture, an edit, or one opened from Add Fixtures or the SoundSwitch import's picker),
// and placing what they add with a click on the stage.
import { useCallback, useState, type Dispatch, type SetStateAction } from "react";
import { addFixtures, type AddRequest } from "../fixtures/addFixtures";
import type { EditorStart } from "../fixtures/FixtureEditor";
import type { ProfileChoice } from "../fixtures/ProfilePicker";
import type { FixtureProfile } from "../library/profile/types";
import { fixtureLibrary } from "../library/shared";
import { translate } from "../shell/i18n";
import type { Selection } from "../show/selection";
import type { ShowDocument, ShowFixture } from "../show/types";
import { applyFixtureUpdate } from "../show/updates";
import { addedNotice } from "./addedNotice";
import type { AddObjectsRequest } from "./AddObjectsDialog";
import type { NewFixtureEntry } from "./commands";

/**
 * Something being placed on the stage by a click: its name for the placing bar, and what a click does. The
 * dialogs that add fixtures and objects set it.
 */
export interface PlacingRequest {
  name: string;
  label?: string;
  hint?: string;
  place: (x: number, z: number, objectId: string | null, y: number) => void;
}

/** What Add Fixtures shows first when it opens. */
export interface AddingAt {
  fixtureId?: string;
  modeId?: string;
}

export interface AddingDeps {
  show: ShowDocument;
  commit: (change: (show: ShowDocument) => ShowDocument, key?: string) => void;
  setPlacing: Dispatch<SetStateAction<PlacingRequest | null>>;
  setSelection: (selection: Selection) => void;
  noteFixturesAdded: (count: number) => void;
  showToast: (text: string, error?: boolean, reveal?: boolean) => void;
  /** The SoundSwitch import is open: a fixture New Fixture made from its picker goes back to the row. */
  importing: boolean;
  setImportMade: (choice: ProfileChoice) => void;
  /** Runs work the user waits for, saying meanwhile that it is under way. */
  work: (text: string, job: () => void) => void;
}

export function useAddingController({ show, commit, setPlacing, setSelection, noteFixturesAdded, showToast, importing, setImportMade, work }: AddingDeps) {
  const [editor, setEditor] = useState<EditorStart | null>(null);
  // Add Fixtures, with the fixture (and mode) it shows first; and, while the editor it opened is open, what it showed
  const [adding, setAdding] = useState<AddingAt | null>(null);
  const [editorFromAdd, setEditorFromAdd] = useState<AddingAt | null>(null);
  const [addObjectsOpen, setAddObjectsOpen] = useState(false);
  // the fixtures added in this window (the lights panel marks them)
  const [addedIds, setAddedIds] = useState<ReadonlySet<string>>(() => new Set());

  const addFixturesOpen = useCallback(() => setAdding({}), []);
  const addObjects = useCallback(() => setAddObjectsOpen(true), []);
  const newFixture = useCallback((entry: NewFixtureEntry) => setEditor(entry === "template" ? { kind: "new" } : { kind: "new", entry }), []);
  const editFixture = useCallback((def: FixtureProfile) => setEditor({ kind: "edit", def }), []);
  /** New Fixture for a SoundSwitch row, seeded with what the row knows. */
  const newFromSeed = useCallback((seed: Extract<EditorStart, { kind: "new" }>["seed"]) => setEditor({ kind: "new", seed }), []);
  /** Add Fixtures hands over to the editor; closing the editor comes back to it. */
  const editorFromAddFixtures = useCallback(
    (start: EditorStart) => {
      setEditorFromAdd(adding);
      setAdding(null);
      setEditor(start);
    },
    [adding],
  );

  const onFixtureSaved = useCallback(
    (profile: FixtureProfile) => {
      const seed = editor?.kind === "new" ? editor.seed : undefined;
      setEditor(null);
      // a fixture made from the SoundSwitch import's picker goes back to the row being picked
      if (importing && seed) {
        const modes = profile.modes.map((m) => ({ id: m.id, footprint: fixtureLibrary.mode(profile.id, m.id)?.footprint }));
        const mode = modes.find((m) => m.footprint === seed.channels) ?? modes[0];
        if (mode) setImportMade({ fixtureId: profile.id, modeId: mode.id });
      }
      // a show that keeps its own copy of the fixture takes the saved one
      if ((show.customFixtures ?? []).some((p) => p.id === profile.id)) commit((s) => applyFixtureUpdate(s, profile), "fixture-editor");
      showToast(translate("Saved {0}.", { 0: `${profile.manufacturer} ${profile.model}` }), false, true);
      // the editor opened from Add Fixtures goes back to it, on the saved fixture
      if (editorFromAdd) {
        setEditorFromAdd(null);
        setAdding({ fixtureId: profile.id });
      }
    },
    [show, commit, showToast, editor, importing, editorFromAdd, setImportMade],
  );
  const closeEditor = useCallback(() => {
    setEditor(null);
    if (editorFromAdd) {
      setAdding(editorFromAdd);
      setEditorFromAdd(null);
    }
  }, [editorFromAdd]);
  const useFromEditor = useCallback((choice: { fixtureId: string; modeId: string }) => {
    setEditor(null);
    setEditorFromAdd(null);
    setAdding({ fixtureId: choice.fixtureId, modeId: choice.modeId });
  }, []);

  // Add Fixtures hands over its request; a click on the stage then makes the fixtures there.
  const onAddFixtures = useCallback(
    (request: AddRequest) => {
      setAdding(null);
      const name = request.def.model;
      setPlacing({
        name,
        label: translate("Placing the {0}", { 0: request.quantity > 1 ? `${request.quantity} × ${name}` : name }),
        hint: translate("Click the stage where you want it"),
        place: (x, z, objectId) => {
          const point: [number, number] = [Math.round(x / 0.05) * 0.05, Math.round(z / 0.05) * 0.05];
          setPlacing(null);
          work(request.quantity > 1 ? translate("Adding {0} fixtures…", { 0: request.quantity }) : translate("Adding {0}…", { 0: name }), () => {
            let ids: string[] = [];
            let fixtures: readonly ShowFixture[] = [];
            commit((s) => {
              const made = addFixtures(s, request, point, objectId, fixtureLibrary);
              if (!made) return s;
              ids = made.ids;
              fixtures = made.show.fixtures;
              return made.show;
            });
            if (ids.length === 0) return;
            setSelection({ primary: ids[0], also: ids.slice(1) });
            setAddedIds((held) => new Set([...held, ...ids]));
            noteFixturesAdded(ids.length);
            showToast(addedNotice(fixtures, ids, name, translate), false, true);
          });
        },
      });
    },
    [commit, noteFixturesAdded, showToast, setPlacing, setSelection, work],
  );
  // Add Objects hands over its request the same way.
  const onPlaceObjects = useCallback(
    (request: AddObjectsRequest) => {
      setAddObjectsOpen(false);
      setPlacing({
        ...request,
        place: (x, z, objectId) => {
          const ids = request.add(x, z, objectId);
          setPlacing(null);
          if (ids.length) setSelection({ primary: ids[0], also: ids.slice(1) });
        },
      });
    },
    [setPlacing, setSelection],
  );

  return {
    editor,
    adding,
    setAdding,
    editorFromAdd,
    addObjectsOpen,
    setAddObjectsOpen,
    addedIds,
    addFixturesOpen,
    addObjects,
    newFixture,
    editFixture,
    newFromSeed,
    editorFromAddFixtures,
    onFixtureSaved,
    closeEditor,
    useFromEditor,
    onAddFixtures,
    onPlaceObjects,
  };
}
