// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ reportUiError: vi.fn<(m: string, s: string) => Promise<null>>() }));
vi.mock("../api", () => ({ api }));

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { BACK_END_REFUSALS, createReportLimit, errorMessage, errorText, installErrorReporting } from "./errors";
import { setLanguage } from "./i18n";

describe("errorText", () => {
  it.each([
    ["a text rejection", "Already recording.", "Already recording."],
    ["an error object", new TypeError("bad value"), "bad value"],
    ["a {code, message} rejection", { code: "tooBig", message: "That file is too big." }, "That file is too big."],
    ["a {kind, message} rejection", { kind: "slot-taken", message: "Slot 3 is taken." }, "Slot 3 is taken."],
    ["an object without a text message", { code: 7, message: 7 }, '{"code":7,"message":7}'],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("%s", (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it("a value that can't be written as JSON still gives a text", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(typeof errorText(cyclic)).toBe("string");
  });
});

describe("the back end's refusals", () => {
  afterEach(() => setLanguage("en"));

  it.each([
    ["a refusal of a blocking command", "Too many requests are waiting. Try again in a few minutes.", "Zu viele Anfragen warten. Versuche es in ein paar Minuten erneut."],
    ["a refusal as {code, message}", { code: "busy", message: "Already recording." }, "Die Aufnahme läuft bereits."],
    ["a refusal naming a show", "There is no show \u201cshow-7 (b)\u201d.", "Es gibt keine Show \u201eshow-7 (b)\u201c."],
    ["a refusal naming the most shows", "lumiko keeps up to 200 shows; delete one before making another.", "lumiko behält bis zu 200 Shows. Lösche eine, bevor du eine neue anlegst."],
    ["a refusal naming a size", "This show is larger than 16 MiB and can't be saved. The last saved version is kept.", "Diese Show ist größer als 16 MiB und kann nicht gespeichert werden. Die zuletzt gespeicherte Fassung bleibt erhalten."],
    ["a refusal with the system's reason", "Couldn't open the browser: xdg-open not found", "Der Browser konnte nicht geöffnet werden: xdg-open not found"],
    ["a text the back end fills in alone", "/home/a/x.gdtf: not a file", "/home/a/x.gdtf: not a file"],
  ])("%s is shown in the user's language, and reported as it came", (_, value, german) => {
    setLanguage("de");
    expect(errorText(value)).toBe(german);
    expect(errorMessage(value)).toBe(typeof value === "string" ? value : value.message);
  });

  it("are the back end's own sentences", () => {
    const sources = (dir: string): string[] =>
      readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
        const path = join(dir, e.name);
        if (e.isDirectory()) return e.name === "tests" || e.name === "fuzz" ? [] : sources(path);
        return /\.(cpp|hpp)$/.test(e.name) ? [readFileSync(path, "utf8")] : [];
      });
    const root = join(import.meta.dirname, "../../..");
    const backEnd = [join(root, "app/desktop/src"), join(root, "libs")]
      .flatMap(sources)
      .join("\n")
      .replace(/\\u([0-9a-fA-F]{4})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
    const missing = BACK_END_REFUSALS.flatMap((refusal) => refusal.split("{0}").filter((part) => !backEnd.includes(part)));
    expect(missing).toEqual([]);
  });
});

describe("report limit", () => {
  it("allows a message once a minute", () => {
    let t = 1_000_000;
    const allow = createReportLimit(() => t);
    expect(allow("boom")).toBe(true);
    t += 59_999;
    expect(allow("boom")).toBe(false);
    expect(allow("other")).toBe(true);
    t += 1;
    expect(allow("boom")).toBe(true);
  });

  it("allows ten reports a page load", () => {
    let t = 0;
    const allow = createReportLimit(() => t);
    const results = Array.from({ length: 11 }, (_, i) => allow(`message ${i}`));
    expect(results).toEqual([...Array(10).fill(true), false]);
    t += 3_600_000;
    expect(allow("message 0")).toBe(false);
  });
});

describe("installErrorReporting", () => {
  beforeEach(() => {
    api.reportUiError.mockReset();
    api.reportUiError.mockRejectedValue("Command report_ui_error not found");
  });
  afterEach(() => vi.restoreAllMocks());

  it("reports window errors and rejections once each within the limit, swallowing a failed report", async () => {
    installErrorReporting();
    installErrorReporting();
    const error = new Error("render went wrong");
    window.dispatchEvent(new ErrorEvent("error", { error, message: "Uncaught Error: render went wrong" }));
    window.dispatchEvent(new ErrorEvent("error", { error, message: "again" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(rejection, "reason", { value: { kind: "busy", message: "SoundSwitch is busy." } });
    window.dispatchEvent(rejection);
    await Promise.resolve();
    expect(api.reportUiError.mock.calls).toEqual([
      ["render went wrong", error.stack],
      ["Script error.", ""],
      ["SoundSwitch is busy.", ""],
    ]);
  });
});
