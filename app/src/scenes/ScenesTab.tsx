// The Scenes tab of the main window: which list it shows, its filter, the
// scene or autoloop that is open (the stage previews it), the ready-made items
// of the show, and the lists with their context menus.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api, type PopupEntry } from "../api";
import { layoutSteps } from "../effects/engine";
import { openItem, CLOSED } from "../effects/openItem";
import { useReadyLoops, useReadyScenes } from "../effects/useReadyMade";
import { useFixtureLibrary } from "../library/shared";
import { translate, useLanguage } from "../shell/i18n";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import type { Rgb } from "../show/colors";
import { sceneFixtureIds, type Autoloop, type Scene } from "../show/scenes";
import { cleanedAutoloops, isReadyLoop, isReadyScene, updateScene, updateAutoloop, type MergedReadyLoop, type MergedReadyScene } from "../show/sentMarks";
import type { ShowDocument } from "../show/types";
import { newId } from "../show/util";
import { useScenesKind, type ScenesKind } from "../venue/link";
import { AutoloopsPanel, ScenesPanel, type Waiting } from "./ScenesPanel";
import {
  deleteLoop,
  deleteScene,
  duplicateLoop,
  duplicateScene,
  loopMenu,
  readyChange,
  renameLoop,
  renameScene,
  sceneMenu,
  loopsToSend,
  scenesToSend,
  waitingFor,
} from "./scenesTab";
import { loopColors, stepColors } from "./thumbs";

type Commit = (change: (show: ShowDocument) => ShowDocument, key?: string, more?: boolean) => void;

export interface ScenesTabOptions {
  show: ShowDocument;
  commit: Commit;
  /** Sets the stage's selection (opening a scene picks its fixtures). */
  onPick: (ids: string[]) => void;
  /** Ends the pointing tool. */
  onEndPointing: () => void;
  /** The tab is shown; leaving it closes the open item. */
  active: boolean;
  /** The active show's id: switching shows closes the open item. */
  showId: string | null;
}

export interface ScenesTabState {
  kind: ScenesKind;
  setKind: (kind: ScenesKind) => void;
  filter: string;
  setFilter: (text: string) => void;
  openId: string | null;
  /** Opens an item; `made` is a scene just committed, which the list doesn't hold yet. */
  open: (id: string, made?: Scene) => void;
  close: () => void;
  openScene: Scene | null;
  openLoop: Autoloop | null;
  /** The open ready-made scene or autoloop with its flags, when the open item is one. */
  openReady: MergedReadyScene | MergedReadyLoop | null;
  readyScenes: readonly MergedReadyScene[];
  readyLoops: readonly MergedReadyLoop[];
  builtScenes: readonly Scene[];
  ownLoops: readonly Autoloop[];
  waiting: Waiting;
  /** Commits a change of a scene, own or ready-made (stored as the user's edit). */
  commitScene: (id: string, change: (scene: Scene) => Scene, key?: string) => void;
  commitLoop: (id: string, change: (loop: Autoloop) => Autoloop, key?: string, more?: boolean) => void;
  /** The open autoloop's open step (one the loop holds), or null. */
  stepId: string | null;
  /** Opens a step of the open autoloop (picking its fixtures), or leaves it (null). */
  openStep: (id: string | null) => void;
  /** The scenes the send dialog lists, for the item it is opened for. */
  sendScenes: (only: string | null) => Scene[];
  sendLoops: (only: string | null) => Autoloop[];
}

const NO_SCENES: readonly Scene[] = [];
const NO_LOOPS: readonly Autoloop[] = [];

