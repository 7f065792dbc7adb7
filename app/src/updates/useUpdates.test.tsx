// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateFound, UpdateProgress } from "../api";

const fake = vi.hoisted(() => ({
  updatesEnabled: vi.fn<() => Promise<boolean>>(),
  checkForUpdate: vi.fn<(manual: boolean) => Promise<unknown>>(),
  downloadUpdate: vi.fn<() => Promise<string | null>>(),
  restartToUpdate: vi.fn<() => Promise<null>>(),
  skipUpdateVersion: vi.fn<(version: string) => Promise<null>>(),
  onUpdateProgress: vi.fn<(handler: (p: UpdateProgress) => void) => Promise<() => void>>(),
}));
vi.mock("../api", () => ({ api: fake }));

import { setLanguage, TRANSLATIONS } from "../shell/i18n";
import { AUTO_CHECK_MS, type UpdateControls, updateErrorText, UPDATING_TO_KEY, useUpdates } from "./useUpdates";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const offer = (version: string, ready = false): UpdateFound => ({ version, currentVersion: "0.35.0", notes: "", releaseNotes: [], releaseDate: null, ready });

let root: Root;
let controls: UpdateControls;
let toasts: [string, boolean | undefined, boolean | undefined][];
const guarded = async <T,>(run: () => Promise<T>) => {
  try {
    return await run();
  } catch (error) {
    toasts.push([error instanceof Error ? error.message : String(error), true, false]);
    return undefined;
  }
};

function Probe({ appVersion }: { appVersion: string | null }) {
  controls = useUpdates({ guarded, showToast: (t, e, d) => toasts.push([t, e, d]), appVersion });
  return null;
}

async function mount(appVersion: string | null = null) {
  const host = document.createElement("div");
  root = createRoot(host);
  await act(async () => root.render(<Probe appVersion={appVersion} />));
}

const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  toasts = [];
  for (const f of Object.values(fake)) f.mockReset();
  fake.updatesEnabled.mockResolvedValue(true);
  fake.onUpdateProgress.mockResolvedValue(() => {});
});

afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
  localStorage.clear();
});

describe("update checks", () => {
  it("check automatically 4 s after start and show the offer in the capsule", async () => {
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    await mount();
    expect(controls.state.enabled).toBe(true);
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS - 1));
    expect(fake.checkForUpdate).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.checkForUpdate).toHaveBeenCalledWith(false);
    expect(controls.state.offer?.version).toBe("1.4.0");
    expect(controls.state.dialogOpen).toBe(false);
  });

  it("a manual check in the first 4 s keeps the automatic one from replacing its result", async () => {
    fake.checkForUpdate.mockResolvedValue(null);
    await mount();
    await act(() => controls.checkNow());
    expect(toasts).toEqual([["You have the latest version.", undefined, undefined]]);
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS));
    expect(fake.checkForUpdate).toHaveBeenCalledTimes(1);
    expect(controls.state.offer).toBeNull();
  });

  it("without updates nothing is checked, and the automatic check's failure is silent", async () => {
    fake.updatesEnabled.mockResolvedValue(false);
    await mount();
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS * 2));
    expect(fake.checkForUpdate).not.toHaveBeenCalled();
    act(() => root.unmount());
    fake.updatesEnabled.mockResolvedValue(true);
    fake.checkForUpdate.mockRejectedValue("offline");
    await mount();
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS));
    expect(toasts).toEqual([]);
  });

  it("a manual check that finds nothing removes the capsule; one that finds an offer opens the dialog", async () => {
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    await mount();
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS));
    fake.checkForUpdate.mockResolvedValue(null);
    await act(() => controls.checkNow());
    expect(controls.state.offer).toBeNull();
    fake.checkForUpdate.mockResolvedValue(offer("1.5.0"));
    await act(() => controls.checkNow());
    expect(controls.state.offer?.version).toBe("1.5.0");
    expect(controls.state.dialogOpen).toBe(true);
    fake.checkForUpdate.mockRejectedValue("Couldn't check for updates: Could not resolve host: updates.example");
    await act(() => controls.checkNow());
    expect(toasts.at(-1)).toEqual(["Couldn't check for updates. Check the internet connection and try again. (Could not resolve host: updates.example)", true, false]);
    expect(controls.state.offer?.version).toBe("1.5.0");
  });
});

