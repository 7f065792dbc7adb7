// Carrying out a checked describe plan on a show: layouts become spots on the
// floor, and each step adds lights, objects or a preset group, changes the
// space, haze or room light, or removes, moves or repatches what its target
// matches. Every step works on the show the steps before it left; a step that
// can't be carried out gives a problem and leaves the show as it was.
// Everything here is a pure function of the show, the library and the selection.

import type { FixtureLibrary } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import { normalizeShow, removeFixtures } from "./document";
import { setSpace } from "./furniture";
import { addObjects, createObject, removeObjects } from "./objects/create";
import { kindOf, normalizeParams, objectBounds, trussGeometry } from "./objects/kinds";
import { placePreset, presetOf, staggeredGrid } from "./objects/presets";
import { fixtureNames, footprintOf, freeAddress } from "./patch";
import {
  allowedPlacements,
  dropObjects,
  isPlaceable,
  mountAllOnTruss,
  moveFloorFixtures,
  resolveAttachments,
  slideOnTruss,
  standFixturesOn,
  totemRole,
  wallTilt,
} from "./placement";
import { clampToRoom, effectiveSpace, roomBounds, STAGE, type RoomBounds } from "./room";
import { GENERIC_STAGE, spaceRegistry } from "./spaces";
import type { Params, ShowDocument, ShowFixture, StageObject, Vec3 } from "./types";
import { newId, roundTo } from "./util";

// ------------------------------------------------------------------ the checked plan

export const SHAPES = ["row", "pair", "ring", "grid", "single"] as const;
export const ANCHORS = ["back-wall", "left-wall", "right-wall", "room-walls", "booth", "truss", "dance-floor", "stage-front", "center"] as const;
export const SIDES = ["along", "behind", "front", "beside", "around"] as const;
export const MOUNTS = ["floor", "truss", "truss-top", "totems", "stands"] as const;
export const AIMS = ["wall", "up", "audience", "center"] as const;
export const PLAN_CATEGORIES = ["uplight", "pixel-tube", "moving-head-wash", "moving-head-spot", "derby", "flash", "laser", "multi"] as const;
export const STEP_OPS = ["add_lights", "add_objects", "add_preset", "show", "remove", "move", "repatch", "ask"] as const;

export type Shape = (typeof SHAPES)[number];
export type AnchorWord = (typeof ANCHORS)[number];
export type Side = (typeof SIDES)[number];
export type Mount = (typeof MOUNTS)[number];
export type Aim = (typeof AIMS)[number];
export type StepOp = (typeof STEP_OPS)[number];

export interface Layout {
  shape: Shape;
  anchor: AnchorWord | { object: string };
  side?: Side;
  spacing?: number;
  span?: number;
  distance?: number;
}

export interface Target {
  fixture?: string;
  category?: string;
  kind?: string;
  names?: string[];
  selection?: true;
}

export type PlanStep =
  | {
      op: "add_lights";
      fixture: string;
      count: number;
      layout: Layout;
      mode?: string;
      mount?: Mount;
      height?: number;
      aim?: Aim;
      housing?: string;
      universe?: number;
    }
  | { op: "add_objects"; kind: string; count: number; layout: Layout; params?: Params }
  | { op: "add_preset"; preset: string; layout: Layout; count?: number }
  | { op: "show"; space?: string; haze?: number; roomLight?: number }
  | { op: "remove"; target: Target }
  | { op: "move"; target: Target; by?: { x?: number; z?: number }; to?: Layout }
  | { op: "repatch"; target: Target; universe?: number; start?: number; mode?: string }
  | { op: "ask"; question: string; options: string[] };

export interface CheckedPlan {
  summary: string;
  steps: PlanStep[];
}

// ------------------------------------------------------------------ results

export type ProblemCode =
  | "unknown-fixture"
  | "unknown-kind"
  | "unknown-preset"
  | "unknown-space"
  | "universe-full"
  | "cant-hang"
  | "cant-go-on-totem"
  | "cant-go-on-stand"
  | "no-booth"
  | "no-truss"
  | "no-dance-floor"
  | "no-object"
  | "nothing-to-remove"
  | "nothing-to-move"
  | "nothing-to-repatch";

export interface StepResult {
  op: StepOp;
  fixtures: string[];
  objects: string[];
  removed: string[];
  changed: string[];
  universe?: number;
  channels?: [number, number];
}

export interface PlanProblem {
  step: number;
  code: ProblemCode;
  detail?: string;
}

export interface PlanResolution {
  show: ShowDocument;
  steps: StepResult[];
  problems: PlanProblem[];
  ask?: { question: string; options: string[] };
}

export type StepOutcome = { show: ShowDocument; result: StepResult } | { problem: ProblemCode; detail?: string };

