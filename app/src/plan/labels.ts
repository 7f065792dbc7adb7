// Where the fixtures' labels go, on screen and in the PDF alike: each label
// tries places round its symbol, nearest first, and takes the first that
// covers no symbol, no label and no leader line, stays in the area, crosses
// no object's outline and no wall line of the room, and stays in the room
// when its symbol does. A label set off from its symbol gets a leader line.
// In print a label never sits where it reads as another symbol's.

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
  /** Between two places in a column (under or over): the label's height and this. */
  stepY: number;
  /** Between two places in a row (beside): the label's width and this. */
  stepX: number;
  /** With `around`, how much farther each ring lies. */
  ringStep?: number;
  /** Places tried in each direction. */
  rings: number;
  /**
   * Places in 16 directions round the symbol, taken nearest first (by how far the label lies from the symbol, a
   * smaller size counted 8 farther and a slanting direction 4), not ring by ring.
   */
  around?: boolean;
  /**
   * Without `around`: where none of the places under, over and beside the symbol fits, places in 16 directions
   * round it, nearest first, `ringStep` farther each of `rings` rings; only where the label reads as its own.
   */
  crowd?: { ringStep: number; rings: number };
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
  /** How far a label keeps off each outline (by its index; none when not given). */
  outlineMargins?: readonly number[];
  /**
   * The room's wall lines, as the box they close: a label crosses none of them (nor comes within `margin`), and a
   * label whose symbol stands in the room lies in it where there is room for it there.
   */
  room?: { box: Box; margin: number };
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

/** A box grown by `m` on every side. */
const grown = (b: Box, m: number): Box => (m === 0 ? b : [b[0] - m, b[1] - m, b[2] + 2 * m, b[3] + 2 * m]);

/** Whether a box lies wholly in another. */
const inside = (b: Box, outer: Box) => b[0] >= outer[0] && b[1] >= outer[1] && b[0] + b[2] <= outer[0] + outer[2] && b[1] + b[3] <= outer[1] + outer[3];

/** Whether a box crosses a closed polygon's outline (one of its edges passes through the box). */
export function crossesOutline(box: readonly number[], outline: readonly Point2[]): boolean {
  return outline.some((a, i) => {
    const b = outline[(i + 1) % outline.length];
    return crosses([a[0], a[1], b[0], b[1]], box);
  });
}

/** Sixteenths of a turn from straight under the symbol: under, over, right and left first, then the rest. */
const DIRECTIONS = [0, 8, 4, 12, 2, 14, 6, 10, 1, 15, 7, 9, 3, 13, 5, 11];
const TURNS = DIRECTIONS.map((k) => [Math.sin((k * Math.PI) / 8), Math.cos((k * Math.PI) / 8)] as const);
/** How many of `DIRECTIONS` lie straight under, over or beside the symbol. */
const STRAIGHT = 4;

/**
 * The places a label of size (w, h) tries at a ring round its anchor: under, over, right, left; with `around`,
 * the first of these and then 16 directions round the symbol at `ringStep` farther each ring.
 */
function places(a: LabelAnchor, w: number, h: number, ring: number, s: LabelSpacing): Box[] {
  const below = (a.belowTop ?? a.y + a.r + s.gap) + ring * (h + s.stepY);
  if (s.around) {
    const out: Box[] = ring === 0 ? [[a.x - w / 2, below, w, h]] : [];
    const d = a.r + s.gap + ring * (s.ringStep ?? 16);
    for (const [dx, dy] of TURNS) {
      // from the centre to the box's edge along the direction
      const half = Math.min(Math.abs(dx) > 1e-6 ? w / 2 / Math.abs(dx) : Infinity, Math.abs(dy) > 1e-6 ? h / 2 / Math.abs(dy) : Infinity);
      out.push([a.x + dx * (d + half) - w / 2, a.y + dy * (d + half) - h / 2, w, h]);
    }
    return out;
  }
  const row = ring * (w + s.stepX);
  return [
    [a.x - w / 2, below, w, h],
    [a.x - w / 2, a.y - a.r - s.gap - h - ring * (h + s.stepY), w, h],
    [a.x + a.r + s.side + row, a.y - h / 2, w, h],
    [a.x - a.r - s.side - w - row, a.y - h / 2, w, h],
  ];
}

