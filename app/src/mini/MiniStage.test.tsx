// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Status } from "../api";

const fake = vi.hoisted(() => ({
  getStatus: vi.fn<() => Promise<unknown>>(),
  onStatus: vi.fn<(handler: (s: unknown) => void) => Promise<() => void>>(),
  subscribeDmx: vi.fn<() => Promise<null>>(),
  onShowSaved: vi.fn<(handler: (id: string) => void) => Promise<() => void>>(),
  setMiniPinned: vi.fn<(pinned: boolean) => Promise<unknown>>(),
  openMainWindow: vi.fn<() => Promise<null>>(),
  startDragging: vi.fn<() => Promise<null>>(),
}));
vi.mock("../api", () => ({ api: fake }));

const io = vi.hoisted(() => ({ loadShowDocument: vi.fn<(id: string) => Promise<unknown>>() }));
vi.mock("../show/io", () => io);

// The stage view itself needs WebGL: here it is a stand-in whose visibility the test sets.
const stage = vi.hoisted(() => {
  let visible = false;
  const given: unknown[] = [];
  const listeners = new Set<() => void>();
  return {
    given,
    failed: null as string | null,
    get visible() {
      return visible;
    },
    setVisible(v: boolean) {
      visible = v;
      listeners.forEach((l) => l());
    },
    subscribe(l: () => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
});
vi.mock("../render/stage/useStageView", () => ({
  useStageView: (content: unknown, options: { quality?: string }) => {
    stage.given.push({ content, quality: options.quality });
    const visible = useSyncExternalStore(stage.subscribe, () => stage.visible);
    return { hostRef: { current: null }, viewRef: { current: null }, failed: stage.failed, visible };
  },
}));

import { MiniStage } from "./MiniStage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const status = (over: Partial<Status> = {}) =>
  ({ showsRev: 1, source: "live", activeShow: "club", miniPinned: false, node: null, nodeError: null, ...over }) as Status;
const show = { version: 15, fixtures: [], haze: 0.2, objects: [] };

let saved: (id: string) => void;
let pushStatus: (s: Status) => void;
let root: Root;
let host: HTMLElement;

beforeEach(() => {
  stage.given.length = 0;
  stage.failed = null;
  stage.setVisible(false);
  fake.getStatus.mockResolvedValue(status());
  fake.onStatus.mockImplementation(async (h) => {
    pushStatus = h as (s: Status) => void;
    return () => {};
  });
  fake.subscribeDmx.mockResolvedValue(null);
  fake.onShowSaved.mockImplementation(async (h) => {
    saved = h;
    return () => {};
  });
  fake.setMiniPinned.mockImplementation(async (pinned) => status({ miniPinned: pinned, showsRev: 2 }));
  fake.openMainWindow.mockResolvedValue(null);
  fake.startDragging.mockResolvedValue(null);
  io.loadShowDocument.mockResolvedValue(show);
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.clearAllMocks();
});

async function mount() {
  root = createRoot(host);
  await act(async () => root.render(<MiniStage />));
}
const settle = () => act(async () => {});
const loaded = () => io.loadShowDocument.mock.calls.map(([id]) => id);

describe("the mini stage", () => {
  it("loads the active show only while the stage is visible, and again on saves of that show", async () => {
    await mount();
    expect(loaded()).toEqual([]);
    await act(async () => stage.setVisible(true));
    expect(loaded()).toEqual(["club"]);
    expect(host.querySelector("main")!.getAttribute("data-show")).toBe("club");
    // The stage gets the show's content, in the light quality.
    expect(stage.given.at(-1)).toMatchObject({
      quality: "light",
      content: { fixtures: show.fixtures, objects: show.objects, haze: 0.2, roomLight: 0, space: { id: "generic-stage" } },
    });

    await act(async () => saved("other"));
    expect(loaded()).toEqual(["club"]);
    await act(async () => saved("club"));
    expect(loaded()).toEqual(["club", "club"]);

    // Hidden, a save of the active show waits for the next showing, which loads afresh.
    await act(async () => stage.setVisible(false));
    await act(async () => saved("club"));
    expect(loaded()).toEqual(["club", "club"]);
    await act(async () => stage.setVisible(true));
    expect(loaded()).toEqual(["club", "club", "club"]);

    // Another active show is loaded.
    await act(async () => pushStatus(status({ activeShow: "garden", showsRev: 3 })));
    expect(loaded().at(-1)).toBe("garden");
  });

  it("says why the show couldn't be read, and why the 3D view couldn't start first", async () => {
    io.loadShowDocument.mockRejectedValue("show.json: damaged");
    await mount();
    await act(async () => stage.setVisible(true));
    expect(host.querySelector("[role=alert]")!.textContent).toBe("Couldn't read the show: show.json: damaged");
    act(() => root.unmount());
    stage.failed = "no WebGL";
    await mount();
    await settle();
    expect(host.querySelector("[role=alert]")!.textContent).toBe("The 3D view couldn't start: no WebGL");
  });

  it("pins with the drag strip, and the strip starts a drag", async () => {
    await mount();
    expect(host.querySelector(".mini-drag")).toBeNull();
    const pin = host.querySelector<HTMLButtonElement>("button[aria-label='Keep on screen']")!;
    expect(pin.title).toBe("Keep on screen");
    await act(async () => pin.click());
    expect(fake.setMiniPinned).toHaveBeenCalledWith(true);
    expect(pin.getAttribute("aria-pressed")).toBe("true");
    expect(pin.title).toBe("Pinned: stays on screen");
    const strip = host.querySelector<HTMLElement>(".mini-drag")!;
    expect(strip.title).toBe("Drag to move");
    await act(async () => strip.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    expect(fake.startDragging).toHaveBeenCalledTimes(1);
    await act(async () => pin.click());
    expect(fake.setMiniPinned).toHaveBeenLastCalledWith(false);
    expect(host.querySelector(".mini-drag")).toBeNull();
  });

  it("opens the main window from its button and a double click on the stage", async () => {
    await mount();
    await act(async () => host.querySelector<HTMLButtonElement>("button.mini-open")!.click());
    await act(async () => host.querySelector(".mini-canvas")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(fake.openMainWindow).toHaveBeenCalledTimes(2);
  });
});
