// The measure tool: from the selected items (or the hovered one, or the spot a
// head points at) the gaps to the walls and to the nearest items on each side,
// a drop line from what hangs or stands high, and a chip naming the item with
// its size or height; the room's own width and height; the lines and chips
// the stage draws of them.

import { objectBounds, normalizeParams } from "../show/objects/kinds";
import type { RoomBounds } from "../show/room";
import type { StageObject, Vec3 } from "../show/types";
import { formatLength, formatRoomSize, type Units } from "../shell/units";
import { type FixturePlanItem, type ObjectPlanItem, objectPlanItem, type Translate, turnedHalf } from "./items";
import type { MeasureBox, SurfaceObject } from "./pointing";

export type Side = "left" | "right" | "back" | "front";
const SIDES: readonly Side[] = ["left", "right", "back", "front"];

export interface MeasureSpot {
  point: Vec3;
  normal: Vec3;
}

export interface MeasureInput {
  fixtures: readonly FixturePlanItem[];
  objects: readonly ObjectPlanItem[];
  selected: readonly string[];
  hover: string | null;
  spot: MeasureSpot | null;
  bounds: RoomBounds;
  units: Units;
}

export interface Gap {
  side: Side;
  /** Floor points (x, z) where the gap starts and ends. */
  from: [number, number];
  to: [number, number];
  length: number;
  /** What the gap runs to: an item, a wall, or the edge of a room without that wall. */
  reach: "item" | "wall" | "edge";
  /** The item reached, when it is one. */
  id?: string;
}

export interface MeasureChip {
  name: string;
  detail: string | null;
  at: Vec3;
  /** How many pixels the chip sits above its point. */
  lift: number;
}

export interface MeasureLayout {
  gaps: Gap[];
  drop: { at: Vec3 } | null;
  chip: MeasureChip | null;
}

export interface MeasureLine {
  from: Vec3;
  to: Vec3;
  label: string;
}

/** Items higher than this never block a gap on the floor. */
const LOW = 0.5;
const SECOND_GAP_APART = 0.3;
const SHORTEST = 0.005;
const DROP_FROM = 0.02;
const LINE_Y = 0.01;
const CHIP_LIFT = 22;
const RAISED_LIFT = 40;

interface Box {
  id: string;
  /** Centre and turned half extents. */
  x: number;
  z: number;
  hx: number;
  hz: number;
  /** Radius of a round item. */
  r: number | null;
  light: boolean;
}

const boxOf = (b: MeasureBox): Box => {
  const { hx, hz } = b.round ? { hx: b.halfW, hz: b.halfW } : turnedHalf(b.halfW, b.halfD, b.turn);
  return { id: b.id, x: b.x, z: b.z, hx, hz, r: b.round ? b.halfW : null, light: b.light };
};

/** The measure box of a fixture's plan item. */
export function fixtureMeasureBox(item: FixturePlanItem): MeasureBox {
  return { id: item.fixture.id, x: item.x, z: item.z, turn: item.turn, halfW: item.halfW, halfD: item.halfD, round: false, light: true };
}

/** The measure box of an object's plan item. */
export function objectMeasureBox(item: ObjectPlanItem): MeasureBox {
  return {
    id: item.object.id,
    x: item.x,
    z: item.z,
    turn: item.turn,
    halfW: item.halfW,
    halfD: item.halfD,
    round: item.shape === "round",
    light: false,
  };
}

/** An object as a surface a beam can land on (festoons and kinds without a size are none). */
export function surfaceObjectOf(object: StageObject): SurfaceObject | null {
  if (object.kind === "festoon") return null;
  const item = objectPlanItem(object);
  const bounds = objectBounds(object);
  if (!item || !bounds) return null;
  return { ...objectMeasureBox(item), y0: object.position[1], y1: object.position[1] + bounds.height };
}

/** Along which floor axis a side's gaps run (0: x, 1: z) and which way. */
const AXIS: Record<Side, { along: 0 | 1; sign: -1 | 1 }> = {
  left: { along: 0, sign: -1 },
  right: { along: 0, sign: 1 },
  back: { along: 1, sign: -1 },
  front: { along: 1, sign: 1 },
};

