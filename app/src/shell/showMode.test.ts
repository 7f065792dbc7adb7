import { describe, expect, it, vi } from "vitest";
import { createShowMode, type ShowModeDocument, type ShowModeWindow } from "./showMode";

/** Lets every pending promise chain run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

/**
 * The program's window under a window manager: requests are recorded and answered at once, the manager applies a
 * state when the test says so and the window then reports a resize, with the state it brought unless `tells` is
 * false. `hold` keeps requests waiting. A question about the state is answered with the state when the answer
 * comes, after what the test does at once: a window manager applies what it does while the page waits.
 */
class FakeWindow implements ShowModeWindow {
  full = false;
  tells = true;
  requests: boolean[] = [];
  hold: Promise<void> | null = null;
  private resized: ((full?: boolean) => void)[] = [];
  isFullscreen = async () => {
    await null;
    return this.full;
  };
  setFullscreen = async (on: boolean) => {
    this.requests.push(on);
    if (this.hold) await this.hold;
  };
  onResized = (handler: (full?: boolean) => void) => {
    this.resized.push(handler);
    return Promise.resolve();
  };
  /** The window manager makes the window full screen or not (on a request, or by its own key). */
  manager(full: boolean) {
    this.full = full;
    for (const h of this.resized) h(this.tells ? full : undefined);
  }
}

type FakeRoot = ShowModeDocument["documentElement"] & { attributes: Map<string, string> };

/** A document with the standard full-screen interface, the prefixed one, or neither. */
function fakeDocument(kind: "standard" | "prefixed" | "none") {
  const listeners = new Map<string, (() => void)[]>();
  const attributes = new Map<string, string>();
  const root = {
    attributes,
    setAttribute: (k: string, v: string) => attributes.set(k, v),
    removeAttribute: (k: string) => attributes.delete(k),
  } as unknown as FakeRoot;
  const doc = {
    documentElement: root,
    fullscreenElement: null as Element | null,
    webkitFullscreenElement: null as Element | null,
    addEventListener: (type: string, l: () => void) => listeners.set(type, [...(listeners.get(type) ?? []), l]),
    fire: (type: string) => (listeners.get(type) ?? []).forEach((l) => l()),
    /** The browser's own way out (Escape, or the page's full screen ended by the system). */
    systemExit() {
      doc.fullscreenElement = doc.webkitFullscreenElement = null;
      doc.fire(kind === "prefixed" ? "webkitfullscreenchange" : "fullscreenchange");
    },
    // the request's answer: given by the test through `answer`, else granted at once
    answer: null as Promise<void> | null,
    exitFullscreen: undefined as undefined | (() => Promise<void>),
    webkitExitFullscreen: undefined as undefined | (() => void),
  };
  const enter = (prefixed: boolean) => async () => {
    if (doc.answer) await doc.answer;
    doc.fullscreenElement = prefixed ? null : (root as unknown as Element);
    doc.webkitFullscreenElement = root as unknown as Element;
    doc.fire(prefixed ? "webkitfullscreenchange" : "fullscreenchange");
  };
  if (kind === "standard") {
    root.requestFullscreen = vi.fn(enter(false));
    doc.exitFullscreen = vi.fn(async () => doc.systemExit());
  } else if (kind === "prefixed") {
    root.webkitRequestFullscreen = vi.fn(() => void enter(true)());
    doc.webkitExitFullscreen = vi.fn(() => doc.systemExit());
  }
  return doc;
}

function desktop(win = new FakeWindow()) {
  const doc = fakeDocument("none");
  const mode = createShowMode({ desktop: () => true, window: () => win, document: () => doc });
  const heard = vi.fn();
  mode.subscribeShowMode(heard);
  return { win, doc, mode, heard };
}

function page(kind: "standard" | "prefixed" | "none") {
  const doc = fakeDocument(kind);
  const win = new FakeWindow();
  const mode = createShowMode({ desktop: () => false, window: () => win, document: () => doc });
  return { doc, win, mode };
}

