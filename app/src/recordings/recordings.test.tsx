// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PlaybackState, RecordingSummary, Status } from "../api";
import { mount } from "../shell/testing";
import { newestRecordings, RecordButton } from "./RecordButton";
import { RecordingsList } from "./RecordingsList";
import { Transport } from "./Transport";

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const summary = (name: string, created: string, over: Partial<RecordingSummary> = {}): RecordingSummary => ({
  file: `${name}.lumikorec`,
  path: `/r/${name}.lumikorec`,
  meta: { name, created, source: "live", appVersion: "0.35.0" },
  durationMs: 65_000,
  frames: 10,
  portAddresses: [0],
  sizeBytes: 2048,
  music: false,
  ...over,
});

const status = (over: Partial<Status> = {}) =>
  ({ recording: null, playback: null, musicSupported: false, recordMusic: false, ...over }) as Status;

describe("record button", () => {
  const props = () => ({
    receiving: true,
    recordings: [] as RecordingSummary[],
    onStart: vi.fn(),
    onStop: vi.fn(),
    onPlay: vi.fn(),
    onShowAll: vi.fn(),
    onRecordMusic: vi.fn(),
    onBusyChange: vi.fn(),
  });

  it("starts a recording named by the field, or by the default name of the moment the field is empty", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 4, 4, 21, 7));
    const p = props();
    const m = mount(<RecordButton status={status()} {...p} />);
    m.click(".record-button");
    expect(p.onBusyChange).toHaveBeenLastCalledWith(true);
    const field = m.find<HTMLInputElement>('input[aria-label="Recording name"]');
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe("Show 2026-05-04 21.07");
    vi.setSystemTime(new Date(2026, 4, 4, 21, 9));
    act(() => field.form!.requestSubmit());
    expect(p.onStart).toHaveBeenLastCalledWith("Show 2026-05-04 21.09");
    expect(p.onBusyChange).toHaveBeenLastCalledWith(false);
    m.click(".record-button");
    m.type('input[aria-label="Recording name"]', "  Friday set ");
    act(() => m.find<HTMLInputElement>('input[aria-label="Recording name"]').form!.requestSubmit());
    expect(p.onStart).toHaveBeenLastCalledWith("Friday set");
    m.unmount();
  });

  it("while recording shows the take with its frames and stops it; recent recordings can't be played then", () => {
    const p = props();
    p.recordings = [summary("A", "2026-01-01T10:00:00Z")];
    const m = mount(
      <RecordButton status={status({ recording: { name: "Take", file: "Take.lumikorec", elapsedMs: 75_000, frames: 12345, music: "waiting" } })} {...p} />,
    );
    expect(m.find(".record-button").textContent).toBe("1:15");
    expect(m.find(".record-button").title).toBe("Recording “Take”");
    m.click(".record-button");
    expect(m.find(".record-popover").textContent).toContain("1:15 · 12,345 frames");
    expect(m.find(".record-popover").textContent).toContain("No music from SoundSwitch");
    expect(m.find<HTMLButtonElement>(".record-recent button").disabled).toBe(true);
    m.click(m.button("Stop"));
    expect(p.onStop).toHaveBeenCalled();
    expect(document.querySelector(".record-popover")).toBeNull();
    m.unmount();
  });

  it("closes on a press outside it and on Escape", () => {
    const p = props();
    const m = mount(<RecordButton status={status()} {...p} />);
    m.click(".record-button");
    m.press(document.body);
    expect(document.querySelector(".record-popover")).toBeNull();
    m.click(".record-button");
    m.key(document.body, "Escape");
    expect(document.querySelector(".record-popover")).toBeNull();
    m.unmount();
  });

  it("tells apart two takes of one name in its recent list as the dock does", () => {
    const p = props();
    const at = "2026-05-04T19:07:10Z";
    p.recordings = [
      summary("Show 2026-05-04 21.07", at, { file: "Show 2026-05-04 21.07.lumikorec" }),
      summary("Show 2026-05-04 21.07", "2026-05-04T19:07:50Z", { file: "Show 2026-05-04 21.07 (2).lumikorec" }),
    ];
    const m = mount(<RecordButton status={status()} {...p} />);
    m.click(".record-button");
    expect(m.all(".record-recent-name").map((n) => n.textContent)).toEqual(["Show 2026-05-04 21.07 (2)", "Show 2026-05-04 21.07"]);
    m.unmount();
  });

  it("offers the newest three recordings by creation time", () => {
    const list = [
      summary("Old", "2025-01-01T00:00:00Z"),
      summary("Newest", "2026-03-01T00:00:00Z"),
      summary("Broken", "not a date"),
      summary("Mid", "2026-01-01T00:00:00Z"),
      summary("Newer", "2026-02-01T00:00:00Z"),
    ];
    expect(newestRecordings(list, 3).map((r) => r.meta.name)).toEqual(["Newest", "Newer", "Mid"]);
  });
});