export function useScenesTab({ show, commit, onPick, onEndPointing, active, showId }: ScenesTabOptions): ScenesTabState {
  const language = useLanguage();
  const [kind, setKindState] = useScenesKind();
  const [filter, setFilter] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);
  const [stepRequest, setStepRequest] = useState<{ loop: string; step: string } | null>(null);
  const ready = useReadyScenes(show, language);
  const loops = useReadyLoops(show, ready.built, language);
  const own = show.scenes ?? NO_SCENES;
  const fixtureIds = useMemo(() => new Set(show.fixtures.map((f) => f.id)), [show.fixtures]);
  const ownLoops = useMemo(() => cleanedAutoloops(show.autoloops ?? (NO_LOOPS as Autoloop[]), fixtureIds), [show.autoloops, fixtureIds]);

  const openScene = openId === null ? null : (own.find((s) => s.id === openId) ?? ready.scenes.find((s) => s.id === openId) ?? null);
  const openLoop = openId === null || openScene ? null : (ownLoops.find((l) => l.id === openId) ?? loops.loops.find((l) => l.id === openId) ?? null);
  const stepId = openLoop && stepRequest?.loop === openLoop.id && openLoop.steps.some((s) => s.id === stepRequest.step) ? stepRequest.step : null;
  const openReady = (openScene && isReadyScene(openScene.id) ? openScene : openLoop && isReadyLoop(openLoop.id) ? openLoop : null) as
    | MergedReadyScene
    | MergedReadyLoop
    | null;

  const close = useCallback(() => {
    setOpenId(null);
    setStepRequest(null);
    onEndPointing();
    onPick([]);
  }, [onEndPointing, onPick]);

  // an item that went away (deleted, its show switched) is closed; so is the open item when the tab is left
  const seen = useRef<string | null>(null);
  if (openScene || openLoop) seen.current = openId;
  const gone = openId !== null && !openScene && !openLoop && seen.current === openId;
  useEffect(() => {
    if (gone || (!active && openId !== null)) close();
  }, [gone, active, openId, close]);

  const shownFor = useRef(showId);
  useEffect(() => {
    if (shownFor.current === showId) return;
    shownFor.current = showId;
    setOpenId(null);
  }, [showId]);

  useEffect(() => {
    openItem.set(openScene || openLoop ? { scene: openScene, autoloop: openLoop, stepId } : CLOSED);
  }, [openScene, openLoop, stepId]);
  useEffect(() => () => openItem.set(CLOSED), []);

  const open = useCallback(
    (id: string, made?: Scene) => {
      setOpenId(id);
      setStepRequest(null);
      const scene = made ?? own.find((s) => s.id === id) ?? ready.scenes.find((s) => s.id === id);
      onPick(scene ? sceneFixtureIds(scene, show.fixtures) : []);
    },
    [own, ready.scenes, show.fixtures, onPick],
  );

  const openStep = useCallback(
    (id: string | null) => {
      const step = id === null ? undefined : openLoop?.steps.find((s) => s.id === id);
      if (!openLoop || !step) {
        setStepRequest(null);
        onEndPointing();
        onPick([]);
        return;
      }
      setStepRequest({ loop: openLoop.id, step: step.id });
      onPick(sceneFixtureIds(step, show.fixtures));
    },
    [openLoop, show.fixtures, onPick, onEndPointing],
  );

  const setKind = useCallback(
    (next: ScenesKind) => {
      if (next === kind) return;
      setKindState(next);
      if (openId !== null) close();
    },
    [kind, openId, close],
  );

  const commitScene = useCallback(
    (id: string, change: (scene: Scene) => Scene, key?: string) => commit((s) => updateScene(s, id, change, ready.scenes), key),
    [commit, ready.scenes],
  );
  const commitLoop = useCallback(
    (id: string, change: (loop: Autoloop) => Autoloop, key?: string, more?: boolean) => commit((s) => updateAutoloop(s, id, change, loops.loops), key, more),
    [commit, loops.loops],
  );
  // the same list while nothing changes, so the looks behind the send button aren't built again each render
  const shownScenes = useMemo(() => scenesToSend(own, ready.scenes, null), [own, ready.scenes]);
  const sendScenes = useCallback(
    (only: string | null) => (only !== null && ready.scenes.some((s) => s.id === only && s.hidden) ? scenesToSend(own, ready.scenes, only) : shownScenes),
    [own, ready.scenes, shownScenes],
  );

  const shownLoops = useMemo(() => loopsToSend(ownLoops, loops.loops, null), [ownLoops, loops.loops]);
  const sendLoops = useCallback(
    (only: string | null) => (only !== null && loops.loops.some((l) => l.id === only && l.hidden) ? loopsToSend(ownLoops, loops.loops, only) : shownLoops),
    [ownLoops, loops.loops, shownLoops],
  );

  return {
    kind,
    setKind,
    filter,
    setFilter,
    openId,
    open,
    close,
    openScene,
    openLoop,
    openReady,
    readyScenes: ready.scenes,
    readyLoops: loops.loops,
    builtScenes: ready.built,
    ownLoops,
    waiting: waitingFor(show.fixtures, ready.built),
    commitScene,
    commitLoop,
    stepId,
    openStep,
    sendScenes,
    sendLoops,
  };
}

/** What an item's context menu does with the items of one kind of the list. */
interface ItemOperations {
  kind: ScenesKind;
  entries: (id: string) => PopupEntry[];
  duplicate: (id: string) => void;
  remove: (show: ShowDocument, id: string) => ShowDocument;
}

