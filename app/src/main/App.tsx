// The main window's frame: the top bar, the side panels, the stage in the
// middle and the toast, and the wiring between them and the back end.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, isNativePage, type Status } from "../api";
import { connectionState, dmxUniverses, useLiveStatus } from "../live";
import { FrameTimeHistogram } from "../render/stage/frameTimes";
import type { StageView } from "../render/stage/StageView";
import { errorText } from "../shell/errors";
import { translate, useLanguage } from "../shell/i18n";
import { resetZoom, zoomIn, zoomOut } from "../shell/zoom";
import { effectiveSpace } from "../show/room";
import { useShowStore } from "../show/store";
import { applyFixtureUpdate } from "../show/updates";
import { type EditorStart, FixtureEditor } from "../fixtures/FixtureEditor";
import type { FixtureProfile } from "../library/profile/types";
import { AddMenu, type AddMenuItem } from "./AddMenu";
import { fixturesPerUniverse } from "./connectionPath";
import { isTyping, keyAction } from "./keyboard";
import { APP_MENU_IDS, useNativeMenu, type AppMenuId } from "./nativeMenu";
import { readPanels, togglePanel, type Panels } from "./panels";
import { ShowsMenu } from "./ShowsMenu";
import { Stage } from "./Stage";
import { Toast, useToast } from "./toast";
import { PanelToggle, TopBar, type ViewId } from "./TopBar";

/** How often the page's universe store is read for the port addresses it holds. */
const SEEN_POLL_MS = 300;

type Tab = "lights" | "objects" | "scenes";
const TABS: { id: Tab; label: string }[] = [
  { id: "lights", label: "Fixtures" },
  { id: "objects", label: "Objects" },
  { id: "scenes", label: "Scenes" },
];

