// The editing store of the main window: the show being edited with its
// history, loaded when the active show changes and saved 400 ms after the last
// change and whenever the page is hidden. One store per window, at module
// level; components read it through `useShowStore`.

import { useEffect, useSyncExternalStore } from "react";
import { api } from "../api";
import type { FixtureLibrary } from "../library/library";
import { isOpenId } from "../library/profile/validate";
import { fixtureLibrary } from "../library/shared";
import { errorText } from "../shell/errors";
import { translate } from "../shell/i18n";
import { createListeners } from "../shell/listeners";
import { newShow, readShow } from "./document";
import {
  AUTOSAVE_MS,
  initialEditingState,
  savedDocument,
  showReducer,
  trialEdited,
  type EditingAction,
  type EditingState,
  type ShowChange,
} from "./editing";
import type { ShowDocument } from "./types";
import { applyFixtureUpdate, fixtureUpdates, revisionKey } from "./updates";

export interface ShowStoreDeps {
  loadShow: (id: string) => Promise<unknown>;
  saveShow: (id: string, show: unknown) => Promise<unknown>;
  library: FixtureLibrary;
  /** Milliseconds since 1970. */
  now: () => number;
}

/** What components see of the store. */
export interface ShowStoreSnapshot {
  show: ShowDocument;
  loaded: boolean;
  loadedFor: string | null;
  /** The id whose read has ended, with its document or with an error; none while the active show is being read. */
  readFor: string | null;
  saveError: string | null;
  canUndo: boolean;
  canRedo: boolean;
  trying: boolean;
  trialEdited: boolean;
  /** The trial's before, else the present. */
  base: ShowDocument;
  editing: EditingState;
}

export interface ShowStore {
  getSnapshot(): ShowStoreSnapshot;
  subscribe(listener: () => void): () => void;
  /** Follows the active show: loads it and saves the previous one's pending change first. */
  setActive(id: string | null): void;
  commit(change: ShowChange, key?: string, gesture?: boolean): void;
  record(change: ShowChange): void;
  undo(): void;
  redo(): void;
  tryChange(change: ShowChange): void;
  apply(): void;
  discard(): void;
  /** Saves the pending change now; answers when it (and any save under way) has finished. */
  saveNow(): Promise<void>;
  /** Saves when the page is hidden; answers the function that stops it. */
  attachPage(target?: Pick<Document, "addEventListener" | "removeEventListener">): () => void;
  /** Follows the library: its show layer and the profile updates (started by `attachPage` as well). */
  followLibrary(): () => void;
}

const openKept = (show: ShowDocument) =>
  (show.customFixtures ?? []).map((p) => p.id).filter((id) => isOpenId(id));

