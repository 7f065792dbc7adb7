// Where fixtures and objects stand: placements of fixtures by their profile,
// the frames of objects, and the attachments that keep carried things on
// their carriers (a head under a truss, an uplight in a totem, a speaker top
// on a sub).

import type { FixtureProfile } from "../library/profile/types";
import { effectCategories } from "../library/profile/validate";
import { objectBounds, surfaceHalf, trussGeometry } from "./objects/kinds";
import type { Attachment, FixturePlacement, ShowDocument, ShowFixture, StageObject, Vec3 } from "./types";
import { clamp, jsonEqual, roundTo } from "./util";

const POSITION_STEP = 0.0001;
const TURN_STEP = 0.0001;
/** A stack is followed at most this many carriers down from where its resolution starts. */
export const MAX_STACK = 6;
/** Height of a totem's base plate, where a fixture inside it stands. */
export const TOTEM_BASE_PLATE_HEIGHT = 0.012;

const PLACEMENTS: readonly FixturePlacement[] = ["hanging", "truss-top", "floor"];

export function isHeadLike(profile: Pick<FixtureProfile, "category">): boolean {
  return profile.category.startsWith("moving-head") || effectCategories.includes(profile.category);
}

export function isTrussPlacement(placement: string | undefined): placement is "hanging" | "truss-top" {
  return placement === "hanging" || placement === "truss-top";
}

export function allowedPlacements(profile: Pick<FixtureProfile, "category" | "placements">): FixturePlacement[] {
  if (profile.placements && profile.placements.length > 0) {
    const listed = PLACEMENTS.filter((p) => (profile.placements as string[]).includes(p));
    return listed.length > 0 ? listed : ["floor"];
  }
  return isHeadLike(profile) ? [...PLACEMENTS] : ["floor"];
}

/** How a fixture is mounted: its stored placement where its profile allows it. */
export function effectivePlacement(
  fixture: Pick<ShowFixture, "placement">,
  profile: Pick<FixtureProfile, "category" | "placements" | "mount"> | undefined,
): FixturePlacement {
  if (profile && profile.placements && profile.placements.length > 0) {
    const allowed = allowedPlacements(profile);
    return fixture.placement && allowed.includes(fixture.placement) ? fixture.placement : allowed[0];
  }
  if (!profile || !isHeadLike(profile)) return "floor";
  if (fixture.placement && PLACEMENTS.includes(fixture.placement)) return fixture.placement;
  return profile.mount === "truss" ? "hanging" : "floor";
}

// ------------------------------------------------------------------ frames

const rad = (deg: number) => (deg * Math.PI) / 180;

/** A world point (x, z) in the object's own frame. */
export function toLocal(carrier: Pick<StageObject, "position" | "rotation">, x: number, z: number): [number, number] {
  const t = rad(carrier.rotation[1]);
  const dx = x - carrier.position[0];
  const dz = z - carrier.position[2];
  return [dx * Math.cos(t) - dz * Math.sin(t), dx * Math.sin(t) + dz * Math.cos(t)];
}

/** A point of the object's own frame in world terms. */
export function toWorld(carrier: Pick<StageObject, "position" | "rotation">, lx: number, lz: number): [number, number] {
  const t = rad(carrier.rotation[1]);
  const [x, , z] = carrier.position;
  return [x + lx * Math.cos(t) + lz * Math.sin(t), z - lx * Math.sin(t) + lz * Math.cos(t)];
}

export interface TopSurface {
  halfW: number;
  halfD: number;
  y: number;
}

/** The top of an object that things stand on, or none. */
export function topSurface(object: StageObject): TopSurface | undefined {
  const half = surfaceHalf(object);
  const bounds = objectBounds(object);
  if (!half || !bounds) return undefined;
  return { halfW: half.halfW, halfD: half.halfD, y: object.position[1] + bounds.height };
}

// ------------------------------------------------------------------ trusses

const isVisibleTruss = (o: StageObject) => o.kind === "truss" && !o.hidden;

/** The visible truss nearest to (x, z), measured beyond the usable beam in the truss's frame. */
export function nearestTruss(objects: readonly StageObject[], x: number, z: number): StageObject | undefined {
  let best: StageObject | undefined;
  let bestDistance = Infinity;
  for (const o of objects) {
    if (!isVisibleTruss(o)) continue;
    const geometry = trussGeometry(o)!;
    const [lx, lz] = toLocal(o, x, z);
    const over = Math.max(0, Math.abs(lx) - geometry.limit);
    const distance = Math.hypot(over, lz);
    if (distance < bestDistance) {
      best = o;
      bestDistance = distance;
    }
  }
  return best;
}

/** The attachment of a fixture hung under or stood on a truss where it is now. */
export function trussAttachment(fixture: ShowFixture, truss: StageObject, mount: "under" | "on-top"): Attachment {
  const [lx] = toLocal(truss, fixture.position[0], fixture.position[2]);
  return {
    to: truss.id,
    mount,
    t: roundTo(lx, POSITION_STEP),
    turn: roundTo(fixture.rotation[1] - truss.rotation[1], TURN_STEP),
  };
}

