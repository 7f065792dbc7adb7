// Show mode, one flag for the whole window: on, it marks the document with
// `data-show-mode` and asks for full screen (the desktop window's own full
// screen in the program, the page's full-screen request in a browser), and off
// it undoes both the way it did them.

import { useSyncExternalStore } from "react";
import { api, isNativePage } from "../api";
import { createListeners } from "./listeners";

type Fullscreen = "window" | "page" | null;

function createShowModeFlag(deps: {
  root: () => HTMLElement;
  native: () => boolean;
  setWindowFullscreen: (on: boolean) => Promise<unknown>;
}) {
  const listeners = createListeners();
  let on = false;
  let how: Fullscreen = null;

  const enter = () => {
    const root = deps.root();
    if (deps.native()) {
      how = "window";
      deps.setWindowFullscreen(true).catch((e: unknown) => console.warn("lumiko: full screen:", e));
    } else if (typeof root.requestFullscreen === "function") {
      how = "page";
      root.requestFullscreen().catch(() => {
        // a page may refuse full screen without a user gesture; show mode goes on in the window
        how = null;
      });
    } else how = null;
  };

  const leave = () => {
    const was = how;
    how = null;
    if (was === "window") deps.setWindowFullscreen(false).catch((e: unknown) => console.warn("lumiko: full screen:", e));
    else if (was === "page" && typeof document !== "undefined" && document.fullscreenElement) void document.exitFullscreen().catch(() => {});
  };

  return {
    get(): boolean {
      return on;
    },
    /** How full screen was asked for: the desktop window, the page, or not at all. */
    get fullscreen(): Fullscreen {
      return how;
    },
    set(next: boolean): void {
      if (next === on) return;
      on = next;
      const root = deps.root();
      if (on) {
        root.dataset.showMode = "true";
        enter();
      } else {
        delete root.dataset.showMode;
        leave();
      }
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}

export type ShowModeFlag = ReturnType<typeof createShowModeFlag>;

/** The window's show-mode flag. */
export const showModeFlag: ShowModeFlag = createShowModeFlag({
  root: () => document.documentElement,
  native: isNativePage,
  setWindowFullscreen: (on) => api.setFullscreen(on),
});

export { createShowModeFlag };

/** Whether show mode is on; re-renders on every change. */
export function useShowMode(): boolean {
  return useSyncExternalStore(showModeFlag.subscribe, showModeFlag.get, showModeFlag.get);
}
