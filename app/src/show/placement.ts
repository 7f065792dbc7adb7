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

/** A stored offset along a carrier: clamped to ±bound and rounded without leaving it, so reading it back lands on
 * the same value and the same place. */
function storedOffset(value: number, bound: number): number {
  const r = roundTo(clamp(value, -bound, bound), POSITION_STEP);
  if (Math.abs(r) <= bound) return r;
  const inside = Math.sign(r) * Math.floor(bound / POSITION_STEP) * POSITION_STEP;
  return roundTo(inside, POSITION_STEP);
}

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
  // the place follows from the offset as it is stored, so a show read back comes out the same
  const ax = attach.at ? storedOffset(at[0], surface.halfW) : 0;
  const az = attach.at ? storedOffset(at[1], surface.halfD) : 0;
  const [x, z] = toWorld(carrier, ax, az);
  const nextAttach: Attachment = attach.at ? { ...attach, at: [ax, az] } : attach;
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
      const t = attach.t === undefined ? 0 : storedOffset(attach.t, geometry.limit);
      const [x, z] = toWorld(carrier, t, 0);
      const y = attach.mount === "under" ? geometry.under : geometry.onTop;
      next = {
        ...fixture,
        position: roundVec([x, y, z], POSITION_STEP),
        rotation: roundVec([fixture.rotation[0], carrier.rotation[1] + (attach.turn ?? 0), fixture.rotation[2]], TURN_STEP),
        attach: attach.t === undefined || attach.t === t ? attach : { ...attach, t },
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
  return standsOnIn(new Map(objects.map((o) => [o.id, o])), item, carrierId);
}

function standsOnIn(byId: ReadonlyMap<string, StageObject>, item: StageObject, carrierId: string): boolean {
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
  return surfaceFinder(objects, excluded)(id, x, z);
}

/**
 * `surfaceUnder` for many look-ups among the same objects: their tops are
 * worked out once, and the carriers only for objects under a point.
 */
export function surfaceFinder(
  objects: readonly StageObject[],
  excluded: ReadonlySet<string> = new Set(),
): (id: string, x: number, z: number) => StageObject | undefined {
  const surfaces: { o: StageObject; top: TopSurface }[] = [];
  for (const o of objects) {
    if (o.hidden || excluded.has(o.id)) continue;
    const top = topSurface(o);
    if (top) surfaces.push({ o, top });
  }
  let byId: Map<string, StageObject> | undefined;
  return (id, x, z) => {
    let best: StageObject | undefined;
    let bestY = -Infinity;
    for (const { o, top } of surfaces) {
      if (o.id === id || top.y <= bestY) continue;
      const [lx, lz] = toLocal(o, x, z);
      if (Math.abs(lx) > top.halfW || Math.abs(lz) > top.halfD) continue;
      byId ??= new Map(objects.map((c) => [c.id, c]));
      if (standsOnIn(byId, o, id)) continue;
      best = o;
      bestY = top.y;
    }
    return best;
  };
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
  const next = objectMoved(object, surfaceUnder(objects, id, position[0], position[2], excluded), position, turn);
  if (jsonEqual(next, object)) return show;
  const list = [...objects];
  list[index] = next;
  return resolveAttachments({ ...show, objects: list });
}

/** The objects dropped where they stand onto what is under them (not onto `excluded`), all at once. */
export function dropObjects(show: ShowDocument, ids: readonly string[], excluded: ReadonlySet<string> = new Set()): ShowDocument {
  const wanted = new Set(ids);
  const objects = show.objects ?? [];
  const find = surfaceFinder(objects, excluded);
  let changed = false;
  const list = objects.map((o) => {
    if (!wanted.has(o.id)) return o;
    const next = objectMoved(o, find(o.id, o.position[0], o.position[2]), o.position, o.rotation[1]);
    if (jsonEqual(next, o)) return o;
    changed = true;
    return next;
  });
  return changed ? resolveAttachments({ ...show, objects: list }) : show;
}