// ------------------------------------------------------------------ attachments

const roundVec = (v: readonly number[], step: number) => v.map((n) => roundTo(n, step)) as Vec3;

function withoutAttach<T extends { attach?: Attachment }>(item: T): T {
  const { attach: _, ...rest } = item;
  return rest as T;
}

function placeOnSurface<T extends { position: Vec3; rotation: Vec3; attach?: Attachment }>(
  item: T,
  carrier: StageObject,
  surface: TopSurface,
): T {
  const attach = item.attach!;
  const at = attach.at ?? [0, 0];
  const ax = clamp(at[0], -surface.halfW, surface.halfW);
  const az = clamp(at[1], -surface.halfD, surface.halfD);
  const [x, z] = toWorld(carrier, ax, az);
  const nextAttach: Attachment = attach.at ? { ...attach, at: [roundTo(ax, POSITION_STEP), roundTo(az, POSITION_STEP)] } : attach;
  return {
    ...item,
    position: roundVec([x, surface.y, z], POSITION_STEP),
    rotation: roundVec([item.rotation[0], carrier.rotation[1] + (attach.turn ?? 0), item.rotation[2]], TURN_STEP),
    attach: nextAttach,
  };
}

function dropToFloor<T extends { position: Vec3; attach?: Attachment }>(item: T): T {
  return { ...withoutAttach(item), position: [item.position[0], 0, item.position[2]] };
}

/** The new item, or the old one when its place and attachment came out the same. */
function keepIfSame<T extends { position: Vec3; rotation: Vec3; attach?: Attachment; placement?: unknown }>(old: T, next: T): T {
  return jsonEqual(old.position, next.position) &&
    jsonEqual(old.rotation, next.rotation) &&
    jsonEqual(old.attach, next.attach) &&
    old.placement === next.placement
    ? old
    : next;
}

/** Resolves the attached objects, carriers first; answers the resolved list (the same list when nothing moved). */
export function resolveObjects(objects: readonly StageObject[]): StageObject[] {
  const byId = new Map(objects.map((o) => [o.id, o]));
  const done = new Map<string, StageObject>();
  const resolve = (object: StageObject, depth: number, walk: Set<string>): StageObject => {
    const finished = done.get(object.id);
    if (finished) return finished;
    let result = object;
    if (object.attach) {
      const carrierStored = byId.get(object.attach.to);
      if (!carrierStored || walk.has(carrierStored.id) || depth >= MAX_STACK || carrierStored.id === object.id) {
        result = dropToFloor(object);
      } else {
        walk.add(object.id);
        const carrier = resolve(carrierStored, depth + 1, walk);
        walk.delete(object.id);
        const surface = topSurface(carrier);
        result = surface ? placeOnSurface(object, carrier, surface) : dropToFloor(object);
      }
    }
    result = keepIfSame(object, result);
    done.set(object.id, result);
    return result;
  };
  const out = objects.map((o) => resolve(o, 0, new Set([o.id])));
  return out.every((o, i) => o === objects[i]) ? (objects as StageObject[]) : out;
}

function resolveFixture(fixture: ShowFixture, objects: ReadonlyMap<string, StageObject>): ShowFixture {
  const attach = fixture.attach;
  if (!attach) return fixture;
  const carrier = objects.get(attach.to);
  let next: ShowFixture;
  if (attach.mount === "under" || attach.mount === "on-top") {
    const geometry = carrier ? trussGeometry(carrier) : undefined;
    if (!carrier || !geometry) {
      next = { ...dropToFloor(fixture), placement: "floor" };
    } else {
      const t = clamp(attach.t ?? 0, -geometry.limit, geometry.limit);
      const [x, z] = toWorld(carrier, t, 0);
      const y = attach.mount === "under" ? geometry.under : geometry.onTop;
      next = {
        ...fixture,
        position: roundVec([x, y, z], POSITION_STEP),
        rotation: roundVec([fixture.rotation[0], carrier.rotation[1] + (attach.turn ?? 0), fixture.rotation[2]], TURN_STEP),
        attach: attach.t === undefined || attach.t === t ? attach : { ...attach, t: roundTo(t, POSITION_STEP) },
      };
    }
  } else if (attach.mount === "inside") {
    if (!carrier || carrier.kind !== "totem") next = { ...dropToFloor(fixture), placement: "floor" };
    else
      next = {
        ...fixture,
        position: roundVec(
          [carrier.position[0], carrier.position[1] + TOTEM_BASE_PLATE_HEIGHT, carrier.position[2]],
          POSITION_STEP,
        ),
        rotation: roundVec([0, carrier.rotation[1] + (attach.turn ?? 0), 0], TURN_STEP),
      };
  } else {
    const surface = carrier && attach.mount === "top" ? topSurface(carrier) : undefined;
    // a fixture that falls to the floor stays there: it isn't hung on the nearest truss next time
    next = carrier && surface ? placeOnSurface(fixture, carrier, surface) : { ...dropToFloor(fixture), placement: "floor" };
  }
  return keepIfSame(fixture, next);
}