export type PlanLibrary = Pick<FixtureLibrary, "get" | "latest" | "currentModeId" | "setShow" | "mode">;

export interface StepContext {
  selection: readonly string[];
}

const emptyResult = (op: StepOp): StepResult => ({ op, fixtures: [], objects: [], removed: [], changed: [] });

// ------------------------------------------------------------------ layouts

export interface Spot {
  x: number;
  z: number;
  turn: number;
}

export interface Footprint {
  halfW: number;
  halfD: number;
}

export type LayoutPlacement = { spots: Spot[]; wall: boolean; truss?: StageObject } | { problem: ProblemCode };

const ZERO: Footprint = { halfW: 0, halfD: 0 };
const INSET = 0.25;
const BACK_LINE = STAGE.wallZ + INSET;
const STAGE_FRONT_Z = -1.2;
const FRONT_GRID: [number, number] = [0, 0.8];
const GRID_SPACING = 2.2;
const WIDEST_ROW = 40;

const r2 = (v: number) => roundTo(v, 0.01);
const deg = (rad: number) => (rad * 180) / Math.PI;
const spot = (x: number, z: number, turn: number): Spot => ({ x: r2(x), z: r2(z), turn });

/** `span`, else `spacing` × (n − 1), else the default; then at most `most`. */
function spanOf(layout: Layout, n: number, d: number, most: number): number {
  const s = layout.span ?? (layout.spacing !== undefined ? layout.spacing * (n - 1) : d);
  return Math.min(s, most);
}