function objectMoved(object: StageObject, carrier: StageObject | undefined, position: Vec3, turn: number): StageObject {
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
  return next;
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

// ------------------------------------------------------------------ profiles and placements

type PlacementProfile = Pick<FixtureProfile, "category" | "placements" | "mount" | "physical">;

/** A fixture that can go on a truss, a totem or a stand. */
export function isPlaceable(profile: Pick<FixtureProfile, "category" | "placements">): boolean {
  return isHeadLike(profile) || (profile.placements?.length ?? 0) > 0;
}

/** The Tilt field is offered. */
export function isTiltable(profile: Pick<FixtureProfile, "category">): boolean {
  return ["uplight", "derby", "flash", "laser"].includes(profile.category);
}

/** How a fixture goes with a totem: on top, inside, or not at all. */
export function totemRole(profile: Pick<FixtureProfile, "category" | "placements">): "top" | "inside" | undefined {
  if (profile.placements && profile.placements.length > 0)
    return (profile.placements as string[]).includes("totem") ? "top" : undefined;
  if (isHeadLike(profile)) return "top";
  return profile.category === "uplight" ? "inside" : undefined;
}

/** Tilt of an uplight washing the wall it stands at: half its beam, at most 14°. */
export function wallTilt(profile: PlacementProfile): number {
  if (profile.category !== "uplight" || (profile.placements?.length ?? 0) > 0) return 0;
  const beam = profile.physical?.beamAngleDeg;
  return beam === undefined ? -14 : -Math.min(14, beam / 2);
}

const MOUNT_HEIGHT = { hanging: 2.805, "truss-top": 3.095 } as const;
const STANDARD_TRUSS_Z = -2.9;
const STANDARD_TRUSS_LIMIT = 2.45;

/** Where a fixture stands for a placement; off a truss onto the floor it lands in front of the booth. */
export function positionFor(
  position: Vec3,
  placement: FixturePlacement,
  previous: FixturePlacement | undefined,
  boothFront: number | null = null,
): Vec3 {
  if (isTrussPlacement(placement))
    return [clamp(position[0], -STANDARD_TRUSS_LIMIT, STANDARD_TRUSS_LIMIT), MOUNT_HEIGHT[placement], STANDARD_TRUSS_Z];
  const z = isTrussPlacement(previous) ? roundTo((boothFront ?? STANDARD_TRUSS_Z) + 0.8, POSITION_STEP) : position[2];
  return [position[0], 0, z];
}

/** Where the i-th fixture of a profile goes when nothing says where. */
export function defaultSpot(
  profile: Pick<FixtureProfile, "category" | "placements">,
  index: number,
): { position: Vec3; rotation: Vec3; placement?: FixturePlacement } {
  const position: Vec3 = [roundTo(-2 + (index % 8) * 0.6, 0.01), 0, roundTo(1 + 0.6 * Math.floor(index / 8), 0.01)];
  if (!isPlaceable(profile)) return { position, rotation: [0, 0, 0] };
  const allowed = allowedPlacements(profile);
  const placement = allowed.includes("floor") ? "floor" : allowed[0];
  return { position: positionFor(position, placement, undefined), rotation: [0, 0, 0], placement };
}

/**
 * Fixtures that come into the show without a place of their own (imported
 * from SoundSwitch): each takes the default spot of its profile, counting the
 * show's fixtures of that profile and the new ones before it.
 */
export function placeImportedFixtures<F extends ShowFixture>(
  fixtures: readonly F[],
  show: Pick<ShowDocument, "fixtures">,
  profileOf: (id: string) => Pick<FixtureProfile, "category" | "placements"> | undefined,
): F[] {
  const counts = new Map<string, number>();
  for (const f of show.fixtures) counts.set(f.fixtureId, (counts.get(f.fixtureId) ?? 0) + 1);
  return fixtures.map((f) => {
    const index = counts.get(f.fixtureId) ?? 0;
    counts.set(f.fixtureId, index + 1);
    const profile = profileOf(f.fixtureId);
    if (!profile) return f;
    const { placement, ...spot } = defaultSpot(profile, index);
    const placed: F = { ...f, ...spot };
    if (placement) placed.placement = placement;
    else delete placed.placement;
    return placed;
  });
}

// ------------------------------------------------------------------ fixtures on trusses

const replaceFixture = (show: ShowDocument, index: number, fixture: ShowFixture): ShowDocument => {
  if (jsonEqual(fixture, show.fixtures[index])) return show;
  const fixtures = [...show.fixtures];
  fixtures[index] = fixture;
  return resolveAttachments({ ...show, fixtures });
};

/** Hangs a fixture under (or stands it on) the named truss, or the nearest visible one. */
export function mountOnTruss(show: ShowDocument, id: string, mount: "under" | "on-top", trussId: string | null): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  if (index < 0) return show;
  const fixture = show.fixtures[index];
  const objects = show.objects ?? [];
  const truss =
    trussId !== null
      ? objects.find((o) => o.id === trussId && o.kind === "truss")
      : nearestTruss(objects, fixture.position[0], fixture.position[2]);
  if (!truss) return show;
  return replaceFixture(show, index, {
    ...fixture,
    attach: trussAttachment(fixture, truss, mount),
    placement: mount === "under" ? "hanging" : "truss-top",
  });
}

