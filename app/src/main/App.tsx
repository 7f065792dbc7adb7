// The main window's frame: the top bar, the side panels, the stage in the
// middle with its slots, the transport and the dock, the dialogs and the
// toast, and the wiring between them and the back end.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { api, isNativePage, type Status } from "../api";
import { fixtureLibrary } from "../library/shared";
import { connectionState, dmxUniverses, useLiveStatus } from "../live";
import { FrameTimeHistogram } from "../render/stage/frameTimes";
import type { StageView } from "../render/stage/StageView";
import type { Tool } from "../render/stage/interaction";
import { errorText } from "../shell/errors";
import { currentLanguage, preferredLanguages, translate, useLanguage } from "../shell/i18n";
import { macOrOther, settingsOpenAsWindow, titlebarIsOverlay } from "../shell/platform";
import { isShowMode, setShowMode } from "../shell/showMode";
import { nudgeSteps, useUnits } from "../shell/units";
import { useEvent } from "../shell/useEvent";
import {
  applyArrangement,
  dropNewObjects,
  moveFixture,
  moveObject,
  moveSelection,
  nudgeSelection,
  resolveAttachments,
  type FixtureMover,
} from "../show/placement";
import { effectiveSpace, roomBounds } from "../show/room";
import { addToSelection, NOTHING_SELECTED, pruneSelection, selectedIds, toggleSelect, type Selection } from "../show/selection";
import { useShowStore } from "../show/store";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "../show/types";
import { applyFixtureUpdate, declineFixtureUpdate, fixtureUpdates } from "../show/updates";
import { patchProblems } from "../show/patch";
import { LightsPanel } from "../fixtures/LightsPanel";
import { channelTester } from "../fixtures/channelTester";
import { useChannelTester } from "../fixtures/ChannelTesterPanel";
import { addImported } from "../show/arrange";
import { switchVenue, venuePresetOf } from "../show/venues";
import type { EditorStart } from "../fixtures/FixtureEditor";
import type { ProfileChoice } from "../fixtures/ProfilePicker";
import type { FixtureProfile } from "../library/profile/types";
import { listLink, ScenesSendButton } from "../soundswitch/ScenesSendButton";
import { ScenesTabPanel, useScenesTab } from "../scenes/ScenesTab";
import { makeNewScene, NewSceneButton, SceneInspector } from "../scenes/SceneInspector";
import { AutoloopInspector, makeNewAutoloop, useOpenStep } from "../scenes/AutoloopInspector";
import { useScenePointing } from "../scenes/useScenePointing";
import type { Scene } from "../show/scenes";
import { addAutoloop, resetReadyLoop, resetReadyScene, updateScene } from "../show/sentMarks";
import { newId } from "../show/util";
import { applySentLoops, applySentScenes, applyUndoneLoops, applyUndoneScenes } from "../show/sentMarks";
import { Dock, type DockTab } from "../dock/Dock";
import { useMonitorUniverse } from "../dock/monitorUniverse";
import { type Coach, CoachMark } from "../guide/CoachMark";
import { GuideCard } from "../guide/GuideCard";
import { guideModel, joinProblems, lightProblems, selectedReason } from "../guide/guideModel";
import { useLightStates } from "../guide/lightStates";
import { useGuideProgress } from "../guide/useGuideProgress";
import { RecordButton } from "../recordings/RecordButton";
import { RecordingsList } from "../recordings/RecordingsList";
import { Transport } from "../recordings/Transport";
import { useRecordings } from "../recordings/useRecordings";
import { ConsentPrompt, CrashPrompt } from "../reports/Prompts";
import { gpuName, screenFacts, usageSummary, useUsageReports } from "../reports/usage";
import { menuBarOffered } from "../settings/SettingsPanel";
import { stepForUnits, useSnap, useStageQuality } from "../settings/stageSettings";
import { UpdateCapsule, UpdateDialog } from "../updates/UpdateDialog";
import { useUpdates } from "../updates/useUpdates";
import { addApplied, describeExamples, useAppliedCount } from "../describe/applied";
import { useDescribe, type DescribeController, type DescribeOutcome, type DescribeView } from "../describe/controller";
import { DescribeBar } from "../describe/DescribeBar";
import { Icon } from "../shell/icons";
import { currentUnits } from "../shell/units";
import { showStore } from "../show/store";
import { AddMenu, type AddMenuItem } from "./AddMenu";
import { useOpenItemPreview } from "../effects/useStagePreview";
import { scenePreview } from "../effects/scenePreview";
import { fixturesPerUniverse } from "./connectionPath";
import { usePlacing, useShowSwitch } from "./showSwitch";
import { escapeStep, isControl, isTyping, keyAction } from "./keyboard";
import { MoreMenu, type MoreItem } from "./MoreMenu";
import { removal } from "./removal";
import { addedNotice } from "./addedNotice";
import { useAltHeld } from "./useAltHeld";
import { APP_MENU_IDS, useNativeMenu, type AppMenuId } from "./nativeMenu";
import { MENU_ACTIONS, type MenuContext, type SidebarTab } from "./menuActions";
import { readPanels, togglePanel, type Panels } from "./panels";
import { ShowsMenu } from "./ShowsMenu";
import { Stage } from "./Stage";
import { Toast, useToast } from "./toast";
import { PanelToggle, TopBar, type ViewId } from "./TopBar";
import { ArrangeBar, ArrayDialog, contextMenuEntries, PlanTools, type PickKind } from "./StageEditing";
import { PlanView, type PlanHandle } from "../plan/PlanView";
import { planSettings, type PlanSettings } from "../plan/settings";
import { arrange, distributeSpots, orderForDistribute, wallsOf, type ArrangeOp, type DistributeTarget } from "../plan/arrange";
import { movableFootprints } from "../plan/items";
import { copyFixture, duplicateObject, duplicateSelection, makeArray, mirrorObject, type ArrayLayout } from "../show/copies";
import { spaceSize } from "../show/spaces";
import { Inspector } from "./Inspector";
import { ObjectsList } from "./ObjectsList";
import { addFixtures, startingUniverse, type AddRequest } from "../fixtures/addFixtures";
import {
  AddFixturesDialog,
  AddObjectsDialog,
  FixtureEditor,
  ImportFromSoundSwitch,
  planPdf,
  ProblemReport,
  SendToSoundSwitch,
  SettingsDialog,
} from "./deferredParts";

const NO_IDS: readonly string[] = [];
const NO_OBJECTS: readonly StageObject[] = [];

/** How often the page's universe store is read for the port addresses it holds. */
const SEEN_POLL_MS = 300;

type Tab = SidebarTab;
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

const profileOf = (id: string) => fixtureLibrary.get(id);
const subscribeLibrary = (listener: () => void) => fixtureLibrary.subscribe(listener);
const libraryVersionNow = () => fixtureLibrary.version;

/** A fixture can be tested when the library knows its mode and it isn't under test already. */
const canTest = (fixture: ShowFixture) => fixtureLibrary.mode(fixture.fixtureId, fixture.modeId) !== undefined && !channelTester.has(fixture.id);

