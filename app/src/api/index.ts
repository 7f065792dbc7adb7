// The one object through which every window reaches the back end. It is the
// only place that names commands and events: components call its members.
//
// A command member resolves with the reply (null when there is nothing to
// report) and rejects with the back end's error value as sent: a text, or an
// object {code, message} or {kind, message}. It checks no argument.
import { Channel, invoke, listen, onForgotten, type CommandArgs } from "./bridge";

export { isNativePage } from "./bridge";
import type {
  Appearance,
  AutoloopSendResult,
  AutoloopSlot,
  LookSendResult,
  LookSlot,
  SendRecord,
  SoundSwitchProjectEntry,
  SoundSwitchRead,
  FileDialogOptions,
  ManualAnswer,
  ManualRequest,
  MenuState,
  MonitorInfo,
  RecordingSummary,
  ShareList,
  Status,
  UpdateFound,
  UndoSendAnswer,
  UpdateProgress,
  UsageEvent,
  UsageReport,
  UserFixtureList,
  WindowPosition,
  WindowResize,
  WindowSize,
} from "./types";

export type * from "./types";

export type Unsubscribe = () => void;

/** A handler of DMX batches: each message is a run of frame records (port address u16 LE, length u16 LE, bytes). */
export type DmxHandler = (batch: Uint8Array) => void;

// The window's one DMX subscription. The back end keeps one channel per
// window; when it forgets the page, the channel is gone and the latest
// handler is subscribed again on a new one.
let dmxHandler: DmxHandler | null = null;
let renewing = false;
// Whether the window takes every frame stored (a still look's repeats too) or
// only universes whose values changed; a new subscription starts without.
let everyFrame = false;

// The calls about the subscription go out one after the other, so that asking
// for every frame can't overtake the subscription it is about.
let dmxCalls: Promise<unknown> = Promise.resolve();
function dmxCall(command: string, args: () => CommandArgs): Promise<null> {
  const call = dmxCalls.catch(() => {}).then(() => invoke<null>(command, args()));
  dmxCalls = call;
  return call;
}

function openDmxChannel(handler: DmxHandler): Promise<null> {
  const opened = dmxCall("subscribe_dmx", () => ({ onFrames: new Channel(handler) }));
  if (everyFrame)
    dmxCall("set_dmx_every_frame", () => ({ on: true })).catch((error: unknown) => console.warn("lumiko: DMX every frame:", error));
  return opened;
}

function subscribeDmx(handler: DmxHandler): Promise<null> {
  dmxHandler = handler;
  if (!renewing) {
    renewing = true;
    onForgotten(() => {
      if (dmxHandler)
        openDmxChannel(dmxHandler).catch((error: unknown) => console.warn("lumiko: DMX subscription:", error));
    });
  }
  return openDmxChannel(handler);
}

function setDmxEveryFrame(on: boolean): Promise<null> {
  everyFrame = on;
  return dmxCall("set_dmx_every_frame", () => ({ on }));
}

function onEvent<T>(name: string) {
  return (handler: (payload: T) => void): Promise<Unsubscribe> => listen<T>(name, (e) => handler(e.payload));
}

/** Now, as ISO 8601 in UTC with milliseconds ("2025-01-31T20:15:00.000Z"). */
function now(): string {
  return new Date().toISOString();
}

/** An entry of a context menu: an item, or a separator. */
export type PopupEntry = { id: string; text: string; enabled?: boolean } | { separator: true };

