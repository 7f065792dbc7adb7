import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// each test gets the module fresh: a page marks its first picture once
const load = async () => {
  vi.resetModules();
  return import("./firstPicture");
};

beforeEach(() => performance.clearMarks());
afterEach(() => vi.useRealTimers());

describe("start-up work that waits for the stage's first picture", () => {
  it("runs once the picture is drawn, not before, and only once", async () => {
    const { afterFirstPicture, markFirstPicture, FIRST_PICTURE_MARK } = await load();
    const work = vi.fn();
    afterFirstPicture(work, 60_000);
    await new Promise((r) => setTimeout(r, 20));
    expect(work).not.toHaveBeenCalled();

    markFirstPicture();
    markFirstPicture();
    await vi.waitFor(() => expect(work).toHaveBeenCalledTimes(1));
    expect(performance.getEntriesByName(FIRST_PICTURE_MARK)).toHaveLength(1);
    await new Promise((r) => setTimeout(r, 20));
    expect(work).toHaveBeenCalledTimes(1);
  });

  it("runs at once when the picture was drawn already", async () => {
    const { afterFirstPicture, markFirstPicture } = await load();
    markFirstPicture();
    const work = vi.fn();
    afterFirstPicture(work);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it("runs after the bound in a window that draws no picture (started hidden, no WebGL)", async () => {
    const { afterFirstPicture } = await load();
    vi.useFakeTimers();
    const work = vi.fn();
    afterFirstPicture(work, 5000);
    vi.advanceTimersByTime(4999);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