/** Puts every carried object and fixture on its carrier; the same show when nothing moves. */
export function resolveAttachments(show: ShowDocument): ShowDocument {
  const objects = show.objects ? resolveObjects(show.objects) : undefined;
  const byId = new Map((objects ?? []).map((o) => [o.id, o]));
  const fixtures = show.fixtures.map((f) => resolveFixture(f, byId));
  const fixturesSame = fixtures.every((f, i) => f === show.fixtures[i]);
  if (objects === show.objects && fixturesSame) return show;
  return { ...show, fixtures: fixturesSame ? show.fixtures : fixtures, ...(objects ? { objects } : {}) };
}

// ------------------------------------------------------------------ standing objects on others

/** Does `item` stand, through its chain of carriers, on `carrierId`? */
export function standsOn(objects: readonly StageObject[], item: StageObject, carrierId: string): boolean {
  const byId = new Map(objects.map((o) => [o.id, o]));
  let current: StageObject | undefined = item;
  for (let step = 0; step < 8 && current?.attach; step++) {
    if (current.attach.to === carrierId) return true;
    current = byId.get(current.attach.to);
  }
  return false;
}

/** The highest visible surface under (x, z), other than the moving object and what it carries. */
export function surfaceUnder(
  objects: readonly StageObject[],
  id: string,
  x: number,
  z: number,
  excluded: ReadonlySet<string> = new Set(),
): StageObject | undefined {
  let best: StageObject | undefined;
  let bestY = -Infinity;
  for (const o of objects) {
    if (o.id === id || o.hidden || excluded.has(o.id) || standsOn(objects, o, id)) continue;
    const surface = topSurface(o);
    if (!surface) continue;
    const [lx, lz] = toLocal(o, x, z);
    if (Math.abs(lx) > surface.halfW || Math.abs(lz) > surface.halfD) continue;
    if (surface.y > bestY) {
      best = o;
      bestY = surface.y;
    }
  }
  return best;
}

/** Moves an object; it stands on what is under its new place, or on the floor. */
export function moveObject(
  show: ShowDocument,
  id: string,
  position: Vec3,
  turn: number,
  excluded: ReadonlySet<string> = new Set(),
): ShowDocument {
  const objects = show.objects ?? [];
  const index = objects.findIndex((o) => o.id === id);
  if (index < 0) return show;
  const object = objects[index];
  const carrier = surfaceUnder(objects, id, position[0], position[2], excluded);
  let next: StageObject;
  if (carrier) {
    const [ax, az] = toLocal(carrier, position[0], position[2]);
    next = {
      ...object,
      position: roundVec(position, POSITION_STEP),
      rotation: [object.rotation[0], roundTo(turn, TURN_STEP), object.rotation[2]],
      attach: {
        to: carrier.id,
        mount: "top",
        at: [roundTo(ax, POSITION_STEP), roundTo(az, POSITION_STEP)],
        turn: roundTo(turn - carrier.rotation[1], TURN_STEP),
      },
    };
  } else {
    const y = object.attach ? 0 : position[1];
    next = {
      ...withoutAttach(object),
      position: roundVec([position[0], y, position[2]], POSITION_STEP),
      rotation: [object.rotation[0], roundTo(turn, TURN_STEP), object.rotation[2]],
    };
  }
  if (jsonEqual(next, object)) return show;
  const list = [...objects];
  list[index] = next;
  return resolveAttachments({ ...show, objects: list });
}

/** New objects of `after` land on what is under them, unless they stand on another new or listed object. */
export function dropNewObjects(before: ShowDocument, after: ShowDocument, extra: readonly string[] = []): ShowDocument {
  const old = new Set((before.objects ?? []).map((o) => o.id));
  const fresh = (after.objects ?? []).filter((o) => !old.has(o.id));
  const freshIds = new Set([...fresh.map((o) => o.id), ...extra]);
  let show = after;
  for (const o of fresh) {
    if (o.attach && freshIds.has(o.attach.to)) continue;
    const current = (show.objects ?? []).find((c) => c.id === o.id)!;
    show = moveObject(show, o.id, current.position, current.rotation[1]);
  }
  return show;
}

/** Spot i of n in rows of at most five around a point, 1.2 apart, rows 1.5 apart toward the audience. */
export function floorRowSpot(point: readonly [number, number], i: number, n: number): [number, number] {
  const row = Math.floor(i / 5);
  const inRow = Math.min(5, n - row * 5);
  return [roundTo(point[0] + ((i % 5) - (inRow - 1) / 2) * 1.2, 0.01), roundTo(point[1] + row * 1.5, 0.01)];
}
