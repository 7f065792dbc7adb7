import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ reportUiError: vi.fn<(m: string, s: string) => Promise<null>>() }));
vi.mock("../api", () => ({ api }));

import { createReportLimit, errorText, installErrorReporting } from "./errors";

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
