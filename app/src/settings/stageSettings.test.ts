// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  currentSnap,
  currentStageQuality,
  parseSnap,
  parseStageQuality,
  setSnap,
  setStageQuality,
  stepForUnits,
  subscribeStageQuality,
} from "./stageSettings";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  setSnap({ step: 0.05, angle: 5 });
  setStageQuality("standard");
});

describe("snap settings", () => {
  it.each([
    ['{"step":0.1,"angle":45}', { step: 0.1, angle: 45 }],
    ['{"step":0.1524,"angle":90}', { step: 0.1524, angle: 90 }],
    ['{"step":0.25,"angle":45}', { step: 0.05, angle: 45 }],
    ['{"step":0.5,"angle":30}', { step: 0.5, angle: 5 }],
    ['{"step":"0.1","angle":null}', { step: 0.05, angle: 5 }],
    ["[0.1, 15]", { step: 0.05, angle: 5 }],
    ["not json", { step: 0.05, angle: 5 }],
    [null, { step: 0.05, angle: 5 }],
  ])("%j reads as %j", (text, snap) => {
    expect(parseSnap(text)).toEqual(snap);
  });

  it.each([
    [0.1, "imperial", 0.1524],
    [0.05, "imperial", 0.0254],
    [0.5, "imperial", 0.3048],
    [0.1524, "metric", 0.1],
    [0.0254, "metric", 0.05],
    [0.1, "metric", 0.1],
    [0.3048, "imperial", 0.3048],
    [0.3, "imperial", 0.3],
  ] as const)("a step of %s m in %s shows as %s m", (step, units, shown) => {
    expect(stepForUnits(step, units)).toBe(shown);
  });
});

describe("stage quality", () => {
  it.each([
    ["low", "low"],
    ["max", "max"],
    ["standard", "standard"],
    ["ultra", "standard"],
    [null, "standard"],
  ])("%j reads as %j", (text, quality) => {
    expect(parseStageQuality(text)).toBe(quality);
  });

  it("keeps a refused write in memory for this window, and follows another window's change", () => {
    const heard = vi.fn();
    const stop = subscribeStageQuality(heard);
    setStageQuality("max");
    expect(localStorage.getItem("lumiko-stage-quality")).toBe("max");
    localStorage.setItem("lumiko-stage-quality", "low");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-stage-quality" }));
    expect(currentStageQuality()).toBe("low");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    setStageQuality("max");
    expect(currentStageQuality()).toBe("max");
    expect(localStorage.getItem("lumiko-stage-quality")).toBe("low");
    expect(heard).toHaveBeenCalledTimes(3);
    stop();
  });

  it("stores the snap as JSON", () => {
    setSnap({ step: 0.1, angle: 15 });
    expect(JSON.parse(localStorage.getItem("lumiko-snap")!)).toEqual({ step: 0.1, angle: 15 });
    expect(currentSnap()).toEqual({ step: 0.1, angle: 15 });
  });
});