describe("download, restart, skip", () => {
  it("follows the progress, then marks the offer ready and keeps the version for after the restart", async () => {
    let push: (p: UpdateProgress) => void = () => {};
    const unsubscribe = vi.fn();
    fake.onUpdateProgress.mockImplementation(async (handler) => {
      push = handler;
      return unsubscribe;
    });
    let finish: (v: string) => void = () => {};
    fake.downloadUpdate.mockReturnValue(new Promise((r) => (finish = r)));
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    await mount();
    await act(() => controls.checkNow());
    let done!: Promise<void>;
    act(() => {
      done = controls.download();
    });
    await settle();
    expect(controls.state.progress).toEqual({ downloaded: 0, total: null });
    act(() => push({ downloaded: 300, total: 1000 }));
    expect(controls.state.progress).toEqual({ downloaded: 300, total: 1000 });
    await act(async () => {
      finish("1.4.0");
      await done;
    });
    expect(controls.state.progress).toBeNull();
    expect(controls.state.offer?.ready).toBe(true);
    expect(localStorage.getItem(UPDATING_TO_KEY)).toBe("1.4.0");
    expect(unsubscribe).toHaveBeenCalled();
  });

  it("a failed download puts its error in the dialog and opens it", async () => {
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    fake.downloadUpdate.mockRejectedValue("Couldn't download the update: connection reset");
    await mount();
    await act(async () => vi.advanceTimersByTime(AUTO_CHECK_MS));
    await act(() => controls.download());
    expect(controls.state).toMatchObject({
      error: "Couldn't download the update. Check the internet connection and try again. (connection reset)",
      dialogOpen: true,
      progress: null,
    });
    expect(controls.state.offer?.ready).toBe(false);
    act(() => controls.later());
    expect(controls.state).toMatchObject({ error: null, dialogOpen: false });
    expect(controls.state.offer?.version).toBe("1.4.0");
  });

  it("a refused restart ends restarting and shows why", async () => {
    fake.restartToUpdate.mockRejectedValue("Stop the recording before updating.");
    await mount();
    await act(() => controls.restart());
    expect(controls.state).toMatchObject({ restarting: false, error: "Stop the recording before updating." });
  });

  it("skipping drops the offer once the back end kept it", async () => {
    fake.checkForUpdate.mockResolvedValue(offer("1.4.0"));
    fake.skipUpdateVersion.mockResolvedValue(null);
    await mount();
    await act(() => controls.checkNow());
    await act(() => controls.skip());
    expect(fake.skipUpdateVersion).toHaveBeenCalledWith("1.4.0");
    expect(controls.state).toMatchObject({ offer: null, dialogOpen: false });
  });
});

describe("after a restart", () => {
  it.each([
    ["1.4.0", "1.4.0", [["Updated to lumiko 1.4.0.", false, true]]],
    ["1.4.0", "0.35.0", []],
  ])("a stored %s in version %s is removed, with %j", async (stored, running, expected) => {
    localStorage.setItem(UPDATING_TO_KEY, stored);
    await mount(running);
    expect(localStorage.getItem(UPDATING_TO_KEY)).toBeNull();
    expect(toasts).toEqual(expected);
  });
});

describe("update errors", () => {
  afterEach(() => setLanguage("en"));

  it.each([
    ["check", "Couldn't check for updates: Could not resolve host: updates.example", "Couldn't check for updates. Check the internet connection and try again.", "Could not resolve host: updates.example"],
    ["check", "The update server's answer can't be read: it is not a JSON object", "The update server's answer couldn't be read. Try again later.", "it is not a JSON object"],
    ["download", "Couldn't download the update: the server answered HTTP 404", "Couldn't download the update. Check the internet connection and try again.", "the server answered HTTP 404"],
    ["download", "The update was refused: the signature doesn't match", "The downloaded update failed its signature check, so it wasn't installed. Try again later.", "the signature doesn't match"],
    ["install", "Couldn't write the program file", "Couldn't install the update. Try again, or quit lumiko and start it again.", "Couldn't write the program file"],
    ["install", "Stop the recording before updating.", "Stop the recording before updating.", null],
    ["check", "Too many requests are waiting. Try again in a few minutes.", "Too many requests are waiting. Try again in a few minutes.", null],
  ] as const)("%s: %j is a sentence in the user's language, the updater's words in brackets", (step, raw, sentence, detail) => {
    setLanguage("de");
    const german = TRANSLATIONS.de[sentence];
    expect(german).toBeTruthy();
    expect(updateErrorText(step, raw)).toBe(detail === null ? german : `${german} (${detail})`);
  });
});
