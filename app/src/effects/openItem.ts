// The scene or autoloop open in the Scenes tab, as the stage previews it: the
// resolved item (a ready-made one with the user's edit applied), and the open
// step of an autoloop. The Scenes tab sets it whenever the item opens, closes
// or changes; the stage reads it.

import { useSyncExternalStore } from "react";
import type { Autoloop, Scene } from "../show/scenes";
import { createListeners } from "../shell/listeners";

export interface OpenItem {
  scene: Scene | null;
  autoloop: Autoloop | null;
  stepId: string | null;
}

export const CLOSED: OpenItem = Object.freeze({ scene: null, autoloop: null, stepId: null });

let current: OpenItem = CLOSED;
const listeners = createListeners();

export const openItem = {
  get: (): OpenItem => current,
  /** Notifies only when something differs (by identity of the scene, autoloop and step). */
  set(next: OpenItem): void {
    if (next.scene === current.scene && next.autoloop === current.autoloop && next.stepId === current.stepId) return;
    current = next.scene === null && next.autoloop === null ? CLOSED : next;
    openItem.version++;
    listeners.notify();
  },
  subscribe: listeners.subscribe,
  version: 0,
};

export function useOpenItem(): OpenItem {
  return useSyncExternalStore(openItem.subscribe, openItem.get);
}
