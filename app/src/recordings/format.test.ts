import { describe, expect, it } from "vitest";
import {
  defaultRecordingName,
  formatCount,
  formatDownloadSize,
  formatDuration,
  formatRecordingDate,
  formatSize,
  listedNames,
  runningPosition,
} from "./format";

describe("recording formats", () => {
  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [65_000, "1:05"],
    [65_999, "1:05"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
    [-5, "0:00"],
  ])("a duration of %d ms is %j", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1535, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_400_000, "5.1 MB"],
  ])("a size of %d bytes is %j", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [0, "0.0 MB"],
    [1_500_000, "1.5 MB"],
    [12_345_678, "12.3 MB"],
  ])("a download of %d bytes is %j", (bytes, text) => {
    expect(formatDownloadSize(bytes)).toBe(text);
  });

  it("names a new recording by the local date and time, zero-padded", () => {
    expect(defaultRecordingName(new Date(2026, 4, 4, 21, 7, 59))).toBe("Show 2026-05-04 21.07");
    expect(defaultRecordingName(new Date(2027, 11, 31, 0, 0))).toBe("Show 2027-12-31 00.00");
  });

  it("writes a recording's date in the language, and nothing for an unreadable one", () => {
    const english = formatRecordingDate("2026-05-04T19:07:00.000Z", "en");
    expect(english).toMatch(/2026/);
    expect(english).toMatch(/May/);
    expect(formatRecordingDate("2026-05-04T19:07:00.000Z", "de")).toMatch(/^\d\d\.05\.2026, \d\d:07$/);
    for (const bad of ["", "yesterday", "2026-13-45"]) expect(formatRecordingDate(bad, "en")).toBe("");
  });

  it("writes counts in the language's digits", () => {
    expect(formatCount(12345, "en")).toBe("12,345");
    expect(formatCount(12345, "de")).toBe("12.345");
  });
});

describe("running position", () => {
  it.each([
    // position, elapsed, speed, playing, duration → shown
    [10_000, 1_000, 2, true, 90_000, 12_000],
    [89_000, 1_000, 2, true, 90_000, 90_000],
    [10_000, 5_000, 1, false, 90_000, 10_000],
    [10_000, 1_000, 0.25, true, 90_000, 10_250],
    [95_000, 0, 1, false, 90_000, 90_000],
  ])("%d ms after %d ms at %d× (playing %s, of %d ms) shows %d ms", (position, elapsed, speed, playing, duration, shown) => {
    expect(runningPosition(position, elapsed, speed, playing, duration)).toBe(shown);
  });

  it("a playback of 90 s at speed 2 advances about 2 s a second and stops at 1:30", () => {
    const shown = [0, 1000, 2000, 44_000, 45_000, 60_000].map((t) => formatDuration(runningPosition(0, t, 2, true, 90_000)));
    expect(shown).toEqual(["0:00", "0:02", "0:04", "1:28", "1:30", "1:30"]);
  });
});

describe("the names the recordings list shows", () => {
  const rec = (file: string, name: string) => ({ file, meta: { name } });
  it.each([
    ["two of one name made within a minute: the second shows its file's number", [rec("Show.lumikorec", "Show"), rec("Show (2).lumikorec", "Show")], ["Show", "Show (2)"]],
    ["a single name keeps its own form, whatever its file", [rec("Live - Club-1 (2).lumikorec", "Live & Club/1")], ["Live & Club/1"]],
    ["a name that is its file's own stem is left alone", [rec("Set (2).lumikorec", "Set (2)"), rec("Set (2) (2).lumikorec", "Set (2)")], ["Set (2)", "Set (2) (2)"]],
  ])("%s", (_, recordings, shown) => expect([...listedNames(recordings).values()]).toEqual(shown));
});