/** The fixture as it would be slid along its truss to this place (itself when it isn't on one). */
export function slideOnTrussPreview(show: ShowDocument, id: string, position: Vec3, rotation: Vec3): ShowFixture | undefined {
  const fixture = show.fixtures.find((f) => f.id === id);
  if (!fixture) return undefined;
  const attach = fixture.attach;
  const truss = attach && (show.objects ?? []).find((o) => o.id === attach.to);
  if (!attach || !truss || (attach.mount !== "under" && attach.mount !== "on-top")) return fixture;
  const moved = { ...fixture, position, rotation: roundVec(rotation, TURN_STEP) };
  const next = { ...moved, attach: { ...attach, ...trussAttachment(moved, truss, attach.mount) } };
  return resolveFixture(next, new Map([[truss.id, truss]]));
}

/** Moves a truss-mounted fixture along its beam (it stops at the usable ends). */
export function slideOnTruss(show: ShowDocument, id: string, position: Vec3, rotation: Vec3): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  const next = index < 0 ? undefined : slideOnTrussPreview(show, id, position, rotation);
  return next ? replaceFixture(show, index, next) : show;
}

// ------------------------------------------------------------------ standing on things

function acceptsCarrier(objects: readonly StageObject[], itemId: string, carrierId: string): StageObject | undefined {
  const carrier = objects.find((o) => o.id === carrierId);
  if (!carrier || carrier.id === itemId || !topSurface(carrier)) return undefined;
  if (standsOn(objects, carrier, itemId)) return undefined;
  return carrier;
}

function topAttachment(carrier: StageObject, x: number, z: number, turn: number): Attachment {
  const surface = topSurface(carrier)!;
  const [lx, lz] = toLocal(carrier, x, z);
  return {
    to: carrier.id,
    mount: "top",
    at: [roundTo(clamp(lx, -surface.halfW, surface.halfW), POSITION_STEP), roundTo(clamp(lz, -surface.halfD, surface.halfD), POSITION_STEP)],
    turn: roundTo(turn - carrier.rotation[1], TURN_STEP),
  };
}

