// The main window's frame: the top bar, the side panels, the stage in the
// middle with its slots, the transport and the dock, the dialogs and the
// toast. Each area's state and handlers live in its own hook; every action a
// key, menu or button takes runs through the command table (commands.ts).
import { useCallback, useMemo, useState } from "react";
import { api, type Status } from "../api";
import { connectionState, useLiveStatus, useSeenUniverses } from "../live";
import { errorText } from "../shell/errors";
import { currentLanguage, translate, useLanguage } from "../shell/i18n";
import { macOrOther, titlebarIsOverlay } from "../shell/platform";
import { useUnits } from "../shell/units";
import { Icon } from "../shell/icons";
import { addToSelection, NOTHING_SELECTED, selectedIds, toggleSelect } from "../show/selection";
import { useShowStore } from "../show/store";
import { effectiveSpace, roomBounds } from "../show/room";
import { switchVenue, venuePresetOf } from "../show/venues";
import { fixtureLibrary } from "../library/shared";
import { useFixtureUpkeep } from "../fixtures/useFixtureUpkeep";
import { ScenesSendButton } from "../soundswitch/ScenesSendButton";
import { listLink } from "../venue/link";
import { useScenesController } from "../scenes/useScenesController";
import { Dock } from "../dock/Dock";
import { useDock } from "../dock/useDock";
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
import { stepForUnits, useSnap, useStageQuality } from "../settings/stageSettings";
import { UpdateCapsule } from "../updates/UpdateDialog";
import { describeExamples } from "../describe/applied";
import { DescribeBar } from "../describe/DescribeBar";
import { useWindowDescribe } from "../describe/useWindowDescribe";
import { useOpenItemPreview } from "../effects/useStagePreview";
import { PlanView } from "../plan/PlanView";
import { planSettings } from "../plan/settings";
import { wallsOf } from "../plan/arrange";
import { usePlanController } from "../plan/usePlanController";
import { AddMenu } from "./AddMenu";
import { useAddingController } from "./addingController";
import { useBusy, useBusyPart, useBusyWhile } from "./busy";
import { useCommandEntries } from "./commandEntries";
import { useCommandRunner, type SidebarTab } from "./commands";
import { fixturesPerUniverse } from "./connectionPath";
import { ImportFromSoundSwitch, SendToSoundSwitch } from "./deferredParts";
import { useEditingCommands } from "./editingCommands";
import { InspectorPanel } from "./InspectorPanel";
import { MoreMenu } from "./MoreMenu";
import { readPanels, readPanelWidths, togglePanel, writePanelWidths, type Panels, type PanelWidths } from "./panels";
import { PanelEdge } from "./PanelEdge";
import { useShowSwitch } from "./showSwitch";
import { ShowsMenu, ShowsWaiting } from "./ShowsMenu";
import { Sidebar } from "./Sidebar";
import { useSoundSwitchController } from "./soundswitchController";
import { Stage } from "./Stage";
import { ArrangeBar, PlanTools } from "./StageEditing";
import { useStageControls } from "./stageControls";
import { Toast, useGuarded, useToast } from "./toast";
import { TopBar } from "./TopBar";
import { windowCommands } from "./windowCommands";
import { useWork } from "./work";
import { WindowDialogs } from "./WindowDialogs";
import { useWindowDialogs } from "./dialogsController";
import { useUserTexts } from "./userTexts";

const profileOf = (id: string) => fixtureLibrary.get(id);