const playback = (over: Partial<PlaybackState> = {}): PlaybackState => ({
  name: "Take",
  file: "Take.lumikorec",
  positionMs: 10_000,
  durationMs: 90_000,
  playing: false,
  looping: false,
  speed: 1,
  finished: false,
  music: false,
  ...over,
});

describe("transport", () => {
  it("sends one seek with the dragged position when the slider is released, none while it moves", () => {
    const onPlayback = vi.fn();
    const m = mount(<Transport playback={playback()} musicOffsetMs={0} onPlayback={onPlayback} onBackToLive={() => {}} onMusicOffset={() => {}} />);
    const slider = m.find<HTMLInputElement>('input[aria-label="Position"]');
    for (const v of ["20000", "30000", "42000"]) {
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, v);
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      });
    }
    expect(onPlayback).not.toHaveBeenCalled();
    expect(m.find(".transport-time").textContent).toBe("0:42");
    act(() => slider.dispatchEvent(new MouseEvent("pointerup", { bubbles: true })));
    expect(onPlayback).toHaveBeenCalledTimes(1);
    expect(onPlayback).toHaveBeenCalledWith("seek", 42000);
    act(() => slider.dispatchEvent(new MouseEvent("pointerup", { bubbles: true })));
    expect(onPlayback).toHaveBeenCalledTimes(1);
    m.unmount();
  });

  it("advances the shown time while playing at the speed, up to the end", () => {
    vi.useFakeTimers();
    const m = mount(
      <Transport playback={playback({ playing: true, speed: 2, positionMs: 86_000 })} musicOffsetMs={0} onPlayback={() => {}} onBackToLive={() => {}} onMusicOffset={() => {}} />,
    );
    expect(m.find(".transport-time").textContent).toBe("1:26");
    act(() => vi.advanceTimersByTime(1000));
    expect(m.find(".transport-time").textContent).toBe("1:28");
    act(() => vi.advanceTimersByTime(5000));
    expect(m.find(".transport-time").textContent).toBe("1:30");
    m.unmount();
  });

  it.each([
    [false, false, undefined],
    [true, true, "A recording with its music plays at 1×"],
  ])("with music %s: the speed is disabled %s and the delay field shown", (music, disabled, title) => {
    const m = mount(<Transport playback={playback({ music })} musicOffsetMs={-40} onPlayback={() => {}} onBackToLive={() => {}} onMusicOffset={() => {}} />);
    const speed = m.find<HTMLSelectElement>('select[aria-label="Speed"]');
    expect(speed.disabled).toBe(disabled);
    expect(speed.getAttribute("title") ?? undefined).toBe(title);
    expect(m.host.querySelector<HTMLInputElement>('input[aria-label="DMX delay"]')?.value).toBe(music ? "-40" : undefined);
    m.unmount();
  });
});

describe("recordings list", () => {
  const list = [summary("Gala", "2026-01-01T10:00:00Z", { music: true }), summary("Capture", "2026-01-02T10:00:00Z", { meta: { name: "Capture", created: "2026-01-02T10:00:00Z", source: "phase0-capture", appVersion: "" } })];

  it("deletes in two steps, keeps on Keep, and never offers to delete the recording that plays", () => {
    const onDelete = vi.fn();
    const m = mount(<RecordingsList recordings={list} recordingsDir="/r" playingFile="Gala.lumikorec" recording={false} onPlay={() => {}} onDelete={onDelete} onImport={() => {}} />);
    const rows = m.all("tbody tr");
    expect(rows[0].className).toBe("current");
    expect(rows[0].textContent).toContain("Restart");
    expect([...rows[0].querySelectorAll("button")].find((b) => b.textContent === "Delete…")!.disabled).toBe(true);
    expect(rows[1].textContent).toContain("phase 0");
    const askDelete = [...rows[1].querySelectorAll("button")].find((b) => b.textContent === "Delete…")!;
    m.click(askDelete);
    m.click(m.button("Keep"));
    expect(onDelete).not.toHaveBeenCalled();
    m.click([...m.all("tbody tr")[1].querySelectorAll("button")].find((b) => b.textContent === "Delete…")!);
    m.click(m.button("Delete"));
    expect(onDelete).toHaveBeenCalledWith("Capture.lumikorec");
    m.unmount();
  });

  it("says so without recordings, naming the folder in its title", () => {
    const m = mount(<RecordingsList recordings={[]} recordingsDir="/home/u/Documents/lumiko/Recordings/club" playingFile={null} recording={false} onPlay={() => {}} onDelete={() => {}} onImport={() => {}} />);
    expect(m.find(".dock-empty").textContent).toBe("No recordings yet.");
    expect(m.find(".dock-empty").title).toBe("/home/u/Documents/lumiko/Recordings/club");
    m.unmount();
  });
});