const centreOf = (b: Box, k: 0 | 1) => (k === 0 ? b.x : b.z);
const halfOf = (b: Box, k: 0 | 1) => (k === 0 ? b.hx : b.hz);

/** Where a box's edge lies on a side at the cross position `a` (a round one: its circle there). */
function edgeAt(b: Box, side: Side, a: number, far = false): number {
  const { along, sign } = AXIS[side];
  const across = along === 0 ? 1 : 0;
  const s = far ? -sign : sign;
  if (b.r !== null) {
    const d = a - centreOf(b, across);
    const reach = Math.sqrt(Math.max(0, b.r * b.r - d * d));
    return centreOf(b, along) + s * reach;
  }
  return centreOf(b, along) + s * halfOf(b, along);
}

/** The cross position nearest `middle` inside [lo, hi] that keeps apart from `avoid`; null when none does. */
function startAcross(lo: number, hi: number, middle: number, avoid: number | null): number | null {
  if (avoid === null || Math.abs(middle - avoid) >= SECOND_GAP_APART) return middle;
  const candidates = [avoid - SECOND_GAP_APART, avoid + SECOND_GAP_APART].filter((c) => c >= lo - 1e-9 && c <= hi + 1e-9);
  if (candidates.length === 0) return null;
  return candidates.reduce((best, c) => (Math.abs(c - middle) < Math.abs(best - middle) ? c : best));
}

/** The room's side a gap runs to, and whether that wall exists. */
function roomSide(bounds: RoomBounds, side: Side): { at: number; wall: boolean } {
  switch (side) {
    case "left":
      return { at: -bounds.halfWidth, wall: bounds.leftWall };
    case "right":
      return { at: bounds.halfWidth, wall: bounds.rightWall };
    case "back":
      return { at: bounds.backZ, wall: bounds.backWall };
    case "front":
      return { at: bounds.frontZ, wall: bounds.frontWall };
  }
}

function floorPoint(side: Side, along: number, across: number): [number, number] {
  return AXIS[side].along === 0 ? [along, across] : [across, along];
}

/** One gap of a side from the target, or null; `avoid` is the cross position of the side's first gap. */
function sideGap(
  target: Box,
  point: boolean,
  side: Side,
  obstacles: readonly Box[],
  bounds: RoomBounds,
  avoid: number | null,
): Gap | null {
  const { along, sign } = AXIS[side];
  const across = along === 0 ? 1 : 0;
  const lo = centreOf(target, across) - halfOf(target, across);
  const hi = centreOf(target, across) + halfOf(target, across);
  let best: { distance: number; start: number; end: number; a: number; id: string } | null = null;
  for (const o of obstacles) {
    const olo = centreOf(o, across) - halfOf(o, across);
    const ohi = centreOf(o, across) + halfOf(o, across);
    const from = Math.max(lo, olo);
    const to = Math.min(hi, ohi);
    if (from > to) continue;
    const a = startAcross(from, to, (from + to) / 2, avoid);
    if (a === null) continue;
    const start = edgeAt(target, side, a);
    const near = edgeAt(o, side, a, true);
    const farSide = edgeAt(o, side, a);
    let end: number;
    if ((near - start) * sign >= -1e-9) end = near;
    else if (point && (farSide - start) * sign > 0) end = farSide;
    else continue;
    const distance = (end - start) * sign;
    if (!best || distance < best.distance) best = { distance, start, end, a, id: o.id };
  }
  if (best) {
    if (!(best.distance >= SHORTEST) || !Number.isFinite(best.distance)) return null;
    return {
      side,
      from: floorPoint(side, best.start, best.a),
      to: floorPoint(side, best.end, best.a),
      length: best.distance,
      reach: "item",
      id: best.id,
    };
  }
  const a = startAcross(lo, hi, (lo + hi) / 2, avoid);
  if (a === null) return null;
  const start = edgeAt(target, side, a);
  const room = roomSide(bounds, side);
  const distance = (room.at - start) * sign;
  if (!(distance >= SHORTEST) || !Number.isFinite(distance)) return null;
  return { side, from: floorPoint(side, start, a), to: floorPoint(side, room.at, a), length: distance, reach: room.wall ? "wall" : "edge" };
}