export function App() {
  useLanguage();
  useUserTexts();
  const { toast, showToast, dismiss } = useToast();
  const onLiveError = useCallback((error: unknown) => showToast(errorText(error), true), [showToast]);
  const { status, setStatus, latest: latestStatus } = useLiveStatus(onLiveError);
  const activeShow = status?.activeShow ?? null;
  const editing = useShowStore(activeShow);
  // Until the active show is read the store holds a stand-in, which the window neither shows nor edits.
  const reading = activeShow === null || editing.readFor !== activeShow;
  const show = editing.show;
  const commit = editing.commit;
  const seen = useSeenUniverses();
  const [panels, setPanels] = useState<Panels>(readPanels);
  const [widths, setWidths] = useState<PanelWidths>(readPanelWidths);
  const edge = (which: keyof PanelWidths) => (
    <PanelEdge
      which={which}
      width={widths[which]}
      onWidth={(w) => setWidths((old) => ({ ...old, [which]: w }))}
      onDone={(w) => {
        const next = { ...widths, [which]: w };
        setWidths(next);
        writePanelWidths(next);
      }}
    />
  );
  const [tab, setTab] = useState<SidebarTab>("lights");
  const [wrappedHeight, setWrappedHeight] = useState<number | null>(null);
  const [lightsFilter, setLightsFilter] = useState("");
  const [listHover, setListHover] = useState<string | null>(null);
  const stageQuality = useStageQuality();
  const snapSetting = useSnap();
  const units = useUnits();
  const snap = useMemo(() => ({ step: stepForUnits(snapSetting.step, units), angle: snapSetting.angle }), [snapSetting, units]);
  const { run, context: commands, reading: readingRef } = useCommandRunner();
  readingRef.current = reading;
  const { busy, part: busyPart } = useBusy();

  const guarded = useGuarded(showToast);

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
  const { working, work } = useWork();
  const soundSwitch = useSoundSwitchController({
    commit,
    record: editing.record,
    sendScenes: scenesTab.sendScenes,
    sendLoops: scenesTab.sendLoops,
    setSelection,
    noteFixturesAdded,
    showToast,
    work,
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
    work,
  });
  const edits = useEditingCommands({ show, commit, selection, setSelection, units, showToast, showInspector, run });
  const openPreview = useOpenItemPreview(show);

  // The dock: its tab and the monitor's universe (the one chosen, else the first known).
  const dock = useDock(seen, show.fixtures, selection.primary);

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

  const { placing, pointing } = stage;
  commands.current = windowCommands({
    stage,
    selected,
    plan,
    scenes,
    describe,
    add,
    soundSwitch,
    dialogs,
    edits,
    editing,
    importCapture: () => void recordings.importCapture(),
    setTab,
    setPanels,
    showDock: dock.show,
  });
  // what is off now, for the native menu and the "More" menu alike
  const available = {
    "app:check-updates": updates.state.enabled,
    "app:report": dialogs.reportsEnabled,
    "app:show-mode": !stage.rendererFailed && !reading,
    "app:add-lights": !reading,
    "app:add-object": !reading,
    "app:export-plan-pdf": !reading,
  };
  useCommandEntries({ run, busy, keyContext: { placing: placing !== null, pointing, itemOpen: scenesTab.openId !== null }, available, panels });

  const perUniverse = useMemo(() => fixturesPerUniverse(show.fixtures), [show.fixtures]);
  const space = useMemo(() => effectiveSpace(show), [show.space, show.spaceEdit]);
  const guideShown = guide.shown;
  const restartNode = () => dialogs.withStatus(() => api.restartNode());
  const onVenue = useCallback((id: string) => commit((s) => switchVenue(s, id) ?? s, "venue"), [commit]);
  const addMenu = <AddMenu run={run} disabled={reading} onBusyChange={addBusy} />;
  const loaded = editing.loadedFor !== null && !reading;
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
        latestStatus={latestStatus}
        connection={connection}
        seen={seen}
        perUniverse={reading ? null : perUniverse}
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
        onShowDmx={dock.showDmx}
        addMenu={panels.sidebar ? undefined : addMenu}
        showsMenu={
          status ? (
            <ShowsMenu
              status={status}
              reading={reading}
              spaceName={translate(space.name)}
              fixtureCount={editing.show.fixtures.length}
              onChanged={onShowChanged}
              onRenamed={setStatus}
              saveNow={editing.saveNow}
              guarded={guarded}
              onBusyChange={showsBusy}
            />
          ) : (
            <ShowsWaiting />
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
        more={titlebarIsOverlay() ? undefined : <MoreMenu run={run} available={available} onBusyChange={moreBusy} />}
        update={
          updates.state.offer && !dialogs.updateDialogOpen ? (
            <UpdateCapsule offer={updates.state.offer} progress={updates.state.progress} onOpen={updates.openDialog} />
          ) : undefined
        }
      />
      <div className="workspace">
        {panels.sidebar && (
          <Sidebar
            tab={tab}
            onTab={setTab}
            run={run}
            reading={reading}
            addMenu={addMenu}
            show={show}
            commit={commit}
            selection={selection}
            setSelection={setSelection}
            lights={{
              filter: lightsFilter,
              onFilter: setLightsFilter,
              newIds: add.addedIds,
              problems: fixtureProblems,
              updates: upkeep.updates.ask,
              testing: upkeep.testing,
              onHover: setListHover,
            }}
            edits={edits}
            scenes={scenes}
            soundSwitch={soundSwitch}
            width={widths.sidebar}
            edge={edge("sidebar")}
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
        <div className={centreClasses.join(" ")}>
          <div className="stage-area">
            <Stage
              {...openPreview}
              show={show}
              loaded={loaded}
              reading={reading}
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
              working={working}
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
                plan.shown && !reading ? (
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
                    onCornerAside={plan.setCornerAside}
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
                stage.setPointing(false);
                stage.setPlacing(null);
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
              onViewShown={stage.onViewShown}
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
              cornerAside={plan.cornerAside}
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
              onTab={dock.show}
              onClose={dock.close}
              status={status}
              latestStatus={latestStatus}
              seen={seen}
              fixtures={editing.show.fixtures}
              selected={show.fixtures.find((f) => f.id === selection.primary) ?? null}
              universe={dock.monitor.universe}
              onUniverse={dock.monitor.choose}
              recordings={
                <RecordingsList
                  recordings={recordings.recordings}
                  recordingsDir={status?.recordingsDir ?? ""}
                  playingFile={status?.playback?.file ?? null}
                  recording={status?.recording != null}
                  onPlay={recordings.play}
                  onDelete={(file) => void recordings.remove(file)}
                  onImport={() => run("app:import-capture")}
                />
              }
            />
          )}
        </div>
        {panels.inspector && (
          <InspectorPanel
            run={run}
            reading={reading}
            scenes={scenes}
            show={show}
            showName={showName}
            selection={selection}
            setSelection={setSelection}
            commit={commit}
            picked={selected}
            onPick={pickScene}
            soundSwitch={openPreview.soundSwitch}
            onLoopDialog={loopBusy}
            onCenterLines={stage.setCenterLines}
            onEditFixture={add.editFixture}
            signalProblems={guide.signalProblems}
            width={widths.inspector}
            edge={edge("inspector")}
          />
        )}
      </div>
      <WindowDialogs
        run={run}
        status={status}
        show={show}
        commit={commit}
        selectedId={selection.primary}
        edits={edits}
        add={add}
        dialogs={dialogs}
        showToast={showToast}
        soundSwitch={
          <>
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
                onSent={soundSwitch.onSent}
                onUndone={soundSwitch.onUndone}
                onClose={soundSwitch.closeSend}
              />
            )}
          </>
        }
      />
      {guide.coach && <CoachMark coach={guide.coach} onDone={guide.endCoach} />}
      <Toast toast={toast} onDismiss={dismiss} />
    </main>
  );
}
