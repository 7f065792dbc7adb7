// The interface size: the chrome (panels, bars, dialogs) scales by one of a
// few steps through the CSS variable --ui-zoom; the 3D canvas does not.
import { useSyncExternalStore } from "react";
import { followStored, readStored, writeStored } from "./storage";
import { createListeners } from "./listeners";

export const ZOOM_STEPS = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2] as const;

const ZOOM_KEY = "lumiko-ui-zoom";

/** The nearest step; ties go to the smaller step, a value that isn't a number gives 1. */
export function snapZoom(value: number): number {
  if (!Number.isFinite(value)) return 1;
  let best: number = ZOOM_STEPS[0];
  for (const step of ZOOM_STEPS) {
    if (Math.abs(step - value) < Math.abs(best - value)) best = step;
  }
  return best;
}

function parseZoom(text: string): number {
  return snapZoom(text.trim() === "" ? Number.NaN : Number(text));
}

// A value kept for this window after the storage refused it wins over the stored one.
let zoomInMemory: number | null = null;
let zoom = readZoom();
const listeners = createListeners();

function readZoom(): number {
  if (zoomInMemory !== null) return zoomInMemory;
  const stored = readStored(ZOOM_KEY);
  return stored === null ? 1 : parseZoom(stored);
}

function apply(): void {
  zoom = readZoom();
  if (typeof document !== "undefined") {
    const root = document.documentElement;
    root.style.setProperty("--ui-zoom", String(zoom));
    if (zoom > 1) root.setAttribute("data-zoomed", "true");
    else root.removeAttribute("data-zoomed");
  }
  listeners.notify();
}

const subscribe = listeners.subscribe;

export function currentZoom(): number {
  return zoom;
}

export function setZoom(size: number): void {
  const snapped = snapZoom(size);
  zoomInMemory = writeStored(ZOOM_KEY, String(snapped)) ? null : snapped;
  apply();
}

function stepBy(delta: number): void {
  const at = ZOOM_STEPS.indexOf(zoom as (typeof ZOOM_STEPS)[number]);
  const next = Math.min(ZOOM_STEPS.length - 1, Math.max(0, (at < 0 ? ZOOM_STEPS.indexOf(1) : at) + delta));
  setZoom(ZOOM_STEPS[next]);
}

export const zoomIn = () => stepBy(1);
export const zoomOut = () => stepBy(-1);
export const resetZoom = () => setZoom(1);

export function useZoom(): number {
  return useSyncExternalStore(subscribe, currentZoom);
}

function onKeyDown(e: KeyboardEvent): void {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  let action: (() => void) | null = null;
  if (e.key === "=" || e.key === "+") action = zoomIn;
  else if (e.key === "-" || e.key === "_") action = zoomOut;
  else if (e.key === "0") action = resetZoom;
  if (!action) return;
  e.preventDefault();
  action();
}

let zoomSetUp = false;

/**
 * Applies the size and follows other windows. The keyboard shortcuts are
 * installed unless the native menu owns them (`withKeys` false). Returns the
 * function that stops following.
 */
export function setupZoom(withKeys: boolean): () => void {
  apply();
  if (zoomSetUp || typeof window === "undefined") return () => {};
  zoomSetUp = true;
  const stopFollowing = followStored(ZOOM_KEY, apply);
  if (withKeys) window.addEventListener("keydown", onKeyDown);
  return () => {
    zoomSetUp = false;
    stopFollowing();
    window.removeEventListener("keydown", onKeyDown);
  };
}