export function createShowStore(deps: ShowStoreDeps): ShowStore {
  const listeners = createListeners();
  let editing = initialEditingState();
  let activeId: string | null = null;
  /** The id whose document is in the store, set once it is read. */
  let loadedId: string | null = null;
  let loaded = false;
  let saveError: string | null = null;
  /** A failed read: nothing is saved for this show. */
  let noSave = false;
  let lastSaved: ShowDocument | null = null;
  /** Documents waiting to be saved, by show id: the loaded show's, and any whose save failed. */
  const pending = new Map<string, ShowDocument>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let saving: Promise<void> = Promise.resolve();
  let loadToken = 0;
  /** Silent profile updates already taken in for the loaded show: "{profile id}\n{revision key}". */
  let handledUpdates = new Set<string>();
  let layerFor: ShowDocument["customFixtures"] | null = null;
  let snapshot: ShowStoreSnapshot | null = null;

  const getSnapshot = (): ShowStoreSnapshot => {
    if (!snapshot) {
      const trying = editing.trial !== undefined;
      snapshot = {
        show: editing.present,
        loaded,
        loadedFor: loadedId,
        readFor: loaded ? activeId : null,
        saveError,
        canUndo: editing.past.length > 0,
        canRedo: editing.future.length > 0,
        trying,
        trialEdited: trialEdited(editing),
        base: editing.trial ? editing.trial.before : editing.present,
        editing,
      };
    }
    return snapshot;
  };

  const changed = () => {
    snapshot = null;
    listeners.notify();
  };

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  /** The document to keep, when it differs from the one last saved, becomes the pending save. */
  const schedule = () => {
    if (loadedId === null || noSave) return;
    const doc = savedDocument(editing);
    clearTimer();
    if (doc === lastSaved) {
      pending.delete(loadedId);
      if (pending.size === 0) return;
    } else pending.set(loadedId, doc);
    timer = setTimeout(() => {
      timer = null;
      void saveNow();
    }, AUTOSAVE_MS);
  };

  const saveNow = (): Promise<void> => {
    clearTimer();
    if (pending.size === 0) return saving;
    const jobs = [...pending];
    pending.clear();
    for (const [id, show] of jobs)
      saving = saving.then(() =>
        deps.saveShow(id, show).then(
          () => {
            if (loadedId === id) lastSaved = show;
            saveError = null;
            changed();
          },
          (error: unknown) => {
            // kept, not dropped: the next change, a hidden page or a switch of shows tries again
            if (!pending.has(id)) pending.set(id, show);
            saveError = translate("Couldn't save the stage: {0}", { 0: errorText(error) });
            changed();
          },
        ),
      );
    return saving;
  };

  const syncLibrary = () => {
    if (!loaded) return;
    const kept = editing.present.customFixtures;
    if (kept !== layerFor) {
      layerFor = kept;
      deps.library.setShow(kept ?? []);
    }
    const open = openKept(editing.present);
    if (open.length > 0) deps.library.loadOpen(open).catch(() => {});
  };

  const takeUpdates = () => {
    if (!loaded || loadedId === null || noSave) return;
    const { silent } = fixtureUpdates(editing.present, (id) => deps.library.latest(id));
    const fresh = silent.filter((p) => !handledUpdates.has(`${p.id}\n${revisionKey(p)}`));
    if (fresh.length === 0) return;
    for (const p of fresh) handledUpdates.add(`${p.id}\n${revisionKey(p)}`);
    dispatch({
      type: "commit",
      change: (show) => fresh.reduce(applyFixtureUpdate, show),
      key: "fixture-updates",
      now: deps.now(),
    });
  };

  function dispatch(action: EditingAction): void {
    // Until the active show is read the store holds a stand-in: an edit of it would act on a show the user never
    // opened and be thrown away when the real one comes.
    if (!loaded) return;
    const next = showReducer(editing, action, deps.library);
    if (next === editing) return;
    const customBefore = editing.present.customFixtures;
    const presentBefore = editing.present;
    editing = next;
    schedule();
    changed();
    if (editing.present.customFixtures !== customBefore) syncLibrary();
    if (editing.present !== presentBefore) takeUpdates();
  }

  const setActive = (id: string | null) => {
    if (id === activeId) return;
    // the previous show's change is saved under its own id
    void saveNow();
    activeId = id;
    const token = ++loadToken;
    noSave = false;
    lastSaved = null;
    loadedId = null;
    loaded = false;
    saveError = null;
    handledUpdates = new Set();
    layerFor = null;
    editing = initialEditingState(newShow());
    changed();
    if (id === null) return;
    deps
      .loadShow(id)
      .then((value) => readShow(value, deps.library))
      .then(
        (show) => {
          if (token !== loadToken) return;
          lastSaved = show;
          loadedId = id;
          layerFor = show.customFixtures;
          editing = initialEditingState(show);
          loaded = true;
          changed();
          syncLibrary();
          takeUpdates();
        },
        (error: unknown) => {
          if (token !== loadToken) return;
          noSave = true;
          loaded = true;
          saveError = translate("Couldn't read the saved stage, so changes won't be saved: {0}", { 0: errorText(error) });
          changed();
          // the previous show's kept profiles leave the library
          syncLibrary();
        },
      );
  };

  const attachPage = (target: Pick<Document, "addEventListener" | "removeEventListener"> | undefined = globalThis.document) => {
    const onHidden = () => void saveNow();
    target?.addEventListener("visibilitychange", onHidden);
    target?.addEventListener("pagehide", onHidden);
    const stopLibrary = followLibrary();
    return () => {
      target?.removeEventListener("visibilitychange", onHidden);
      target?.removeEventListener("pagehide", onHidden);
      stopLibrary();
    };
  };

  function followLibrary(): () => void {
    return deps.library.subscribe(() => {
      const open = openKept(editing.present);
      if (loaded && loadedId !== null && open.length > 0) deps.library.loadOpen(open).catch(() => {});
      takeUpdates();
    });
  }

  return {
    getSnapshot,
    subscribe: listeners.subscribe,
    setActive,
    commit: (change, key, gesture) => dispatch({ type: "commit", change, key, gesture, now: deps.now() }),
    record: (change) => dispatch({ type: "record", change, now: deps.now() }),
    undo: () => dispatch({ type: "undo" }),
    redo: () => dispatch({ type: "redo" }),
    tryChange: (change) => dispatch({ type: "try", change, now: deps.now() }),
    apply: () => dispatch({ type: "apply" }),
    discard: () => dispatch({ type: "discard" }),
    saveNow,
    attachPage,
    followLibrary,
  };
}

/** The store of this window. */
export const showStore = createShowStore({
  loadShow: (id) => api.loadShow(id),
  saveShow: (id, show) => api.saveShow(id, show),
  library: fixtureLibrary,
  now: () => Date.now(),
});

export interface UseShowStore extends Omit<ShowStoreSnapshot, "editing"> {
  commit: ShowStore["commit"];
  record: ShowStore["record"];
  undo: ShowStore["undo"];
  redo: ShowStore["redo"];
  saveNow: ShowStore["saveNow"];
  tryChange: ShowStore["tryChange"];
  apply: ShowStore["apply"];
  discard: ShowStore["discard"];
}

/** The edited show of the active show id (none: an empty show that is never saved), with its operations. */
export function useShowStore(activeId: string | null, store: ShowStore = showStore): UseShowStore {
  useEffect(() => store.attachPage(), [store]);
  useEffect(() => {
    store.setActive(activeId);
  }, [store, activeId]);
  // the pending save of the shown show is flushed when the store goes away
  useEffect(() => () => void store.saveNow(), [store]);
  const { editing: _, ...snap } = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return {
    ...snap,
    commit: store.commit,
    record: store.record,
    undo: store.undo,
    redo: store.redo,
    saveNow: store.saveNow,
    tryChange: store.tryChange,
    apply: store.apply,
    discard: store.discard,
  };
}
