// The plan on screen: fitting the space into the panel, zoom limits and the
// fixture labels that fit without covering each other.

import type { RoomBounds } from "../show/room";
import type { StageObject } from "../show/types";
import { patchLabel, turnedHalf, type FixturePlanItem, type ObjectPlanItem, type Point2 } from "./items";
import { placeLabels, wrapName, type Box, type LabelAnchor, type LabelSpacing, type Segment } from "./labels";
import { labelTop, objectOutline, overlaps, roomBox } from "./scene";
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

/** A part of the plan's panel: its left and top edge, width and height, in px. */
export interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** How far below the room's front edge the "Audience" line reaches (its baseline 16 under it, and its descenders). */
export const AUDIENCE_BELOW = 20;

/**
 * The room grown to every object's place, centred in the area with a metre around it: as large as fits, and at
 * least `AUDIENCE_BELOW` under the front for the "Audience" line where a metre is less.
 */
export function fitPose(bounds: RoomBounds, objects: readonly StageObject[], area: Area): ViewPose {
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
  const across = area.w / (maxX - minX + 2);
  const deep = area.h / (maxZ - minZ + 2);
  // a metre under the front edge holds the Audience line from this scale up; below it the line takes its own room
  const scale = clampScale(Math.min(across, deep >= AUDIENCE_BELOW ? deep : (area.h - AUDIENCE_BELOW) / (maxZ - minZ + 1)));
  const below = Math.max(scale, AUDIENCE_BELOW);
  const top = area.y + (area.h - ((maxZ - minZ + 1) * scale + below)) / 2 + scale;
  return { scale, ox: area.x + area.w / 2 - ((minX + maxX) / 2) * scale, oy: top - minZ * scale };
}

/** The parts of an area that a box over it leaves free: right of it, left of it, below it and above it, `gap` off it. */
export function freeAreas(area: Area, cover: Area, gap = 8): Area[] {
  const right = cover.x + cover.w + gap;
  const left = cover.x - gap;
  const below = cover.y + cover.h + gap;
  const above = cover.y - gap;
  return [
    { x: right, y: area.y, w: area.x + area.w - right, h: area.h },
    { x: area.x, y: area.y, w: left - area.x, h: area.h },
    { x: area.x, y: below, w: area.w, h: area.y + area.h - below },
    { x: area.x, y: area.y, w: area.w, h: above - area.y },
  ].filter((a) => a.w > 0 && a.h > 0);
}

/**
 * The fitted view of the plan with a card over its area: the room in the largest part the card leaves free, where
 * it shows there at labels' size (or as large as in the whole area, when that is less); otherwise in the whole
 * area, with the card stepping aside.
 */
export function fitBeside(bounds: RoomBounds, objects: readonly StageObject[], area: Area, card: Area | null): { pose: ViewPose; cardAside: boolean } {
  const whole = fitPose(bounds, objects, area);
  if (!card) return { pose: whole, cardAside: false };
  const beside = freeAreas(area, card)
    .map((a) => fitPose(bounds, objects, a))
    .reduce<ViewPose | null>((best, p) => (best === null || p.scale > best.scale ? p : best), null);
  if (beside && beside.scale >= Math.min(LABELS_FROM, whole.scale)) return { pose: beside, cardAside: false };
  return { pose: whole, cardAside: true };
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
  /** How many of the lines are the name (0 with addresses only, 2 when it is wrapped). */
  nameLines: number;
  /** In the small text (`SMALL_LABEL` of the size). */
  small: boolean;
  x: number;
  y: number;
  w: number;
  h: number;
  /** From the symbol to a label set off from it. */
  leader: Segment | null;
}

/** A label 2 under or over its symbol, 3 beside it; in 16 directions, ten rings 12 apart, nearest first. */
const SCREEN_LABEL_SPACING: LabelSpacing = { gap: 2, side: 3, stepY: 2, stepX: 3, ringStep: 12, rings: 10, around: true };
/** How far labels keep off the room's wall lines and off trusses on screen, in px. */
const SCREEN_WALL_MARGIN = 3;
const SCREEN_TRUSS_MARGIN = 3;
/** A label's small size: its text at 8.5 px, lines 10 apart. */
export const SMALL_LABEL = 0.85;

/** A text's width on screen in the labels' font, bold for names; by default 5.8 per character. */
export type TextWidth = (text: string, bold: boolean) => number;
const charWidths: TextWidth = (text) => text.length * CHAR_W;