/** Starts testing a fixture with the current data of its universe; the inspector then shows it. */
function startTest(fixture: ShowFixture): void {
  const mode = fixtureLibrary.mode(fixture.fixtureId, fixture.modeId);
  if (!mode) return;
  channelTester.start(fixture.id, mode, dmxUniverses.universes.get(fixture.universe)?.data ?? null, fixture.address);
}

/** What Add Fixtures shows first when it opens. */
interface AddingAt {
  fixtureId?: string;
  modeId?: string;
}

/** The items a context menu or a key acts on: the selection when the item is in it, else the item alone. */
function actedOn(selection: Selection, id: string): string[] {
  const ids = selectedIds(selection);
  return ids.includes(id) ? ids : [id];
}

/** Sets or clears a flag on fixtures and objects (objects keep it only when set). */
function setFlag(show: ShowDocument, ids: readonly string[], flag: "hidden" | "locked", on: boolean): ShowDocument {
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

export function App() {
  const language = useLanguage();
  const { toast, showToast, dismiss } = useToast();
  const onLiveError = useCallback((error: unknown) => showToast(errorText(error), true), [showToast]);
  const { status, setStatus, latest: latestStatus } = useLiveStatus(onLiveError);
  const editing = useShowStore(status?.activeShow ?? null);
  const seen = useSeenUniverses();
  const [panels, setPanels] = useState<Panels>(readPanels);
  const [tab, setTab] = useState<Tab>("lights");
  const [view, setView] = useState<ViewId | null>("front");
  const [viewRequest, setViewRequest] = useState<{ name: string; nonce: number }>({ name: "front", nonce: 0 });
  const [wrappedHeight, setWrappedHeight] = useState<number | null>(null);
  const viewRef = useRef<StageView | null>(null);
  const stageQuality = useStageQuality();
  const snapSetting = useSnap();
  const units = useUnits();
  const snap = useMemo(() => ({ step: stepForUnits(snapSetting.step, units), angle: snapSetting.angle }), [snapSetting, units]);

  // What the stage edits: the selection, the tool, measures, placing and pointing, show mode.
  const [selection, setSelection] = useState<Selection>(NOTHING_SELECTED);
  const [tool, setTool] = useState<Tool>("translate");
  const [measure, setMeasure] = useState(false);
  const altHeld = useAltHeld();
  const [placing, setPlacing] = usePlacing<PlacingRequest>(status?.activeShow ?? null);
  // Pointing heads needs a scene to point; the scene editors switch it on.
  const [pointing, setPointing] = useState(false);
  const [identify, setIdentify] = useState<{ id: string | null; nonce: number }>({ id: null, nonce: 0 });
  const [focus, setFocus] = useState<{ id: string | null; nonce: number }>({ id: null, nonce: 0 });
  const [reveal, setReveal] = useState(0);
  const [rendererFailed, setRendererFailed] = useState(false);

  // The floor plan, its settings and the array dialog.
  const [planShown, setPlanShown] = useState(false);
  const [plan, setPlan] = useState<PlanSettings>(() => planSettings.read());
  useEffect(() => planSettings.subscribe(setPlan), []);
  const planRef = useRef<PlanHandle | null>(null);
  const [picking, setPicking] = useState<PickKind | null>(null);
  const [arrayFor, setArrayFor] = useState<string | null>(null);
  const [addObjectsOpen, setAddObjectsOpen] = useState(false);
  // The lights panel: its filter, the fixtures added in this window (marked) and the row under the pointer.
  const [lightsFilter, setLightsFilter] = useState("");
  const [addedIds, setAddedIds] = useState<ReadonlySet<string>>(() => new Set());
  const [listHover, setListHover] = useState<string | null>(null);
  const [centerLines, setCenterLines] = useState(false);
  // the inspector's row that asked for the centre lines goes with the selection
  useEffect(() => setCenterLines(false), [selection.primary]);
  const editingDialog = arrayFor !== null || addObjectsOpen;
  useEffect(() => setBusyParts((p) => (p.editing === editingDialog ? p : { ...p, editing: editingDialog })), [editingDialog]);
  // Describe: one controller for the window, on the editing store of the active show.
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const consentRef = useRef(false);
  consentRef.current = status?.analyticsConsent === true;
  const [appliedCount, rereadApplied] = useAppliedCount();
  const [describeFocus, setDescribeFocus] = useState(0);
  const [describedDone, setDescribedDone] = useState<readonly string[]>(NO_IDS);
  const onDescribeEdit = useCallback((ids: string[]) => {
    const fixtures = new Set(showStore.getSnapshot().show.fixtures.map((f) => f.id));
    const fixtureId = ids.find((id) => fixtures.has(id));
    const id = fixtureId ?? ids[0];
    if (id === undefined) return;
    setSelection({ primary: id, also: [] });
    setTab(fixtureId !== undefined ? "lights" : "objects");
    setPanels((p) => (p.inspector ? p : togglePanel(p, "inspector")));
  }, []);
  const onDescribeOutcome = useCallback((outcome: DescribeOutcome, steps: number) => {
    if (outcome === "applied") setDescribedDone(["describe"]);
    if (consentRef.current) api.trackUsage({ event: "describe_plan", outcome, steps }).catch(() => undefined);
  }, []);
  const describe = useDescribe({
    store: showStore,
    library: fixtureLibrary,
    describePlan: (request) => api.describePlan(request),
    language: currentLanguage,
    now: () => Date.now(),
    selection: () => selectedIds(selectionRef.current),
    onEdit: onDescribeEdit,
    onOutcome: onDescribeOutcome,
    onApplied: () => {
      addApplied();
      rereadApplied();
    },
    units: currentUnits,
  });
  const describeRef = useRef<DescribeController & DescribeView>(describe);
  describeRef.current = describe;
  const describeOpen = describe.state.phase !== "closed";
  // while a plan is shown, what it adds is the stage's preview set
  const planned = describe.state.phase === "plan" ? describe.state.added : NO_IDS;
  const openDescribe = useCallback(() => {
    if (describeRef.current.state.phase === "closed") describeRef.current.open();
    setDescribeFocus((n) => n + 1);
  }, []);
  const toggleDescribe = useCallback(() => {
    if (describeRef.current.state.phase === "closed") openDescribe();
    else describeRef.current.close();
  }, [openDescribe]);
  // Pages of the loopback test host reach the controller, as they reach the editing store.
  useEffect(() => {
    if (isNativePage()) return;
    const w = window as { lumikoDescribe?: DescribeController & DescribeView };
    w.lumikoDescribe = describe;
  });

  // Busy: a menu, popover or dialog of the frame is open.
  const [busyParts, setBusyParts] = useState<Record<string, boolean>>({});
  const busy = Object.values(busyParts).some(Boolean);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const busyPart = useCallback((part: string) => (b: boolean) => setBusyParts((p) => (p[part] === b ? p : { ...p, [part]: b })), []);
  const showsBusy = useMemo(() => busyPart("shows"), [busyPart]);
  const barBusy = useMemo(() => busyPart("bar"), [busyPart]);
  const addBusy = useMemo(() => busyPart("add"), [busyPart]);
  const recordBusy = useMemo(() => busyPart("record"), [busyPart]);
  const moreBusy = useMemo(() => busyPart("more"), [busyPart]);
  const loopBusy = useMemo(() => busyPart("autoloop"), [busyPart]);
  const [editor, setEditor] = useState<EditorStart | null>(null);
  const editorOpen = editor !== null;
  // Add Fixtures, with the fixture (and mode) it shows first; and, while the editor it opened is open, what it showed
  const [adding, setAdding] = useState<AddingAt | null>(null);
  const [editorFromAdd, setEditorFromAdd] = useState<AddingAt | null>(null);
  const addingOpen = adding !== null;
  useEffect(() => setBusyParts((p) => (p.adding === addingOpen ? p : { ...p, adding: addingOpen })), [addingOpen]);
  useEffect(() => setBusyParts((p) => (p.editor === editorOpen ? p : { ...p, editor: editorOpen })), [editorOpen]);
  // Import from SoundSwitch, and the profile the editor made for it (the editor then opened from its picker)
  const [importing, setImporting] = useState(false);
  const [importMade, setImportMade] = useState<ProfileChoice | null>(null);
  useEffect(() => setBusyParts((p) => (p.import === importing ? p : { ...p, import: importing })), [importing]);
  // Send to SoundSwitch, and the count of the Scenes panel's button read again when it closes
  const [sending, setSending] = useState(false);
  const [sendRefresh, setSendRefresh] = useState(0);
  const [sendOnly, setSendOnly] = useState<string | null>(null);
  const openSend = useCallback((only: string | null) => {
    setSendOnly(only);
    setSending(true);
  }, []);
  useEffect(() => setBusyParts((p) => (p.send === sending ? p : { ...p, send: sending })), [sending]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [reportOpen, setReportOpen] = useState(false);
  const [coach, setCoach] = useState<Coach | null>(null);
  const endCoach = useCallback(() => setCoach(null), []);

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

  const updates = useUpdates({ guarded, showToast, appVersion: status?.appVersion ?? null });
  const updateDialogOpen = updates.state.dialogOpen && updates.state.offer !== null;
  const recordings = useRecordings(status?.activeShow ?? null, guarded, showToast, setStatus);

  const dialogsOpen = editor !== null || settingsOpen || reportOpen || updateDialogOpen;
  useEffect(() => setBusyParts((p) => (p.dialogs === dialogsOpen ? p : { ...p, dialogs: dialogsOpen })), [dialogsOpen]);

  // The dock: its tab and the monitor's universe (the one chosen, else the first known).
  const [dock, setDock] = useState<{ open: boolean; tab: DockTab }>({ open: false, tab: "shows" });
  const { universe: monitorUniverse, choose: chooseUniverse } = useMonitorUniverse(seen, editing.show.fixtures, selection.primary);
  const showDock = useCallback((tab: DockTab) => setDock({ open: true, tab }), []);
  const showDmx = useCallback(
    (universe: number | null) => {
      if (universe !== null) chooseUniverse(universe);
      setDock({ open: true, tab: "dmx" });
    },
    [chooseUniverse],
  );

  const [gpu, setGpu] = useState("");
  const onReady = useCallback((stage: StageView) => {
    viewRef.current = stage;
    setGpu(gpuName(stage.renderer.getContext()));
    // Pages of the loopback test host reach the view, so end-to-end tests can look at the stage.
    if (isNativePage()) return () => {
      if (viewRef.current === stage) viewRef.current = null;
    };
    const w = window as {
      lumikoStage?: StageView;
      lumikoFrameTimes?: () => FrameTimeHistogram;
      lumikoDmx?: () => { version: number; byteTotal: number };
    };
    w.lumikoStage = stage;
    w.lumikoFrameTimes = () => new FrameTimeHistogram();
    w.lumikoDmx = () => ({ version: dmxUniverses.version, byteTotal: dmxUniverses.byteTotal });
    return () => {
      if (viewRef.current === stage) viewRef.current = null;
      if (w.lumikoStage === stage) delete w.lumikoStage;
    };
  }, []);

  const togglePlan = useCallback(() => setPlanShown((p) => !p), []);
  const showView = useCallback((id: ViewId) => {
    setPlanShown(false);
    setView(id);
    setViewRequest((r) => ({ name: id, nonce: r.nonce + 1 }));
  }, []);

  // The selection keeps only what the show holds.
  const show = editing.show;
  useEffect(() => {
    const ids = new Set([...show.fixtures.map((f) => f.id), ...(show.objects ?? []).map((o) => o.id)]);
    setSelection((s) => pruneSelection(s, (id) => ids.has(id)));
  }, [show.fixtures, show.objects]);

  const commit = editing.commit;

  // The Scenes tab: its list, filter and the open scene or autoloop (the stage previews it).
  const pickScene = useCallback((ids: string[]) => setSelection({ primary: ids[0] ?? null, also: ids.slice(1) }), []);
  const endPointing = useCallback(() => setPointing(false), []);
  const scenesTab = useScenesTab({ show, commit, onPick: pickScene, onEndPointing: endPointing, active: tab === "scenes", showId: status?.activeShow ?? null });
  const sendList = useMemo(() => scenesTab.sendScenes(sendOnly), [scenesTab.sendScenes, sendOnly]);
  const sendLoopList = useMemo(() => scenesTab.sendLoops(sendOnly), [scenesTab.sendLoops, sendOnly]);
  // The open scene's editor in the inspector: its commits, pointing its heads on the stage, and the "+".
  const openSceneId = scenesTab.openScene?.id ?? null;
  const readyScenes = scenesTab.readyScenes;
  // the later moves of a slider drag join its first one however slowly the machine draws them
  // the open step of an open autoloop is edited (and pointed) as a scene too
  const openStep = useOpenStep(scenesTab);
  const commitStep = openStep.commit;
  const commitOpenScene = useCallback(
    (change: (scene: Scene) => Scene, key?: string, more = false) => {
      if (openSceneId !== null) commit((s) => updateScene(s, openSceneId, change, readyScenes), key, more);
      else commitStep(change, key, more);
    },
    [openSceneId, commit, readyScenes, commitStep],
  );
  const scenePointing = useScenePointing({
    show,
    library: fixtureLibrary,
    scene: scenesTab.openScene ?? openStep.scene,
    picked: selectedIds(selection),
    onPick: pickScene,
    setPointing,
    commit: commitOpenScene,
    aimOf: (id, point) => viewRef.current?.aimsToward(point, [id]).get(id) ?? null,
  });
  const openTab = scenesTab.open;
  const makeScene = useCallback(() => {
    const made = makeNewScene(show, newId(), selectedIds(selection));
    commit((s) => ({ ...s, scenes: [...(s.scenes ?? []), made] }));
    openTab(made.id, made);
  }, [show, selection, commit, openTab]);
  const makeLoop = useCallback(() => {
    const made = makeNewAutoloop(show, newId());
    commit((s) => addAutoloop(s, made));
    openTab(made.id);
  }, [show, commit, openTab]);

  // The patch's problems and the library's newer versions of the profiles the show keeps: the silent ones are
  // taken at once, the others offered in the lights panel.
  const libraryVersion = useSyncExternalStore(subscribeLibrary, libraryVersionNow);
  const problems = useMemo(() => patchProblems(fixtureLibrary, show.fixtures, translate), [show.fixtures, libraryVersion, language]);
  const profileUpdates = useMemo(() => fixtureUpdates(show, (id) => fixtureLibrary.latest(id)), [show.customFixtures, show.fixtures, libraryVersion]);
  useEffect(() => {
    if (profileUpdates.silent.length === 0) return;
    commit((s) => profileUpdates.silent.reduce(applyFixtureUpdate, s), "fixture-updates");
  }, [profileUpdates.silent, commit]);
  // The channel tester holds only fixtures of the show.
  const tester = useChannelTester();
  useEffect(() => tester.retain(new Set(show.fixtures.map((f) => f.id))), [show.fixtures, tester]);
  const testingIds = tester.ids.join("\n");
  const testing = useMemo(() => new Set(testingIds === "" ? [] : testingIds.split("\n")), [testingIds]);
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

  const enterShowMode = useCallback(() => {
    if (rendererFailed) return;
    setPlacing(null);
    setPointing(false);
    // show mode is the 3D stage: the floor plan would keep it paused behind a flat picture
    setPlanShown(false);
    setShowMode(true);
  }, [rendererFailed]);

  // The first time the guide's "move" step is done (the show moves with the DMX), the stage plays its reveal.
  const moveDone = status?.guide?.done.includes("move") ?? null;
  const lastMoveDone = useRef<boolean | null>(null);
  useEffect(() => {
    if (moveDone === null) return;
    if (lastMoveDone.current === false && moveDone) setReveal((n) => n + 1);
    lastMoveDone.current = moveDone;
  }, [moveDone]);

  const onRendererFailure = useCallback(() => setRendererFailed(true), []);
  const consent = status?.analyticsConsent === true;
  const loaded = editing.loadedFor !== null;
  const openPreview = useOpenItemPreview(show);
  // (the usage reports below send "renderer_start_failed" after each summary while the view has failed)

  const removeSelected = useCallback(() => {
    const ids = selectedIds(selection);
    if (ids.length === 0) return;
    const r = removal(show, ids, macOrOther("⌘Z", "Ctrl+Z"), translate, fixtureLibrary);
    if (!r) return;
    if (r.ids.length > 0) commit(r.change);
    showToast(r.text);
  }, [selection, show, commit, showToast]);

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

  const toggle = useCallback((which: keyof Panels) => setPanels((p) => togglePanel(p, which)), []);

  // ------------------------------------------------------------ copies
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
      const made = duplicateSelection(fixtureLibrary, show, ids, fixtureMover);
      if (!made) return showToast(translate("No free channels for copies of these fixtures."), true);
      commit(() => made[0]);
      setSelection({ primary: made[1][0] ?? null, also: made[1].slice(1) });
    },
    [show, commit, showToast],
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
    [show, commit, showToast],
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
    [arrayFor, show, commit],
  );

  const removeIds = useCallback(
    (ids: string[]) => {
      const r = removal(show, ids, macOrOther("⌘Z", "Ctrl+Z"), translate, fixtureLibrary);
      if (!r) return;
      if (r.ids.length > 0) commit(r.change);
      showToast(r.text);
    },
    [show, commit, showToast],
  );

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
          switch (chosen) {
            case "focus":
              return setFocus((f) => ({ id, nonce: f.nonce + 1 }));
            case "test": {
              const fixture = show.fixtures.find((f) => f.id === id);
              if (fixture) {
                startTest(fixture);
                setSelection({ primary: id, also: [] });
                setPanels((p) => (p.inspector ? p : togglePanel(p, "inspector")));
              }
              return;
            }
            case "hide":
            case "unhide":
              return commit((s) => setFlag(s, ids, "hidden", chosen === "hide"));
            case "lock":
            case "unlock":
              return commit((s) => setFlag(s, ids, "locked", chosen === "lock"));
            case "duplicate":
              return duplicate(ids);
            case "mirror":
              return mirror(id);
            case "array":
              return setArrayFor(id);
            case "select-group": {
              const group = (show.objects ?? []).find((o) => o.id === id)?.group;
              const members = (show.objects ?? []).filter((o) => o.group === group).map((o) => o.id);
              return setSelection({ primary: id, also: members.filter((m) => m !== id) });
            }
            case "delete":
              return removeIds(ids);
          }
        })
        .catch((error) => console.error("Could not show the context menu:", error));
    },
    [selection, show, commit, duplicate, mirror, removeIds],
  );

  // ------------------------------------------------------------ arrange and distribute
  const onArrange = useCallback(
    (op: ArrangeOp) => {
      const boxes = movableFootprints(show.fixtures, show.objects ?? [], selectedIds(selection), profileOf);
      const places = arrange(boxes, op);
      if (places.size) commit((s) => applyArrangement(s, places, profileOf));
    },
    [show, selection, commit],
  );
  // where a distribute target puts the selection's movable items (the target object itself stays)
  const distribution = useCallback(
    (target: DistributeTarget) => {
      const skipped = target.kind === "object" ? target.id : null;
      const movable = movableFootprints(show.fixtures, show.objects ?? [], selectedIds(selection), profileOf)
        .map((b) => b.id)
        .filter((id) => id !== skipped);
      const ids = orderForDistribute(movable, show.fixtures, show.objects ?? []);
      return distributeSpots(ids, target, roomBounds(effectiveSpace(show)), show.objects ?? []);
    },
    [show, selection],
  );
  const onDistribute = useCallback(
    (target: DistributeTarget) => {
      const spots = distribution(target);
      if (spots.size) commit((s) => applyArrangement(s, spots, profileOf));
    },
    [distribution, commit],
  );

  // ------------------------------------------------------------ the PDF
  const showName = status?.shows.find((s) => s.id === status.activeShow)?.name ?? "";
  const exportPdf = useCallback(async () => {
    const name = showName;
    const pdfCode = await guarded(planPdf);
    if (!pdfCode) return;
    const { buildPlanPdf, paperFor, planPdfFileName } = pdfCode;
    const path = await guarded(() => api.pickFileToSave({ defaultPath: planPdfFileName(name, translate), filters: [{ name: "PDF", extensions: ["pdf"] }] }));
    if (!path) return;
    const space = effectiveSpace(show);
    const edited = show.spaceEdit !== undefined;
    const pdf = buildPlanPdf({
      showName: name,
      space,
      spaceLabel: edited ? `${translate(space.name)}, ${spaceSize(space, units)}` : translate(space.name),
      fixtures: show.fixtures,
      objects: show.objects ?? [],
      hidden: plan.hidden,
      paper: paperFor(preferredLanguages()[0] ?? "en"),
      date: new Date(),
      locale: currentLanguage(),
      translate,
      profileOf,
      modeName: (f) => profileOf(f.fixtureId)?.modes.find((m) => m.id === f.modeId)?.name ?? f.modeId,
    });
    const done = await guarded(async () => (await api.exportPlanPdf(path, pdf), true));
    if (done) showToast(translate("Saved the floor plan to {0}", { 0: path }), false, true);
  }, [showName, guarded, show, units, plan.hidden, showToast]);

  const onEscape = useCallback(() => {
    const step = escapeStep({
      pointing,
      placing: placing !== null,
      fading: scenePreview.fading(),
      sceneOpen: scenesTab.openScene !== null,
      stepOpen: scenesTab.stepId !== null,
      autoloopOpen: scenesTab.openId !== null,
    });
    if (step === "pointing") setPointing(false);
    else if (step === "placing") setPlacing(null);
    else if (step === "fade") scenePreview.stopFade();
    else if (step === "step") scenesTab.openStep(null);
    else if (step === "scene" || step === "autoloop") scenesTab.close();
    else setSelection(NOTHING_SELECTED);
  }, [pointing, placing, scenesTab.openScene, scenesTab.openId, scenesTab.close, scenesTab.stepId, scenesTab.openStep]);

  // The keyboard map of the main window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(
        { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, alt: e.altKey, repeat: e.repeat, typing: isTyping(e.target), control: isControl(e.target) },
        { busy: busyRef.current, placing: placing !== null, pointing, itemOpen: scenesTab.openId !== null },
      );
      if (!action) return;
      e.preventDefault();
      switch (action.kind) {
        case "undo":
          return editing.undo();
        case "redo":
          return editing.redo();
        case "view":
          return showView(action.view);
        case "tool":
          setPointing(false);
          return setTool(action.tool);
        case "escape":
          return onEscape();
        case "focus":
          if (selection.primary) setFocus((f) => ({ id: selection.primary, nonce: f.nonce + 1 }));
          return;
        case "identify":
          if (selection.primary) setIdentify((i) => ({ id: selection.primary, nonce: i.nonce + 1 }));
          return;
        case "show-mode":
          return enterShowMode();
        case "nudge":
          return nudge(action.dx, action.dz, action.large);
        case "remove":
          return removeSelected();
        case "describe":
          return openDescribe();
        case "duplicate":
          return duplicate(selectedIds(selection));
        case "plan":
          return togglePlan();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing.undo, editing.redo, showView, placing, pointing, scenesTab.openId, onEscape, selection, enterShowMode, nudge, removeSelected, duplicate, togglePlan, openDescribe]);

  const reportsEnabled = status?.reportsEnabled === true;
  const openSettings = useCallback(() => {
    if (settingsOpenAsWindow()) void guarded(() => api.openSettings());
    else setSettingsOpen(true);
  }, [guarded]);
  const checkForUpdates = useCallback(() => {
    setSettingsOpen(false);
    void updates.checkNow();
  }, [updates.checkNow]);
  const getStarted = useCallback(async () => {
    const next = await guarded(() => api.setGuide("open"));
    if (next) setStatus(next);
  }, [guarded, setStatus]);
  const report = useCallback(() => {
    if (reportsEnabled) setReportOpen(true);
  }, [reportsEnabled]);
  const whatsNew = useCallback(() => void guarded(() => api.openWhatsNewPage(currentLanguage())), [guarded]);

  const menuContext: MenuContext = {
    showView,
    togglePlan,
    showTab: setTab,
    addObjects: () => setAddObjectsOpen(true),
    addFixtures: () => setAdding({}),
    exportPlan: () => void exportPdf(),
    toggle,
    openSettings,
    checkForUpdates,
    importCapture: () => void recordings.importCapture(),
    enterShowMode,
    showDock,
    getStarted: () => void getStarted(),
    report,
  };
  const menuContextRef = useRef(menuContext);
  menuContextRef.current = menuContext;
  // In show mode any command only leaves it.
  const onMenu = useCallback((id: AppMenuId) => {
    if (isShowMode()) return setShowMode(false);
    MENU_ACTIONS[id]?.(menuContextRef.current);
  }, []);
  const available = useMemo(
    (): Partial<Record<AppMenuId, boolean>> => ({
      ...Object.fromEntries(APP_MENU_IDS.map((id) => [id, MENU_ACTIONS[id] !== undefined])),
      "app:check-updates": updates.state.enabled,
      "app:report": reportsEnabled,
      "app:show-mode": !rendererFailed,
    }),
    [updates.state.enabled, reportsEnabled, rendererFailed],
  );
  useNativeMenu(onMenu, busy, available, panels);

  // Another window (the settings window) asks for the manual update check.
  useEvent(api.onEditorCommand, (command) => {
    if (command === "app:check-updates") menuContextRef.current.checkForUpdates();
  });

  const connection = connectionState(status);
  const perUniverse = useMemo(() => fixturesPerUniverse(editing.show.fixtures), [editing.show.fixtures]);
  const space = useMemo(() => effectiveSpace(editing.show), [editing.show.space, editing.show.spaceEdit]);

  // The guide: its model, its stored progress and the card in the stage's corner.
  const lights = useLightStates(editing.show.fixtures, status);
  const guide = guideModel({
    progress: status?.guide ?? null,
    seenLive: status?.seenLive === true,
    connection,
    replaying: status?.source === "replay",
    settled: editing.loadedFor !== null && editing.loadedFor === status?.activeShow,
    fixtures: editing.show.fixtures.length,
    lights,
  });
  useGuideProgress(guide, status, setStatus, describedDone);
  const guideShown = status !== null && guide.visible && connection.kind !== "error";
  // Why a fixture gets nothing: with the patch's problems in the lights panel and the inspector, the selected one's in the card.
  const signalProblems = useMemo(() => lightProblems(lights, editing.show.fixtures, translate), [lights, editing.show.fixtures, language]);
  const fixtureProblems = useMemo(() => joinProblems(problems, signalProblems), [problems, signalProblems]);

  // Usage figures, once the user agreed to share them.
  const summary = useMemo(
    () => usageSummary(editing.show.fixtures, (id) => fixtureLibrary.get(id), { language: currentLanguage(), gpu, ...screenFacts() }),
    [editing.show.fixtures, gpu],
  );
  const noteFixturesAdded = useUsageReports(status?.analyticsConsent, editing.loadedFor !== null, summary, rendererFailed);

  const restartNode = useCallback(async () => {
    const next = await guarded(() => api.restartNode());
    if (next) setStatus(next);
  }, [guarded, setStatus]);

  // A new show's event sentence runs describe once the show has loaded.
  const [eventFor, setEventFor] = useState<{ id: string; sentence: string } | null>(null);
  const onShowChanged = useCallback(
    (next: Status, event?: string) => {
      setStatus(next);
      if (event) setEventFor({ id: next.activeShow, sentence: event });
    },
    [setStatus],
  );
  // Changing the active show closes describe; the new show's event then runs.
  const activeShow = status?.activeShow ?? null;
  useShowSwitch(activeShow, () => describeRef.current.close());
  useEffect(() => {
    if (!eventFor || editing.loadedFor !== eventFor.id || activeShow !== eventFor.id) return;
    setEventFor(null);
    describeRef.current.open();
    describeRef.current.run(eventFor.sentence);
  }, [eventFor, editing.loadedFor, activeShow]);
  useEffect(() => {
    if (status?.guide?.done.includes("describe")) setDescribedDone((d) => (d.length === 0 ? d : NO_IDS));
  }, [status?.guide]);

  // Until the Add Fixtures dialog exists, the New Fixture dialog is where fixtures come from: made from a
  // template, found on GDTF Share, or read from a manual; and a SoundSwitch venue's lights come in whole.
  const addItems = useMemo(
    (): AddMenuItem[] => [
      { id: "add-fixtures", label: "Add Fixtures…", run: () => setAdding({}) },
      { id: "add-objects", label: "Add Objects…", run: () => setAddObjectsOpen(true) },
      { id: "create-fixture", label: "Create a Fixture…", run: () => setEditor({ kind: "new" }) },
      { id: "gdtf-share", label: "Find on GDTF Share…", run: () => setEditor({ kind: "new", entry: "share" }) },
      { id: "from-manual", label: "Import from Manual…", run: () => setEditor({ kind: "new", entry: "manual" }) },
      {
        id: "import-soundswitch",
        label: "Import from SoundSwitch…",
        run: () => {
          setImportMade(null);
          setImporting(true);
        },
      },
    ],
    [],
  );
  const addMenu = <AddMenu items={addItems} onBusyChange={addBusy} />;

  const onImported = useCallback(
    (fixtures: ShowFixture[]) => {
      setImporting(false);
      if (fixtures.length === 0) return;
      // one step to undo: the fixtures with their places around the booth, the truss and the walls
      editing.commit((show) => addImported(show, fixtureLibrary, fixtures));
      noteFixturesAdded(fixtures.length);
      setSelection({ primary: fixtures[fixtures.length - 1].id, also: [] });
      const text =
        fixtures.length === 1
          ? translate("Added {0} from SoundSwitch.", { 0: fixtures[0].name })
          : translate("Added {0} fixtures from SoundSwitch.", { 0: fixtures.length });
      showToast(text, false, true);
    },
    [editing, showToast, noteFixturesAdded],
  );
  const moreItems: MoreItem[] = [
    { id: "settings", label: translate("Settings…"), run: openSettings },
    { id: "get-started", label: translate("Get Started"), run: () => void getStarted() },
    { id: "export-plan-pdf", label: translate("Export Floor Plan as PDF…"), run: () => MENU_ACTIONS["app:export-plan-pdf"]?.(menuContextRef.current) },
    ...(reportsEnabled ? [{ id: "report", label: translate("Report a Problem…"), title: translate("Tell us what went wrong"), run: report }] : []),
  ];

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
      if ((editing.show.customFixtures ?? []).some((p) => p.id === profile.id))
        editing.commit((show) => applyFixtureUpdate(show, profile), "fixture-editor");
      showToast(translate("Saved {0}.", { 0: `${profile.manufacturer} ${profile.model}` }), false, true);
      // the editor opened from Add Fixtures goes back to it, on the saved fixture
      if (editorFromAdd) {
        setEditorFromAdd(null);
        setAdding({ fixtureId: profile.id });
      }
    },
    [editing, showToast, editor, importing, editorFromAdd],
  );

  const closeEditor = useCallback(() => {
    setEditor(null);
    if (editorFromAdd) {
      setAdding(editorFromAdd);
      setEditorFromAdd(null);
    }
  }, [editorFromAdd]);
  const useFromEditor = useCallback(
    (choice: { fixtureId: string; modeId: string }) => {
      setEditor(null);
      setEditorFromAdd(null);
      setAdding({ fixtureId: choice.fixtureId, modeId: choice.modeId });
    },
    [],
  );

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
          let ids: string[] = [];
          let fixtures: readonly ShowFixture[] = [];
          editing.commit((s) => {
            const made = addFixtures(s, request, point, objectId, fixtureLibrary);
            if (!made) return s;
            ids = made.ids;
            fixtures = made.show.fixtures;
            return made.show;
          });
          setPlacing(null);
          if (ids.length === 0) return;
          setSelection({ primary: ids[0], also: ids.slice(1) });
          setAddedIds((held) => new Set([...held, ...ids]));
          noteFixturesAdded(ids.length);
          showToast(addedNotice(fixtures, ids, name, translate), false, true);
        },
      });
    },
    [editing, noteFixturesAdded, showToast],
  );

  const onVenue = useCallback(
    (id: string) => {
      editing.commit((show) => switchVenue(show, id) ?? show, "venue");
    },
    [editing],
  );

  const classes = ["app"];
  if (!panels.sidebar) classes.push("no-sidebar");
  if (!panels.inspector) classes.push("no-inspector");
  const style = wrappedHeight !== null ? ({ "--topbar-screen-height": `${wrappedHeight}px` } as React.CSSProperties) : undefined;
  const centreClasses = ["centre"];
  if (dock.open) centreClasses.push("dock-open");
  if (status?.playback) centreClasses.push("playing");

  const connectionProblem = status && status.source !== "replay" && connection.kind === "error" && !guideShown && (
    <div className="problem-card ui-chrome glass" role="alert">
      <h2>{translate("lumiko can't listen for SoundSwitch")}</h2>
      <p>{translate("Close any other visualizer or copy of lumiko, then try again.")}</p>
      <p className="mono">{connection.message}</p>
      <button type="button" className="primary" onClick={() => void restartNode()}>
        {translate("Try Again")}
      </button>
    </div>
  );
  const arrangeBar = planShown && selectedIds(selection).length >= 2 && placing === null && (
    <ArrangeBar
      count={selectedIds(selection).length}
      hasWall={wallsOf(roomBounds(space)).length > 0}
      picking={picking}
      onArrange={onArrange}
      onPick={(k) => planRef.current?.startPick(k)}
      onCancelPick={() => planRef.current?.cancelPick()}
    />
  );
  const footer =
    status === null ? null : status.analyticsConsent === null ? (
      <ConsentPrompt guarded={guarded} onStatus={setStatus} />
    ) : status.pendingCrash ? (
      <CrashPrompt guarded={guarded} onStatus={setStatus} onSent={() => showToast(translate("Thanks, the crash report was sent."))} />
    ) : null;

  return (
    <main
      className={classes.join(" ")}
      style={style}
      data-connected={status !== null}
      data-show={editing.loadedFor ?? undefined}
    >
      <TopBar
        status={status}
        latestStatus={latestStatus}
        connection={connection}
        seen={seen}
        perUniverse={perUniverse}
        sidebar={panels.sidebar}
        inspector={panels.inspector}
        onToggleSidebar={() => toggle("sidebar")}
        onToggleInspector={() => toggle("inspector")}
        view={view}
        onView={showView}
        plan={planShown}
        onPlan={togglePlan}
        onRestartNode={() => void restartNode()}
        onBusyChange={barBusy}
        onWrappedHeight={setWrappedHeight}
        onShowDmx={showDmx}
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
        record={
          <RecordButton
            status={status}
            receiving={connection.kind === "receiving"}
            recordings={recordings.recordings}
            onStart={recordings.start}
            onStop={() => void recordings.stop()}
            onPlay={recordings.play}
            onShowAll={() => showDock("shows")}
            onRecordMusic={recordings.recordMusic}
            onBusyChange={recordBusy}
          />
        }
        describe={
          <button
            type="button"
            className="describe-button"
            data-coach="describe"
            aria-pressed={describeOpen}
            title={translate("Describe ({0})", { 0: macOrOther("⌘K", "Ctrl+K") })}
            onClick={toggleDescribe}
          >
            <Icon name="sparkle" />
            <span>{translate("Describe")}</span>
          </button>
        }
        more={titlebarIsOverlay() ? undefined : <MoreMenu items={moreItems} onBusyChange={moreBusy} />}
        update={
          updates.state.offer && !updateDialogOpen ? (
            <UpdateCapsule offer={updates.state.offer} progress={updates.state.progress} onOpen={updates.openDialog} />
          ) : undefined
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
            {(tab === "lights" || tab === "objects") && <div className="panel-actions">{addMenu}</div>}
            {tab === "lights" && (
              <LightsPanel
                fixtures={show.fixtures}
                filter={lightsFilter}
                onFilter={setLightsFilter}
                selectedId={selection.primary}
                alsoIds={selection.also}
                newIds={addedIds}
                objects={show.objects ?? NO_OBJECTS}
                problems={fixtureProblems}
                updates={profileUpdates.ask}
                testing={testing}
                onSelect={(id) => setSelection({ primary: id, also: [] })}
                onSelectRange={(ids) => setSelection({ primary: ids[0] ?? null, also: ids.slice(1) })}
                onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
                onRename={(id, name) => commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (f.id === id ? { ...f, name } : f)) }), `name:${id}`)}
                onDelete={(id) => removeIds([id])}
                onHover={setListHover}
                onContextMenu={onContextMenu}
                onToggle={(id, flag) => {
                  const on = !show.fixtures.find((f) => f.id === id)?.[flag];
                  commit((s) => setFlag(s, [id], flag, on));
                }}
                onUpdateFixture={(def) => commit((s) => applyFixtureUpdate(s, def))}
                onKeepFixture={(def) => commit((s) => declineFixtureUpdate(s, def))}
              />
            )}
            {tab === "objects" && (
              <ObjectsList
                objects={show.objects ?? []}
                selection={selection}
                onSelect={(id) => setSelection({ primary: id, also: [] })}
                onToggle={(id) => setSelection((s) => toggleSelect(s, id))}
                onRename={(id, name) => commit((s) => ({ ...s, objects: (s.objects ?? []).map((o) => (o.id === id ? { ...o, name } : o)) }), `obj:${id}:name`)}
                onContextMenu={onContextMenu}
              />
            )}
            {tab === "scenes" && (
              <ScenesTabPanel
                tab={scenesTab}
                show={show}
                commit={commit}
                onAddLights={() => setAdding({})}
                onSend={openSend}
                actions={
                  <NewSceneButton disabled={show.fixtures.length === 0} onNew={scenesTab.kind === "scenes" ? makeScene : makeLoop} autoloop={scenesTab.kind === "autoloops"} />
                }
                sendButton={
                  <ScenesSendButton
                    scenes={scenesTab.sendScenes(null)}
                    loops={scenesTab.sendLoops(null)}
                    fixtures={show.fixtures}
                    refresh={sendRefresh}
                    active={!sending}
                    onSend={() => openSend(null)}
                  />
                }
              />
            )}
          </aside>
        )}
        <div className={centreClasses.join(" ")}>
          <div className="stage-area">
            <Stage
              {...openPreview}
              show={show}
              loaded={loaded}
              preview={preview}
              selectedId={selection.primary}
              alsoIds={selection.also}
              previewIds={planned}
              tool={tool}
              snap={snap}
              stageQuality={stageQuality}
              centerLines={centerLines}
              identify={identify}
              view={viewRequest}
              focus={focus}
              reveal={reveal}
              pointing={pointing}
              {...scenePointing.stage}
              placing={placing?.name ?? null}
              placingLabel={placing?.label}
              placingHint={placing?.hint}
              measure={measure}
              measuring={measure || altHeld}
              shareStats={consent}
              onReady={onReady}
              onSelect={(id) => setSelection(id === null ? NOTHING_SELECTED : { primary: id, also: [] })}
              onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
              onBoxSelect={(ids) => setSelection((s) => addToSelection(s, ids))}
              onTransform={onTransform}
              onContextMenu={onContextMenu}
              plan={
                planShown ? (
                  <PlanView
                    ref={planRef}
                    show={show}
                    space={space}
                    settings={plan}
                    selectedId={selection.primary}
                    alsoIds={selection.also}
                    previewIds={planned}
                    placing={placing !== null}
                    measuring={measure || altHeld}
                    units={units}
                    snap={snap}
                    profileOf={profileOf}
                    preview={preview}
                    onSelect={(id) => setSelection(id === null ? NOTHING_SELECTED : { primary: id, also: [] })}
                    onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
                    onBoxSelect={(ids, add) => setSelection((s) => addToSelection(add ? s : NOTHING_SELECTED, ids))}
                    onContextMenu={onContextMenu}
                    onTransform={onTransform}
                    onPlace={(x, z, objectId) => placing?.place(x, z, objectId, 0)}
                    onDistribute={onDistribute}
                    previewDistribute={distribution}
                    onPickChange={setPicking}
                  />
                ) : undefined
              }
              planTools={
                <PlanTools
                  settings={plan}
                  measure={measure}
                  onMeasure={setMeasure}
                  onSettings={(s) => planSettings.write(s)}
                  onExport={() => void exportPdf()}
                  onZoom={(f) => planRef.current?.zoomBy(f)}
                  onFit={() => planRef.current?.fit()}
                />
              }
              onPlace={(x, z, objectId, y) => placing?.place(x, z, objectId, y)}
              onCancelPlace={() => {
                setPointing(false);
                setPlacing(null);
              }}
              onTool={(t) => {
                setPointing(false);
                setTool(t);
              }}
              onMeasure={setMeasure}
              onHaze={(v) => commit((s) => (s.haze === v ? s : { ...s, haze: v }), "haze")}
              onRoomLight={(v) => commit((s) => ((s.roomLight ?? 0) === v ? s : { ...s, roomLight: v }), "room-light")}
              canUndo={editing.canUndo}
              canRedo={editing.canRedo}
              onUndo={editing.undo}
              onRedo={editing.redo}
              onShowMode={enterShowMode}
              onImport={() => setImporting(true)}
              onAdd={() => setAdding({})}
              listHover={listHover}
              onRendererFailure={onRendererFailure}
              overlay={
                connectionProblem || arrangeBar ? (
                  <>
                    {connectionProblem}
                    {arrangeBar}
                  </>
                ) : undefined
              }
              cornerFillsEmpty={guideShown && guide.current === "lights"}
              corner={
                guideShown ? (
                  <GuideCard
                    model={guide}
                    connection={connection}
                    venue={venuePresetOf(editing.show.space)}
                    onVenue={onVenue}
                    onImport={() => {
                      setTab("lights");
                      setImportMade(null);
                      setImporting(true);
                    }}
                    onAdd={() => {
                      setTab("lights");
                      setAdding({});
                    }}
                    onDismiss={() => void guarded(() => api.setGuide("dismiss")).then((s) => s && setStatus(s))}
                    onCoach={setCoach}
                    describeKeys={macOrOther("⌘K", "Ctrl+K")}
                    reason={selectedReason(selection.primary, signalProblems, show.fixtures)}
                  />
                ) : undefined
              }
              footer={
                <>
                  {footer}
                  <DescribeBar d={describe} examples={describeExamples(appliedCount, planShown)} focusNonce={describeFocus} />
                  {status?.playback && (
                    <Transport
                      playback={status.playback}
                      musicOffsetMs={status.musicOffsetMs}
                      onPlayback={recordings.playback}
                      onBackToLive={recordings.backToLive}
                      onMusicOffset={recordings.musicOffset}
                    />
                  )}
                </>
              }
            />
            {editing.saveError && (
              <p className="save-error ui-chrome" role="alert">
                {editing.saveError}
              </p>
            )}
          </div>
          {dock.open && (
            <Dock
              tab={dock.tab}
              onTab={(t) => setDock({ open: true, tab: t })}
              onClose={() => setDock((d) => ({ ...d, open: false }))}
              status={status}
              latestStatus={latestStatus}
              seen={seen}
              fixtures={editing.show.fixtures}
              selected={show.fixtures.find((f) => f.id === selection.primary) ?? null}
              universe={monitorUniverse}
              onUniverse={chooseUniverse}
              recordings={
                <RecordingsList
                  recordings={recordings.recordings}
                  recordingsDir={status?.recordingsDir ?? ""}
                  playingFile={status?.playback?.file ?? null}
                  recording={status?.recording != null}
                  onPlay={recordings.play}
                  onDelete={(file) => void recordings.remove(file)}
                  onImport={() => void recordings.importCapture()}
                />
              }
            />
          )}
        </div>
        {panels.inspector && (
          <aside className="inspector ui-chrome" aria-label={translate("Inspector")}>
            <div className="panel-strip" data-drag-region>
              <PanelToggle which="inspector" shown onToggle={() => toggle("inspector")} />
            </div>
            {/* an open scene or autoloop holds the inspector (its editor) */}
            {scenesTab.openScene ? (
              <SceneInspector
                show={show}
                scene={scenesTab.openScene}
                onRestore={openSceneId !== null && scenesTab.openReady ? () => commit((s) => resetReadyScene(s, openSceneId)) : undefined}
                soundSwitch={openPreview.soundSwitch}
                picked={selectedIds(selection)}
                onPick={pickScene}
                onChange={(scene, key, more) => commitOpenScene(() => scene, key, more)}
                onClose={scenesTab.close}
                onAddFixtures={() => setAdding({})}
                {...scenePointing.editor}
              />
            ) : scenesTab.openLoop ? (
              <AutoloopInspector
                show={show}
                tab={scenesTab}
                loop={scenesTab.openLoop}
                onRestore={scenesTab.openReady ? () => commit((s) => resetReadyLoop(s, scenesTab.openLoop!.id)) : undefined}
                soundSwitch={openPreview.soundSwitch}
                picked={selectedIds(selection)}
                onPick={pickScene}
                onAddFixtures={() => setAdding({})}
                onDialog={loopBusy}
                {...scenePointing.editor}
              />
            ) : scenesTab.openId === null ? (
              <Inspector
                show={show}
                showName={showName}
                selection={selection}
                commit={commit}
                onSelect={(id) => setSelection({ primary: id, also: [] })}
                onCenterLines={setCenterLines}
                onEditFixture={(def) => setEditor({ kind: "edit", def })}
                signalProblems={signalProblems}
              />
            ) : null}
          </aside>
        )}
      </div>
      {arrayFor && (show.objects ?? []).some((o) => o.id === arrayFor) && (
        <ArrayDialog object={(show.objects ?? []).find((o) => o.id === arrayFor)!} onMake={makeCopies} onClose={() => setArrayFor(null)} />
      )}
      {addObjectsOpen && (
        <AddObjectsDialog
          show={show}
          onClose={() => setAddObjectsOpen(false)}
          onPlace={(request) => {
            setAddObjectsOpen(false);
            setPlacing({
              ...request,
              place: (x, z, objectId) => {
                const ids = request.add(x, z, objectId);
                setPlacing(null);
                if (ids.length) setSelection({ primary: ids[0], also: ids.slice(1) });
              },
            });
          }}
          commit={commit}
        />
      )}
      {importing && (
        <ImportFromSoundSwitch
          show={editing.show}
          onAdd={onImported}
          onCreate={(seed) => setEditor({ kind: "new", seed })}
          made={importMade}
          covered={editorOpen}
          onClose={() => setImporting(false)}
        />
      )}
      {sending && (
        <SendToSoundSwitch
          kind={scenesTab.kind}
          scenes={sendList}
          loops={sendLoopList}
          only={sendOnly}
          remembered={{ scenes: listLink(sendList, sendOnly), autoloops: listLink(sendLoopList, sendOnly) }}
          fixtures={editing.show.fixtures}
          onSent={(kind, marks) => editing.record((s) => (kind === "scenes" ? applySentScenes(s, marks) : applySentLoops(s, marks)))}
          onUndone={(project, answer) =>
            editing.record((s) => applyUndoneLoops(applyUndoneScenes(s, project, answer.looks), project, answer.autoloops ?? []))
          }
          onClose={() => {
            setSending(false);
            setSendRefresh((r) => r + 1);
          }}
        />
      )}
      {adding && (
        <AddFixturesDialog
          fixtures={show.fixtures}
          defaultUniverse={startingUniverse(show.fixtures, selection.primary)}
          initialFixtureId={adding.fixtureId}
          initialModeId={adding.modeId}
          onAdd={onAddFixtures}
          onClose={() => setAdding(null)}
          onSoundSwitch={() => {
            setAdding(null);
            setImportMade(null);
            setImporting(true);
          }}
          onEditor={(start) => {
            setEditorFromAdd(adding);
            setAdding(null);
            setEditor(start);
          }}
        />
      )}
      {editor && (
        <FixtureEditor
          start={editor}
          show={editing.show}
          onSaved={onFixtureSaved}
          onUse={editorFromAdd || (editor.kind === "new" && editor.entry === "share") ? useFromEditor : undefined}
          onClose={closeEditor}
        />
      )}
      {settingsOpen && status && (
        <SettingsDialog
          onClose={() => setSettingsOpen(false)}
          analyticsConsent={status.analyticsConsent}
          onAnalyticsConsent={(on) => void guarded(() => api.setAnalyticsConsent(on)).then((s) => s && setStatus(s))}
          crashReportsConsent={status.crashReportsConsent}
          reportsEnabled={status.reportsEnabled}
          onCrashReportsConsent={(on) => void guarded(() => api.setCrashReportsConsent(on)).then((s) => s && setStatus(s))}
          version={status.appVersion}
          onCheckForUpdates={updates.state.enabled ? checkForUpdates : undefined}
          onWhatsNew={whatsNew}
          menuBar={
            menuBarOffered(status)
              ? { platform: status.platform, keep: status.keepInMenuBar, onChange: (keep) => void guarded(() => api.setKeepInMenuBar(keep)).then((s) => s && setStatus(s)) }
              : undefined
          }
        />
      )}
      {reportOpen && (
        <ProblemReport
          onClose={() => setReportOpen(false)}
          onSent={() => {
            setReportOpen(false);
            showToast(translate("Thanks, your report was sent."));
          }}
        />
      )}
      {updateDialogOpen && updates.state.offer && (
        <UpdateDialog
          state={updates.state}
          offer={updates.state.offer}
          recording={status?.recording != null}
          onDownload={() => void updates.download()}
          onRestart={() => void updates.restart()}
          onSkip={() => void updates.skip()}
          onLater={updates.later}
          onHide={updates.hide}
          onWhatsNew={whatsNew}
        />
      )}
      {coach && <CoachMark coach={coach} onDone={endCoach} />}
      <Toast toast={toast} onDismiss={dismiss} />
    </main>
  );
}
