// What the floor plan shows, kept for the next start: the label mode and the
// hidden layers. Every plan in the window follows a change.

import { readStored, writeStored } from "../shell/storage";

export type LabelMode = "both" | "address" | "none";
export type Layer = "fixtures" | "furniture" | "structure";
export const LAYERS: readonly Layer[] = ["fixtures", "furniture", "structure"];

export interface PlanSettings {
  labels: LabelMode;
  hidden: Layer[];
}

export const PLAN_SETTINGS_KEY = "lumiko.plan";
export const DEFAULT_PLAN_SETTINGS: PlanSettings = { labels: "both", hidden: [] };

/** Stored settings as far as they make sense: unknown layers are dropped, anything unreadable gives the defaults. */
export function readPlanSettings(text: string | null): PlanSettings {
  if (text === null) return DEFAULT_PLAN_SETTINGS;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return DEFAULT_PLAN_SETTINGS;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return DEFAULT_PLAN_SETTINGS;
  const v = value as { labels?: unknown; hidden?: unknown };
  const labels: LabelMode = v.labels === "address" || v.labels === "none" || v.labels === "both" ? v.labels : "both";
  const hidden = Array.isArray(v.hidden) ? LAYERS.filter((l) => (v.hidden as unknown[]).includes(l)) : [];
  return { labels, hidden };
}

let current: PlanSettings | null = null;
const listeners = new Set<(s: PlanSettings) => void>();

export const planSettings = {
  read(): PlanSettings {
    if (current === null) current = readPlanSettings(readStored(PLAN_SETTINGS_KEY));
    return current;
  },
  /** Stores the settings; when the storage refuses, they live on in memory until the page reloads. */
  write(next: PlanSettings): void {
    current = { labels: next.labels, hidden: LAYERS.filter((l) => next.hidden.includes(l)) };
    writeStored(PLAN_SETTINGS_KEY, JSON.stringify(current));
    for (const fn of listeners) fn(current);
  },
  subscribe(fn: (s: PlanSettings) => void): () => void {
    listeners.add(fn);
    return () => listeners.delete(fn);
  },
  /** For tests: forget what was read. */
  reset(): void {
    current = null;
  },
};

/** The layer an object's kind belongs to, or "fixtures". */
export function isHidden(settings: PlanSettings, layer: Layer): boolean {
  return settings.hidden.includes(layer);
}
