// Show mode, one flag for the whole page: the stage alone, full screen, for an
// audience. On, it marks the document with `data-show-mode` and takes the
// window full screen (the program's own window, or the page's full-screen mode
// in a browser); off, it gives back only a full screen it made itself. A
// window that was full screen already stays so, and leaving full screen by
// the system's own means (the window manager's key, the browser's Escape)
// ends show mode.

import { useSyncExternalStore } from "react";
import { api, isNativePage } from "../api";
import { createListeners } from "./listeners";

/** The program's own window, as show mode needs it. */
export interface ShowModeWindow {
  isFullscreen(): Promise<boolean>;
  /** Asks for full screen or not; the window manager applies it later and the window reports a resize. */
  setFullscreen(on: boolean): Promise<unknown>;
  /**
   * Calls the handler after each change of the window's size or full-screen state, with whether the window was full
   * screen at that change when the window tells.
   */
  onResized(handler: (fullscreen?: boolean) => void): unknown;
}

type RequestFullscreen = () => Promise<void> | void;

/** The document's full-screen interface, standard and prefixed. */
export interface ShowModeDocument {
  readonly documentElement: Element & { requestFullscreen?: RequestFullscreen; webkitRequestFullscreen?: RequestFullscreen };
  readonly fullscreenElement?: Element | null;
  readonly webkitFullscreenElement?: Element | null;
  exitFullscreen?: () => Promise<void> | void;
  webkitExitFullscreen?: () => Promise<void> | void;
  addEventListener(type: string, listener: () => void): void;
}

export interface ShowModeEnvironment {
  /** Whether the page runs inside the program's own window. */
  desktop: () => boolean;
  window: () => ShowModeWindow;
  document: () => ShowModeDocument;
}

type Owner = "window" | "page" | null;

const ignore = () => {};

/** Runs a call that may throw or answer a promise that may reject; failures are ignored. */
async function attempt<T>(call: () => Promise<T> | T): Promise<T | undefined> {
  try {
    return await call();
  } catch {
    return undefined;
  }
}

export function createShowMode(env: ShowModeEnvironment) {
  const listeners = createListeners();
  let on = false;
  // who made the page full screen for show mode
  let owner: Owner = null;
  // the window was full screen while show mode was on
  let wasFullScreen = false;
  // show mode takes the window out of full screen itself: the resize that follows is not the user leaving
  let leaving = false;
  let resizeListening = false;
  // changes heard with their state: an answer asked for before one of them tells an older state
  let heard = 0;
  let documentListening = false;

  const documentIsFullscreen = (doc: ShowModeDocument) => (doc.fullscreenElement ?? doc.webkitFullscreenElement ?? null) !== null;

  async function windowResized(state?: boolean): Promise<void> {
    let full = state;
    if (full === undefined) {
      if (!on && !leaving) return;
      const before = heard;
      full = await attempt(() => env.window().isFullscreen());
      if (full === undefined || heard !== before) return;
    } else {
      heard++;
      if (!on && !leaving) return;
    }
    if (!full) leaving = false;
    if (!on) return;
    if (full) wasFullScreen = true;
    else if (wasFullScreen) {
      // the user left full screen: show mode ends with it
      owner = null;
      setShowMode(false);
    }
  }

  function pageFullscreenChanged(): void {
    if (owner === "page" && !documentIsFullscreen(env.document())) {
      owner = null;
      setShowMode(false);
    }
  }

  async function enterWindow(): Promise<void> {
    const win = env.window();
    wasFullScreen = false;
    if (!resizeListening) {
      resizeListening = true;
      // each change with the state it brought, in order: the user may leave full screen before the page could ask
      await attempt(() => win.onResized((full) => void windowResized(full)));
    }
    const full = await attempt(() => win.isFullscreen());
    if (full === true && !leaving) {
      // not ours: show mode leaves this full screen as it found it
      wasFullScreen = true;
      return;
    }
    try {
      await win.setFullscreen(true);
    } catch {
      return;
    }
    owner = "window";
    leaving = false;
    await windowResized();
  }

  async function enterPage(): Promise<void> {
    const doc = env.document();
    if (!documentListening) {
      documentListening = true;
      doc.addEventListener("fullscreenchange", pageFullscreenChanged);
      doc.addEventListener("webkitfullscreenchange", pageFullscreenChanged);
    }
    if (documentIsFullscreen(doc)) return;
    const root = doc.documentElement;
    // called at once, within the key press or click that asked for show mode: browsers want that
    let request: Promise<void> | void;
    try {
      if (typeof root.requestFullscreen === "function") request = root.requestFullscreen();
      else if (typeof root.webkitRequestFullscreen === "function") request = root.webkitRequestFullscreen();
      else return;
      await request;
    } catch {
      return;
    }
    owner = "page";
  }

  async function enter(): Promise<void> {
    await (env.desktop() ? enterWindow() : enterPage()).catch(ignore);
    // turned off while the request was on its way: give the full screen back now
    if (!on) leave();
  }

  function leave(): void {
    const was = owner;
    owner = null;
    if (was === "window") {
      leaving = true;
      void attempt(() => env.window().setFullscreen(false));
    } else if (was === "page") {
      const doc = env.document();
      if (!documentIsFullscreen(doc)) return;
      if (typeof doc.exitFullscreen === "function") void attempt(() => doc.exitFullscreen!());
      else if (typeof doc.webkitExitFullscreen === "function") void attempt(() => doc.webkitExitFullscreen!());
    }
  }

  function setShowMode(next: boolean): void {
    if (next === on) return;
    on = next;
    const root = env.document().documentElement;
    if (on) {
      root.setAttribute("data-show-mode", "true");
      void enter();
    } else {
      root.removeAttribute("data-show-mode");
      leave();
    }
    listeners.notify();
  }

  return {
    setShowMode,
    isShowMode: (): boolean => on,
    subscribeShowMode: listeners.subscribe,
  };
}

export type ShowMode = ReturnType<typeof createShowMode>;

const showMode: ShowMode = createShowMode({
  desktop: isNativePage,
  window: () => ({
    isFullscreen: api.windowIsFullscreen,
    setFullscreen: api.setFullscreen,
    onResized: (handler) => api.onWindowResized((resize) => handler(resize?.fullscreen)),
  }),
  document: () => document as unknown as ShowModeDocument,
});

/** Turns show mode on or off; the same value again does nothing. */
export const setShowMode = showMode.setShowMode;
/** Whether show mode is on. */
export const isShowMode = showMode.isShowMode;
/** Calls the listener at each change of the flag; answers the function that removes it. */
export const subscribeShowMode = showMode.subscribeShowMode;

/** Whether show mode is on; re-renders on every change. */
export function useShowMode(): boolean {
  return useSyncExternalStore(subscribeShowMode, isShowMode, isShowMode);
}