/** The "Standing on" choice of an object: a carrier with a top, or none for the floor. */
export function standObjectOn(show: ShowDocument, id: string, carrierId: string | null): ShowDocument {
  const objects = show.objects ?? [];
  const index = objects.findIndex((o) => o.id === id);
  if (index < 0) return show;
  const object = objects[index];
  let next: StageObject;
  if (carrierId === null) next = dropToFloor(object);
  else {
    const carrier = acceptsCarrier(objects, id, carrierId);
    if (!carrier) return show;
    next = { ...object, attach: topAttachment(carrier, object.position[0], object.position[2], object.rotation[1]) };
  }
  if (jsonEqual(next, object)) return show;
  const list = [...objects];
  list[index] = next;
  return resolveAttachments({ ...show, objects: list });
}

/** Moves an unlocked object by (dx, dz); it lands on what is under it. */
export function nudgeObject(show: ShowDocument, id: string, dx: number, dz: number): ShowDocument {
  const object = (show.objects ?? []).find((o) => o.id === id);
  if (!object || object.locked) return show;
  const [x, y, z] = object.position;
  return moveObject(show, id, [x + dx, y, z + dz], object.rotation[1]);
}

export type GoesInside = (fixture: ShowFixture) => boolean;

/** Moves a floor fixture: onto a surface under the point (into a totem when it goes inside), else onto the floor. */
export function moveFloorFixture(
  show: ShowDocument,
  id: string,
  position: Vec3,
  rotation: Vec3,
  goesInside: GoesInside,
  excluded: ReadonlySet<string> = new Set(),
): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  if (index < 0) return show;
  const fixture = show.fixtures[index];
  const carrier = surfaceUnder(show.objects ?? [], id, position[0], position[2], excluded);
  return replaceFixture(show, index, floorFixture(fixture, carrier, position, rotation, goesInside));
}

/** `moveFloorFixture` for many fixtures at once: the surfaces looked at once, the attachments resolved once. */
export function moveFloorFixtures(
  show: ShowDocument,
  moves: readonly { id: string; position: Vec3; rotation: Vec3 }[],
  goesInside: GoesInside,
  excluded: ReadonlySet<string> = new Set(),
): ShowDocument {
  const byId = new Map(moves.map((m) => [m.id, m]));
  const find = surfaceFinder(show.objects ?? [], excluded);
  let changed = false;
  const fixtures = show.fixtures.map((f) => {
    const m = byId.get(f.id);
    if (!m) return f;
    const next = floorFixture(f, find(f.id, m.position[0], m.position[2]), m.position, m.rotation, goesInside);
    if (jsonEqual(next, f)) return f;
    changed = true;
    return next;
  });
  return changed ? resolveAttachments({ ...show, fixtures }) : show;
}

function floorFixture(fixture: ShowFixture, carrier: StageObject | undefined, position: Vec3, rotation: Vec3, goesInside: GoesInside): ShowFixture {
  let next: ShowFixture;
  const turned = roundVec(rotation, TURN_STEP);
  if (carrier) {
    const attach: Attachment =
      carrier.kind === "totem" && goesInside(fixture)
        ? { to: carrier.id, mount: "inside", turn: roundTo(rotation[1] - carrier.rotation[1], TURN_STEP) }
        : topAttachment(carrier, position[0], position[2], rotation[1]);
    next = { ...fixture, position: roundVec(position, POSITION_STEP), rotation: turned, attach, placement: "floor" };
  } else {
    const y = fixture.attach ? 0 : position[1];
    next = { ...withoutAttach(fixture), position: roundVec([position[0], y, position[2]], POSITION_STEP), rotation: turned };
  }
  return next;
}