/** The gaps on every side of a target among the obstacles. */
function gapsAround(target: Box, point: boolean, obstacles: readonly Box[], bounds: RoomBounds): Gap[] {
  const out: Gap[] = [];
  const lights = new Set(obstacles.filter((o) => o.light).map((o) => o.id));
  for (const side of SIDES) {
    const first = sideGap(target, point, side, obstacles, bounds, null);
    if (!first) continue;
    out.push(first);
    if (first.reach === "item" && lights.has(first.id!) && !target.light) {
      const across = AXIS[side].along === 0 ? first.from[1] : first.from[0];
      const second = sideGap(target, point, side, obstacles.filter((o) => !o.light), bounds, across);
      if (second) out.push(second);
    }
  }
  return out;
}

/** Everything attached to the ids (through chains) and everything they are attached to. */
function connected(ids: ReadonlySet<string>, input: MeasureInput): Set<string> {
  const carrier = new Map<string, string>();
  for (const f of input.fixtures) if (f.fixture.attach) carrier.set(f.fixture.id, f.fixture.attach.to);
  for (const o of input.objects) if (o.object.attach) carrier.set(o.object.id, o.object.attach.to);
  const out = new Set(ids);
  // down the chains of what the items stand on
  for (const id of ids) {
    let at = carrier.get(id);
    for (let step = 0; step < 8 && at !== undefined && !out.has(at); step++) {
      out.add(at);
      at = carrier.get(at);
    }
  }
  // and everything standing on them, however far up
  for (const item of carrier.keys()) if (carriesUp(item, ids, carrier)) out.add(item);
  return out;
}

/** Whether the item stands, through its chain, on one of the ids. */
function carriesUp(item: string, ids: ReadonlySet<string>, carrier: ReadonlyMap<string, string>): boolean {
  let at = carrier.get(item);
  for (let step = 0; step < 8 && at !== undefined; step++) {
    if (ids.has(at)) return true;
    at = carrier.get(at);
  }
  return false;
}

const isLow = (y: number) => y <= LOW;

function obstaclesOf(input: MeasureInput, excluded: ReadonlySet<string>): Box[] {
  const out: Box[] = [];
  for (const f of input.fixtures) if (!excluded.has(f.fixture.id) && isLow(f.fixture.position[1])) out.push(boxOf(fixtureMeasureBox(f)));
  for (const o of input.objects) {
    if (excluded.has(o.object.id) || o.shape === "truss" || o.shape === "line" || !isLow(o.object.position[1])) continue;
    out.push(boxOf(objectMeasureBox(o)));
  }
  return out;
}

const heightText = (m: number, units: Units) => formatLength(m, units);

function objectChip(item: ObjectPlanItem, units: Units, translate: Translate, name: string): MeasureChip {
  const o = item.object;
  const height = objectBounds(o)?.height ?? 0;
  const top = o.kind === "truss" ? o.position[1] + Number(normalizeParams("truss", o.params).height) : o.position[1] + height;
  let detail: string;
  if (item.shape === "round") {
    const chairs = item.innerRadius > 0 && item.innerRadius < item.halfW;
    detail = chairs
      ? `⌀ ${formatLength(2 * item.innerRadius, units)} · ${translate("{0} with chairs", { 0: formatLength(2 * item.halfW, units) })}`
      : `⌀ ${formatLength(2 * item.halfW, units)}`;
  } else detail = formatRoomSize([2 * item.halfW, 2 * item.halfD], units);
  return { name, detail, at: [item.x, top, item.z], lift: item.shape === "round" ? RAISED_LIFT : CHIP_LIFT };
}

/**
 * The measures of the selection (else the hovered item, else the active spot): gaps to the room's sides and to
 * the nearest low items, a drop line from a raised item and its chip. Null when there is nothing to measure.
 */