export const api = {
  // Status and live data
  getStatus: () => invoke<Status>("get_status", {}),
  /** Subscribes the window to DMX; a later call replaces the handler, and the subscription outlives a forgotten page. */
  subscribeDmx,
  /**
   * Whether the window takes every DMX frame stored, a controller's repeats of a still look included, or only the
   * universes whose values changed (the default, also after subscribing again).
   */
  setDmxEveryFrame,
  restartNode: () => invoke<Status>("restart_node", {}),

  // Windows, menus, appearance
  openMainWindow: () => invoke<null>("open_main_window", {}),
  openSettings: () => invoke<null>("open_settings", {}),
  getStageVisible: () => invoke<boolean>("get_stage_visible", {}),
  getAppearance: () => invoke<Appearance>("get_appearance", {}),
  setMenuState: (state: MenuState) => invoke<null>("set_menu_state", { state }),
  editorCommand: (command: string) => invoke<null>("editor_command", { command }),
  setMiniPinned: (pinned: boolean) => invoke<Status>("set_mini_pinned", { pinned }),
  /** Makes the calling window full screen, or not: asks the window manager, which applies it later. */
  setFullscreen: (on: boolean) => invoke<null>("plugin:window|set_fullscreen", { value: on }),
  /** Whether the calling window is full screen now, as the window manager last reported it. */
  windowIsFullscreen: () => invoke<boolean>("plugin:window|is_fullscreen", {}),
  /** Moves the calling window with the pointer while its button stays down. */
  startDragging: () => invoke<null>("plugin:window|start_dragging", {}),
  // The calling window's own place and size: the queries answer physical pixels, the changes take logical ones.
  windowInnerSize: () => invoke<WindowSize>("plugin:window|inner_size", {}),
  windowOuterSize: () => invoke<WindowSize>("plugin:window|outer_size", {}),
  windowOuterPosition: () => invoke<WindowPosition>("plugin:window|outer_position", {}),
  windowScaleFactor: () => invoke<number>("plugin:window|scale_factor", {}),
  windowCurrentMonitor: () => invoke<MonitorInfo | null>("plugin:window|current_monitor", {}),
  setWindowSize: (width: number, height: number) => invoke<null>("plugin:window|set_size", { value: { width, height } }),
  setWindowPosition: (x: number, y: number) => invoke<null>("plugin:window|set_position", { value: { x, y } }),
  setWindowTitle: (title: string) => invoke<null>("plugin:window|set_title", { value: title }),
  showWindow: () => invoke<null>("plugin:window|show", {}),
  /** The native open dialog: the picked path, or null when cancelled. */
  pickFileToOpen: (options: FileDialogOptions) => invoke<string | null>("plugin:dialog|open", { options }),
  /** The native save dialog: the chosen path, or null when cancelled. */
  pickFileToSave: (options: FileDialogOptions) => invoke<string | null>("plugin:dialog|save", { options }),
  /** A native context menu at the pointer: the chosen entry's id, or null when it closed without one. */
  popupMenu: (items: readonly PopupEntry[]) => invoke<string | null>("plugin:menu|popup", { items }),

  // Preferences and guide
  setKeepInMenuBar: (keep: boolean) => invoke<Status>("set_keep_in_menu_bar", { keep }),
  setRecordMusic: (on: boolean) => invoke<Status>("set_record_music", { on }),
  setMusicOffset: (ms: number) => invoke<Status>("set_music_offset", { ms }),
  setGuide: (action: string, item?: string | null) => invoke<Status>("set_guide", { action, item: item ?? null }),
  /** The back end's own texts for the user (its tray menu, its message on quit) in the page's language. */
  setUserTexts: (texts: Readonly<Record<string, string>>) => invoke<null>("set_user_texts", { texts }),

  // Consent, reports and usage
  setAnalyticsConsent: (consent: boolean) => invoke<Status>("set_analytics_consent", { consent }),
  setCrashReportsConsent: (consent: boolean) => invoke<Status>("set_crash_reports_consent", { consent }),
  sendProblemReport: (description: string, email: string | null) =>
    invoke<null>("send_problem_report", { description, email }),
  reportUiError: (message: string, stack: string, componentStack?: string) =>
    invoke<boolean>("report_ui_error", { message, stack, componentStack }),
  sendUiCrash: (message: string, stack: string, componentStack: string) =>
    invoke<null>("send_ui_crash", { message, stack, componentStack }),
  sendPendingCrash: () => invoke<Status>("send_pending_crash", {}),
  discardPendingCrash: () => invoke<Status>("discard_pending_crash", {}),
  testPanic: () => invoke<null>("test_panic", {}),
  reportUsage: (usage: UsageReport) => invoke<null>("report_usage", { usage }),
  trackUsage: (event: UsageEvent) => invoke<null>("track_usage", { event }),

  // Recordings and playback
  startRecording: (name: string) => invoke<Status>("start_recording", { name, created: now() }),
  stopRecording: () => invoke<RecordingSummary>("stop_recording", {}),
  listRecordings: () => invoke<RecordingSummary[]>("list_recordings", {}),
  deleteRecording: (file: string) => invoke<null>("delete_recording", { file }),
  playRecording: (file: string) => invoke<Status>("play_recording", { file }),
  importCapture: (path: string) => invoke<RecordingSummary>("import_capture", { path, created: now() }),
  playback: (action: string, value?: number | null) => invoke<Status>("playback", { action, value }),
  stopPlayback: () => invoke<Status>("stop_playback", {}),

  // Shows
  loadShow: (id: string) => invoke<unknown>("load_show", { id }),
  saveShow: (id: string, show: unknown) => invoke<null>("save_show", { id, show }),
  switchShow: (id: string) => invoke<Status>("switch_show", { id }),
  createShow: (name: string, stage?: unknown) => invoke<Status>("create_show", { name, stage: stage ?? null }),
  duplicateShow: (id: string, name: string) => invoke<Status>("duplicate_show", { id, name }),
  renameShow: (id: string, name: string) => invoke<Status>("rename_show", { id, name }),
  deleteShow: (id: string, deleteRecordings: boolean) => invoke<Status>("delete_show", { id, deleteRecordings }),
  countShowRecordings: (id: string) => invoke<number>("count_show_recordings", { id }),
  exportPlanPdf: (path: string, pdf: string) => invoke<null>("export_plan_pdf", { path, pdf }),
  describePlan: (request: unknown) => invoke<unknown>("describe_plan", { request }),
  /** Rejects with a ServerErrorReply. */
  readManual: (request: ManualRequest) => invoke<ManualAnswer>("read_manual", { request }),

  // Updates
  updatesEnabled: () => invoke<boolean>("updates_enabled", {}),
  checkForUpdate: (manual: boolean) => invoke<UpdateFound | null>("check_for_update", { manual }),
  skipUpdateVersion: (version: string) => invoke<null>("skip_update_version", { version }),
  openWhatsNewPage: (language: string) => invoke<null>("open_whats_new_page", { language }),
  downloadUpdate: () => invoke<string | null>("download_update", {}),
  restartToUpdate: () => invoke<null>("restart_to_update", {}),

  // Fixture library
  listUserFixtures: () => invoke<UserFixtureList>("list_user_fixtures", {}),
  saveUserFixture: (fixture: unknown) => invoke<null>("save_user_fixture", { fixture }),
  deleteUserFixture: (id: string) => invoke<null>("delete_user_fixture", { id }),
  exportFixtureFile: (path: string, file: unknown) => invoke<null>("export_fixture_file", { path, file }),
  readFixtureFile: (path: string) => invoke<unknown>("read_fixture_file", { path }),
  gdtfShareStatus: () => invoke<{ listFetchedAt: number | null }>("gdtf_share_status", {}),
  /** Rejects with a GdtfShareError. */
  gdtfShareList: (refresh: boolean) => invoke<ShareList>("gdtf_share_list", { refresh }),
  /** The fixture's GDTF description text; rejects with a GdtfShareError. `signal` cancels it, its transfer too. */
  gdtfShareDownload: (rid: number, signal?: AbortSignal) => invoke<string>("gdtf_share_download", { rid }, signal),
  openGdtfShareSite: () => invoke<null>("gdtf_share_open_site", {}),

  // SoundSwitch
  soundSwitchProjects: () => invoke<SoundSwitchProjectEntry[]>("soundswitch_projects", {}),
  soundSwitchRunning: () => invoke<"no" | "yes" | "unknown">("soundswitch_running", {}),
  readSoundSwitchProject: (path: string) => invoke<SoundSwitchRead>("soundswitch_read", { path }),
  soundSwitchVenuesSaved: (path: string) => invoke<number>("soundswitch_venues_saved", { path }),
  soundSwitchLookSlots: (path: string, venue: string) => invoke<LookSlot[]>("soundswitch_look_slots", { path, venue }),
  soundSwitchAutoloopSlots: (path: string) => invoke<AutoloopSlot[]>("soundswitch_autoloop_slots", { path }),
  sendLooksToSoundSwitch: (path: string, looks: unknown[]) =>
    invoke<LookSendResult[]>("soundswitch_send_looks", { path, looks }),
  sendAutoloopsToSoundSwitch: (path: string, autoloops: unknown[]) =>
    invoke<AutoloopSendResult[]>("soundswitch_send_autoloops", { path, autoloops }),
  undoSoundSwitchSend: (path: string, atMs: number, force: boolean) =>
    invoke<UndoSendAnswer>("soundswitch_undo_send", { path, atMs, force }),
  soundSwitchSends: (path: string) =>
    invoke<{ sends: SendRecord[] }>("soundswitch_sends", { path }).then((reply) => reply.sends),

  // Events: each handler gets the payload alone.
  onStatus: onEvent<Status>("lumiko://status"),
  onShowSaved: onEvent<string>("lumiko://show-saved"),
  onAppearance: onEvent<Appearance>("lumiko://appearance"),
  onMenu: onEvent<string>("lumiko://menu"),
  onEditorCommand: onEvent<string>("lumiko://editor-command"),
  onStageVisible: onEvent<boolean>("lumiko://stage-visible"),
  onUpdateProgress: onEvent<UpdateProgress>("lumiko://update-progress"),
  /** The calling window changed its size or its full-screen state: its inner size, when it can tell. */
  onWindowResized: onEvent<WindowResize | null>("lumiko://resize"),
};

export type Api = typeof api;