/** Fixtures each stood on its carrier (into a totem when it goes inside), the attachments resolved once. */
export function standFixturesOn(show: ShowDocument, pairs: readonly { id: string; carrierId: string }[], goesInside: GoesInside): ShowDocument {
  const objects = show.objects ?? [];
  const byId = new Map(pairs.map((p) => [p.id, p.carrierId]));
  let changed = false;
  const fixtures = show.fixtures.map((fixture) => {
    const carrierId = byId.get(fixture.id);
    const carrier = carrierId === undefined ? undefined : acceptsCarrier(objects, fixture.id, carrierId);
    if (!carrier) return fixture;
    changed = true;
    const attach: Attachment =
      carrier.kind === "totem" && goesInside(fixture)
        ? { to: carrier.id, mount: "inside", turn: roundTo(fixture.rotation[1] - carrier.rotation[1], TURN_STEP) }
        : topAttachment(carrier, fixture.position[0], fixture.position[2], fixture.rotation[1]);
    return { ...fixture, attach, placement: "floor" as const };
  });
  return changed ? resolveAttachments({ ...show, fixtures }) : show;
}

/** Fixtures hung under (or stood on) one truss, the attachments resolved once. */
export function mountAllOnTruss(show: ShowDocument, ids: readonly string[], mount: "under" | "on-top", trussId: string): ShowDocument {
  const truss = (show.objects ?? []).find((o) => o.id === trussId && o.kind === "truss");
  if (!truss) return show;
  const wanted = new Set(ids);
  const fixtures = show.fixtures.map((fixture) =>
    wanted.has(fixture.id)
      ? { ...fixture, attach: trussAttachment(fixture, truss, mount), placement: mount === "under" ? ("hanging" as const) : ("truss-top" as const) }
      : fixture,
  );
  return resolveAttachments({ ...show, fixtures });
}

/** The "Standing on" choice of a fixture. */
export function standFixtureOn(show: ShowDocument, id: string, carrierId: string | null, goesInside: GoesInside): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  if (index < 0) return show;
  const fixture = show.fixtures[index];
  if (carrierId === null) return replaceFixture(show, index, { ...dropToFloor(fixture), placement: "floor" });
  const carrier = acceptsCarrier(show.objects ?? [], id, carrierId);
  if (!carrier) return show;
  const attach: Attachment =
    carrier.kind === "totem" && goesInside(fixture)
      ? { to: carrier.id, mount: "inside", turn: roundTo(fixture.rotation[1] - carrier.rotation[1], TURN_STEP) }
      : topAttachment(carrier, fixture.position[0], fixture.position[2], fixture.rotation[1]);
  return replaceFixture(show, index, { ...fixture, attach, placement: "floor" });
}

// ------------------------------------------------------------------ placing and moving

export interface PlaceTarget {
  truss?: { id: string; mount: "under" | "on-top" };
  floor: boolean;
  headLike: boolean;
  goesInside: GoesInside;
  /** Objects not to stand on. */
  excluded?: ReadonlySet<string>;
}

/** Places fixtures at a clicked point: along a truss 0.6 apart, or on the floor in rows of five. */
export function placeFixtures(show: ShowDocument, ids: readonly string[], point: readonly [number, number], target: PlaceTarget): ShowDocument {
  const truss = target.truss && (show.objects ?? []).find((o) => o.id === target.truss!.id && o.kind === "truss" && !o.hidden);
  if (truss && target.truss) {
    const geometry = trussGeometry(truss)!;
    const [lx] = toLocal(truss, point[0], point[1]);
    const length = (ids.length - 1) * 0.6;
    const start = Math.min(Math.max(lx - length / 2, -geometry.limit), geometry.limit - length);
    const mount = target.truss.mount;
    const wanted = new Map(ids.map((id, i) => [id, i]));
    const fixtures = show.fixtures.map((f) => {
      const i = wanted.get(f.id);
      if (i === undefined) return f;
      return {
        ...f,
        rotation: [f.rotation[0], truss.rotation[1], f.rotation[2]] as Vec3,
        attach: { to: truss.id, mount, t: roundTo(start + i * 0.6, POSITION_STEP), turn: 0 },
        placement: mount === "under" ? ("hanging" as const) : ("truss-top" as const),
      };
    });
    return resolveAttachments({ ...show, fixtures });
  }
  if (!target.floor) return show;
  let out = show;
  ids.forEach((id, i) => {
    const index = out.fixtures.findIndex((f) => f.id === id);
    if (index < 0) return;
    let fixture = out.fixtures[index];
    if (target.headLike && fixture.placement !== "floor") {
      fixture = { ...withoutAttach(fixture), placement: "floor" };
      const fixtures = [...out.fixtures];
      fixtures[index] = fixture;
      out = { ...out, fixtures };
    }
    const [x, z] = floorRowSpot(point, i, ids.length);
    out = moveFloorFixture(out, id, [x, 0, z], fixture.rotation, target.goesInside, target.excluded);
  });
  return out;
}