export function measureLayout(
  input: MeasureInput,
  translate: Translate,
  names: { fixture: (item: FixturePlanItem) => string; object: (item: ObjectPlanItem) => string },
): MeasureLayout | null {
  if (input.spot) {
    const { point, normal } = input.spot;
    if (normal[1] > 0.7 && point[1] < 0.05) {
      const target: Box = { id: "", x: point[0], z: point[2], hx: 0, hz: 0, r: null, light: false };
      return { gaps: gapsAround(target, true, obstaclesOf(input, new Set()), input.bounds), drop: null, chip: null };
    }
    return { gaps: [], drop: point[1] > DROP_FROM ? { at: point } : null, chip: null };
  }
  const ids = input.selected.length > 0 ? input.selected : input.hover !== null ? [input.hover] : [];
  const wanted = new Set(ids);
  const fixtures = input.fixtures.filter((f) => wanted.has(f.fixture.id));
  const objects = input.objects.filter((o) => wanted.has(o.object.id) && o.shape !== "line");
  const boxes = [...fixtures.map((f) => boxOf(fixtureMeasureBox(f))), ...objects.map((o) => boxOf(objectMeasureBox(o)))];
  if (boxes.length === 0) return null;
  const excluded = connected(new Set(boxes.map((b) => b.id)), input);
  let target: Box;
  if (boxes.length === 1) target = boxes[0];
  else {
    const x0 = Math.min(...boxes.map((b) => b.x - b.hx));
    const x1 = Math.max(...boxes.map((b) => b.x + b.hx));
    const z0 = Math.min(...boxes.map((b) => b.z - b.hz));
    const z1 = Math.max(...boxes.map((b) => b.z + b.hz));
    target = { id: "", x: (x0 + x1) / 2, z: (z0 + z1) / 2, hx: (x1 - x0) / 2, hz: (z1 - z0) / 2, r: null, light: boxes.every((b) => b.light) };
  }
  const gaps = gapsAround(target, false, obstaclesOf(input, excluded), input.bounds);
  if (boxes.length > 1) {
    return {
      gaps,
      drop: null,
      chip: {
        name: translate("{0} items", { 0: boxes.length }),
        detail: formatRoomSize([2 * target.hx, 2 * target.hz], input.units),
        at: [target.x, 0, target.z],
        lift: CHIP_LIFT,
      },
    };
  }
  if (objects.length === 1) {
    const o = objects[0];
    const y = o.object.position[1];
    return { gaps, drop: y > DROP_FROM ? { at: [o.x, y, o.z] } : null, chip: objectChip(o, input.units, translate, names.object(o)) };
  }
  const f = fixtures[0];
  const y = f.fixture.position[1];
  return {
    gaps,
    drop: y > DROP_FROM ? { at: [f.x, y, f.z] } : null,
    chip: {
      name: names.fixture(f),
      detail: y >= DROP_FROM ? translate("{0} up", { 0: heightText(y, input.units) }) : null,
      at: [f.x, y, f.z],
      lift: RAISED_LIFT,
    },
  };
}

/** The lines the stage draws of a layout: each gap on the floor and the drop, labelled with their lengths. */
export function measureLines(layout: MeasureLayout, units: Units): MeasureLine[] {
  const lines: MeasureLine[] = layout.gaps.map((g) => ({
    from: [g.from[0], LINE_Y, g.from[1]],
    to: [g.to[0], LINE_Y, g.to[1]],
    label: formatLength(g.length, units),
  }));
  if (layout.drop) {
    const [x, y, z] = layout.drop.at;
    lines.push({ from: [x, y, z], to: [x, LINE_Y, z], label: heightText(y, units) });
  }
  return lines;
}

/** The room's width along its back wall and its height in the right corner, for a room with a back wall and a height. */
export function roomLines(bounds: RoomBounds, units: Units): MeasureLine[] {
  if (!bounds.backWall || !Number.isFinite(bounds.height)) return [];
  const h = bounds.height;
  const hw = bounds.halfWidth;
  const z = bounds.backZ + 0.03;
  const y = Math.max(h - 0.2, h / 2);
  return [
    { from: [-hw, y, z], to: [hw, y, z], label: formatLength(2 * hw, units) },
    { from: [hw - 0.03, LINE_Y, z], to: [hw - 0.03, h, z], label: formatLength(h, units) },
  ];
}

/** The room chip: the space's name, its width × depth and, under a roof, how high its ridge is. */
export function roomChip(name: string, bounds: RoomBounds, units: Units, translate: Translate): { name: string; detail: string } {
  let detail = formatRoomSize([2 * bounds.halfWidth, bounds.frontZ - bounds.backZ], units);
  if (bounds.roof !== "none" && Number.isFinite(bounds.ridge)) detail += ` · ${translate("{0} high", { 0: formatLength(bounds.ridge, units) })}`;
  return { name, detail };
}
