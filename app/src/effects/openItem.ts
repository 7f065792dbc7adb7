// The scene or autoloop open in the Scenes tab (and the autoloop's open
// step), as the Scenes tab resolved it: ready-made items with their edits.
// The stage previews what is here.

import { useSyncExternalStore } from "react";
import { createListeners } from "../shell/listeners";
import type { Autoloop, Scene } from "../show/scenes";

export interface OpenItem {
  scene: Scene | null;
  autoloop: Autoloop | null;
  /** The open step of the autoloop, or null. */
  stepId: string | null;
}

export const CLOSED: OpenItem = Object.freeze({ scene: null, autoloop: null, stepId: null });

const listeners = createListeners();
let current: OpenItem = CLOSED;

export const openItem = {
  get: (): OpenItem => current,
  set(next: OpenItem): void {
    if (next.scene === current.scene && next.autoloop === current.autoloop && next.stepId === current.stepId) return;
    current = next.scene || next.autoloop ? next : CLOSED;
    listeners.notify();
  },
  subscribe: listeners.subscribe,
};

export function useOpenItem(): OpenItem {
  return useSyncExternalStore(openItem.subscribe, openItem.get);
}