/** n spots from p to q, evenly spaced; one in the middle when n is 1. */
function row(p: [number, number], q: [number, number], n: number, turn: number): Spot[] {
  if (n === 1) return [spot((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, turn)];
  return Array.from({ length: n }, (_, i) => {
    const f = i / (n - 1);
    return spot(p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f, turn);
  });
}

const centredRow = (cx: number, z: number, w: number, n: number, turn: number) => row([cx - w / 2, z], [cx + w / 2, z], n, turn);

/** n spots spread along a path, each facing its inside. */
function path(points: [number, number][], closed: boolean, centre: [number, number], n: number): Spot[] {
  const pts = closed ? [...points, points[0]] : points;
  const segments: { u: [number, number]; v: [number, number]; length: number }[] = [];
  for (let i = 0; i + 1 < pts.length; i++) {
    const [u, v] = [pts[i], pts[i + 1]];
    segments.push({ u, v, length: Math.hypot(v[0] - u[0], v[1] - u[1]) });
  }
  const total = segments.reduce((s, g) => s + g.length, 0);
  const out: Spot[] = [];
  for (let k = 0; k < n; k++) {
    let d = ((k + 0.5) * total) / n;
    let seg = segments[segments.length - 1];
    for (const g of segments) {
      if (d <= g.length) {
        seg = g;
        break;
      }
      d -= g.length;
    }
    const f = seg.length > 0 ? Math.min(1, d / seg.length) : 0;
    const x = seg.u[0] + (seg.v[0] - seg.u[0]) * f;
    const z = seg.u[1] + (seg.v[1] - seg.u[1]) * f;
    let nx = seg.v[1] - seg.u[1];
    let nz = -(seg.v[0] - seg.u[0]);
    if (nx * (centre[0] - x) + nz * (centre[1] - z) > 0) [nx, nz] = [-nx, -nz];
    out.push(spot(x, z, roundTo(deg(Math.atan2(-nx, -nz)), 0.01)));
  }
  return out;
}

interface Box {
  x: number;
  z: number;
  halfW: number;
  halfD: number;
}

function boxOf(object: StageObject): Box {
  const b = objectBounds(object);
  let [halfW, halfD] = b ? [b.halfW, b.halfD] : [0.25, 0.25];
  if (Math.abs(Math.round(object.rotation[1] / 90)) % 2 === 1) [halfW, halfD] = [halfD, halfW];
  return { x: object.position[0], z: object.position[2], halfW, halfD };
}

function sides(box: Box, side: Side | undefined, layout: Layout, n: number, f: Footprint): Spot[] {
  if (side === "front" || side === "behind") {
    const gap = box.halfD + (layout.distance ?? 0.5) + f.halfD;
    const z = side === "front" ? box.z + gap : box.z - gap;
    return centredRow(box.x, z, spanOf(layout, n, 2 * box.halfW, WIDEST_ROW), n, 0);
  }
  if (side === "around") {
    const r = (layout.distance ?? 0.6) + Math.max(f.halfW, f.halfD);
    if (layout.shape === "ring") {
      const R = Math.max(box.halfW, box.halfD) + r;
      return Array.from({ length: n }, (_, k) => {
        const a = (2 * Math.PI * k) / n;
        const x = box.x + R * Math.sin(a);
        const z = box.z + R * Math.cos(a);
        return spot(x, z, roundTo(deg(Math.atan2(-(box.x - x), -(box.z - z))), 0.01));
      });
    }
    const [x0, x1, z0, z1] = [box.x - box.halfW - r, box.x + box.halfW + r, box.z - box.halfD - r, box.z + box.halfD + r];
    return path(
      [
        [x0, z0],
        [x1, z0],
        [x1, z1],
        [x0, z1],
      ],
      true,
      [box.x, box.z],
      n,
    ).map((s) => ({ ...s, turn: roundTo(((s.turn + 360) % 360) - 180, 0.01) }));
  }
  return Array.from({ length: n }, (_, k) => {
    const d = box.halfW + (layout.distance ?? 0.6) + f.halfW + Math.floor(k / 2) * (layout.spacing ?? 1);
    return spot(k % 2 === 0 ? box.x - d : box.x + d, box.z, 0);
  });
}

function grid(cx: number, cz: number, n: number, spacing: number | undefined): Spot[] {
  const s = spacing ?? GRID_SPACING;
  const columns = Math.max(1, Math.min(6, Math.ceil(Math.sqrt(n))));
  return staggeredGrid(n, columns, s, s).map(([x, z]) => spot(cx + x, cz + z, 0));
}

function objectSpots(object: StageObject, side: Side, layout: Layout, n: number, f: Footprint): Spot[] {
  const box = boxOf(object);
  if (layout.shape === "grid") {
    const s = layout.spacing ?? GRID_SPACING;
    const columns = Math.max(1, Math.min(6, Math.ceil(Math.sqrt(n))));
    const rows = Math.ceil(n / columns);
    const z = object.kind === "dance-floor" || side === "along" ? box.z : box.z + box.halfD + 0.5 + GRID_SPACING / 2 + ((rows - 1) * s) / 2;
    return grid(box.x, z, n, layout.spacing);
  }
  return sides(box, side === "along" ? "around" : side, layout, n, f);
}

function trussSpots(truss: StageObject, layout: Layout, n: number, f: Footprint): LayoutPlacement {
  const h = trussGeometry(truss)?.limit ?? STAGE.trussLimit;
  if (layout.side === "beside") {
    const box = { x: truss.position[0], z: truss.position[2], halfW: h + 0.4, halfD: 0.15 };
    return { spots: sides(box, "beside", layout, n, f), wall: false };
  }
  const w = spanOf(layout, n, 2 * h, 2 * h);
  const theta = (truss.rotation[1] * Math.PI) / 180;
  const ts = n === 1 ? [0] : Array.from({ length: n }, (_, i) => -w / 2 + (w * i) / (n - 1));
  const spots = ts.map((t) => spot(truss.position[0] + t * Math.cos(theta), truss.position[2] - t * Math.sin(theta), truss.rotation[1]));
  return { spots, wall: false, truss };
}

/** A name as plans and shows are compared: lower case, runs of white space and "-" made one space, trimmed. */
export const objectKey = (text: string) => text.toLowerCase().replace(/[\s-]+/g, " ").trim();

function namedObject(objects: readonly StageObject[], name: string): StageObject | undefined {
  const key = objectKey(name);
  const byName = objects.find((o) => objectKey(o.name ?? kindOf(o.kind)?.label ?? o.kind) === key);
  if (byName) return byName;
  return objects.find((o) => objectKey(o.kind) === key || objectKey(kindOf(o.kind)?.label ?? "") === key);
}

/** Where n items of footprint `f` go for a layout, among the visible objects. */
export function layoutSpots(
  layout: Layout,
  count: number,
  bounds: RoomBounds,
  objects: readonly StageObject[],
  f: Footprint = ZERO,
): LayoutPlacement {
  const n = Math.max(1, count);
  const a = bounds.halfWidth;
  const visible = objects.filter((o) => !o.hidden);
  const first = (kind: string) => visible.find((o) => o.kind === kind);
  const anchor = layout.anchor;
  if (typeof anchor === "object") {
    const o = namedObject(visible, anchor.object);
    if (!o) return { problem: "no-object" };
    if (o.kind === "truss") return trussSpots(o, layout, n, f);
    return { spots: objectSpots(o, layout.side ?? "beside", layout, n, f), wall: false };
  }
  const backSpan = () => spanOf(layout, n, Math.min(10, 2 * (a - 1)), 2 * (a - INSET));
  switch (anchor) {
    case "back-wall":
      return { spots: centredRow(0, STAGE.wallZ + (layout.distance ?? INSET) + f.halfD, backSpan(), n, 0), wall: true };
    case "left-wall":
    case "right-wall": {
      const sign = anchor === "left-wall" ? -1 : 1;
      const x = sign * (a - (layout.distance ?? INSET) - f.halfD);
      const l = spanOf(layout, n, bounds.frontZ + 2, bounds.frontZ + 2);
      return { spots: row([x, -3], [x, -3 + l], n, anchor === "left-wall" ? 90 : -90), wall: true };
    }
    case "room-walls": {
      const e = a - INSET;
      const front = bounds.frontZ - INSET;
      const centre: [number, number] = [0, (STAGE.wallZ + bounds.frontZ) / 2];
      const points: [number, number][] = bounds.frontWall
        ? [
            [-e, BACK_LINE],
            [e, BACK_LINE],
            [e, front],
            [-e, front],
          ]
        : [
            [-e, bounds.frontZ - 1.25],
            [-e, BACK_LINE],
            [e, BACK_LINE],
            [e, bounds.frontZ - 1.25],
          ];
      return { spots: path(points, bounds.frontWall, centre, n), wall: true };
    }
    case "booth": {
      const booth = first("booth");
      if (!booth) return { problem: "no-booth" };
      if (layout.side === "behind" || layout.side === "along") {
        const w = backSpan();
        const lo = -a + INSET + w / 2;
        const hi = a - INSET - w / 2;
        const cx = lo <= hi ? Math.min(hi, Math.max(lo, booth.position[0])) : 0;
        return { spots: centredRow(cx, BACK_LINE, w, n, 0), wall: true };
      }
      return { spots: objectSpots(booth, layout.side ?? "beside", layout, n, f), wall: false };
    }
    case "truss": {
      const truss = first("truss");
      if (!truss) return { problem: "no-truss" };
      return trussSpots(truss, layout, n, f);
    }
    case "dance-floor": {
      const floor = first("dance-floor");
      if (!floor) return { problem: "no-dance-floor" };
      return { spots: objectSpots(floor, layout.side ?? "around", layout, n, f), wall: false };
    }
    case "stage-front":
      if (layout.shape === "grid") return { spots: grid(FRONT_GRID[0], FRONT_GRID[1], n, layout.spacing), wall: false };
      return { spots: centredRow(0, STAGE_FRONT_Z, spanOf(layout, n, 6, 2 * (a - INSET)), n, 0), wall: false };
    case "center": {
      const floor = first("dance-floor");
      const [px, pz] = floor ? [floor.position[0], floor.position[2]] : [0, (STAGE.wallZ + bounds.frontZ) / 2];
      if (layout.shape === "grid") return { spots: grid(px, pz, n, layout.spacing), wall: false };
      if (layout.shape === "ring" || n > 1) {
        const ring: Layout = { ...layout, shape: "ring", distance: layout.distance ?? 2 };
        return { spots: sides({ x: px, z: pz, halfW: 0, halfD: 0 }, "around", ring, n, ZERO), wall: false };
      }
      return { spots: [spot(px, pz, 0)], wall: false };
    }
  }
}

// ------------------------------------------------------------------ helpers of the steps

const boundsOf = (show: ShowDocument) => roomBounds(effectiveSpace(show));

const clampSpot = (s: Spot, bounds: RoomBounds): Spot => {
  const [x, z] = clampToRoom(s.x, s.z, bounds);
  return { x, z, turn: s.turn };
};

const isTrussMount = (mount: Mount) => mount === "truss" || mount === "truss-top";

const plainUplight = (p: Pick<FixtureProfile, "category" | "placements">) => p.category === "uplight" && !(p.placements && p.placements.length > 0);

/** The rotation of a fixture not on a truss, by its aim. */
function aimRotation(profile: FixtureProfile, aim: Aim, s: { x: number; z: number; turn: number }, bounds: RoomBounds): Vec3 {
  if (!plainUplight(profile)) return [0, 0, 0];
  const t = -wallTilt(profile);
  switch (aim) {
    case "wall":
      return [-t, s.turn, 0];
    case "audience":
      return [t, 0, 0];
    case "center": {
      const cz = (bounds.backZ + bounds.frontZ) / 2;
      const c = Math.round(deg(Math.atan2(-(0 - s.x), -(cz - s.z))));
      return [-t, c === 0 ? 0 : c, 0];
    }
    case "up":
      return [0, s.turn, 0];
  }
}

const goesInsideWith = (library: PlanLibrary) => (f: ShowFixture) => {
  const p = library.get(f.fixtureId);
  return p !== undefined && totemRole(p) === "inside";
};

/** The show's most used universe (ties: the lower; 0 without fixtures). */
function mostUsedUniverse(fixtures: readonly ShowFixture[]): number {
  const counts = new Map<number, number>();
  for (const f of fixtures) counts.set(f.universe, (counts.get(f.universe) ?? 0) + 1);
  let best = 0;
  let most = 0;
  for (const [u, n] of counts) if (n > most || (n === most && u < best)) [best, most] = [u, n];
  return best;
}

const hasMode = (p: FixtureProfile, id: string | undefined) => id !== undefined && p.modes.some((m) => m.id === id);

// ------------------------------------------------------------------ step appliers

/** How an add_lights step mounts its fixtures: its own mount, else by its anchor and what the profile allows. */
export function stepMount(step: Extract<PlanStep, { op: "add_lights" }>, profile: Pick<FixtureProfile, "category" | "placements">): Mount {
  if (step.mount) return step.mount;
  if (step.layout.anchor !== "truss" || step.layout.side === "beside") return "floor";
  const allowed = allowedPlacements(profile);
  return allowed.includes("hanging") ? "truss" : allowed.includes("truss-top") ? "truss-top" : "floor";
}

export function applyAddLights(show: ShowDocument, library: PlanLibrary, step: Extract<PlanStep, { op: "add_lights" }>): StepOutcome {
  const profile = library.get(step.fixture);
  if (!profile) return { problem: "unknown-fixture", detail: step.fixture };
  const allowed = allowedPlacements(profile);
  const mount = stepMount(step, profile);
  if (mount === "truss" && !allowed.includes("hanging")) return { problem: "cant-hang", detail: profile.id };
  if (mount === "truss-top" && !allowed.includes("truss-top")) return { problem: "cant-hang", detail: profile.id };
  const role = totemRole(profile);
  if (mount === "totems" && !role) return { problem: "cant-go-on-totem", detail: profile.id };
  if (mount === "stands" && role !== "top") return { problem: "cant-go-on-stand", detail: profile.id };

  const bounds = boundsOf(show);
  const objects = show.objects ?? [];
  let placed = layoutSpots(step.layout, step.count, bounds, objects);
  if (isTrussMount(mount) && !("problem" in placed) && !placed.truss)
    placed = layoutSpots({ ...step.layout, anchor: "truss", side: "along" }, step.count, bounds, objects);
  if ("problem" in placed) return { problem: placed.problem };
  if (isTrussMount(mount) && !placed.truss) return { problem: "no-truss" };
  const spots = placed.spots.map((s) => clampSpot(s, bounds));

  const modeId = hasMode(profile, step.mode)
    ? step.mode!
    : (show.fixtures.find((f) => f.fixtureId === profile.id && hasMode(profile, f.modeId))?.modeId ?? profile.modes[0]?.id ?? "");
  const width = footprintOf(library, { fixtureId: profile.id, modeId });

  const first = step.universe ?? mostUsedUniverse(show.fixtures);
  const tried = step.universe !== undefined ? [first] : Array.from({ length: 8 }, (_, i) => first + i).filter((u) => u <= 32767);
  let universe: number | undefined;
  let addresses: number[] = [];
  for (const u of tried) {
    const taken: Pick<ShowFixture, "id" | "fixtureId" | "modeId" | "universe" | "address">[] = show.fixtures.filter((f) => f.universe === u);
    const got: number[] = [];
    for (let i = 0; i < spots.length; i++) {
      const at = freeAddress(library, taken, u, width, 1);
      if (at === undefined) break;
      got.push(at);
      taken.push({ id: `new-${i}`, fixtureId: profile.id, modeId, universe: u, address: at });
    }
    if (got.length === spots.length) {
      universe = u;
      addresses = got;
      break;
    }
  }
  if (universe === undefined) return { problem: "universe-full", detail: String(first + 1) };

  const housing = step.housing !== undefined && (profile.housings ?? []).some((h) => h.id === step.housing) ? step.housing : undefined;
  const names = fixtureNames(profile.model, profile.id, show.fixtures, spots.length);
  const aim: Aim = step.aim ?? (placed.wall ? "wall" : "up");
  const truss = placed.truss;
  const made: ShowFixture[] = spots.map((s, i) => {
    const f: ShowFixture = {
      id: newId(),
      name: names[i],
      fixtureId: profile.id,
      modeId,
      universe: universe!,
      address: addresses[i],
      position: [s.x, 0, s.z],
      rotation: isTrussMount(mount) ? [0, s.turn, 0] : aimRotation(profile, aim, s, bounds),
    };
    if (housing !== undefined) f.housing = housing;
    if (isPlaceable(profile) && !isTrussMount(mount)) f.placement = "floor";
    return f;
  });
  let next: ShowDocument = { ...show, fixtures: [...show.fixtures, ...made] };
  const newObjects: string[] = [];
  const goesInside = goesInsideWith(library);
  if (mount === "totems" || mount === "stands") {
    const kind = mount === "totems" ? "totem" : "stand";
    if (!kindOf(kind)) return { problem: "unknown-kind", detail: kind };
    const carriers: StageObject[] = [];
    for (const s of spots) {
      const o = createObject(kind, [...objects, ...carriers], [s.x, 0, s.z], step.height !== undefined ? { height: step.height } : undefined);
      if (!o) return { problem: "unknown-kind", detail: kind };
      carriers.push(o);
    }
    newObjects.push(...carriers.map((o) => o.id));
    next = withNewObjects(next, carriers);
    next = standFixturesOn(next, made.map((f, i) => ({ id: f.id, carrierId: carriers[i].id })), goesInside);
  } else if (isTrussMount(mount)) {
    next = mountAllOnTruss(next, made.map((f) => f.id), mount === "truss" ? "under" : "on-top", truss!.id);
  } else {
    const excluded = new Set(objects.filter((o) => o.kind === "totem" || o.kind === "stand").map((o) => o.id));
    next = moveFloorFixtures(next, made, goesInside, excluded);
  }
  next = normalizeShow(resolveAttachments(next), library);
  const low = Math.min(...addresses);
  const high = Math.max(...addresses) + width - 1;
  return {
    show: next,
    result: { ...emptyResult("add_lights"), fixtures: made.map((f) => f.id), objects: newObjects, universe, channels: [low, high] },
  };
}

/** The show with new objects that land on what is under them, never on one another. */
function withNewObjects(show: ShowDocument, made: readonly StageObject[]): ShowDocument {
  const ids = made.map((o) => o.id);
  return dropObjects({ ...show, objects: [...(show.objects ?? []), ...made] }, ids, new Set(ids));
}

export function applyAddObjects(show: ShowDocument, _library: PlanLibrary, step: Extract<PlanStep, { op: "add_objects" }>): StepOutcome {
  const kind = kindOf(step.kind);
  if (!kind) return { problem: "unknown-kind", detail: step.kind };
  const b = kind.bounds(normalizeParams(kind, step.params), 0);
  const bounds = boundsOf(show);
  const objects = show.objects ?? [];
  const placed = layoutSpots(step.layout, step.count, bounds, objects, { halfW: b.halfW, halfD: b.halfD });
  if ("problem" in placed) return { problem: placed.problem };
  const made: StageObject[] = [];
  for (const raw of placed.spots) {
    const s = clampSpot(raw, bounds);
    const o = createObject(kind.id, [...objects, ...made], [s.x, 0, s.z], step.params);
    if (!o) return { problem: "unknown-kind", detail: step.kind };
    made.push({ ...o, rotation: [0, s.turn, 0] });
  }
  const next = withNewObjects(show, made);
  return { show: next, result: { ...emptyResult("add_objects"), objects: made.map((o) => o.id) } };
}

export function applyAddPreset(show: ShowDocument, _library: PlanLibrary, step: Extract<PlanStep, { op: "add_preset" }>): StepOutcome {
  const preset = presetOf(step.preset);
  if (!preset) return { problem: "unknown-preset", detail: step.preset };
  const bounds = boundsOf(show);
  const objects = show.objects ?? [];
  const placed = layoutSpots({ ...step.layout, shape: "single" }, 1, bounds, objects);
  if ("problem" in placed) return { problem: placed.problem };
  const s = clampSpot(placed.spots[0], bounds);
  const made = placePreset(preset.id, step.count ?? preset.count?.default ?? 1, objects, [s.x, s.z]);
  const next = resolveAttachments(addObjects(show, made));
  return { show: next, result: { ...emptyResult("add_preset"), objects: made.map((o) => o.id) } };
}

export function applyShowStep(show: ShowDocument, _library: PlanLibrary, step: Extract<PlanStep, { op: "show" }>): StepOutcome {
  let next = show;
  if (step.space !== undefined && step.space !== (show.space ?? GENERIC_STAGE)) {
    if (!spaceRegistry.get(step.space)) return { problem: "unknown-space", detail: step.space };
    next = setSpace(next, step.space);
  }
  if (step.haze !== undefined && next.haze !== step.haze) next = { ...next, haze: step.haze };
  if (step.roomLight !== undefined) {
    if (step.roomLight > 0) {
      if (next.roomLight !== step.roomLight) next = { ...next, roomLight: step.roomLight };
    } else if (next.roomLight !== undefined) {
      const { roomLight: _, ...rest } = next;
      next = rest;
    }
  }
  return { show: next, result: emptyResult("show") };
}

interface Matches {
  fixtures: ShowFixture[];
  objects: StageObject[];
}

function matchTarget(show: ShowDocument, library: PlanLibrary, target: Target, ctx: StepContext): Matches {
  const names = new Set((target.names ?? []).map((n) => n.toLowerCase().replace(/\s+/g, " ").trim()));
  const key = (n: string | undefined) => (n ?? "").toLowerCase().replace(/\s+/g, " ").trim();
  const selected = target.selection ? new Set(ctx.selection) : new Set<string>();
  const fixtures = show.fixtures.filter(
    (f) =>
      (target.fixture !== undefined && f.fixtureId === target.fixture) ||
      (target.category !== undefined && library.get(f.fixtureId)?.category === target.category) ||
      names.has(key(f.name)) ||
      selected.has(f.id),
  );
  const objects = (show.objects ?? []).filter(
    (o) => (target.kind !== undefined && o.kind === target.kind) || (o.name !== undefined && names.has(key(o.name))) || selected.has(o.id),
  );
  return { fixtures, objects };
}

export function applyRemove(show: ShowDocument, library: PlanLibrary, step: Extract<PlanStep, { op: "remove" }>, ctx: StepContext): StepOutcome {
  const m = matchTarget(show, library, step.target, ctx);
  if (m.fixtures.length === 0 && m.objects.length === 0) return { problem: "nothing-to-remove" };
  let next = removeFixtures(show, m.fixtures.map((f) => f.id), library);
  next = removeObjects(next, m.objects.map((o) => o.id));
  next = resolveAttachments(next);
  return { show: next, result: { ...emptyResult("remove"), removed: [...m.fixtures.map((f) => f.id), ...m.objects.map((o) => o.id)] } };
}

const isCarrierKind = (o: StageObject | undefined) => o !== undefined && (o.kind === "totem" || o.kind === "stand");

export function applyMove(show: ShowDocument, library: PlanLibrary, step: Extract<PlanStep, { op: "move" }>, ctx: StepContext): StepOutcome {
  const m = matchTarget(show, library, step.target, ctx);
  const all = show.objects ?? [];
  const byId = new Map(all.map((o) => [o.id, o]));
  const moving = new Set(m.objects.map((o) => o.id));
  for (const f of m.fixtures) {
    const carrier = f.attach ? byId.get(f.attach.to) : undefined;
    if (isCarrierKind(carrier)) moving.add(carrier!.id);
  }
  const toPlace = all.filter((o) => moving.has(o.id) && !(o.attach && moving.has(o.attach.to)));
  const fixtures = m.fixtures.filter((f) => {
    const carrier = f.attach ? byId.get(f.attach.to) : undefined;
    return !isCarrierKind(carrier) && !(f.attach && moving.has(f.attach.to));
  });
  if (toPlace.length === 0 && fixtures.length === 0) return { problem: "nothing-to-move" };
  const bounds = boundsOf(show);
  const goesInside = goesInsideWith(library);
  let next = show;
  const placedObjects = new Map<string, { position: Vec3; turn: number }>();
  const floorMoves: { id: string; position: Vec3; rotation: Vec3 }[] = [];
  let excluded: ReadonlySet<string> = new Set();
  if (step.to) {
    const others = all.filter((o) => !moving.has(o.id));
    const placed = layoutSpots(step.to, toPlace.length + fixtures.length, bounds, others);
    if ("problem" in placed) return { problem: placed.problem };
    const spots = placed.spots.map((s) => clampSpot(s, bounds));
    toPlace.forEach((o, i) => placedObjects.set(o.id, { position: [spots[i].x, o.position[1], spots[i].z], turn: spots[i].turn }));
    const hung: { id: string; mount: "under" | "on-top" }[] = [];
    const loose = new Map<string, ShowFixture>();
    fixtures.forEach((f, i) => {
      const s = spots[toPlace.length + i];
      const profile = library.get(f.fixtureId);
      const allowed = profile ? allowedPlacements(profile) : [];
      if (placed.truss && (allowed.includes("hanging") || allowed.includes("truss-top"))) {
        loose.set(f.id, { ...f, position: [s.x, 0, s.z], rotation: [0, s.turn, 0] });
        hung.push({ id: f.id, mount: allowed.includes("hanging") ? "under" : "on-top" });
        return;
      }
      const { attach: _, ...free } = f;
      const rotation = profile ? aimRotation(profile, placed.wall ? "wall" : "up", s, bounds) : f.rotation;
      const moved: ShowFixture = { ...free, rotation };
      if (profile && isPlaceable(profile)) moved.placement = "floor";
      loose.set(f.id, moved);
      floorMoves.push({ id: f.id, position: [s.x, 0, s.z], rotation });
    });
    next = { ...next, fixtures: next.fixtures.map((f) => loose.get(f.id) ?? f) };
    next = movedObjects(next, placedObjects, excluded);
    for (const mount of ["under", "on-top"] as const) {
      const ids = hung.filter((h) => h.mount === mount).map((h) => h.id);
      if (ids.length > 0) next = mountAllOnTruss(next, ids, mount, placed.truss!.id);
    }
  } else {
    const dx = step.by?.x ?? 0;
    const dz = step.by?.z ?? 0;
    excluded = moving;
    for (const o of toPlace) {
      const [x, z] = clampToRoom(o.position[0] + dx, o.position[2] + dz, bounds);
      placedObjects.set(o.id, { position: [x, o.position[1], z], turn: o.rotation[1] });
    }
    next = movedObjects(next, placedObjects, excluded);
    for (const f of fixtures) {
      const [x, z] = clampToRoom(f.position[0] + dx, f.position[2] + dz, bounds);
      const position: Vec3 = [x, f.position[1], z];
      if (f.attach && (f.attach.mount === "under" || f.attach.mount === "on-top")) next = slideOnTruss(next, f.id, position, f.rotation);
      else floorMoves.push({ id: f.id, position, rotation: f.rotation });
    }
  }
  next = moveFloorFixtures(next, floorMoves, goesInside, excluded);
  next = resolveAttachments(next);
  return { show: next, result: { ...emptyResult("move"), changed: [...toPlace.map((o) => o.id), ...fixtures.map((f) => f.id)] } };
}

/** Objects moved and turned, each landing on what is under its new place (not on `excluded`). */
function movedObjects(show: ShowDocument, moves: ReadonlyMap<string, { position: Vec3; turn: number }>, excluded: ReadonlySet<string>): ShowDocument {
  if (moves.size === 0) return show;
  const objects = (show.objects ?? []).map((o) => {
    const m = moves.get(o.id);
    return m ? { ...o, position: m.position, rotation: [o.rotation[0], m.turn, o.rotation[2]] as Vec3 } : o;
  });
  return dropObjects({ ...show, objects }, [...moves.keys()], excluded);
}

export function applyRepatch(show: ShowDocument, library: PlanLibrary, step: Extract<PlanStep, { op: "repatch" }>, ctx: StepContext): StepOutcome {
  const matched = matchTarget(show, library, step.target, ctx).fixtures;
  if (matched.length === 0) return { problem: "nothing-to-repatch" };
  const u = step.universe ?? matched[0].universe;
  let s = step.start ?? 1;
  const ids = new Set(matched.map((f) => f.id));
  const placed: ShowFixture[] = [];
  const stay = show.fixtures.filter((f) => !ids.has(f.id) && f.universe === u);
  let last = { address: 0, width: 0 };
  for (const f of matched) {
    const profile = library.get(f.fixtureId);
    const modeId = profile && hasMode(profile, step.mode) ? step.mode! : f.modeId;
    const width = footprintOf(library, { fixtureId: f.fixtureId, modeId });
    const at = freeAddress(library, [...stay, ...placed], u, width, s);
    if (at === undefined) return { problem: "universe-full", detail: String(u + 1) };
    placed.push({ ...f, modeId, universe: u, address: at });
    last = { address: at, width };
    s = at + width;
  }
  const byId = new Map(placed.map((f) => [f.id, f]));
  const next = normalizeShow({ ...show, fixtures: show.fixtures.map((f) => byId.get(f.id) ?? f) }, library);
  return {
    show: next,
    result: {
      ...emptyResult("repatch"),
      changed: placed.map((f) => f.id),
      universe: u,
      channels: [Math.min(...placed.map((f) => f.address)), last.address + last.width - 1],
    },
  };
}

/** Applies one step to the show. */
export function applyStep(show: ShowDocument, library: PlanLibrary, step: PlanStep, ctx: StepContext): StepOutcome {
  switch (step.op) {
    case "add_lights":
      return applyAddLights(show, library, step);
    case "add_objects":
      return applyAddObjects(show, library, step);
    case "add_preset":
      return applyAddPreset(show, library, step);
    case "show":
      return applyShowStep(show, library, step);
    case "remove":
      return applyRemove(show, library, step, ctx);
    case "move":
      return applyMove(show, library, step, ctx);
    case "repatch":
      return applyRepatch(show, library, step, ctx);
    case "ask":
      return { show, result: emptyResult("ask") };
  }
}

/** The plan carried out step by step on the show. */
export function resolvePlan(show: ShowDocument, library: PlanLibrary, plan: CheckedPlan, ctx: StepContext): PlanResolution {
  const ask = plan.steps.find((s): s is Extract<PlanStep, { op: "ask" }> => s.op === "ask");
  if (ask) return { show, steps: [], problems: [], ask: { question: ask.question, options: ask.options } };
  let current = show;
  const steps: StepResult[] = [];
  const problems: PlanProblem[] = [];
  plan.steps.forEach((step, index) => {
    const out = applyStep(current, library, step, ctx);
    if ("problem" in out) {
      problems.push(out.detail !== undefined ? { step: index, code: out.problem, detail: out.detail } : { step: index, code: out.problem });
      steps.push(emptyResult(step.op));
    } else {
      current = out.show;
      steps.push(out.result);
    }
  });
  return { show: current, steps, problems };
}
