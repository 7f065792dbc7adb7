import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => {
  class FakeChannel {
    constructor(readonly handler: (m: Uint8Array) => void) {}
  }
  return {
    invoke: vi.fn<(command: string, args: Record<string, unknown>) => Promise<unknown>>(),
    listen: vi.fn<(event: string, handler: (e: { event: string; payload: unknown }) => void) => Promise<() => void>>(),
    Channel: FakeChannel,
    onForgotten: vi.fn<(listener: () => void) => () => void>(() => () => {}),
  };
});
vi.mock("./bridge", () => bridge);

import { api } from "./index";

const show = { version: 15, fixtures: [] };
const usage = { lights: 3 };
const event = { event: "fixture_added", quantity: 2 };

// member, its arguments, the command, the exact argument object it must send
const commands: [keyof typeof api, unknown[], string, Record<string, unknown>][] = [
  ["getStatus", [], "get_status", {}],
  ["restartNode", [], "restart_node", {}],
  ["setDmxEveryFrame", [false], "set_dmx_every_frame", { on: false }],
  ["openMainWindow", [], "open_main_window", {}],
  ["openSettings", [], "open_settings", {}],
  ["getStageVisible", [], "get_stage_visible", {}],
  ["getAppearance", [], "get_appearance", {}],
  ["setMenuState", [{ labels: { "app:x": "X" } }], "set_menu_state", { state: { labels: { "app:x": "X" } } }],
  ["editorCommand", ["app:undo"], "editor_command", { command: "app:undo" }],
  ["setMiniPinned", [true], "set_mini_pinned", { pinned: true }],
  ["setKeepInMenuBar", [false], "set_keep_in_menu_bar", { keep: false }],
  ["setRecordMusic", [true], "set_record_music", { on: true }],
  ["setMusicOffset", [-120], "set_music_offset", { ms: -120 }],
  ["setGuide", ["done", "add-light"], "set_guide", { action: "done", item: "add-light" }],
  ["setGuide", ["open"], "set_guide", { action: "open", item: null }],
  ["setUserTexts", [{ quit: "lumiko beenden" }], "set_user_texts", { texts: { quit: "lumiko beenden" } }],
  ["setAnalyticsConsent", [true], "set_analytics_consent", { consent: true }],
  ["setCrashReportsConsent", [false], "set_crash_reports_consent", { consent: false }],
  ["sendProblemReport", ["It froze.", null], "send_problem_report", { description: "It froze.", email: null }],
  ["reportUiError", ["m", "s", "c"], "report_ui_error", { message: "m", stack: "s", componentStack: "c" }],
  ["sendUiCrash", ["m", "s", "c"], "send_ui_crash", { message: "m", stack: "s", componentStack: "c" }],
  ["sendPendingCrash", [], "send_pending_crash", {}],
  ["discardPendingCrash", [], "discard_pending_crash", {}],
  ["testPanic", [], "test_panic", {}],
  ["reportUsage", [usage], "report_usage", { usage }],
  ["trackUsage", [event], "track_usage", { event }],
  ["stopRecording", [], "stop_recording", {}],
  ["listRecordings", [], "list_recordings", {}],
  ["deleteRecording", ["a.lumikorec"], "delete_recording", { file: "a.lumikorec" }],
  ["playRecording", ["a.lumikorec"], "play_recording", { file: "a.lumikorec" }],
  ["playback", ["seek", 1500], "playback", { action: "seek", value: 1500 }],
  ["stopPlayback", [], "stop_playback", {}],
  ["loadShow", ["s1"], "load_show", { id: "s1" }],
  ["saveShow", ["s1", show], "save_show", { id: "s1", show }],
  ["switchShow", ["s2"], "switch_show", { id: "s2" }],
  ["createShow", ["Club", { kind: "club" }], "create_show", { name: "Club", stage: { kind: "club" } }],
  ["createShow", ["Club"], "create_show", { name: "Club", stage: null }],
  ["duplicateShow", ["s1", "Copy"], "duplicate_show", { id: "s1", name: "Copy" }],
  ["renameShow", ["s1", "New"], "rename_show", { id: "s1", name: "New" }],
  ["deleteShow", ["s1", true], "delete_show", { id: "s1", deleteRecordings: true }],
  ["countShowRecordings", ["s1"], "count_show_recordings", { id: "s1" }],
  ["exportPlanPdf", ["/p.pdf", "%PDF-1.7"], "export_plan_pdf", { path: "/p.pdf", pdf: "%PDF-1.7" }],
  ["describePlan", [{ text: "a bar" }], "describe_plan", { request: { text: "a bar" } }],
  ["readManual", [{ pages: [] }], "read_manual", { request: { pages: [] } }],
  ["updatesEnabled", [], "updates_enabled", {}],
  ["checkForUpdate", [true], "check_for_update", { manual: true }],
  ["skipUpdateVersion", ["1.0.0"], "skip_update_version", { version: "1.0.0" }],
  ["openWhatsNewPage", ["de"], "open_whats_new_page", { language: "de" }],
  ["downloadUpdate", [], "download_update", {}],
  ["restartToUpdate", [], "restart_to_update", {}],
  ["pickFileToOpen", [{ multiple: false }], "plugin:dialog|open", { options: { multiple: false } }],
  ["pickFileToSave", [{ defaultPath: "a.json" }], "plugin:dialog|save", { options: { defaultPath: "a.json" } }],
  ["popupMenu", [[{ id: "a", text: "A" }, { separator: true }]], "plugin:menu|popup", { items: [{ id: "a", text: "A" }, { separator: true }] }],
  ["setFullscreen", [true], "plugin:window|set_fullscreen", { value: true }],
  ["windowIsFullscreen", [], "plugin:window|is_fullscreen", {}],
  ["startDragging", [], "plugin:window|start_dragging", {}],
  ["windowInnerSize", [], "plugin:window|inner_size", {}],
  ["windowOuterSize", [], "plugin:window|outer_size", {}],
  ["windowOuterPosition", [], "plugin:window|outer_position", {}],
  ["windowScaleFactor", [], "plugin:window|scale_factor", {}],
  ["windowCurrentMonitor", [], "plugin:window|current_monitor", {}],
  ["setWindowSize", [460, 612], "plugin:window|set_size", { value: { width: 460, height: 612 } }],
  ["setWindowPosition", [20, 40], "plugin:window|set_position", { value: { x: 20, y: 40 } }],
  ["setWindowTitle", ["Einstellungen"], "plugin:window|set_title", { value: "Einstellungen" }],
  ["showWindow", [], "plugin:window|show", {}],
  ["listUserFixtures", [], "list_user_fixtures", {}],
  ["saveUserFixture", [{ id: "f" }], "save_user_fixture", { fixture: { id: "f" } }],
  ["deleteUserFixture", ["f"], "delete_user_fixture", { id: "f" }],
  ["exportFixtureFile", ["/f.json", { id: "f" }], "export_fixture_file", { path: "/f.json", file: { id: "f" } }],
  ["readFixtureFile", ["/f.qxf"], "read_fixture_file", { path: "/f.qxf" }],
  ["gdtfShareStatus", [], "gdtf_share_status", {}],
  ["gdtfShareList", [false], "gdtf_share_list", { refresh: false }],
  ["gdtfShareDownload", [4711], "gdtf_share_download", { rid: 4711 }],
  ["openGdtfShareSite", [], "gdtf_share_open_site", {}],
  ["soundSwitchProjects", [], "soundswitch_projects", {}],
  ["soundSwitchRunning", [], "soundswitch_running", {}],
  ["readSoundSwitchProject", ["/ss"], "soundswitch_read", { path: "/ss" }],
  ["soundSwitchVenuesSaved", ["/ss"], "soundswitch_venues_saved", { path: "/ss" }],
  ["soundSwitchLookSlots", ["/ss", "Club"], "soundswitch_look_slots", { path: "/ss", venue: "Club" }],
  ["soundSwitchAutoloopSlots", ["/ss"], "soundswitch_autoloop_slots", { path: "/ss" }],
  ["sendLooksToSoundSwitch", ["/ss", [1]], "soundswitch_send_looks", { path: "/ss", looks: [1] }],
  ["sendAutoloopsToSoundSwitch", ["/ss", [2]], "soundswitch_send_autoloops", { path: "/ss", autoloops: [2] }],
  ["undoSoundSwitchSend", ["/ss", 1700000000000, false], "soundswitch_undo_send", { path: "/ss", atMs: 1700000000000, force: false }],
];

