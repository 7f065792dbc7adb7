// The plan on screen: fitting the space into the panel, zoom limits and the
// fixture labels that fit without covering each other.

import type { RoomBounds } from "../show/room";
import type { StageObject } from "../show/types";
import { patchLabel, turnedHalf, type FixturePlanItem } from "./items";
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
 * Fixture labels on screen: planned fixtures first, then selected, then by z and x. Each goes centred under its
 * symbol (pushed below the front of the riser it stands on), else above it, else to its right, else to its
 * left: the first of these places that covers no symbol, no earlier label and no box of `avoid` (the tool bar),
 * inside the area when one is given. A planned fixture's label always shows, under its symbol. None below 16 px
 * per metre except for planned fixtures.
 */
export function screenLabels(
  items: readonly FixturePlanItem[],
  pose: ViewPose,
  mode: LabelMode,
  selected: ReadonlySet<string>,
  planned: ReadonlySet<string>,
  carrierFront: (item: FixturePlanItem) => number | null,
  area?: { w: number; h: number },
): ScreenLabel[] {
  const symbols = items.map((i) => {
    const r = symbolRadius(i, pose.scale);
    const x = pose.ox + i.x * pose.scale;
    const y = pose.oy + i.z * pose.scale;
    return [x - r, y - r, 2 * r, 2 * r];
  });
  const rank = (i: FixturePlanItem) => (planned.has(i.fixture.id) ? 0 : selected.has(i.fixture.id) ? 1 : 2);
  const order = items.map((_, k) => k).sort((a, b) => rank(items[a]) - rank(items[b]) || items[a].z - items[b].z || items[a].x - items[b].x);
  const inside = (b: number[]) => !area || (b[0] >= 0 && b[1] >= 0 && b[0] + b[2] <= area.w && b[1] + b[3] <= area.h);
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
    const cy = pose.oy + item.z * pose.scale;
    const front = carrierFront(item);
    const below = [cx - w / 2, labelTop(cy + r, h, front === null ? null : pose.oy + front * pose.scale), w, h];
    const places = [below, [cx - w / 2, cy - r - 2 - h, w, h], [cx + r + 3, cy - h / 2, w, h], [cx - r - 3 - w, cy - h / 2, w, h]];
    const clear = (b: number[]) => inside(b) && symbols.every((s, j) => j === k || !overlaps(b, s)) && out.every((l) => !overlaps(b, [l.x, l.y, l.w, l.h]));
    const box = isPlanned ? below : places.find(clear);
    if (box) out.push({ id: item.fixture.id, lines, x: box[0], y: box[1], w, h });
  }
  return out;
}

/**
 * Whether an object's name fits inside it on screen: not for tables, chairs and trees, only where its smaller
 * turned extent is over 28 px, and never over a fixture's symbol or label.
 */
export function objectLabelShown(
  item: { x: number; z: number; halfW: number; halfD: number; turn: number; object: { kind: string } },
  name: string,
  pose: ViewPose,
  fixtures: readonly FixturePlanItem[],
  labels: readonly ScreenLabel[],
): boolean {
  if (FURNITURE_NO_LABEL.has(item.object.kind)) return false;
  const { hx, hz } = turnedHalf(item.halfW, item.halfD, item.turn);
  if (Math.min(hx, hz) * 2 * pose.scale <= 28) return false;
  const w = name.length * CHAR_W;
  const box = [pose.ox + item.x * pose.scale - w / 2, pose.oy + item.z * pose.scale + 4 - 10, w, LINE_H];
  const symbols = fixtures.map((f) => {
    const r = symbolRadius(f, pose.scale);
    return [pose.ox + f.x * pose.scale - r, pose.oy + f.z * pose.scale - r, 2 * r, 2 * r];
  });
  return !symbols.some((s) => overlaps(box, s)) && !labels.some((l) => overlaps(box, [l.x, l.y, l.w, l.h]));
}

const FURNITURE_NO_LABEL = new Set(["table", "cocktail-table", "chair", "tree"]);