/**
 * Fixture labels on screen: planned fixtures first, then selected, then by z and x. Each goes where the shared
 * label layout finds room (see `placeLabels`): nearest first centred under its symbol (pushed below the front of
 * the riser it stands on), then above it, to its right, to its left, each with the name on one line and then
 * wrapped to two, wrapped in smaller text, then farther off with a leader line; never over a symbol, another label or leader, across an
 * object's outline (`objects`, kept a little off trusses), across the wall lines of the `room` or out of the area
 * when one is given, and in the room when its symbol is, where there is room. A label with no room at all is left out. A
 * planned fixture's label always shows, under its symbol. None below 16 px per metre except for planned fixtures.
 */
export function screenLabels(
  items: readonly FixturePlanItem[],
  pose: ViewPose,
  mode: LabelMode,
  selected: ReadonlySet<string>,
  planned: ReadonlySet<string>,
  carrierFront: (item: FixturePlanItem) => number | null,
  area?: { w: number; h: number },
  objects: readonly Pick<ObjectPlanItem, "shape" | "x" | "z" | "halfW" | "halfD" | "turn">[] = [],
  textWidth: TextWidth = charWidths,
  room?: Pick<RoomBounds, "halfWidth" | "backZ" | "frontZ">,
): ScreenLabel[] {
  const sx = (x: number) => pose.ox + x * pose.scale;
  const sy = (z: number) => pose.oy + z * pose.scale;
  const symbols = items.map((i) => {
    const r = symbolRadius(i, pose.scale);
    return { id: i.fixture.id, box: [sx(i.x) - r, sy(i.z) - r, 2 * r, 2 * r] as const };
  });
  const rank = (i: FixturePlanItem) => (planned.has(i.fixture.id) ? 0 : selected.has(i.fixture.id) ? 1 : 2);
  const order = [...items].sort((a, b) => rank(a) - rank(b) || a.z - b.z || a.x - b.x);
  const texts = new Map<string, string[][]>();
  const anchors: LabelAnchor[] = [];
  for (const item of order) {
    const isPlanned = planned.has(item.fixture.id);
    if (!isPlanned && (pose.scale < LABELS_FROM || mode === "none")) continue;
    const address = patchLabel(item.fixture);
    const wrapped = wrapName(item.fixture.name);
    // the name on one line, wrapped to two, and wrapped in the small text
    const variants = mode === "address" && !isPlanned ? [[address]] : [[item.fixture.name, address], ...(wrapped && !isPlanned ? [[...wrapped, address]] : [])];
    if (!isPlanned) variants.push(variants[variants.length - 1]);
    const sizes = variants.map((lines, v) => {
      const k = v > 0 && v === variants.length - 1 ? SMALL_LABEL : 1;
      return { w: Math.max(...lines.map((l, i) => textWidth(l, i < lines.length - 1))) * k + 4, h: lines.length * LINE_H * k };
    });
    const r = symbolRadius(item, pose.scale);
    const front = carrierFront(item);
    const y = sy(item.z);
    texts.set(item.fixture.id, variants);
    anchors.push({
      id: item.fixture.id,
      x: sx(item.x),
      y,
      r,
      sizes,
      belowTop: labelTop(y + r, sizes[0].h, front === null ? null : sy(front)),
      fixed: isPlanned,
    });
  }
  const box: Box = area ? [0, 0, area.w, area.h] : [-1e9, -1e9, 2e9, 2e9];
  const outlines = objects.map((o) => objectOutline(o).map(([x, z]) => [sx(x), sy(z)] as Point2));
  const outlineMargins = objects.map((o) => (o.shape === "truss" ? SCREEN_TRUSS_MARGIN : 0));
  const walls = room && { box: roomBox(room, sx, sy), margin: SCREEN_WALL_MARGIN };
  return placeLabels(anchors, box, { symbols, outlines, outlineMargins, room: walls }, SCREEN_LABEL_SPACING).map((l) => {
    const lines = texts.get(l.id)![l.size];
    const names = mode === "address" && !planned.has(l.id) ? 0 : lines.length - 1;
    const small = l.size > 0 && l.size === texts.get(l.id)!.length - 1;
    return { id: l.id, lines, nameLines: names, small, x: l.box[0], y: l.box[1], w: l.box[2], h: l.box[3], leader: l.leader };
  });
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