const events: [keyof typeof api, string][] = [
  ["onStatus", "lumiko://status"],
  ["onShowSaved", "lumiko://show-saved"],
  ["onAppearance", "lumiko://appearance"],
  ["onMenu", "lumiko://menu"],
  ["onEditorCommand", "lumiko://editor-command"],
  ["onStageVisible", "lumiko://stage-visible"],
  ["onUpdateProgress", "lumiko://update-progress"],
  ["onWindowResized", "lumiko://resize"],
];

type AnyMember = (...args: unknown[]) => Promise<unknown>;
const call = (member: keyof typeof api, args: unknown[]) => (api[member] as AnyMember)(...args);

beforeEach(() => {
  bridge.invoke.mockReset();
  bridge.invoke.mockResolvedValue(null);
  bridge.listen.mockReset();
});

describe("api", () => {
  it("has 70 command members, 2 file dialog members, a context menu, the window's own operations, 7 event members and the window's resize", () => {
    const names = new Set(commands.filter(([, , command]) => !command.startsWith("plugin:")).map(([m]) => m));
    // the computed-argument members are checked on their own below
    for (const m of ["subscribeDmx", "startRecording", "importCapture", "soundSwitchSends"] as const) names.add(m);
    expect(names.size).toBe(70);
    for (const [m, , command] of commands) if (command.startsWith("plugin:")) names.add(m);
    expect(Object.keys(api).sort()).toEqual([...names, ...events.map(([m]) => m)].sort());
  });

  it.each(commands)("%s sends exactly its keys", async (member, args, command, sent) => {
    await call(member, args);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    const [name, actual] = bridge.invoke.mock.calls[0];
    expect(name).toBe(command);
    expect(actual).toStrictEqual(sent);
  });

  it.each([
    ["startRecording", ["Friday"], "start_recording", { name: "Friday" }],
    ["importCapture", ["/c.capture.jsonl"], "import_capture", { path: "/c.capture.jsonl" }],
  ] as const)("%s adds the current time in UTC with milliseconds", async (member, args, command, sent) => {
    vi.useFakeTimers({ now: Date.UTC(2025, 0, 31, 20, 15, 7, 42) });
    try {
      await call(member, [...args]);
    } finally {
      vi.useRealTimers();
    }
    const [name, actual] = bridge.invoke.mock.calls[0];
    expect(name).toBe(command);
    expect(actual).toStrictEqual({ ...sent, created: "2025-01-31T20:15:07.042Z" });
  });

  it("subscribeDmx passes a channel to its handler as onFrames", async () => {
    const handler = vi.fn();
    await api.subscribeDmx(handler);
    const [name, args] = bridge.invoke.mock.calls[0];
    expect(name).toBe("subscribe_dmx");
    expect(Object.keys(args)).toEqual(["onFrames"]);
    expect(args.onFrames).toBeInstanceOf(bridge.Channel);
    expect((args.onFrames as InstanceType<typeof bridge.Channel>).handler).toBe(handler);
  });

  it("asks for every frame after its subscription, and again after each new one", async () => {
    let opened: (v: null) => void = () => {};
    bridge.invoke.mockImplementationOnce(() => new Promise((resolve) => (opened = resolve)));
    const subscribed = api.subscribeDmx(vi.fn());
    const asked = api.setDmxEveryFrame(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(bridge.invoke.mock.calls.map(([name]) => name)).toEqual(["subscribe_dmx"]);
    opened(null);
    await Promise.all([subscribed, asked]);
    await api.subscribeDmx(vi.fn());
    await api.setDmxEveryFrame(false);
    await api.subscribeDmx(vi.fn());
    expect(bridge.invoke.mock.calls.map(([name, args]) => (name === "set_dmx_every_frame" ? `${name} ${args.on}` : name))).toEqual([
      "subscribe_dmx",
      "set_dmx_every_frame true",
      "subscribe_dmx",
      "set_dmx_every_frame true",
      "set_dmx_every_frame false",
      "subscribe_dmx",
    ]);
  });

  it("soundSwitchSends resolves with the list itself", async () => {
    const sends = [{ atMs: 1 }, { atMs: 2 }];
    bridge.invoke.mockResolvedValue({ sends });
    await expect(api.soundSwitchSends("/ss")).resolves.toBe(sends);
    expect(bridge.invoke).toHaveBeenCalledWith("soundswitch_sends", { path: "/ss" });
  });

  it.each([
    "Command get_status not found",
    { code: "offline", message: "No connection." },
    { kind: "slot-taken", message: "Slot 3 is taken." },
  ])("rejects with the back end's error value as sent: %j", async (error) => {
    bridge.invoke.mockRejectedValue(error);
    await expect(api.getStatus()).rejects.toBe(error);
  });

  it.each(events)("%s subscribes to %s and hands over the payload alone", async (member, event) => {
    const unsubscribe = vi.fn();
    bridge.listen.mockResolvedValue(unsubscribe);
    const handler = vi.fn();
    await expect(call(member, [handler])).resolves.toBe(unsubscribe);
    const [name, wrapped] = bridge.listen.mock.calls[0];
    expect(name).toBe(event);
    wrapped({ event, payload: { n: 1 } });
    expect(handler).toHaveBeenCalledWith({ n: 1 });
  });

  it("an event member rejects when the subscription fails", async () => {
    bridge.listen.mockRejectedValue("Command plugin:event|listen not found");
    await expect(api.onStatus(() => {})).rejects.toBe("Command plugin:event|listen not found");
  });
});