describe("show mode in the program's window", () => {
  it("marks the document, takes the window full screen and gives it back; the same value again changes nothing", async () => {
    const { win, doc, mode, heard } = desktop();
    mode.setShowMode(true);
    mode.setShowMode(true);
    expect(doc.documentElement.attributes.get("data-show-mode")).toBe("true");
    await settle();
    win.manager(true);
    await settle();
    expect(mode.isShowMode()).toBe(true);
    mode.setShowMode(false);
    mode.setShowMode(false);
    expect(doc.documentElement.attributes.has("data-show-mode")).toBe(false);
    await settle();
    win.manager(false);
    await settle();
    expect(win.requests).toEqual([true, false]);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(mode.isShowMode()).toBe(false);
  });

  it("leaves a window that was full screen already full screen when it ends", async () => {
    const { win, mode } = desktop();
    win.full = true;
    mode.setShowMode(true);
    await settle();
    mode.setShowMode(false);
    await settle();
    expect(win.requests).toEqual([]);
    expect(win.full).toBe(true);
  });

  it.each([
    ["made full screen by show mode", false, true],
    ["full screen before", true, true],
    ["made full screen by show mode, a window that doesn't tell its state", false, false],
    ["full screen before, a window that doesn't tell its state", true, false],
  ])("ends when the user leaves full screen by the system's own means (%s)", async (_, fullBefore, tells) => {
    const { win, mode, heard } = desktop();
    win.full = fullBefore;
    win.tells = tells;
    mode.setShowMode(true);
    await settle();
    if (!fullBefore) {
      // the window manager's first resize may come before the full-screen state
      win.manager(false);
      await settle();
      expect(mode.isShowMode()).toBe(true);
      win.manager(true);
      await settle();
    }
    expect(mode.isShowMode()).toBe(true);
    win.manager(false);
    await settle();
    expect(mode.isShowMode()).toBe(false);
    expect(heard).toHaveBeenCalledTimes(2);
    // the window is no longer full screen: nothing to give back
    expect(win.requests).toEqual(fullBefore ? [] : [true]);
  });

  it("ends when the user leaves full screen before the page could ask how the window is", async () => {
    const { win, mode } = desktop();
    mode.setShowMode(true);
    await settle();
    // a busy page: the window manager's full screen and the user's key both come before a question is answered
    win.manager(true);
    win.manager(false);
    await settle();
    expect(mode.isShowMode()).toBe(false);
    expect(win.requests).toEqual([true]);
  });

  it("takes no answer that is older than a change the window told", async () => {
    const { win, mode } = desktop();
    // show mode asks how the window is right after its request: not full screen yet, an answer that comes late
    let deliver!: () => void;
    const delivered = new Promise<void>((r) => (deliver = r));
    let asked = 0;
    win.isFullscreen = async () => {
      const full = win.full;
      if (++asked === 2) await delivered;
      return full;
    };
    mode.setShowMode(true);
    await settle();
    expect(win.requests).toEqual([true]);
    win.manager(true);
    deliver();
    await settle();
    expect(mode.isShowMode()).toBe(true);
    win.manager(false);
    await settle();
    expect(mode.isShowMode()).toBe(false);
  });

  it("takes the window out of full screen again when show mode ended during the request", async () => {
    const { win, mode } = desktop();
    let answer!: () => void;
    win.hold = new Promise((r) => (answer = r));
    mode.setShowMode(true);
    await settle();
    mode.setShowMode(false);
    await settle();
    expect(win.requests).toEqual([true]);
    win.hold = null;
    answer();
    await settle();
    expect(win.requests).toEqual([true, false]);
    // the window manager applies both; its resizes don't turn show mode on or off
    win.manager(true);
    win.manager(false);
    await settle();
    expect(mode.isShowMode()).toBe(false);
    // and the next show mode takes the window full screen as usual
    mode.setShowMode(true);
    await settle();
    expect(win.requests).toEqual([true, false, true]);
  });

  it("stays on without full screen when the window refuses", async () => {
    const win = new FakeWindow();
    win.setFullscreen = async () => {
      throw "not supported";
    };
    win.isFullscreen = async () => {
      throw "not supported";
    };
    const { mode, doc } = desktop(win);
    mode.setShowMode(true);
    await settle();
    expect(mode.isShowMode()).toBe(true);
    expect(doc.documentElement.attributes.get("data-show-mode")).toBe("true");
    mode.setShowMode(false);
    await settle();
    expect(mode.isShowMode()).toBe(false);
  });
});

describe("show mode in a browser page", () => {
  it.each(["standard", "prefixed"] as const)("asks the document for full screen and exits it (%s interface)", async (kind) => {
    const { doc, win, mode } = page(kind);
    mode.setShowMode(true);
    // asked at once, within the user's key press
    const request = kind === "standard" ? doc.documentElement.requestFullscreen : doc.documentElement.webkitRequestFullscreen;
    expect(request).toHaveBeenCalledTimes(1);
    await settle();
    mode.setShowMode(false);
    await settle();
    expect(kind === "standard" ? doc.exitFullscreen : doc.webkitExitFullscreen).toHaveBeenCalledTimes(1);
    expect(doc.webkitFullscreenElement).toBeNull();
    expect(win.requests).toEqual([]);
  });

  it.each(["standard", "prefixed"] as const)("ends when the browser leaves full screen (%s interface)", async (kind) => {
    const { doc, mode } = page(kind);
    mode.setShowMode(true);
    await settle();
    expect(mode.isShowMode()).toBe(true);
    doc.systemExit();
    expect(mode.isShowMode()).toBe(false);
  });

  it("leaves a document that was full screen already as it was", async () => {
    const { doc, mode } = page("standard");
    doc.fullscreenElement = doc.documentElement as unknown as Element;
    mode.setShowMode(true);
    await settle();
    mode.setShowMode(false);
    await settle();
    expect(doc.documentElement.requestFullscreen).not.toHaveBeenCalled();
    expect(doc.exitFullscreen).not.toHaveBeenCalled();
  });

  it.each([
    ["refused", "standard", () => Promise.reject(new TypeError("not allowed"))],
    ["not offered", "none", null],
  ] as const)("stays on in the window when full screen is %s", async (_, kind, answer) => {
    const { doc, mode } = page(kind);
    if (answer) doc.answer = answer();
    mode.setShowMode(true);
    await settle();
    expect(mode.isShowMode()).toBe(true);
    mode.setShowMode(false);
    await settle();
    if (doc.exitFullscreen) expect(doc.exitFullscreen).not.toHaveBeenCalled();
  });

  it("exits full screen again when show mode ended during the request", async () => {
    const { doc, mode } = page("standard");
    let grant!: () => void;
    doc.answer = new Promise((r) => (grant = r));
    mode.setShowMode(true);
    mode.setShowMode(false);
    await settle();
    expect(doc.exitFullscreen).not.toHaveBeenCalled();
    grant();
    await settle();
    expect(doc.exitFullscreen).toHaveBeenCalledTimes(1);
    expect(doc.fullscreenElement).toBeNull();
    expect(mode.isShowMode()).toBe(false);
  });
});
