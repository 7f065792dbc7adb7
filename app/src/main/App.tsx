// The main window's frame: the top bar, the side panels, the stage in the
// middle with its slots, the transport and the dock, the dialogs and the
// toast. Each area's state and handlers live in its own hook; every action a
// key, menu or button takes runs through the command table (commands.ts).
import { useCallback, useEffect, useMemo, useState } from "react";
import { type Status } from "../api";
import { connectionState, dmxUniverses, useLiveStatus } from "../live";
import { errorText } from "../shell/errors";
import { currentLanguage, translate, useLanguage } from "../shell/i18n";
import { macOrOther, titlebarIsOverlay } from "../shell/platform";
import { setShowMode } from "../shell/showMode";
import { useUnits } from "../shell/units";
import { addToSelection, NOTHING_SELECTED, selectedIds, toggleSelect } from "../show/selection";
import { useShowStore } from "../show/store";
import type { StageObject } from "../show/types";
import { applyFixtureUpdate, declineFixtureUpdate } from "../show/updates";
import { fixtureLibrary } from "../library/shared";
import { LightsPanel } from "../fixtures/LightsPanel";
import { useFixtureUpkeep } from "../fixtures/useFixtureUpkeep";
import { startingUniverse } from "../fixtures/addFixtures";
import { switchVenue, venuePresetOf } from "../show/venues";
import { listLink, ScenesSendButton } from "../soundswitch/ScenesSendButton";
import { ScenesTabPanel } from "../scenes/ScenesTab";
import { NewSceneButton, SceneInspector } from "../scenes/SceneInspector";
import { AutoloopInspector } from "../scenes/AutoloopInspector";
import { useScenesController } from "../scenes/useScenesController";
import { applySentLoops, applySentScenes, applyUndoneLoops, applyUndoneScenes, resetReadyLoop, resetReadyScene } from "../show/sentMarks";
import { Dock, type DockTab } from "../dock/Dock";
import { useMonitorUniverse } from "../dock/monitorUniverse";
import { CoachMark } from "../guide/CoachMark";
import { GuideCard } from "../guide/GuideCard";
import { joinProblems, selectedReason } from "../guide/guideModel";
import { useWindowGuide } from "../guide/useWindowGuide";
import { RecordButton } from "../recordings/RecordButton";
import { RecordingsList } from "../recordings/RecordingsList";
import { Transport } from "../recordings/Transport";
import { useRecordings } from "../recordings/useRecordings";
import { ConsentPrompt, CrashPrompt } from "../reports/Prompts";
import { screenFacts, usageSummary, useUsageReports } from "../reports/usage";
import { menuBarOffered } from "../settings/SettingsPanel";
import { stepForUnits, useSnap, useStageQuality } from "../settings/stageSettings";
import { UpdateCapsule, UpdateDialog } from "../updates/UpdateDialog";
import { describeExamples } from "../describe/applied";
import { DescribeBar } from "../describe/DescribeBar";
import { useWindowDescribe } from "../describe/useWindowDescribe";
import { Icon } from "../shell/icons";
import { useOpenItemPreview } from "../effects/useStagePreview";
import { scenePreview } from "../effects/scenePreview";
import { PlanView } from "../plan/PlanView";
import { planSettings } from "../plan/settings";
import { wallsOf } from "../plan/arrange";
import { usePlanController } from "../plan/usePlanController";
import { effectiveSpace, roomBounds } from "../show/room";
import { api } from "../api";
import { AddMenu, type AddMenuItem } from "./AddMenu";
import { useAddingController } from "./addingController";
import { useBusy, useBusyPart, useBusyWhile } from "./busy";
import { useCommandEntries } from "./commandEntries";
import { useCommandRunner, type CommandContext } from "./commands";
import { fixturesPerUniverse } from "./connectionPath";
import { useEditingCommands } from "./editingCommands";
import { escapeStep } from "./keyboard";
import { MoreMenu, type MoreItem } from "./MoreMenu";
import { useShowSwitch } from "./showSwitch";
import { type SidebarTab } from "./commands";
import { readPanels, togglePanel, type Panels } from "./panels";
import { ShowsMenu } from "./ShowsMenu";
import { Stage } from "./Stage";
import { useSoundSwitchController } from "./soundswitchController";
import { useStageControls } from "./stageControls";
import { Toast, useToast } from "./toast";
import { PanelToggle, TopBar } from "./TopBar";
import { ArrangeBar, ArrayDialog, PlanTools } from "./StageEditing";
import { Inspector } from "./Inspector";
import { ObjectsList } from "./ObjectsList";
import { useWindowDialogs } from "./windowDialogs";
import {
  AddFixturesDialog,
  AddObjectsDialog,
  FixtureEditor,
  ImportFromSoundSwitch,
  ProblemReport,
  SendToSoundSwitch,
  SettingsDialog,
} from "./deferredParts";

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

