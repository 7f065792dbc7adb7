// The furniture a space comes with, laid out as ordinary stage objects, and
// the change of a show's space that lays it out again.

import { kindOf, normalizeParams, ROUND_TABLE } from "./objects/kinds";
import { effectiveSpace, readSpaceEdit } from "./room";
import { GENERIC_STAGE, spaceRegistry, type FurnitureEntry, type SpaceDefinition } from "./spaces";
import type { Params, ShowDocument, SpaceEdit, StageObject, Vec3 } from "./types";
import { jsonEqual, roundTo } from "./util";

const STEP = 0.0001;
/** Margin from a table area's edge to a round table's centre: its chair ring and a walkway. */
export const ROUND_TABLE_MARGIN = ROUND_TABLE.chairRing + 0.3;
/** Margin from a table area's edge to a cocktail table's centre. */
export const COCKTAIL_TABLE_MARGIN = 0.4 + 0.5;
/** Room kept free around the dance floor, beyond a table's own square. */
export const DANCE_FLOOR_CLEARANCE = 1;

/** One piece of a space's furniture, before it becomes an object. */
export interface FurniturePiece {
  kind: string;
  position: Vec3;
  rotation: Vec3;
  params?: Params;
}

/** Spots along one axis from p to q, `margin` inside both ends, about `spacing` apart. */
export function gridSpots(p: number, q: number, margin: number, spacing: number): number[] {
  const lo = Math.min(p, q) + margin;
  const hi = Math.max(p, q) - margin;
  if (lo > hi) return [];
  const count = Math.floor((hi - lo) / spacing) + 1;
  if (count === 1) return [(lo + hi) / 2];
  return Array.from({ length: count }, (_, i) => lo + ((hi - lo) * i) / (count - 1));
}

const r = (v: number) => roundTo(v, STEP);

/** The furniture of a space as pieces, in layout order. */
export function furnitureLayout(space: SpaceDefinition): FurniturePiece[] {
  const entries = space.furniture ?? [];
  const floor = entries.find((e) => e.kind === "dance-floor") as Extract<FurnitureEntry, { kind: "dance-floor" }> | undefined;
  const clearOfFloor = (x: number, z: number, half: number) => {
    if (!floor) return true;
    const h = half + DANCE_FLOOR_CLEARANCE;
    return !(Math.abs(x) < h + floor.sizeM[0] / 2 && Math.abs(z - floor.centerZ) < h + floor.sizeM[1] / 2);
  };
  const pieces: FurniturePiece[] = [];
  for (const entry of entries) {
    switch (entry.kind) {
      case "dance-floor":
        pieces.push({
          kind: "dance-floor",
          position: [0, 0, r(entry.centerZ)],
          rotation: [0, 0, 0],
          params: { w: entry.sizeM[0], d: entry.sizeM[1], style: entry.style },
        });
        break;
      case "round-tables":
      case "cocktail-tables": {
        const round = entry.kind === "round-tables";
        const margin = round ? ROUND_TABLE_MARGIN : COCKTAIL_TABLE_MARGIN;
        const [x0, z0, x1, z1] = entry.area;
        for (const z of gridSpots(z0, z1, margin, entry.spacingM))
          for (const x of gridSpots(x0, x1, margin, entry.spacingM)) {
            if (!clearOfFloor(x, z, margin)) continue;
            pieces.push({
              kind: round ? "table" : "cocktail-table",
              position: [r(x), 0, r(z)],
              rotation: [0, 0, 0],
              ...(round ? { params: { chairs: ROUND_TABLE.chairs } } : {}),
            });
          }
        break;
      }
      case "trees":
        for (const [x, z, height] of entry.at)
          pieces.push({ kind: "tree", position: [r(x), 0, r(z)], rotation: [0, 0, 0], params: { height } });
        break;
      case "festoons":
        for (const [[ax, az], [bx, bz]] of entry.spans) {
          const dx = bx - ax;
          const dz = bz - az;
          pieces.push({
            kind: "festoon",
            position: [r((ax + bx) / 2), 0, r((az + bz) / 2)],
            rotation: [0, r((Math.atan2(-dz, dx) * 180) / Math.PI), 0],
            params: { length: r(Math.hypot(dx, dz)), height: entry.heightM, sag: entry.sagM, poles: entry.poles ? "yes" : "no" },
          });
        }
        break;
    }
  }
  return pieces;
}

/** "space:{id}#{index}" read back, or none. */
export function parseFurnitureGroup(group: string | undefined): { space: string; index: number } | undefined {
  if (!group || !group.startsWith("space:")) return undefined;
  const hash = group.lastIndexOf("#");
  if (hash < "space:".length) return undefined;
  const index = group.slice(hash + 1);
  if (!/^\d+$/.test(index)) return undefined;
  return { space: group.slice("space:".length, hash), index: Number(index) };
}

/** The space a show's furniture is laid out in: its space with its edits applied. */
export type SpaceOf = (show: ShowDocument) => SpaceDefinition;

function unchanged(object: StageObject, piece: FurniturePiece | undefined): boolean {
  if (!piece || piece.kind !== object.kind || object.hidden || object.locked || object.attach) return false;
  return (
    jsonEqual(object.position, piece.position) &&
    jsonEqual(object.rotation, piece.rotation) &&
    jsonEqual(normalizeParams(object.kind, object.params), normalizeParams(piece.kind, piece.params))
  );
}