/** The port addresses of the page's universe store, replaced only when the sorted list changes. */
function useSeenUniverses(): number[] {
  const [seen, setSeen] = useState<number[]>(() => dmxUniverses.portAddresses());
  useEffect(() => {
    const timer = setInterval(() => {
      const next = dmxUniverses.portAddresses();
      setSeen((held) => (held.length === next.length && held.every((p, i) => p === next[i]) ? held : next));
    }, SEEN_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return seen;
}

interface MenuContext {
  showView: (id: ViewId) => void;
  toggle: (which: keyof Panels) => void;
}

const MENU_ACTIONS: Partial<Record<AppMenuId, (c: MenuContext) => void>> = {
  "app:view-front": (c) => c.showView("front"),
  "app:view-wide": (c) => c.showView("wide"),
  "app:view-top": (c) => c.showView("top"),
  "app:view-side": (c) => c.showView("side"),
  "app:toggle-sidebar": (c) => c.toggle("sidebar"),
  "app:toggle-inspector": (c) => c.toggle("inspector"),
  "app:zoom-in": () => zoomIn(),
  "app:zoom-out": () => zoomOut(),
  "app:zoom-reset": () => resetZoom(),
};

const MENU_AVAILABLE: Partial<Record<AppMenuId, boolean>> = Object.fromEntries(
  APP_MENU_IDS.map((id) => [id, MENU_ACTIONS[id] !== undefined]),
);

export function App() {
  useLanguage();
  const { toast, showToast, dismiss } = useToast();
  const onLiveError = useCallback((error: unknown) => showToast(errorText(error), true), [showToast]);
  const { status, setStatus } = useLiveStatus(onLiveError);
  const editing = useShowStore(status?.activeShow ?? null);
  const seen = useSeenUniverses();
  const [panels, setPanels] = useState<Panels>(readPanels);
  const [tab, setTab] = useState<Tab>("lights");
  const [view, setView] = useState<ViewId | null>("front");
  const [wrappedHeight, setWrappedHeight] = useState<number | null>(null);
  const viewRef = useRef<StageView | null>(null);

  // Busy: a menu, popover or dialog of the frame is open.
  const [busyParts, setBusyParts] = useState<Record<string, boolean>>({});
  const busy = Object.values(busyParts).some(Boolean);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const showsBusy = useCallback((b: boolean) => setBusyParts((p) => (p.shows === b ? p : { ...p, shows: b })), []);
  const barBusy = useCallback((b: boolean) => setBusyParts((p) => (p.bar === b ? p : { ...p, bar: b })), []);
  const addBusy = useCallback((b: boolean) => setBusyParts((p) => (p.add === b ? p : { ...p, add: b })), []);
  const [editor, setEditor] = useState<EditorStart | null>(null);
  const editorOpen = editor !== null;
  useEffect(() => setBusyParts((p) => (p.editor === editorOpen ? p : { ...p, editor: editorOpen })), [editorOpen]);

  const guarded = useCallback(
    async <T,>(run: () => Promise<T>): Promise<T | undefined> => {
      try {
        return await run();
      } catch (error) {
        showToast(errorText(error), true);
        return undefined;
      }
    },
    [showToast],
  );

  const onReady = useCallback((stage: StageView) => {
    viewRef.current = stage;
    // Pages of the loopback test host reach the view, so end-to-end tests can look at the stage.
    if (isNativePage()) return () => {
      if (viewRef.current === stage) viewRef.current = null;
    };
    const w = window as { lumikoStage?: StageView; lumikoFrameTimes?: () => FrameTimeHistogram };
    w.lumikoStage = stage;
    w.lumikoFrameTimes = () => new FrameTimeHistogram();
    return () => {
      if (viewRef.current === stage) viewRef.current = null;
      if (w.lumikoStage === stage) delete w.lumikoStage;
    };
  }, []);

  const showView = useCallback((id: ViewId) => {
    setView(id);
    viewRef.current?.setView(id);
  }, []);

  const toggle = useCallback((which: keyof Panels) => setPanels((p) => togglePanel(p, which)), []);

  // The keyboard map of the main window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(
        { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, alt: e.altKey, repeat: e.repeat, typing: isTyping(e.target) },
        busyRef.current,
      );
      if (!action) return;
      e.preventDefault();
      if (action.kind === "undo") editing.undo();
      else if (action.kind === "redo") editing.redo();
      else showView(action.view);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing.undo, editing.redo, showView]);

  // The menu actions the frame serves; the others stay disabled until their screens exist.
  const onMenu = useCallback(
    (id: AppMenuId) => {
      const run = MENU_ACTIONS[id];
      if (run) run({ showView, toggle });
    },
    [showView, toggle],
  );
  useNativeMenu(onMenu, busy, MENU_AVAILABLE, panels);

  const connection = connectionState(status);
  const perUniverse = useMemo(() => fixturesPerUniverse(editing.show.fixtures), [editing.show.fixtures]);
  const space = useMemo(() => effectiveSpace(editing.show), [editing.show.space, editing.show.spaceEdit]);

  const restartNode = useCallback(async () => {
    const next = await guarded(() => api.restartNode());
    if (next) setStatus(next);
  }, [guarded, setStatus]);

  const onShowChanged = useCallback((next: Status) => setStatus(next), [setStatus]);

  // Until the Add Fixtures dialog exists, the New Fixture dialog is where fixtures come from: made from a
  // template, found on GDTF Share, or read from a manual.
  const addItems = useMemo(
    (): AddMenuItem[] => [
      { id: "create-fixture", label: "Create a Fixture…", run: () => setEditor({ kind: "new" }) },
      { id: "gdtf-share", label: "Find on GDTF Share…", run: () => setEditor({ kind: "new", entry: "share" }) },
      { id: "from-manual", label: "Import from Manual…", run: () => setEditor({ kind: "new", entry: "manual" }) },
    ],
    [],
  );
  const addMenu = <AddMenu items={addItems} onBusyChange={addBusy} />;

  const onFixtureSaved = useCallback(
    (profile: FixtureProfile) => {
      setEditor(null);
      // a show that keeps its own copy of the fixture takes the saved one
      if ((editing.show.customFixtures ?? []).some((p) => p.id === profile.id))
        editing.commit((show) => applyFixtureUpdate(show, profile), "fixture-editor");
      showToast(translate("Saved {0}.", { 0: `${profile.manufacturer} ${profile.model}` }), false, true);
    },
    [editing, showToast],
  );

  const classes = ["app"];
  if (!panels.sidebar) classes.push("no-sidebar");
  if (!panels.inspector) classes.push("no-inspector");
  const style = wrappedHeight !== null ? ({ "--topbar-screen-height": `${wrappedHeight}px` } as React.CSSProperties) : undefined;

  return (
    <main
      className={classes.join(" ")}
      style={style}
      data-connected={status !== null}
      data-show={editing.loadedFor ?? undefined}
    >
      <TopBar
        status={status}
        connection={connection}
        seen={seen}
        perUniverse={perUniverse}
        sidebar={panels.sidebar}
        inspector={panels.inspector}
        onToggleSidebar={() => toggle("sidebar")}
        onToggleInspector={() => toggle("inspector")}
        view={view}
        onView={showView}
        onRestartNode={() => void restartNode()}
        onBusyChange={barBusy}
        onWrappedHeight={setWrappedHeight}
        addMenu={panels.sidebar ? undefined : addMenu}
        showsMenu={
          status && (
            <ShowsMenu
              status={status}
              spaceName={translate(space.name)}
              fixtureCount={editing.show.fixtures.length}
              onChanged={onShowChanged}
              onRenamed={setStatus}
              saveNow={editing.saveNow}
              guarded={guarded}
              onBusyChange={showsBusy}
            />
          )
        }
      />
      <div className="workspace">
        {panels.sidebar && (
          <aside className="sidebar ui-chrome" aria-label={translate("Fixtures and show")}>
            <div className="panel-strip" data-drag-region>
              <PanelToggle which="sidebar" shown onToggle={() => toggle("sidebar")} />
            </div>
            <div className="tabs" role="tablist">
              {TABS.map((t) => (
                <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
                  {translate(t.label)}
                </button>
              ))}
            </div>
            {tab === "lights" && <div className="panel-actions">{addMenu}</div>}
          </aside>
        )}
        <div className="centre">
          <Stage show={editing.show} loaded={editing.loadedFor !== null} onReady={onReady} />
          {status && status.source !== "replay" && connection.kind === "error" && (
            <div className="stage-overlay">
              <div className="problem-card ui-chrome glass" role="alert">
                <h2>{translate("lumiko can't listen for SoundSwitch")}</h2>
                <p>{translate("Close any other visualizer or copy of lumiko, then try again.")}</p>
                <p className="mono">{connection.message}</p>
                <button type="button" className="primary" onClick={() => void restartNode()}>
                  {translate("Try Again")}
                </button>
              </div>
            </div>
          )}
          {editing.saveError && (
            <p className="save-error ui-chrome" role="alert">
              {editing.saveError}
            </p>
          )}
        </div>
        {panels.inspector && (
          <aside className="inspector ui-chrome" aria-label={translate("Inspector")}>
            <div className="panel-strip" data-drag-region>
              <PanelToggle which="inspector" shown onToggle={() => toggle("inspector")} />
            </div>
          </aside>
        )}
      </div>
      {editor && <FixtureEditor start={editor} show={editing.show} onSaved={onFixtureSaved} onClose={() => setEditor(null)} />}
      <Toast toast={toast} onDismiss={dismiss} />
    </main>
  );
}