export type FixtureMover = (show: ShowDocument, id: string, position: Vec3, rotation: Vec3) => ShowDocument;

/** Carried, through its chain, by one of these objects. */
export function carriedBy(objects: readonly StageObject[], item: { attach?: Attachment }, ids: ReadonlySet<string>): boolean {
  const byId = new Map(objects.map((o) => [o.id, o]));
  let attach = item.attach;
  for (let step = 0; step < 8 && attach; step++) {
    if (ids.has(attach.to)) return true;
    attach = byId.get(attach.to)?.attach;
  }
  return false;
}

/** Moves (and turns) the lead of a selection; the rest of the selection keeps its place around it. */
export function moveSelection(
  show: ShowDocument,
  leadId: string,
  ids: readonly string[],
  position: Vec3,
  rotation: Vec3,
  mover: FixtureMover,
): ShowDocument {
  const selected = new Set(ids);
  const objects = show.objects ?? [];
  const leadObject = objects.find((o) => o.id === leadId);
  const leadFixture = leadObject ? undefined : show.fixtures.find((f) => f.id === leadId);
  const lead = leadObject ?? leadFixture;
  if (!lead || lead.locked) return show;
  if (leadObject?.attach) {
    const carriers = objects.filter((o) => selected.has(o.id) && (o.locked || o.hidden));
    if (carriedBy(objects, leadObject, new Set(carriers.map((o) => o.id)))) return show;
  }
  const selectedObjects = new Set(objects.filter((o) => selected.has(o.id)).map((o) => o.id));
  const [ax, ay, az] = lead.position;
  const [bx, by, bz] = position;
  const delta = rotation[1] - lead.rotation[1];
  const rad = (delta * Math.PI) / 180;
  const cos = Math.cos(rad);
  const sin = Math.sin(rad);
  const around = (x: number, z: number): [number, number] => {
    const vx = x - ax;
    const vz = z - az;
    return [bx + vx * cos + vz * sin, bz - vx * sin + vz * cos];
  };
  const lift = by - ay;
  let out = show;
  for (const o of objects) {
    if (o.id === leadId || !selected.has(o.id) || o.hidden || o.locked || carriedBy(objects, o, selectedObjects)) continue;
    const [x, z] = around(o.position[0], o.position[2]);
    const y = o.attach ? o.position[1] : Math.max(0, o.position[1] + lift);
    out = moveObject(out, o.id, [x, y, z], roundTo(o.rotation[1] + delta, 0.01), selectedObjects);
  }
  if (leadObject) out = moveObject(out, leadId, position, rotation[1], selectedObjects);
  out = resolveAttachments(out);
  const currentObjects = out.objects ?? [];
  for (const f of show.fixtures) {
    if (!selected.has(f.id) || f.hidden || f.locked || carriedBy(currentObjects, f, selectedObjects)) continue;
    if (f.id === leadId) {
      out = mover(out, f.id, position, rotation);
      continue;
    }
    const current = out.fixtures.find((c) => c.id === f.id)!;
    const onTruss = f.attach && (f.attach.mount === "under" || f.attach.mount === "on-top") && !selected.has(f.attach.to);
    if (onTruss) {
      out = mover(out, f.id, [current.position[0] + bx - ax, current.position[1], current.position[2] + bz - az], current.rotation);
      continue;
    }
    const [x, z] = around(f.position[0], f.position[2]);
    const y = f.attach ? current.position[1] : Math.max(0, f.position[1] + lift);
    out = mover(out, f.id, [x, y, z], [f.rotation[0], roundTo(f.rotation[1] + delta, 0.01), f.rotation[2]]);
  }
  return out;
}

