// Which side panels are shown, kept in the window's storage.
import { useEffect, useState } from "react";
import { readStored, writeStored } from "../shell/storage";
import { useZoom } from "../shell/zoom";

export interface Panels {
  sidebar: boolean;
  inspector: boolean;
}

export const PANELS_KEY = "lumiko-panels";

/** The object stored under `key`; empty when there is none or it does not read as one. */
function storedRecord(key: string): Record<string, unknown> {
  try {
    const stored: unknown = JSON.parse(readStored(key) ?? "null");
    return stored !== null && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** Both shown unless the stored object holds false for one. */
export function readPanels(): Panels {
  const record = storedRecord(PANELS_KEY);
  return { sidebar: record.sidebar !== false, inspector: record.inspector !== false };
}

/** Flips one panel and stores the whole object (a storage failure is ignored). */
export function togglePanel(panels: Panels, which: keyof Panels): Panels {
  const next = { ...panels, [which]: !panels[which] };
  writeStored(PANELS_KEY, JSON.stringify(next));
  return next;
}

export const PANEL_WIDTHS_KEY = "lumiko-panel-widths";

export type PanelWidths = Record<keyof Panels, number>;

/** The widths the panels start with, and the bounds a drag keeps them in. */
export const PANEL_WIDTH = { sidebar: 240, inspector: 260, min: 200, max: 520 } as const;

/** A width kept within the bounds, and leaving the stage at least `stageMin` of the window's `room`. */
export function clampPanelWidth(width: number, room = Infinity, stageMin = 360): number {
  const most = Math.max(PANEL_WIDTH.min, Math.min(PANEL_WIDTH.max, room - stageMin));
  return Math.round(Math.min(most, Math.max(PANEL_WIDTH.min, width)));
}

/** The stored widths; a missing or unreadable one is the panel's own start width. */
export function readPanelWidths(): PanelWidths {
  const record = storedRecord(PANEL_WIDTHS_KEY);
  const width = (which: keyof Panels) => {
    const value = record[which];
    return typeof value === "number" && Number.isFinite(value) ? clampPanelWidth(value) : PANEL_WIDTH[which];
  };
  return { sidebar: width("sidebar"), inspector: width("inspector") };
}

/**
 * The widths shown in a window `room` wide: a width kept from a wider window leaves the stage its least width here
 * too, the wider panel giving way first, neither below its least width.
 */
export function fitPanelWidths(widths: PanelWidths, shown: Panels, room: number, stageMin = 360): PanelWidths {
  const out = { ...widths };
  const open = (["sidebar", "inspector"] as const).filter((p) => shown[p]);
  let over = open.reduce((sum, p) => sum + out[p], 0) + stageMin - room;
  for (const p of [...open].sort((a, b) => out[b] - out[a])) {
    if (over <= 0) break;
    const give = Math.min(over, out[p] - PANEL_WIDTH.min);
    if (give <= 0) continue;
    out[p] -= give;
    over -= give;
  }
  return out;
}

/** The panels' widths as the window shows them now (`fitPanelWidths`), following its resizes and the interface size. */
export function useShownPanelWidths(widths: PanelWidths, shown: Panels): PanelWidths {
  const zoom = useZoom();
  const [room, setRoom] = useState(() => window.innerWidth);
  useEffect(() => {
    const resized = () => setRoom(window.innerWidth);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);
  return fitPanelWidths(widths, shown, room / zoom);
}

/** Stores the widths (a storage failure is ignored). */
export function writePanelWidths(widths: PanelWidths): void {
  writeStored(PANEL_WIDTHS_KEY, JSON.stringify(widths));
}
