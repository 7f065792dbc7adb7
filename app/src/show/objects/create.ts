// Making new objects and changing the show's object list.

import { translate } from "../../shell/i18n";
import { dropNewObjects, floorRowSpot } from "../placement";
import type { Params, ShowDocument, StageObject, Vec3 } from "../types";
import { firstFreeName, jsonEqual, newId, roundTo } from "../util";
import { kindOf, normalizeParams } from "./kinds";

/** Where the k-th object goes when no point is given: rows of five in front of the stage. */
export function defaultObjectSpot(k: number): Vec3 {
  return [roundTo(((k % 5) - 2) * 1.2, 0.0001), 0, roundTo(3 + Math.floor(k / 5) * 1.5, 0.0001)];
}

const namesOf = (objects: readonly StageObject[]) =>
  new Set(objects.map((o) => o.name).filter((n): n is string => n !== undefined));

/** A new object of the kind, or none for an unknown kind. */
export function createObject(
  kindId: string,
  existing: readonly StageObject[],
  position: Vec3 | undefined,
  params?: Params,
): StageObject | undefined {
  const kind = kindOf(kindId);
  if (!kind) return undefined;
  return {
    id: newId(),
    kind: kind.id,
    ref: "generic",
    name: firstFreeName(translate(kind.label), namesOf(existing)),
    position: position ? [...position] : defaultObjectSpot(existing.length),
    rotation: [0, 0, 0],
    params: normalizeParams(kind, params),
  };
}

/** `count` new objects, each seeing the ones before it; around a point in rows of five, else at the default spots. */
export function createObjects(
  kindId: string,
  existing: readonly StageObject[],
  count: number,
  params?: Params,
  point?: readonly [number, number],
): StageObject[] {
  const out: StageObject[] = [];
  for (let i = 0; i < count; i++) {
    let position: Vec3 | undefined;
    if (point) {
      const [x, z] = floorRowSpot(point, i, count);
      position = [x, 0, z];
    }
    const object = createObject(kindId, [...existing, ...out], position, params);
    if (!object) break;
    out.push(object);
  }
  return out;
}

/** The show with the objects added; new objects land on what is under them. */
export function addObjects(show: ShowDocument, objects: readonly StageObject[]): ShowDocument {
  if (objects.length === 0) return show;
  const after = { ...show, objects: [...(show.objects ?? []), ...objects] };
  return dropNewObjects(show, after);
}

/** The show with the changes merged into one object; the same show when that changes nothing. */
export function patchObject(show: ShowDocument, id: string, changes: Partial<StageObject>): ShowDocument {
  const objects = show.objects ?? [];
  const index = objects.findIndex((o) => o.id === id);
  if (index < 0) return show;
  const next = { ...objects[index], ...changes };
  for (const key of Object.keys(next) as (keyof StageObject)[]) if (next[key] === undefined) delete next[key];
  if (jsonEqual(next, objects[index])) return show;
  const list = [...objects];
  list[index] = next;
  return { ...show, objects: list };
}

/** The show without these objects; the member goes when none remain. */
export function removeObjects(show: ShowDocument, ids: readonly string[]): ShowDocument {
  const gone = new Set(ids);
  const objects = show.objects ?? [];
  const kept = objects.filter((o) => !gone.has(o.id));
  if (kept.length === objects.length) return show;
  const { objects: _, ...rest } = show;
  return kept.length > 0 ? { ...rest, objects: kept } : rest;
}