const profileOf = (id: string) => fixtureLibrary.get(id);

/** The "+" menu's entries, each a command. */
const ADD_ITEMS: readonly { id: string; label: string; command: "add:fixtures" | "add:objects" | "add:create-fixture" | "add:gdtf-share" | "add:from-manual" | "add:soundswitch" }[] = [
  { id: "add-fixtures", label: "Add Fixtures…", command: "add:fixtures" },
  { id: "add-objects", label: "Add Objects…", command: "add:objects" },
  { id: "create-fixture", label: "Create a Fixture…", command: "add:create-fixture" },
  { id: "gdtf-share", label: "Find on GDTF Share…", command: "add:gdtf-share" },
  { id: "from-manual", label: "Import from Manual…", command: "add:from-manual" },
  { id: "import-soundswitch", label: "Import from SoundSwitch…", command: "add:soundswitch" },
];

export function App() {
  useLanguage();
  const { toast, showToast, dismiss } = useToast();
  const onLiveError = useCallback((error: unknown) => showToast(errorText(error), true), [showToast]);
  const { status, setStatus } = useLiveStatus(onLiveError);
  const activeShow = status?.activeShow ?? null;
  const editing = useShowStore(activeShow);
  const show = editing.show;
  const commit = editing.commit;
  const seen = useSeenUniverses();
  const [panels, setPanels] = useState<Panels>(readPanels);
  const [tab, setTab] = useState<Tab>("lights");
  const [wrappedHeight, setWrappedHeight] = useState<number | null>(null);
  const [lightsFilter, setLightsFilter] = useState("");
  const [listHover, setListHover] = useState<string | null>(null);
  const stageQuality = useStageQuality();
  const snapSetting = useSnap();
  const units = useUnits();
  const snap = useMemo(() => ({ step: stepForUnits(snapSetting.step, units), angle: snapSetting.angle }), [snapSetting, units]);
  const { run, context: commands } = useCommandRunner();
  const { busy, part: busyPart } = useBusy();

  const guarded = useCallback(
    async <T,>(task: () => Promise<T>): Promise<T | undefined> => {
      try {
        return await task();
      } catch (error) {
        showToast(errorText(error), true);
        return undefined;
      }
    },
    [showToast],
  );

  // The areas, each with its own state and handlers.
  const stage = useStageControls(show, activeShow);
  const { selection, setSelection } = stage;
  const selected = useMemo(() => selectedIds(selection), [selection]);
  const showInspector = useCallback(() => setPanels((p) => (p.inspector ? p : togglePanel(p, "inspector"))), []);
  const showName = status?.shows.find((s) => s.id === status.activeShow)?.name ?? "";
  const plan = usePlanController({ show, selected, commit, units, showName, guarded, showToast });
  const describeEdit = useCallback(
    (id: string, isFixture: boolean) => {
      setSelection({ primary: id, also: [] });
      setTab(isFixture ? "lights" : "objects");
      showInspector();
    },
    [setSelection, showInspector],
  );
  const describeSelection = useCallback(() => selectedIds(selection), [selection]);
  const describe = useWindowDescribe({
    selection: describeSelection,
    onEdit: describeEdit,
    consent: status?.analyticsConsent === true,
    guideDone: status?.guide?.done,
    activeShow,
    loadedFor: editing.loadedFor,
  });
  // Changing the active show closes describe; a new show's event sentence then runs.
  useShowSwitch(activeShow, describe.close);
  const onShowChanged = useCallback(
    (next: Status, event?: string) => {
      setStatus(next);
      if (event) describe.runOnLoad(next.activeShow, event);
    },
    [setStatus, describe.runOnLoad],
  );
  const dialogs = useWindowDialogs({ status, setStatus, guarded, showToast });
  const { updates } = dialogs;
  const recordings = useRecordings(activeShow, guarded, showToast, setStatus);
  const pickScene = useCallback((ids: string[]) => setSelection({ primary: ids[0] ?? null, also: ids.slice(1) }), [setSelection]);
  const aimOf = useCallback<Parameters<typeof useScenesController>[0]["aimOf"]>(
    (id, point) => stage.viewRef.current?.aimsToward(point, [id]).get(id) ?? null,
    [stage.viewRef],
  );
  const scenes = useScenesController({
    show,
    commit,
    picked: selected,
    onPick: pickScene,
    setPointing: stage.setPointing,
    active: tab === "scenes",
    showId: activeShow,
    aimOf,
  });
  const scenesTab = scenes.tab;
  const upkeep = useFixtureUpkeep(show, commit);
  const connection = connectionState(status);
  const guide = useWindowGuide({ status, setStatus, connection, fixtures: show.fixtures, loadedFor: editing.loadedFor, doneHere: describe.describedDone });
  const fixtureProblems = useMemo(() => joinProblems(upkeep.problems, guide.signalProblems), [upkeep.problems, guide.signalProblems]);
  // Usage figures, once the user agreed to share them (with "renderer_start_failed" after each summary while the view has failed).
  const summary = useMemo(
    () => usageSummary(show.fixtures, (id) => fixtureLibrary.get(id), { language: currentLanguage(), gpu: stage.gpu, ...screenFacts() }),
    [show.fixtures, stage.gpu],
  );
  const noteFixturesAdded = useUsageReports(status?.analyticsConsent, editing.loadedFor !== null, summary, stage.rendererFailed);
  const soundSwitch = useSoundSwitchController({
    commit,
    sendScenes: scenesTab.sendScenes,
    sendLoops: scenesTab.sendLoops,
    setSelection,
    noteFixturesAdded,
    showToast,
  });
  const add = useAddingController({
    show,
    commit,
    setPlacing: stage.setPlacing,
    setSelection,
    noteFixturesAdded,
    showToast,
    importing: soundSwitch.importing,
    setImportMade: soundSwitch.setImportMade,
  });
  const edits = useEditingCommands({ show, commit, selection, setSelection, units, showToast, showInspector, run });
  const openPreview = useOpenItemPreview(show);

  // The dock: its tab and the monitor's universe (the one chosen, else the first known).
  const [dock, setDock] = useState<{ open: boolean; tab: DockTab }>({ open: false, tab: "shows" });
  const { universe: monitorUniverse, choose: chooseUniverse } = useMonitorUniverse(seen, show.fixtures, selection.primary);
  const showDock = useCallback((t: DockTab) => setDock({ open: true, tab: t }), []);
  const showDmx = useCallback(
    (universe: number | null) => {
      if (universe !== null) chooseUniverse(universe);
      setDock({ open: true, tab: "dmx" });
    },
    [chooseUniverse],
  );

  // Busy: a menu, popover or dialog of the frame is open.
  useBusyWhile(busyPart, "editing", edits.arrayFor !== null || add.addObjectsOpen);
  useBusyWhile(busyPart, "adding", add.adding !== null);
  useBusyWhile(busyPart, "editor", add.editor !== null);
  useBusyWhile(busyPart, "import", soundSwitch.importing);
  useBusyWhile(busyPart, "send", soundSwitch.sending);
  useBusyWhile(busyPart, "dialogs", add.editor !== null || dialogs.settingsOpen || dialogs.reportOpen || dialogs.updateDialogOpen);
  const showsBusy = useBusyPart(busyPart, "shows");
  const barBusy = useBusyPart(busyPart, "bar");
  const addBusy = useBusyPart(busyPart, "add");
  const recordBusy = useBusyPart(busyPart, "record");
  const moreBusy = useBusyPart(busyPart, "more");
  const loopBusy = useBusyPart(busyPart, "autoloop");

  const { placing, setPlacing, pointing, setPointing } = stage;
  // The command table's actions, from the areas.
  const context: CommandContext = {
    showView: (id) => {
      plan.setShown(false);
      stage.requestView(id);
    },
    togglePlan: plan.toggle,
    showTab: setTab,
    toggle: (which) => setPanels((p) => togglePanel(p, which)),
    showDock,
    enterShowMode: () => {
      if (stage.rendererFailed) return;
      setPlacing(null);
      setPointing(false);
      // show mode is the 3D stage: the floor plan would keep it paused behind a flat picture
      plan.setShown(false);
      setShowMode(true);
    },
    addObjects: add.addObjects,
    addFixtures: add.addFixturesOpen,
    newFixture: add.newFixture,
    importFromSoundSwitch: soundSwitch.openImport,
    exportPlan: () => void plan.exportPdf(),
    openSettings: dialogs.openSettings,
    checkForUpdates: dialogs.checkForUpdates,
    importCapture: () => void recordings.importCapture(),
    getStarted: () => void dialogs.getStarted(),
    report: dialogs.report,
    openDescribe: describe.openDescribe,
    toggleDescribe: describe.toggleDescribe,
    undo: editing.undo,
    redo: editing.redo,
    setTool: stage.setTool,
    escape: () => {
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
    },
    selected: () => ({ ids: selected, id: selection.primary }),
    focus: stage.focusOn,
    identify: stage.identifyOn,
    test: edits.test,
    setFlag: edits.flag,
    duplicate: edits.duplicate,
    mirror: edits.mirror,
    array: edits.setArrayFor,
    selectGroup: edits.selectGroup,
    remove: edits.remove,
    nudge: edits.nudge,
  };
  commands.current = context;
  useCommandEntries({
    run,
    busy,
    keyContext: { placing: placing !== null, pointing, itemOpen: scenesTab.openId !== null },
    available: { "app:check-updates": updates.state.enabled, "app:report": dialogs.reportsEnabled, "app:show-mode": !stage.rendererFailed },
    panels,
  });

  const perUniverse = useMemo(() => fixturesPerUniverse(show.fixtures), [show.fixtures]);
  const space = useMemo(() => effectiveSpace(show), [show.space, show.spaceEdit]);
  const guideShown = guide.shown;
  const restartNode = () => dialogs.withStatus(() => api.restartNode());
  const onVenue = useCallback((id: string) => commit((s) => switchVenue(s, id) ?? s, "venue"), [commit]);
  const addItems = useMemo((): AddMenuItem[] => ADD_ITEMS.map((i) => ({ id: i.id, label: i.label, run: () => run(i.command) })), [run]);
  const addMenu = <AddMenu items={addItems} onBusyChange={addBusy} />;
  const moreItems: MoreItem[] = [
    { id: "settings", label: translate("Settings…"), run: () => run("app:settings") },
    { id: "get-started", label: translate("Get Started"), run: () => run("app:get-started") },
    { id: "export-plan-pdf", label: translate("Export Floor Plan as PDF…"), run: () => run("app:export-plan-pdf") },
    ...(dialogs.reportsEnabled ? [{ id: "report", label: translate("Report a Problem…"), title: translate("Tell us what went wrong"), run: () => run("app:report") }] : []),
  ];
  const loaded = editing.loadedFor !== null;
  const consent = status?.analyticsConsent === true;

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
      <button type="button" className="primary" onClick={restartNode}>
        {translate("Try Again")}
      </button>
    </div>
  );
  const arrangeBar = plan.shown && selected.length >= 2 && placing === null && (
    <ArrangeBar
      count={selected.length}
      hasWall={wallsOf(roomBounds(space)).length > 0}
      picking={plan.picking}
      onArrange={plan.onArrange}
      onPick={(k) => plan.ref.current?.startPick(k)}
      onCancelPick={() => plan.ref.current?.cancelPick()}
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
        connection={connection}
        seen={seen}
        perUniverse={perUniverse}
        sidebar={panels.sidebar}
        inspector={panels.inspector}
        onToggleSidebar={() => run("app:toggle-sidebar")}
        onToggleInspector={() => run("app:toggle-inspector")}
        view={stage.view}
        onView={(id) => run(`app:view-${id}`)}
        plan={plan.shown}
        onPlan={() => run("app:view-plan")}
        onRestartNode={restartNode}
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
            onShowAll={() => run("app:show-recordings")}
            onRecordMusic={recordings.recordMusic}
            onBusyChange={recordBusy}
          />
        }
        describe={
          <button
            type="button"
            className="describe-button"
            data-coach="describe"
            aria-pressed={describe.open}
            title={translate("Describe ({0})", { 0: macOrOther("⌘K", "Ctrl+K") })}
            onClick={() => run("app:toggle-describe")}
          >
            <Icon name="sparkle" />
            <span>{translate("Describe")}</span>
          </button>
        }
        more={titlebarIsOverlay() ? undefined : <MoreMenu items={moreItems} onBusyChange={moreBusy} />}
        update={
          updates.state.offer && !dialogs.updateDialogOpen ? (
            <UpdateCapsule offer={updates.state.offer} progress={updates.state.progress} onOpen={updates.openDialog} />
          ) : undefined
        }
      />
      <div className="workspace">
        {panels.sidebar && (
          <aside className="sidebar ui-chrome" aria-label={translate("Fixtures and show")}>
            <div className="panel-strip" data-drag-region>
              <PanelToggle which="sidebar" shown onToggle={() => run("app:toggle-sidebar")} />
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
                newIds={add.addedIds}
                objects={show.objects ?? NO_OBJECTS}
                problems={fixtureProblems}
                updates={upkeep.updates.ask}
                testing={upkeep.testing}
                onSelect={(id) => setSelection({ primary: id, also: [] })}
                onSelectRange={(ids) => setSelection({ primary: ids[0] ?? null, also: ids.slice(1) })}
                onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
                onRename={(id, name) => commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (f.id === id ? { ...f, name } : f)) }), `name:${id}`)}
                onDelete={(id) => run("item:delete", { target: { ids: [id], id } })}
                onHover={setListHover}
                onContextMenu={edits.onContextMenu}
                onToggle={edits.toggleFlag}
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
                onContextMenu={edits.onContextMenu}
              />
            )}
            {tab === "scenes" && (
              <ScenesTabPanel
                tab={scenesTab}
                show={show}
                commit={commit}
                onAddLights={() => run("add:fixtures")}
                onSend={soundSwitch.openSend}
                actions={
                  <NewSceneButton disabled={show.fixtures.length === 0} onNew={scenesTab.kind === "scenes" ? scenes.makeScene : scenes.makeLoop} autoloop={scenesTab.kind === "autoloops"} />
                }
                sendButton={
                  <ScenesSendButton
                    scenes={scenesTab.sendScenes(null)}
                    loops={scenesTab.sendLoops(null)}
                    fixtures={show.fixtures}
                    refresh={soundSwitch.sendRefresh}
                    active={!soundSwitch.sending}
                    onSend={() => soundSwitch.openSend(null)}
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
              preview={edits.preview}
              selectedId={selection.primary}
              alsoIds={selection.also}
              previewIds={describe.planned}
              tool={stage.tool}
              snap={snap}
              stageQuality={stageQuality}
              centerLines={stage.centerLines}
              identify={stage.identify}
              view={stage.viewRequest}
              focus={stage.focus}
              reveal={guide.reveal}
              pointing={stage.pointing}
              {...scenes.pointing.stage}
              placing={placing?.name ?? null}
              placingLabel={placing?.label}
              placingHint={placing?.hint}
              measure={stage.measure}
              measuring={stage.measuring}
              shareStats={consent}
              onReady={stage.onReady}
              onSelect={(id) => setSelection(id === null ? NOTHING_SELECTED : { primary: id, also: [] })}
              onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
              onBoxSelect={(ids) => setSelection((s) => addToSelection(s, ids))}
              onTransform={edits.onTransform}
              onContextMenu={edits.onContextMenu}
              plan={
                plan.shown ? (
                  <PlanView
                    ref={plan.ref}
                    show={show}
                    space={space}
                    settings={plan.settings}
                    selectedId={selection.primary}
                    alsoIds={selection.also}
                    previewIds={describe.planned}
                    placing={placing !== null}
                    measuring={stage.measuring}
                    units={units}
                    snap={snap}
                    profileOf={profileOf}
                    preview={edits.preview}
                    onSelect={(id) => setSelection(id === null ? NOTHING_SELECTED : { primary: id, also: [] })}
                    onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
                    onBoxSelect={(ids, add) => setSelection((s) => addToSelection(add ? s : NOTHING_SELECTED, ids))}
                    onContextMenu={edits.onContextMenu}
                    onTransform={edits.onTransform}
                    onPlace={(x, z, objectId) => placing?.place(x, z, objectId, 0)}
                    onDistribute={plan.onDistribute}
                    previewDistribute={plan.distribution}
                    onPickChange={plan.setPicking}
                  />
                ) : undefined
              }
              planTools={
                <PlanTools
                  settings={plan.settings}
                  measure={stage.measure}
                  onMeasure={stage.setMeasure}
                  onSettings={(s) => planSettings.write(s)}
                  onExport={() => run("app:export-plan-pdf")}
                  onZoom={(f) => plan.ref.current?.zoomBy(f)}
                  onFit={() => plan.ref.current?.fit()}
                />
              }
              onPlace={(x, z, objectId, y) => placing?.place(x, z, objectId, y)}
              onCancelPlace={() => {
                setPointing(false);
                setPlacing(null);
              }}
              onTool={stage.setTool}
              onMeasure={stage.setMeasure}
              onHaze={(v) => commit((s) => (s.haze === v ? s : { ...s, haze: v }), "haze")}
              onRoomLight={(v) => commit((s) => ((s.roomLight ?? 0) === v ? s : { ...s, roomLight: v }), "room-light")}
              canUndo={editing.canUndo}
              canRedo={editing.canRedo}
              onUndo={() => run("edit:undo")}
              onRedo={() => run("edit:redo")}
              onShowMode={() => run("app:show-mode")}
              onImport={() => run("add:soundswitch")}
              onAdd={() => run("add:fixtures")}
              listHover={listHover}
              onRendererFailure={stage.onRendererFailure}
              overlay={
                connectionProblem || arrangeBar ? (
                  <>
                    {connectionProblem}
                    {arrangeBar}
                  </>
                ) : undefined
              }
              cornerFillsEmpty={guideShown && guide.model.current === "lights"}
              corner={
                guideShown ? (
                  <GuideCard
                    model={guide.model}
                    connection={connection}
                    venue={venuePresetOf(editing.show.space)}
                    onVenue={onVenue}
                    onImport={() => run("app:import-soundswitch")}
                    onAdd={() => run("app:add-lights")}
                    onDismiss={() => dialogs.withStatus(() => api.setGuide("dismiss"))}
                    onCoach={guide.setCoach}
                    describeKeys={macOrOther("⌘K", "Ctrl+K")}
                    reason={selectedReason(selection.primary, guide.signalProblems, show.fixtures)}
                  />
                ) : undefined
              }
              footer={
                <>
                  {footer}
                  <DescribeBar d={describe.describe} examples={describeExamples(describe.appliedCount, plan.shown)} focusNonce={describe.focusNonce} />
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
              <PanelToggle which="inspector" shown onToggle={() => run("app:toggle-inspector")} />
            </div>
            {/* an open scene or autoloop holds the inspector (its editor) */}
            {scenesTab.openScene ? (
              <SceneInspector
                show={show}
                scene={scenesTab.openScene}
                onRestore={scenes.openSceneId !== null && scenesTab.openReady ? () => commit((s) => resetReadyScene(s, scenes.openSceneId!)) : undefined}
                soundSwitch={openPreview.soundSwitch}
                picked={selected}
                onPick={pickScene}
                onChange={(scene, key, more) => scenes.commitOpenScene(() => scene, key, more)}
                onClose={scenesTab.close}
                onAddFixtures={() => run("add:fixtures")}
                {...scenes.pointing.editor}
              />
            ) : scenesTab.openLoop ? (
              <AutoloopInspector
                show={show}
                tab={scenesTab}
                loop={scenesTab.openLoop}
                onRestore={scenesTab.openReady ? () => commit((s) => resetReadyLoop(s, scenesTab.openLoop!.id)) : undefined}
                soundSwitch={openPreview.soundSwitch}
                picked={selected}
                onPick={pickScene}
                onAddFixtures={() => run("add:fixtures")}
                onDialog={loopBusy}
                {...scenes.pointing.editor}
              />
            ) : scenesTab.openId === null ? (
              <Inspector
                show={show}
                showName={showName}
                selection={selection}
                commit={commit}
                onSelect={(id) => setSelection({ primary: id, also: [] })}
                onCenterLines={stage.setCenterLines}
                onEditFixture={add.editFixture}
                signalProblems={guide.signalProblems}
              />
            ) : null}
          </aside>
        )}
      </div>
      {edits.arrayFor && (show.objects ?? []).some((o) => o.id === edits.arrayFor) && (
        <ArrayDialog object={(show.objects ?? []).find((o) => o.id === edits.arrayFor)!} onMake={edits.makeCopies} onClose={() => edits.setArrayFor(null)} />
      )}
      {add.addObjectsOpen && <AddObjectsDialog show={show} onClose={() => add.setAddObjectsOpen(false)} onPlace={add.onPlaceObjects} commit={commit} />}
      {soundSwitch.importing && (
        <ImportFromSoundSwitch
          show={editing.show}
          onAdd={soundSwitch.onImported}
          onCreate={add.newFromSeed}
          made={soundSwitch.importMade}
          covered={add.editor !== null}
          onClose={soundSwitch.closeImport}
        />
      )}
      {soundSwitch.sending && (
        <SendToSoundSwitch
          kind={scenesTab.kind}
          scenes={soundSwitch.sendList}
          loops={soundSwitch.sendLoopList}
          only={soundSwitch.sendOnly}
          remembered={{ scenes: listLink(soundSwitch.sendList, soundSwitch.sendOnly), autoloops: listLink(soundSwitch.sendLoopList, soundSwitch.sendOnly) }}
          fixtures={editing.show.fixtures}
          onSent={(kind, marks) => editing.record((s) => (kind === "scenes" ? applySentScenes(s, marks) : applySentLoops(s, marks)))}
          onUndone={(project, answer) =>
            editing.record((s) => applyUndoneLoops(applyUndoneScenes(s, project, answer.looks), project, answer.autoloops ?? []))
          }
          onClose={soundSwitch.closeSend}
        />
      )}
      {add.adding && (
        <AddFixturesDialog
          fixtures={show.fixtures}
          defaultUniverse={startingUniverse(show.fixtures, selection.primary)}
          initialFixtureId={add.adding.fixtureId}
          initialModeId={add.adding.modeId}
          onAdd={add.onAddFixtures}
          onClose={() => add.setAdding(null)}
          onSoundSwitch={() => {
            add.setAdding(null);
            run("add:soundswitch");
          }}
          onEditor={add.editorFromAddFixtures}
        />
      )}
      {add.editor && (
        <FixtureEditor
          start={add.editor}
          show={editing.show}
          onSaved={add.onFixtureSaved}
          onUse={add.editorFromAdd || (add.editor.kind === "new" && add.editor.entry === "share") ? add.useFromEditor : undefined}
          onClose={add.closeEditor}
        />
      )}
      {dialogs.settingsOpen && status && (
        <SettingsDialog
          onClose={dialogs.closeSettings}
          analyticsConsent={status.analyticsConsent}
          onAnalyticsConsent={(on) => dialogs.withStatus(() => api.setAnalyticsConsent(on))}
          crashReportsConsent={status.crashReportsConsent}
          reportsEnabled={status.reportsEnabled}
          onCrashReportsConsent={(on) => dialogs.withStatus(() => api.setCrashReportsConsent(on))}
          version={status.appVersion}
          onCheckForUpdates={updates.state.enabled ? () => run("app:check-updates") : undefined}
          onWhatsNew={dialogs.whatsNew}
          menuBar={
            menuBarOffered(status)
              ? { platform: status.platform, keep: status.keepInMenuBar, onChange: (keep) => dialogs.withStatus(() => api.setKeepInMenuBar(keep)) }
              : undefined
          }
        />
      )}
      {dialogs.reportOpen && (
        <ProblemReport
          onClose={dialogs.closeReport}
          onSent={() => {
            dialogs.closeReport();
            showToast(translate("Thanks, your report was sent."));
          }}
        />
      )}
      {dialogs.updateDialogOpen && updates.state.offer && (
        <UpdateDialog
          state={updates.state}
          offer={updates.state.offer}
          recording={status?.recording != null}
          onDownload={() => void updates.download()}
          onRestart={() => void updates.restart()}
          onSkip={() => void updates.skip()}
          onLater={updates.later}
          onHide={updates.hide}
          onWhatsNew={dialogs.whatsNew}
        />
      )}
      {guide.coach && <CoachMark coach={guide.coach} onDone={guide.endCoach} />}
      <Toast toast={toast} onDismiss={dismiss} />
    </main>
  );
}
