// Where the fixtures' labels go, on screen and in the PDF alike: each label
// tries places round its symbol, nearest first, and takes the first that
// covers no symbol, no label and no leader line, stays in the area and crosses
// no object's outline. A label set off from its symbol gets a leader line.

import type { Point2 } from "./items";
import { overlaps } from "./scene";

/** A box: x, y, width, height. */
export type Box = readonly [number, number, number, number];
/** A line from (x1, y1) to (x2, y2). */
export type Segment = readonly [number, number, number, number];

export interface LabelAnchor {
  id: string;
  /** The symbol's centre and its reach from there. */
  x: number;
  y: number;
  r: number;
  /** The label's sizes, the one wanted first (a name on one line) before the ones that take less width. */
  sizes: readonly { w: number; h: number }[];
  /** The top of the nearest place under the symbol, when not `gap` under it (pushed below a riser's front). */
  belowTop?: number;
  /** Shown at its nearest place under the symbol whatever it covers. */
  fixed?: boolean;
}

export interface LabelSpacing {
  /** Between the symbol and a label under or over it. */
  gap: number;
  /** Between the symbol and a label beside it. */
  side: number;
  /** Between two places in a column (under or over) and in a row (beside). */
  stepY: number;
  stepX: number;
  /** Places tried in each direction. */
  rings: number;
}

export interface PlacedLabel {
  id: string;
  /** Which of the anchor's sizes. */
  size: number;
  box: Box;
  /** From the symbol's edge to the label, when the label is set off from it. */
  leader: Segment | null;
}

export interface LabelObstacles {
  /** Every fixture's symbol, by the fixture's id: a label never covers one but its own. */
  symbols: readonly { id: string; box: Box }[];
  /** Objects' outlines as closed polygons: a label lies wholly inside or wholly outside each. */
  outlines: readonly (readonly Point2[])[];
}

/** Whether a line segment passes through a box. */
export function crosses(seg: readonly number[], box: readonly number[]): boolean {
  const [x1, y1, x2, y2] = seg;
  let t0 = 0;
  let t1 = 1;
  const dx = x2 - x1;
  const dy = y2 - y1;
  const edges: [number, number][] = [
    [-dx, x1 - box[0]],
    [dx, box[0] + box[2] - x1],
    [-dy, y1 - box[1]],
    [dy, box[1] + box[3] - y1],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q <= 0) return false;
      continue;
    }
    const t = q / p;
    if (p < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 >= t1) return false;
  }
  return true;
}

/** Whether a box crosses a closed polygon's outline (one of its edges passes through the box). */
export function crossesOutline(box: readonly number[], outline: readonly Point2[]): boolean {
  return outline.some((a, i) => {
    const b = outline[(i + 1) % outline.length];
    return crosses([a[0], a[1], b[0], b[1]], box);
  });
}

/** The places a label of size (w, h) tries round its anchor, nearest first: under, over, right, left. */
function places(a: LabelAnchor, w: number, h: number, ring: number, s: LabelSpacing): Box[] {
  const below = (a.belowTop ?? a.y + a.r + s.gap) + ring * (h + s.stepY);
  return [
    [a.x - w / 2, below, w, h],
    [a.x - w / 2, a.y - a.r - s.gap - h - ring * (h + s.stepY), w, h],
    [a.x + a.r + s.side + ring * (w + s.stepX), a.y - h / 2, w, h],
    [a.x - a.r - s.side - w - ring * (w + s.stepX), a.y - h / 2, w, h],
  ];
}

/** A leader from the symbol's edge to the label's nearest point, when that point lies farther than the gaps. */
function leaderTo(a: LabelAnchor, box: Box, s: LabelSpacing): Segment | null {
  const lx = Math.max(box[0], Math.min(a.x, box[0] + box[2]));
  const ly = Math.max(box[1], Math.min(a.y, box[1] + box[3]));
  const d = Math.hypot(lx - a.x, ly - a.y);
  if (d <= a.r + Math.max(s.gap, s.side) + 1) return null;
  return [a.x + ((lx - a.x) / d) * a.r, a.y + ((ly - a.y) / d) * a.r, lx, ly];
}

/**
 * Places the labels in the anchors' order. Each takes the nearest of its places, in rings going outward and at
 * each ring its sizes in turn, that lies in the area, covers no other symbol, no earlier label or leader, whose
 * leader crosses no earlier label and no other symbol, and that crosses no object's outline. A label that finds
 * none is left out, or with `force` takes (in this order) the first such place that may cross outlines, the first
 * place in the area, or its nearest place pushed into the area.
 */
export function placeLabels(
  anchors: readonly LabelAnchor[],
  area: Box,
  obstacles: LabelObstacles,
  spacing: LabelSpacing,
  force = false,
): PlacedLabel[] {
  const out: PlacedLabel[] = [];
  const inArea = (c: Box) => c[0] >= area[0] && c[1] >= area[1] && c[0] + c[2] <= area[0] + area[2] && c[1] + c[3] <= area[1] + area[3];
  for (const a of anchors) {
    const others = obstacles.symbols.filter((s) => s.id !== a.id).map((s) => s.box);
    const candidates: { size: number; box: Box; leader: Segment | null }[] = [];
    for (let ring = 0; ring < (a.fixed ? 1 : spacing.rings); ring++)
      a.sizes.forEach(({ w, h }, size) => {
        for (const box of places(a, w, h, ring, spacing)) candidates.push({ size, box, leader: candidates.length === 0 ? null : leaderTo(a, box, spacing) });
      });
    if (a.fixed) {
      out.push({ id: a.id, ...candidates[0] });
      continue;
    }
    const clear = (c: (typeof candidates)[number]) =>
      inArea(c.box) &&
      !others.some((s) => overlaps(c.box, s)) &&
      !out.some((l) => overlaps(c.box, l.box) || (l.leader !== null && crosses(l.leader, c.box))) &&
      (c.leader === null || (!out.some((l) => crosses(c.leader!, l.box)) && !others.some((s) => crosses(c.leader!, s))));
    const offObjects = (c: (typeof candidates)[number]) => !obstacles.outlines.some((o) => crossesOutline(c.box, o));
    let chosen = candidates.find((c) => clear(c) && offObjects(c));
    if (!chosen && force) chosen = candidates.find(clear) ?? candidates.find((c) => inArea(c.box));
    if (!chosen && force) {
      const c = candidates[0].box;
      const box: Box = [Math.min(Math.max(c[0], area[0]), area[0] + area[2] - c[2]), Math.min(Math.max(c[1], area[1]), area[1] + area[3] - c[3]), c[2], c[3]];
      chosen = { size: 0, box, leader: leaderTo(a, box, spacing) };
    }
    if (chosen) out.push({ id: a.id, ...chosen });
  }
  return out;
}

/**
 * A name split in two lines at the space nearest its middle, or null when it has no space. The lines' lengths
 * are in characters.
 */
export function wrapName(name: string): [string, string] | null {
  const mid = name.length / 2;
  let best = -1;
  for (let i = 0; i < name.length; i++) if (name[i] === " " && (best < 0 || Math.abs(i - mid) < Math.abs(best - mid))) best = i;
  return best < 0 ? null : [name.slice(0, best).trimEnd(), name.slice(best + 1).trimStart()];
}