export interface ScenesTabPanelProps {
  tab: ScenesTabState;
  show: ShowDocument;
  commit: Commit;
  onAddLights: () => void;
  /** Opens the send dialog, for one item or (null) for the list. */
  onSend: (only: string | null) => void;
  /** "Send to SoundSwitch…" under the list (it counts what the list shows). */
  sendButton: ReactNode;
  /** Further buttons of the tab's action row (the "+" of the editors). */
  actions?: ReactNode;
}

/** The tab's action row (the Scenes / Autoloops switch), the filter and the list it shows. */
export function ScenesTabPanel({ tab, show, commit, onAddLights, onSend, sendButton, actions }: ScenesTabPanelProps) {
  const library = useFixtureLibrary();
  const fixtures = show.fixtures;
  const own = show.scenes ?? NO_SCENES;
  const colorsOf = useCallback(
    (loop: Autoloop): Rgb[] => loopColors(layoutSteps(loop), (i) => stepColors(loop.steps[i], fixtures, library)),
    [fixtures, library, library.version],
  );

  // shows an item's context menu and carries out the entry picked
  const itemMenu = (items: ItemOperations) => (id: string, rename: () => void) => {
    const entries = items.entries(id);
    if (entries.length === 0) return;
    api
      .popupMenu(entries)
      .then((chosen) => {
        switch (chosen) {
          case "send":
            return onSend(id);
          case "rename":
            return rename();
          case "duplicate":
            return items.duplicate(id);
          case "restore":
          case "hide":
          case "unhide":
            return commit(readyChange(items.kind, chosen, id));
          case "delete":
            return commit((s) => items.remove(s, id));
        }
      })
      .catch((error) => console.error("Could not show the context menu:", error));
  };

  const onSceneMenu = itemMenu({
    kind: "scenes",
    entries: (id) => sceneMenu(id, own, tab.readyScenes, fixtures),
    duplicate: (id) => {
      const scene = own.find((s) => s.id === id) ?? tab.readyScenes.find((s) => s.id === id);
      if (!scene) return;
      const copy = newId();
      commit((s) => duplicateScene(s, scene, copy));
      tab.open(copy, scene);
    },
    remove: deleteScene,
  });

  const onLoopMenu = itemMenu({
    kind: "autoloops",
    entries: (id) => loopMenu(id, tab.ownLoops, tab.readyLoops),
    duplicate: (id) => {
      const loop = (show.autoloops ?? []).find((l) => l.id === id) ?? tab.readyLoops.find((l) => l.id === id);
      if (!loop) return;
      const copy = newId();
      commit((s) => duplicateLoop(s, loop, copy, newId));
      tab.open(copy);
    },
    remove: deleteLoop,
  });

  const common = {
    waiting: tab.waiting,
    onAddLights,
    fixtures,
    openId: tab.openId,
    filter: tab.filter,
    onOpen: tab.open,
  };

  return (
    <>
      <div className="panel-actions scenes-tab-actions">
        {actions}
        <SegmentedChoice
          label={translate("Show in the list")}
          value={tab.kind}
          values={["scenes", "autoloops"] as const}
          text={(k) => translate(k === "scenes" ? "Scenes" : "Autoloops")}
          onChange={tab.setKind}
        />
      </div>
      <input
        type="search"
        className="panel-filter scenes-filter"
        placeholder={translate("Filter")}
        aria-label={translate(tab.kind === "scenes" ? "Filter scenes" : "Filter autoloops")}
        value={tab.filter}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        onChange={(e) => tab.setFilter(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && tab.filter !== "") {
            e.stopPropagation();
            tab.setFilter("");
          }
        }}
      />
      {tab.kind === "scenes" ? (
        <ScenesPanel
          {...common}
          scenes={own}
          readyMade={tab.readyScenes}
          onRename={(id, name) => commit((s) => renameScene(s, id, name), `scene:${id}:name`)}
          onDelete={(id) => commit((s) => deleteScene(s, id))}
          onContextMenu={onSceneMenu}
          send={sendButton}
        />
      ) : (
        <AutoloopsPanel
          {...common}
          loops={tab.ownLoops}
          readyMade={tab.readyLoops}
          colorsOf={colorsOf}
          onRename={(id, name) => commit((s) => renameLoop(s, id, name), `autoloop:${id}:name`)}
          onDelete={(id) => commit((s) => deleteLoop(s, id))}
          onContextMenu={onLoopMenu}
          send={sendButton}
        />
      )}
    </>
  );
}
