// Where fixtures imported from SoundSwitch go: uplights wash the back wall
// (or the wall behind the booth), moving heads hang on the truss or stand on
// totems beside the booth, pixel tubes stand beside it, multi-effect bars
// stand in pairs at the stage front, the rest on the floor.

import type { FixtureProfile } from "../library/profile/types";
import { createObject } from "./objects/create";
import { objectBounds, trussGeometry } from "./objects/kinds";
import {
  allowedPlacements,
  dropNewObjects,
  moveFloorFixture,
  mountOnTruss,
  resolveAttachments,
  standFixtureOn,
  totemRole,
  toWorld,
  wallTilt,
} from "./placement";
import { effectiveSpace, roomBounds, type RoomBounds } from "./room";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "./types";
import { roundTo } from "./util";

type Role = "wall" | "beside" | "bar" | "truss" | "totem" | "floor";
interface Spot {
  x: number;
  z: number;
  turn: number;
}

const BACK_LINE = -3.75;
const STAGE_FRONT = -1.2;
const isMovingHead = (p: FixtureProfile) => p.category.startsWith("moving-head");
const r2 = (v: number) => roundTo(v, 0.01);

/** The box of an object on the floor, half extents swapped when it is turned a quarter. */
function boxOf(o: StageObject) {
  const b = objectBounds(o);
  const halfW = b?.halfW ?? 0.25;
  const halfD = b?.halfD ?? 0.25;
  const odd = Math.abs(Math.round(o.rotation[1] / 90)) % 2 === 1;
  return { x: o.position[0], z: o.position[2], halfW: odd ? halfD : halfW, halfD: odd ? halfW : halfD };
}

/** n spots evenly from p to q (one in the middle when n is 1). */
function row(n: number, x0: number, x1: number, z: number, turn = 0): Spot[] {
  if (n <= 0) return [];
  if (n === 1) return [{ x: r2((x0 + x1) / 2), z: r2(z), turn }];
  return Array.from({ length: n }, (_, i) => ({ x: r2(x0 + ((x1 - x0) * i) / (n - 1)), z: r2(z), turn }));
}

const inRoom = (b: RoomBounds, s: Spot) =>
  Math.abs(s.x) <= b.halfWidth && s.z >= b.backZ && s.z <= b.frontZ;

/** Assigns spots to groups: each group takes the best free spots by `rank`, laid out by `order`. */
function assign(
  groups: ShowFixture[][],
  spots: Spot[],
  rank: (s: Spot) => number,
  order: (a: Spot, b: Spot) => number = () => 0,
): Map<string, Spot> {
  const free = [...spots].sort((a, b) => rank(a) - rank(b));
  const out = new Map<string, Spot>();
  for (const group of groups) {
    const taken = free.splice(0, group.length).sort(order);
    group.forEach((f, i) => {
      if (taken[i]) out.set(f.id, taken[i]);
    });
  }
  return out;
}

/** Fixtures in universe and address order, grouped by profile, wash heads after spots. */
function groupsOf(fixtures: ShowFixture[], library: { get(id: string): FixtureProfile | undefined }): ShowFixture[][] {
  const sorted = [...fixtures].sort((a, b) => a.universe - b.universe || a.address - b.address);
  const groups = new Map<string, ShowFixture[]>();
  for (const f of sorted) {
    const g = groups.get(f.fixtureId);
    if (g) g.push(f);
    else groups.set(f.fixtureId, [f]);
  }
  const isWash = (g: ShowFixture[]) => (library.get(g[0].fixtureId)?.category === "moving-head-wash" ? 1 : 0);
  return [...groups.values()].sort((a, b) => isWash(a) - isWash(b));
}

