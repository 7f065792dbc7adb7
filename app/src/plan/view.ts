// The plan on screen: fitting the space into the panel, zoom limits and the
// fixture labels that fit without covering each other.

import type { RoomBounds } from "../show/room";
import type { StageObject } from "../show/types";
import { patchLabel, type FixturePlanItem } from "./items";
import { labelTop, overlaps } from "./scene";
import type { LabelMode } from "./settings";

export const MIN_SCALE = 4;
export const MAX_SCALE = 400;
export const LABELS_FROM = 16;
export const DRAG_THRESHOLD = 4;
const LINE_H = 12;
const CHAR_W = 5.8;
export const MIN_SYMBOL_R = 6;

export interface ViewPose {
  /** Pixels per metre. */
  scale: number;
  /** Screen point of the world origin. */
  ox: number;
  oy: number;
}

export const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** The room grown to every object's place, centred in the area with a metre around it. */
export function fitPose(bounds: RoomBounds, objects: readonly StageObject[], width: number, height: number): ViewPose {
  let minX = -bounds.halfWidth;
  let maxX = bounds.halfWidth;
  let minZ = bounds.backZ;
  let maxZ = bounds.frontZ;
  for (const o of objects) {
    minX = Math.min(minX, o.position[0]);
    maxX = Math.max(maxX, o.position[0]);
    minZ = Math.min(minZ, o.position[2]);
    maxZ = Math.max(maxZ, o.position[2]);
  }
  const scale = clampScale(Math.min(width / (maxX - minX + 2), height / (maxZ - minZ + 2)));
  return { scale, ox: width / 2 - ((minX + maxX) / 2) * scale, oy: height / 2 - ((minZ + maxZ) / 2) * scale };
}

/** Zooms by a factor keeping the screen point (px, py) where it is. */
export function zoomAround(pose: ViewPose, factor: number, px: number, py: number): ViewPose {
  const scale = clampScale(pose.scale * factor);
  const k = scale / pose.scale;
  return { scale, ox: px - (px - pose.ox) * k, oy: py - (py - pose.oy) * k };
}

/** A wheel event's zoom factor, or null when it pans. */
export function wheelZoom(e: { deltaX: number; deltaY: number; deltaMode: number; ctrlKey: boolean; metaKey: boolean }): number | null {
  const mouseWheel = e.deltaMode !== 0 || (e.deltaX === 0 && Number.isInteger(e.deltaY) && Math.abs(e.deltaY) >= 50);
  if (e.ctrlKey || e.metaKey) return Math.exp(-e.deltaY * (mouseWheel ? 0.002 : 0.01));
  return mouseWheel ? Math.exp(-e.deltaY * 0.002) : null;
}

/** The symbol's radius on screen. */
export function symbolRadius(item: FixturePlanItem, scale: number): number {
  return Math.max(MIN_SYMBOL_R, Math.max(item.halfW, item.halfD) * scale) * (item.symbol === "head" ? 1.25 : 1);
}

export interface ScreenLabel {
  id: string;
  lines: string[];
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * Fixture labels on screen: planned fixtures first, then selected, then by z and x; each centred under its symbol
 * and shown when it covers no symbol and no earlier label (planned ones always). None below 16 px per metre except
 * for planned fixtures.
 */
export function screenLabels(
  items: readonly FixturePlanItem[],
  pose: ViewPose,
  mode: LabelMode,
  selected: ReadonlySet<string>,
  planned: ReadonlySet<string>,
  carrierFront: (item: FixturePlanItem) => number | null,
): ScreenLabel[] {
  const symbols = items.map((i) => {
    const r = symbolRadius(i, pose.scale);
    const x = pose.ox + i.x * pose.scale;
    const y = pose.oy + i.z * pose.scale;
    return [x - r, y - r, 2 * r, 2 * r];
  });
  const rank = (i: FixturePlanItem) => (planned.has(i.fixture.id) ? 0 : selected.has(i.fixture.id) ? 1 : 2);
  const order = items.map((_, k) => k).sort((a, b) => rank(items[a]) - rank(items[b]) || items[a].z - items[b].z || items[a].x - items[b].x);
  const out: ScreenLabel[] = [];
  for (const k of order) {
    const item = items[k];
    const isPlanned = planned.has(item.fixture.id);
    if (!isPlanned && (pose.scale < LABELS_FROM || mode === "none")) continue;
    const lines = mode === "address" && !isPlanned ? [patchLabel(item.fixture)] : [item.fixture.name, patchLabel(item.fixture)];
    const w = Math.max(...lines.map((l) => l.length * CHAR_W)) + 4;
    const h = lines.length * LINE_H;
    const r = symbolRadius(item, pose.scale);
    const cx = pose.ox + item.x * pose.scale;
    const bottom = pose.oy + item.z * pose.scale + r;
    const front = carrierFront(item);
    const y = labelTop(bottom, h, front === null ? null : pose.oy + front * pose.scale);
    const box = [cx - w / 2, y, w, h];
    const clear = symbols.every((s, j) => j === k || !overlaps(box, s)) && out.every((l) => !overlaps(box, [l.x, l.y, l.w, l.h]));
    if (clear || isPlanned) out.push({ id: item.fixture.id, lines, x: cx - w / 2, y, w, h });
  }
  return out;
}