/** How far a box lies from a point. */
function distance(x: number, y: number, box: Box): number {
  const dx = Math.max(box[0] - x, 0, x - box[0] - box[2]);
  const dy = Math.max(box[1] - y, 0, y - box[1] - box[3]);
  return Math.sqrt(dx * dx + dy * dy);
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
 * Places the labels in the anchors' order. Each takes the first of its places, in rings going outward and at
 * each ring its sizes in turn, that lies in the area, covers no other symbol, no earlier label (nor comes within 3
 * of one beside it) or leader, whose leader crosses no earlier label and no other symbol, that crosses no
 * object's outline (nor comes within its margin) and no wall line of the room, and that lies in the room when its
 * symbol does; only when no place in the room is left does such a label go out of it, still clear of the walls.
 * With `around` the places go nearest first, a place whose leader crosses an object's outline
 * counted 24 farther and one nearer another symbol than its own 40 farther. Without it a place where the label
 * reads as another symbol's (one lies nearer it, or about as near with the label's middle not clearly nearer its
 * own) is not taken, and in a `crowd` the places all round come next.
 *
 * Without `force` a label that finds no place, or whose symbol lies out of the area, is left out; when at most 8
 * are left out they try again ahead of the others (a fixed one stays first), up to three times, and the layout
 * that shows the most is kept. Once a layout has looked at 20,000 places the labels still to come try only their
 * nearest ring. With `force` such a label takes the first of its places that fits, else that crosses only lines
 * (a festoon's) and no wall, else only lines, else outlines and walls too, else any in the area (at each step one
 * where it reads as its own before one where it doesn't), or its first place pushed into the area; when at most
 * 8 are put so, they try again ahead of the others as the ones left out do.
 */
export function placeLabels(
  anchors: readonly LabelAnchor[],
  area: Box,
  obstacles: LabelObstacles,
  spacing: LabelSpacing,
  force = false,
): PlacedLabel[] {
  let current = placeInOrder(anchors, area, obstacles, spacing, force);
  let best = current;
  // the labels left out or, with `force`, put where no place fitted
  const misplaced = (layout: Layout) => anchors.length - layout.labels.length + layout.forced.size;
  // (only a few: in a crowd another order finds no more room)
  for (let round = 0; round < 3 && misplaced(best) > 0 && misplaced(best) <= 8; round++) {
    const fitted = new Set(current.labels.filter((l) => !current.forced.has(l.id)).map((l) => l.id));
    const order = [...anchors.filter((a) => a.fixed), ...anchors.filter((a) => !a.fixed && !fitted.has(a.id)), ...anchors.filter((a) => !a.fixed && fitted.has(a.id))];
    current = placeInOrder(order, area, obstacles, spacing, force);
    if (misplaced(current) < misplaced(best)) best = current;
  }
  return best.labels;
}

/** The labels placed, and those of them that `force` put where no place fitted. */
interface Layout {
  labels: PlacedLabel[];
  forced: Set<string>;
}

function placeInOrder(anchors: readonly LabelAnchor[], area: Box, obstacles: LabelObstacles, spacing: LabelSpacing, force: boolean): Layout {
  const out: PlacedLabel[] = [];
  const forced = new Set<string>();
  const symbols = new SymbolGrid(obstacles.symbols);
  // The places looked at in all: once they are used up (a crowd of symbols, most of them without room) each label
  // tries only its nearest ring.
  let budget = WORK;
  const outlineBoxes = obstacles.outlines.map((o) => {
    const xs = o.map((p) => p[0]);
    const ys = o.map((p) => p[1]);
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    // a line's box has no width or height: a hair of both, to meet what it crosses
    return [x - 0.5, y - 0.5, Math.max(...xs) - x + 1, Math.max(...ys) - y + 1] as Box;
  });
  const inArea = (c: Box) => inside(c, area);
  const margins = obstacles.outlines.map((_, i) => obstacles.outlineMargins?.[i] ?? 0);
  const room = obstacles.room;
  const walls: Segment[] = room
    ? (([x, y, w, h]) => [[x, y, x + w, y], [x + w, y, x + w, y + h], [x, y + h, x + w, y + h], [x, y, x, y + h]] as Segment[])(room.box)
    : [];
  const offWalls = (b: Box) => !room || !walls.some((w) => crosses(w, grown(b, room.margin)));
  const inRoom = (b: Box) => !room || inside(grown(b, room.margin), room.box);
  for (const a of anchors) {
    // a symbol out of the area has no label
    if (!a.fixed && !force && !inArea([a.x, a.y, 0, 0])) continue;
    // each place's leader is found when it is needed
    type Candidate = { size: number; box: Box; leader: Segment | null | undefined; far: number };
    const gather = (s: LabelSpacing, rings: number) => {
      const list: Candidate[] = [];
      for (let ring = 0; ring < rings; ring++)
        a.sizes.forEach(({ w, h }, size) => {
          places(a, w, h, ring, s).forEach((box, i) => {
            // with `around`, a place off the straight ones counts 4 farther (the first place under comes first)
            const slant = s.around && (ring === 0 ? i - 1 : i) >= STRAIGHT ? 4 : 0;
            list.push({ size, box, leader: undefined, far: distance(a.x, a.y, box) + 8 * size + slant });
          });
        });
      return list;
    };
    const candidates = gather(spacing, a.fixed || budget <= 0 ? 1 : spacing.rings);
    // in a crowd, the places all round the symbol, nearest first
    const crowd =
      !spacing.around && spacing.crowd && !a.fixed && budget > 0
        ? gather({ ...spacing, ...spacing.crowd, around: true }, spacing.crowd.rings).sort((p, q) => p.far - q.far)
        : [];
    if (a.fixed) {
      out.push({ id: a.id, size: 0, box: candidates[0].box, leader: null });
      continue;
    }
    const first = candidates[0];
    const leader = (c: (typeof candidates)[number]) => (c.leader === undefined ? (c.leader = c === first ? null : leaderTo(a, c.box, spacing)) : c.leader);
    // only what lies within reach of the places can be in their way
    const reach = [...candidates, ...crowd].reduce<Box>((u, c) => {
      const x0 = Math.min(u[0], c.box[0], a.x - a.r);
      const y0 = Math.min(u[1], c.box[1], a.y - a.r);
      return [x0, y0, Math.max(u[0] + u[2], c.box[0] + c.box[2], a.x + a.r) - x0, Math.max(u[1] + u[3], c.box[1] + c.box[3], a.y + a.r) - y0];
    }, [a.x, a.y, 0, 0]);
    const others = symbols.near(reach, a.id);
    const near = out.filter((l) => overlaps(l.box, reach) || (l.leader !== null && crosses(l.leader, reach)));
    const outlines = obstacles.outlines.flatMap((o, i) => (overlaps(outlineBoxes[i], grown(reach, margins[i])) && crossesOutline(grown(reach, margins[i]), o) ? [{ o, margin: margins[i] }] : []));
    // a leader across an object's outline counts 24 farther; a label nearer another symbol than its own reads as
    // that one's and counts 40 farther
    const extra = (c: (typeof candidates)[number]) => {
      let more = 0;
      const l = leader(c);
      if (l && outlines.some(({ o }) => o.some((p, i) => segmentsCross(l, [...p, ...o[(i + 1) % o.length]])))) more += 24;
      const own = distance(a.x, a.y, c.box) - a.r;
      if (others.some(c.box, own + 40, (s) => distance(s[0] + s[2] / 2, s[1] + s[3] / 2, c.box) - s[2] / 2 < own)) more += 40;
      return more;
    };
    // `readsAsOwn`: a label reads as the symbol nearest it; of two about as near (a point apart), as the one its
    // middle is clearly nearer. One centred over two symbols reads as either's.
    const readsAsOwn = (c: (typeof candidates)[number]) => {
      const own = distance(a.x, a.y, c.box) - a.r;
      const mx = c.box[0] + c.box[2] / 2;
      const my = c.box[1] + c.box[3] / 2;
      const middle = Math.hypot(a.x - mx, a.y - my);
      return !others.some(c.box, own + 1, (s) => {
        const [sx, sy, r] = [s[0] + s[2] / 2, s[1] + s[3] / 2, s[2] / 2];
        const edge = distance(sx, sy, c.box) - r;
        return edge < own || (edge < own + 1 && Math.hypot(sx - mx, sy - my) < middle + CLEARLY_NEARER);
      });
    };
    // two labels side by side keep 3 apart, so that their words don't run into one
    const spaced = (b: Box): Box => [b[0] - 3, b[1], b[2] + 6, b[3]];
    const clear = (c: (typeof candidates)[number]) =>
      inArea(c.box) &&
      !others.some(c.box, 0, (s) => overlaps(c.box, s)) &&
      !near.some((l) => overlaps(spaced(c.box), l.box) || (l.leader !== null && crosses(l.leader, c.box))) &&
      ((l) => l === null || (!near.some((n) => crosses(l, n.box)) && !others.some(segmentBox(l), 0, (s) => crosses(l, s))))(leader(c));
    const offObjects = (c: (typeof candidates)[number]) => !outlines.some(({ o, margin }) => crossesOutline(grown(c.box, margin), o)) && offWalls(c.box);
    // a symbol in the room keeps its label in it while there is room there
    const keepIn = room !== undefined && inside([a.x, a.y, 0, 0], room.box);
    const fits = (c: (typeof candidates)[number], inOnly: boolean) => clear(c) && offObjects(c) && (!inOnly || inRoom(c.box));
    if (spacing.around) candidates.sort((p, q) => (p === first ? -1 : q === first ? 1 : p.far - q.far));
    // Nearest first, the first place (under the symbol, the size wanted first) before any other; what a place
    // counts farther is weighed only for the places that fit, until none nearer is left.
    const nearest = (list: readonly Candidate[], inOnly: boolean, own: boolean) => {
      let best = Infinity;
      let found: Candidate | undefined;
      for (const c of list) {
        if (c.far >= best) break;
        budget -= 1;
        if (!fits(c, inOnly) || (own && !readsAsOwn(c))) continue;
        if (c === first) return c;
        const far = c.far + extra(c);
        if (far < best) {
          best = far;
          found = c;
        }
      }
      return found;
    };
    // the places in their order, each looked at counted
    const inOrder = (inOnly: boolean) => {
      for (const c of candidates) {
        budget -= 1;
        if (fits(c, inOnly) && readsAsOwn(c)) return c;
      }
      return undefined;
    };
    const choose = (inOnly: boolean) => (spacing.around ? nearest(candidates, inOnly, false) : (inOrder(inOnly) ?? nearest(crowd, inOnly, true)));
    let chosen = keepIn ? (choose(true) ?? choose(false)) : choose(false);
    // Forced: the best of the places by the first step each meets (one that fits; that crosses only lines and no
    // wall; only lines; outlines and walls too; any in the area), where it reads as its own before where it doesn't.
    const offAreas = (c: (typeof candidates)[number]) => !outlines.some(({ o, margin }) => o.length > 2 && crossesOutline(grown(c.box, margin), o));
    if (!chosen && force) {
      forced.add(a.id);
      let rank = Infinity;
      for (const c of [...candidates, ...crowd]) {
        if (!inArea(c.box)) continue;
        const step = !clear(c) ? 8 : offObjects(c) ? 0 : offAreas(c) && offWalls(c.box) ? 2 : offAreas(c) ? 4 : 6;
        if (step >= rank) continue;
        const r = step + (readsAsOwn(c) ? 0 : 1);
        if (r < rank) {
          rank = r;
          chosen = c;
        }
        if (rank === 0) break;
      }
    }
    if (!chosen && force) {
      const c = candidates[0].box;
      const box: Box = [Math.min(Math.max(c[0], area[0]), area[0] + area[2] - c[2]), Math.min(Math.max(c[1], area[1]), area[1] + area[3] - c[3]), c[2], c[3]];
      chosen = { size: 0, box, leader: leaderTo(a, box, spacing), far: 0 };
    }
    if (chosen) out.push({ id: a.id, size: chosen.size, box: chosen.box, leader: leader(chosen) });
  }
  return { labels: out, forced };
}

const segmentBox = (s: Segment): Box => [Math.min(s[0], s[2]), Math.min(s[1], s[3]), Math.abs(s[2] - s[0]), Math.abs(s[3] - s[1])];

/** The symbols in cells of 32, to find the few near a place among many. */
class SymbolGrid {
  private readonly cells = new Map<number, number[]>();
  private readonly seen: Uint32Array;
  private stamp = 0;
  constructor(private readonly symbols: readonly { id: string; box: Box }[]) {
    this.seen = new Uint32Array(symbols.length);
    symbols.forEach((s, i) => this.visit(s.box, 0, (key) => (this.cells.get(key) ?? this.cells.set(key, []).get(key)!).push(i)));
  }

  private visit(b: Box, margin: number, at: (key: number) => void) {
    for (let x = Math.floor((b[0] - margin) / 32); x <= Math.floor((b[0] + b[2] + margin) / 32); x++)
      for (let y = Math.floor((b[1] - margin) / 32); y <= Math.floor((b[1] + b[3] + margin) / 32); y++) at(x * 1_000_003 + y);
  }

  /** Whether a test holds for a symbol in the cells within `margin` of a box, but for the one of `id`. */
  private some(b: Box, margin: number, id: string, test: (box: Box) => boolean): boolean {
    const stamp = ++this.stamp;
    let hit = false;
    this.visit(b, margin, (key) => {
      if (hit) return;
      for (const i of this.cells.get(key) ?? []) {
        if (this.seen[i] === stamp || this.symbols[i].id === id) continue;
        this.seen[i] = stamp;
        if (test(this.symbols[i].box)) {
          hit = true;
          return;
        }
      }
    });
    return hit;
  }

  /** The symbols but one's near a reach: `some` tests those in the cells round a box. */
  near(reach: Box, id: string): { some: (b: Box, margin: number, test: (box: Box) => boolean) => boolean } {
    // a reach over more cells than there are symbols: the symbols in it, as a list
    if ((reach[2] / 32 + 1) * (reach[3] / 32 + 1) > this.symbols.length) {
      const list = this.symbols.filter((s) => s.id !== id && overlaps(s.box, reach)).map((s) => s.box);
      return { some: (_b, _margin, test) => list.some(test) };
    }
    return { some: (b, margin, test) => this.some(b, margin, id, test) };
  }
}

/** How much nearer a label's middle lies to its own symbol than to another about as near it, to read as its own. */
const CLEARLY_NEARER = 6;

/** The places a layout looks at before the labels left try only their nearest ring. */
const WORK = 20_000;

/** Whether two line segments cross. */
function segmentsCross(p: readonly number[], q: readonly number[]): boolean {
  const side = (ax: number, ay: number, bx: number, by: number, cx: number, cy: number) => Math.sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
  return (
    side(p[0], p[1], p[2], p[3], q[0], q[1]) * side(p[0], p[1], p[2], p[3], q[2], q[3]) < 0 &&
    side(q[0], q[1], q[2], q[3], p[0], p[1]) * side(q[0], q[1], q[2], q[3], p[2], p[3]) < 0
  );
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