/** The pieces as objects with fresh "furn-{n}" ids and numbered names. */
function piecesAsObjects(pieces: { piece: FurniturePiece; index: number }[], existing: readonly StageObject[], spaceId: string) {
  const ids = new Set(existing.map((o) => o.id));
  const names = new Set(existing.map((o) => o.name).filter((n): n is string => n !== undefined));
  const counts = new Map<string, number>();
  for (const o of existing) counts.set(o.kind, (counts.get(o.kind) ?? 0) + 1);
  let nextId = 1;
  const out: StageObject[] = [];
  for (const { piece, index } of pieces) {
    while (ids.has(`furn-${nextId}`)) nextId++;
    const id = `furn-${nextId}`;
    ids.add(id);
    const label = kindOf(piece.kind)?.label ?? piece.kind;
    let n = (counts.get(piece.kind) ?? 0) + 1;
    while (names.has(`${label} ${n}`)) n++;
    const name = `${label} ${n}`;
    names.add(name);
    counts.set(piece.kind, n);
    out.push({
      id,
      kind: piece.kind,
      ref: "generic",
      name,
      position: piece.position,
      rotation: piece.rotation,
      ...(piece.params ? { params: normalizeParams(piece.kind, piece.params) } : {}),
      group: `space:${spaceId}#${index}`,
    });
  }
  return out;
}

/**
 * Lays the furniture of `after`'s space out again: furniture the user left as
 * it was laid out (or all of it, when forced) is replaced; changed furniture
 * stays, and the pieces it stands for are not laid out twice.
 */
export function layoutFurniture(
  before: ShowDocument,
  after: ShowDocument,
  force = false,
  spaceOf: SpaceOf = effectiveSpace,
): ShowDocument {
  // furniture is compared with the layout it came from: the space of the show before, with its edits
  const current = before.space ?? GENERIC_STAGE;
  const layouts = new Map<string, FurniturePiece[]>();
  const layoutOf = (spaceId: string) => {
    let pieces = layouts.get(spaceId);
    if (!pieces) {
      const def = spaceId === current ? spaceOf(before) : spaceRegistry.get(spaceId);
      pieces = def ? furnitureLayout(def) : [];
      layouts.set(spaceId, pieces);
    }
    return pieces;
  };
  const objects = after.objects ?? [];
  let removed = false;
  const kept = objects.filter((o) => {
    const group = parseFurnitureGroup(o.group);
    if (!group) return true;
    if (force || unchanged(o, layoutOf(group.space)[group.index])) {
      removed = true;
      return false;
    }
    return true;
  });
  const space = spaceOf(after);
  const held = new Set(kept.map((o) => o.group).filter((g): g is string => g !== undefined));
  const wanted = furnitureLayout(space)
    .map((piece, index) => ({ piece, index }))
    .filter(({ index }) => !held.has(`space:${space.id}#${index}`));
  const added = piecesAsObjects(wanted, kept, space.id);
  if (!removed && added.length === 0) return after;
  const list = [...kept, ...added];
  // the same objects, maybe in another order: nothing to change
  const texts = (objects: readonly StageObject[]) => objects.map((o) => JSON.stringify(o)).sort();
  if (jsonEqual(texts(list), texts(before.objects ?? [])) && jsonEqual(texts(objects), texts(before.objects ?? [])))
    return after;
  const { objects: _, ...rest } = after;
  return list.length > 0 ? { ...rest, objects: list } : rest;
}

/** Removes every piece of space furniture. */
export function clearFurniture(show: ShowDocument): ShowDocument {
  const objects = show.objects ?? [];
  const kept = objects.filter((o) => !parseFurnitureGroup(o.group));
  if (kept.length === objects.length) return show;
  const { objects: _, ...rest } = show;
  return kept.length > 0 ? { ...rest, objects: kept } : rest;
}

/** The show with its space edited: the edit merged, kept only where it differs from the space; furniture laid out again. */
export function editSpace(show: ShowDocument, edit: SpaceEdit): ShowDocument {
  const space = spaceRegistry.get(show.space ?? GENERIC_STAGE);
  if (!space) return show;
  const merged = readSpaceEdit({ ...show.spaceEdit, ...edit }, space);
  let after: ShowDocument = show;
  if (!jsonEqual(merged, show.spaceEdit)) {
    const { spaceEdit: _, ...rest } = show;
    after = merged ? { ...rest, spaceEdit: merged } : rest;
  }
  return layoutFurniture(show, after);
}

/** The show in its space as built, furniture laid out again. */
export function resetSpaceEdit(show: ShowDocument): ShowDocument {
  let after = show;
  if (show.spaceEdit) {
    const { spaceEdit: _, ...rest } = show;
    after = rest;
  }
  return layoutFurniture(show, after);
}

/** The show in another space, without edits, its furniture laid out again. */
export function setSpace(show: ShowDocument, spaceId: string): ShowDocument {
  let after: ShowDocument = show;
  if (show.space !== spaceId || show.spaceEdit) {
    const { spaceEdit: _, ...rest } = show;
    after = { ...rest, space: spaceId };
  }
  return layoutFurniture(show, after);
}