/** Arranges fixtures just imported from SoundSwitch around the booth, the truss and the walls. */
export function arrangeImported(
  show: ShowDocument,
  library: { get(id: string): FixtureProfile | undefined },
  newIds: readonly string[],
): ShowDocument {
  const wanted = new Set(newIds);
  const fresh = show.fixtures.filter((f) => wanted.has(f.id));
  if (fresh.length === 0) return show;
  const objects = show.objects ?? [];
  const bounds = roomBounds(effectiveSpace(show));
  const truss = objects.find((o) => o.kind === "truss" && !o.hidden);
  const booth = objects.find((o) => o.kind === "booth" && !o.hidden);
  const heads = fresh.filter((f) => {
    const p = library.get(f.fixtureId);
    return p !== undefined && isMovingHead(p);
  });

  const roleOf = (f: ShowFixture): Role => {
    const p = library.get(f.fixtureId);
    if (!p) return "floor";
    if (p.category === "uplight") return "wall";
    if (p.category === "pixel-tube") return "beside";
    if (p.category === "multi") return "bar";
    if (isMovingHead(p)) {
      const hangs = allowedPlacements(p).includes("hanging");
      if (heads.length > 4 && hangs && truss) return "truss";
      if (totemRole(p) === "top") return "totem";
      if (hangs && truss) return "truss";
    }
    return "floor";
  };
  const byRole = new Map<Role, ShowFixture[]>();
  for (const f of fresh) {
    const role = roleOf(f);
    byRole.set(role, [...(byRole.get(role) ?? []), f]);
  }
  const groups = (role: Role) => groupsOf(byRole.get(role) ?? [], library);
  const count = (role: Role) => byRole.get(role)?.length ?? 0;
  const spots = new Map<string, Spot>();
  const boothBox = booth ? boxOf(booth) : undefined;

  // wall: a row along the back wall, or behind the booth
  const walls = count("wall");
  if (walls > 0) {
    const span = Math.min(10, Math.max((walls - 1) * 1.5, 2 * ((boothBox?.halfW ?? 0) + 0.6)));
    const cx = boothBox?.x ?? 0;
    const z = boothBox ? boothBox.z - boothBox.halfD - 0.5 : BACK_LINE;
    const list = row(walls, cx - span / 2, cx + span / 2, z);
    let i = 0;
    for (const g of groups("wall")) for (const f of g) spots.set(f.id, list[i++]);
  }

  // truss: a row along the beam, the middle first, each group left to right
  const trussSpots = new Map<string, number>();
  if (truss && count("truss") > 0) {
    const n = count("truss");
    const limit = trussGeometry(truss)!.limit;
    const half = Math.min((n - 1) * 1, 2 * limit) / 2;
    const ts = n === 1 ? [0] : Array.from({ length: n }, (_, i) => -half + (2 * half * i) / (n - 1));
    const free = [...ts].sort((a, b) => Math.abs(a) - Math.abs(b) || a - b);
    for (const g of groups("truss")) {
      const taken = free.splice(0, g.length).sort((a, b) => a - b);
      g.forEach((f, i) => trussSpots.set(f.id, taken[i]));
    }
  }

  // totem and beside: pairs of spots beside the booth, outward, clear of other objects
  const totems = count("totem");
  const beside = count("beside");
  if (totems + beside > 0) {
    const cx = boothBox?.x ?? 0;
    const cz = (boothBox?.z ?? -2.55) + 0.35;
    const clear = objects
      .filter((o) => !o.hidden && !["dance-floor", "riser", "booth"].includes(o.kind))
      .map(boxOf)
      .map((b) => ({ ...b, halfW: b.halfW + 0.3, halfD: b.halfD + 0.3 }));
    const hits = (x: number) => clear.some((b) => Math.abs(x - b.x) <= b.halfW && Math.abs(cz - b.z) <= b.halfD);
    const pairs: Spot[][] = [];
    const needed = Math.ceil(totems / 2) + Math.ceil(beside / 2);
    for (let d = (boothBox?.halfW ?? 0) + 0.9; pairs.length < needed; d += 1.2) {
      if (Math.abs(cx) + d > bounds.halfWidth - 0.55) break;
      if (hits(cx - d) || hits(cx + d)) continue;
      pairs.push([
        { x: r2(cx - d), z: r2(cz), turn: 0 },
        { x: r2(cx + d), z: r2(cz), turn: 0 },
      ]);
    }
    const totemPairs = pairs.slice(0, Math.ceil(totems / 2)).flat();
    const besidePairs = pairs.slice(Math.ceil(totems / 2)).flat();
    const near = (s: Spot) => Math.abs(s.x - cx);
    for (const [id, s] of assign(groups("totem"), totemPairs, near)) spots.set(id, s);
    for (const [id, s] of assign(groups("beside"), besidePairs, near)) spots.set(id, s);
  }

  // bar: pairs at the stage front, turned in toward the middle
  const bars = count("bar");
  if (bars > 0) {
    const list: Spot[] = [];
    for (let p = 0; list.length < bars && p < 64; p++) {
      const x = 3 + 1.3 * p;
      list.push({ x: -x, z: STAGE_FRONT, turn: 15 }, { x, z: STAGE_FRONT, turn: -15 });
    }
    for (const [id, s] of assign(groups("bar"), list.filter((s) => inRoom(bounds, s)), (s) => Math.abs(s.x))) spots.set(id, s);
  }

  let out = show;
  const goesInside = (f: ShowFixture) => {
    const p = library.get(f.fixtureId);
    return p !== undefined && totemRole(p) === "inside";
  };
  for (const f of fresh) {
    const role = roleOf(f);
    const p = library.get(f.fixtureId);
    if (role === "truss" && truss) {
      const t = trussSpots.get(f.id);
      if (t === undefined) continue;
      const [x, z] = toWorld(truss, t, 0);
      out = setPlace(out, f.id, [x, 0, z], [0, truss.rotation[1], 0]);
      out = mountOnTruss(out, f.id, "under", truss.id);
      continue;
    }
    const spot = spots.get(f.id);
    if (!spot || !inRoom(bounds, spot)) continue;
    if (role === "totem") {
      const totem = createObject("totem", out.objects ?? [], [spot.x, 0, spot.z]);
      if (!totem) continue;
      const before = out;
      out = dropNewObjects(before, { ...out, objects: [...(out.objects ?? []), totem] });
      out = setPlace(out, f.id, [spot.x, 0, spot.z], [0, spot.turn, 0]);
      out = standFixtureOn(out, f.id, totem.id, goesInside);
      continue;
    }
    const rotation: Vec3 =
      role === "wall"
        ? p && p.category === "uplight" && !(p.placements && p.placements.length > 0)
          ? [wallTilt(p), spot.turn, 0]
          : [0, 0, 0]
        : [0, spot.turn, 0];
    out = moveFloorFixture(out, f.id, [spot.x, 0, spot.z], rotation, goesInside);
  }
  return resolveAttachments(out);
}

/** The show with fixtures just imported from SoundSwitch added and arranged (`arrangeImported`). */
export function addImported(
  show: ShowDocument,
  library: { get(id: string): FixtureProfile | undefined },
  fixtures: readonly ShowFixture[],
): ShowDocument {
  if (fixtures.length === 0) return show;
  return arrangeImported({ ...show, fixtures: [...show.fixtures, ...fixtures] }, library, fixtures.map((f) => f.id));
}

function setPlace(show: ShowDocument, id: string, position: Vec3, rotation: Vec3): ShowDocument {
  const fixtures = show.fixtures.map((f) => {
    if (f.id !== id) return f;
    const { attach: _, ...rest } = f;
    return { ...rest, position, rotation };
  });
  return { ...show, fixtures };
}