/** Moves a selection by (dx, dz), led by its first movable object not carried by another selected one. */
export function nudgeSelection(show: ShowDocument, ids: readonly string[], dx: number, dz: number, mover: FixtureMover): ShowDocument {
  const selected = new Set(ids);
  const objects = show.objects ?? [];
  const selectedObjects = new Set(objects.filter((o) => selected.has(o.id)).map((o) => o.id));
  const lead: ShowFixture | StageObject | undefined =
    objects.find((o) => selected.has(o.id) && !o.locked && !o.hidden && !carriedBy(objects, o, selectedObjects)) ??
    show.fixtures.find((f) => selected.has(f.id) && !f.locked && !f.hidden);
  if (!lead) return show;
  const [x, y, z] = lead.position;
  return moveSelection(show, lead.id, ids, [x + dx, y, z + dz], lead.rotation, mover);
}

type ProfileOf = (fixtureId: string) => PlacementProfile | undefined;

/** Moves one fixture: along its truss, onto what is under it, or simply to the new place. */
export function moveFixture(show: ShowDocument, id: string, position: Vec3, rotation: Vec3, profileOf: ProfileOf): ShowDocument {
  const index = show.fixtures.findIndex((f) => f.id === id);
  if (index < 0) return show;
  const fixture = show.fixtures[index];
  if (fixture.attach && (fixture.attach.mount === "under" || fixture.attach.mount === "on-top"))
    return slideOnTruss(show, id, position, rotation);
  const profile = profileOf(fixture.fixtureId);
  const floor = effectivePlacement(fixture, profile) === "floor";
  if (floor && ((profile && isHeadLike(profile)) || fixture.attach || position[1] < 0.05)) {
    const goesInside: GoesInside = (f) => {
      const p = profileOf(f.fixtureId);
      return p !== undefined && totemRole(p) === "inside";
    };
    return moveFloorFixture(show, id, position, rotation, goesInside);
  }
  return replaceFixture(show, index, {
    ...fixture,
    position: roundVec(position, POSITION_STEP),
    rotation: roundVec(rotation, TURN_STEP),
  });
}

/** A turn rounded to 0.5° in (−180°, 180°]. */
export function arrangedTurn(turn: number): number {
  let t = roundTo(turn, 0.5) % 360;
  if (t > 180) t -= 360;
  if (t <= -180) t += 360;
  return t === 0 ? 0 : t;
}

/** Puts arranged or distributed fixtures and objects at their new (x, z) and turn, each keeping its height. */
export function applyArrangement(
  show: ShowDocument,
  places: ReadonlyMap<string, { x: number; z: number; turn?: number }>,
  profileOf: ProfileOf,
): ShowDocument {
  let out = show;
  for (const [id, place] of places) {
    const x = roundTo(place.x, POSITION_STEP);
    const z = roundTo(place.z, POSITION_STEP);
    const fixture = out.fixtures.find((f) => f.id === id);
    if (fixture) {
      const turn = place.turn === undefined ? fixture.rotation[1] : arrangedTurn(place.turn);
      out = moveFixture(out, id, [x, fixture.position[1], z], [fixture.rotation[0], turn, fixture.rotation[2]], profileOf);
      continue;
    }
    const object = (out.objects ?? []).find((o) => o.id === id);
    if (object) {
      const turn = place.turn === undefined ? object.rotation[1] : arrangedTurn(place.turn);
      out = moveObject(out, id, [x, object.position[1], z], turn);
    }
  }
  return out;
}
