// Which side panels are shown, kept in the window's storage.
import { readStored, writeStored } from "../shell/storage";

export interface Panels {
  sidebar: boolean;
  inspector: boolean;
}

export const PANELS_KEY = "lumiko-panels";

/** Both shown unless the stored object holds false for one. */
export function readPanels(): Panels {
  let stored: unknown = null;
  try {
    stored = JSON.parse(readStored(PANELS_KEY) ?? "null");
  } catch {
    stored = null;
  }
  const record = stored !== null && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  return { sidebar: record.sidebar !== false, inspector: record.inspector !== false };
}

/** Flips one panel and stores the whole object (a storage failure is ignored). */
export function togglePanel(panels: Panels, which: keyof Panels): Panels {
  const next = { ...panels, [which]: !panels[which] };
  writeStored(PANELS_KEY, JSON.stringify(next));
  return next;
}
