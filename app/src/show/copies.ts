// Copies of fixtures and objects: duplicates beside the source, copies to the
// other side of the stage and arrays of objects. Copies never land on what
// exists, copied fixtures get channels of their own, fixtures on a truss stay
// on a truss and what stood on a copied object stands on its copy.

import { translate } from "../shell/i18n";
import type { FixtureProfile } from "../library/profile/types";
import { kindOf, objectBounds, trussGeometry } from "./objects/kinds";
import { footprintOf, fixtureNames, freeAddress } from "./patch";
import { dropNewObjects, type FixtureMover, mountOnTruss, nearestTruss, resolveAttachments, toLocal } from "./placement";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "./types";
import { firstFreeName, newId, roundTo } from "./util";

/** How far each copy step goes, diagonally (x and z both). */
export const COPY_STEP = 0.5;
/** Two places coincide when x and z both differ by less than this. */
const NEAR = 0.05;
/** A copy's universe is the source's or one of the next ones. */
const UNIVERSES_TRIED = 8;
const MAX_PORT_ADDRESS = 32767;
/** Copies along a truss beam go this far apart. */
const BEAM_STEP = 0.5;
export const ARRAY_MIN = 2;
export const ARRAY_MAX = 200;

export type IdMaker = () => string;
type Point = readonly [number, number];

export interface CopyLibrary {
  get(id: string): FixtureProfile | undefined;
  mode(id: string, modeId: string): { footprint: number } | undefined;
}

const coincide = (a: Point, b: Point) => Math.abs(a[0] - b[0]) < NEAR && Math.abs(a[1] - b[1]) < NEAR;

/** The smallest whole k ≥ 1 for which no "from" place moved by (k × 0.5, k × 0.5) meets a "taken" place of its set. */
export function copyOffset(sets: readonly { from: readonly Point[]; taken: readonly Point[] }[]): number {
  for (let k = 1; ; k++) {
    const d = k * COPY_STEP;
    const clear = sets.every(({ from, taken }) => from.every(([x, z]) => !taken.some((t) => coincide([x + d, z + d], t))));
    if (clear) return k;
  }
}

const xz = (item: { position: Vec3 }): Point => [item.position[0], item.position[2]];

const objectNames = (objects: readonly StageObject[]) =>
  new Set(objects.map((o) => o.name).filter((n): n is string => n !== undefined));

/** A copy of the object at a place and turn: no hidden, locked, group or attachment, a new id and a free name. */
export function copyObject(object: StageObject, existing: readonly StageObject[], position: Vec3, turn: number, makeId: IdMaker = newId): StageObject {
  const { hidden: _h, locked: _l, group: _g, attach: _a, ...rest } = object;
  const kind = kindOf(object.kind);
  const label = kind ? translate(kind.label) : (object.name ?? object.kind);
  return {
    ...rest,
    id: makeId(),
    name: firstFreeName(label, objectNames(existing)),
    position: [...position] as Vec3,
    rotation: [object.rotation[0], turn, object.rotation[2]],
    ...(object.params ? { params: { ...object.params } } : {}),
  };
}

const r2 = (v: number) => roundTo(v, 0.01);
const standsOnSomething = (item: { attach?: unknown }) => item.attach !== undefined;

/** A copy of an object beside it (k × 0.5 off diagonally), where no object stands yet. */
export function duplicateObject(objects: readonly StageObject[], id: string, makeId: IdMaker = newId): StageObject | undefined {
  const source = objects.find((o) => o.id === id);
  if (!source) return undefined;
  const k = copyOffset([{ from: [xz(source)], taken: objects.map(xz) }]);
  const d = k * COPY_STEP;
  const y = standsOnSomething(source) ? 0 : source.position[1];
  return copyObject(source, objects, [r2(source.position[0] + d), y, r2(source.position[2] + d)], source.rotation[1], makeId);
}

/** The object's half extents along x once turned; 0.25 for a kind this version doesn't know. */
function turnedHalfWidth(object: StageObject): number | undefined {
  const bounds = objectBounds(object);
  if (!bounds) return undefined;
  const t = (object.rotation[1] * Math.PI) / 180;
  return Math.abs(bounds.halfW * Math.cos(t)) + Math.abs(bounds.halfD * Math.sin(t));
}

/** Whether the object has another side: it stands clear of the middle line by its turned half width. */
export function canMirrorObject(object: StageObject): boolean {
  const half = turnedHalfWidth(object) ?? 0.25;
  return Math.abs(object.position[0]) >= half;
}

/** A copy of the object on the other side of the middle line, turned the other way. */
export function mirrorObject(objects: readonly StageObject[], id: string, makeId: IdMaker = newId): StageObject | undefined {
  const source = objects.find((o) => o.id === id);
  if (!source) return undefined;
  const x = source.position[0];
  const y = standsOnSomething(source) ? 0 : source.position[1];
  const mx = Math.abs(x) < 0.01 ? x + 0.5 : -x;
  return copyObject(source, objects, [r2(mx), y, r2(source.position[2])], r2(-source.rotation[1]), makeId);
}

/**
 * Copies of the selected objects, all k × 0.5 off, in show order; a copy whose source stood on another selected
 * object stands on that object's copy (same place on it) once attachments are resolved.
 */
export function duplicateObjects(objects: readonly StageObject[], ids: readonly string[], makeId: IdMaker, k: number): Map<string, StageObject> {
  const wanted = new Set(ids);
  const copies = new Map<string, StageObject>();
  const made: StageObject[] = [];
  const d = k * COPY_STEP;
  for (const o of objects) {
    if (!wanted.has(o.id)) continue;
    const y = standsOnSomething(o) ? 0 : o.position[1];
    const copy = copyObject(o, [...objects, ...made], [r2(o.position[0] + d), y, r2(o.position[2] + d)], o.rotation[1], makeId);
    made.push(copy);
    copies.set(o.id, copy);
  }
  // carried copies go onto their carrier's copy, at the source's place until attachments are resolved
  for (const [sourceId, copy] of copies) {
    const source = objects.find((o) => o.id === sourceId)!;
    const carrierCopy = source.attach && copies.get(source.attach.to);
    if (!carrierCopy || !source.attach) continue;
    copies.set(sourceId, {
      ...copy,
      position: [...source.position] as Vec3,
      attach: { ...source.attach, to: carrierCopy.id },
    });
  }
  return copies;
}

export type ArrayLayout =
  | { kind: "line"; count: number; spacing: number; angle: number; turnStep: number }
  | { kind: "grid"; cols: number; rows: number; spacingX: number; spacingZ: number };

/** How many objects an array holds in all, the source included. */
export function arrayTotal(layout: ArrayLayout): number {
  return layout.kind === "line" ? layout.count : layout.cols * layout.rows;
}

/** The show with an array of copies of the object (2 to 200 in all), dropped onto what is under them. */
export function makeArray(show: ShowDocument, objectId: string, layout: ArrayLayout, makeId: IdMaker = newId): ShowDocument {
  const total = arrayTotal(layout);
  if (!Number.isFinite(total) || total < ARRAY_MIN || total > ARRAY_MAX) return show;
  const objects = show.objects ?? [];
  const source = objects.find((o) => o.id === objectId);
  if (!source) return show;
  const own = source.group && !source.group.startsWith("space:") && source.group !== "room-gear" ? source.group : undefined;
  const group = own ?? `array-${makeId().replace(/-/g, "").slice(0, 8)}`;
  const [x, , z] = source.position;
  const y = standsOnSomething(source) ? 0 : source.position[1];
  const turn = source.rotation[1];
  const spots: { x: number; z: number; turn: number }[] = [];
  if (layout.kind === "line") {
    const a = (layout.angle * Math.PI) / 180;
    for (let i = 1; i < layout.count; i++)
      spots.push({ x: x + Math.cos(a) * layout.spacing * i, z: z + Math.sin(a) * layout.spacing * i, turn: turn + layout.turnStep * i });
  } else {
    for (let r = 0; r < layout.rows; r++)
      for (let c = 0; c < layout.cols; c++) if (r !== 0 || c !== 0) spots.push({ x: x + layout.spacingX * c, z: z + layout.spacingZ * r, turn });
  }
  const copies: StageObject[] = [];
  for (const s of spots) {
    const copy = copyObject(source, [...objects, ...copies], [r2(s.x), y, r2(s.z)], s.turn, makeId);
    copies.push({ ...copy, group });
  }
  const list = objects.map((o) => (o.id === objectId ? { ...o, group } : o));
  const after = { ...show, objects: [...list, ...copies] };
  return dropNewObjects(show, after);
}

// ------------------------------------------------------------------ fixtures

const onTruss = (f: ShowFixture) => f.attach !== undefined && (f.attach.mount === "under" || f.attach.mount === "on-top");

/** The first free patch for a copy of the fixture: its universe or one of the next seven. */
function copyPatch(library: CopyLibrary, fixtures: readonly ShowFixture[], source: ShowFixture): { universe: number; address: number } | undefined {
  const width = footprintOf(library, source);
  for (let u = source.universe; u < source.universe + UNIVERSES_TRIED && u <= MAX_PORT_ADDRESS; u++) {
    const address = freeAddress(library, fixtures, u, width);
    if (address !== undefined) return { universe: u, address };
  }
  return undefined;
}

/** The copy's name: the model (or the fixture's name) and the next free number. */
function copyName(library: CopyLibrary, fixtures: readonly ShowFixture[], source: ShowFixture): string {
  const model = library.get(source.fixtureId)?.model ?? source.name;
  return fixtureNames(model, source.fixtureId, fixtures, 1)[0];
}

/** Offsets along a beam to try: 0.5, 1.0, … to the right, then −0.5, −1.0, … to the left. */
function beamOffsets(limit: number): number[] {
  const steps = Math.max(1, Math.ceil((2 * limit) / BEAM_STEP) + 1);
  const out: number[] = [];
  for (let i = 1; i <= steps; i++) out.push(i * BEAM_STEP);
  for (let i = 1; i <= steps; i++) out.push(-i * BEAM_STEP);
  return out;
}

/**
 * One offset along the truss that moves every member to a free spot within the usable beam; when there is none,
 * +0.5 if every member fits there, else −0.5.
 */
function commonBeamOffset(show: ShowDocument, members: readonly ShowFixture[]): number | undefined {
  const first = members[0];
  const truss = (show.objects ?? []).find((o) => o.id === first.attach!.to);
  const geometry = truss && trussGeometry(truss);
  if (!geometry) return undefined;
  const limit = geometry.limit;
  const others = show.fixtures.filter((f) => onTruss(f) && f.attach!.to === truss!.id);
  const fits = (t: number) => Math.abs(t) <= limit + 1e-9;
  const free = (t: number, mount: string) => !others.some((f) => f.attach!.mount === mount && Math.abs((f.attach!.t ?? 0) - t) < NEAR);
  for (const d of beamOffsets(limit)) {
    if (members.every((m) => fits((m.attach!.t ?? 0) + d) && free((m.attach!.t ?? 0) + d, m.attach!.mount))) return d;
  }
  return members.every((m) => fits((m.attach!.t ?? 0) + BEAM_STEP)) ? BEAM_STEP : -BEAM_STEP;
}

/** Whether a fixture on a truss (or not) has a place on the other side of the middle line. */
export function canMirrorFixture(fixture: ShowFixture, objects: readonly StageObject[]): boolean {
  const [x, , z] = fixture.position;
  if (Math.abs(x) < 0.25) return false;
  if (!onTruss(fixture)) return true;
  const truss = nearestTruss(objects, -x, z);
  const geometry = truss && trussGeometry(truss);
  if (!truss || !geometry) return false;
  // slid along that truss as far as its usable beam allows
  const [lx] = toLocal(truss, -x, z);
  const t = Math.max(-geometry.limit, Math.min(geometry.limit, lx));
  const rad = (truss.rotation[1] * Math.PI) / 180;
  const sx = truss.position[0] + t * Math.cos(rad);
  return Math.sign(sx) === -Math.sign(x) && Math.abs(sx) >= 0.25 && Math.abs(sx - x) >= 0.5;
}

function withoutFlags(fixture: ShowFixture): ShowFixture {
  const { hidden: _h, locked: _l, ...rest } = fixture;
  return rest as ShowFixture;
}

/** The copy of a fixture with a new id, name and patch; none when no universe has room. */
function freshCopy(library: CopyLibrary, fixtures: readonly ShowFixture[], source: ShowFixture, makeId: IdMaker): ShowFixture | undefined {
  const patch = copyPatch(library, fixtures, source);
  if (!patch) return undefined;
  return { ...withoutFlags(source), id: makeId(), name: copyName(library, fixtures, source), ...patch };
}

/**
 * The show with a copy of the fixture beside it or on the other side, and the copy's id; none when no copy can be
 * made. A copy that neither stays on a truss nor rides a copied object is placed by the mover at its new point, so
 * it stands on whatever is there (never on the source's carrier spot).
 */
export function copyFixture(
  library: CopyLibrary,
  show: ShowDocument,
  fixtureId: string,
  where: "beside" | "other-side",
  mover: FixtureMover,
  makeId: IdMaker = newId,
  k?: number,
): [ShowDocument, string] | undefined {
  const source = show.fixtures.find((f) => f.id === fixtureId);
  if (!source) return undefined;
  if (where === "other-side" && !canMirrorFixture(source, show.objects ?? [])) return undefined;
  const copy = freshCopy(library, show.fixtures, source, makeId);
  if (!copy) return undefined;
  const objects = show.objects ?? [];

  if (where === "beside" && onTruss(source)) {
    const d = commonBeamOffset(show, [source]) ?? BEAM_STEP;
    const placed: ShowFixture = { ...copy, attach: { ...source.attach!, t: roundTo((source.attach!.t ?? 0) + d, 0.0001) } };
    return [resolveAttachments({ ...show, fixtures: [...show.fixtures, placed] }), copy.id];
  }

  const [x, y, z] = source.position;
  const rot = source.rotation;
  let position: Vec3;
  let rotation: Vec3;
  if (where === "beside") {
    const kk = k ?? copyOffset([{ from: [xz(source)], taken: show.fixtures.map(xz) }]);
    const d = kk * COPY_STEP;
    position = [roundTo(x + d, 0.0001), source.attach ? 0 : y, roundTo(z + d, 0.0001)];
    rotation = [...rot] as Vec3;
  } else {
    position = [-x, source.attach && !onTruss(source) ? 0 : y, z];
    rotation = [rot[0], -rot[1], -rot[2]];
  }
  const { attach: _a, ...loose } = copy;
  const free: ShowFixture = { ...(loose as ShowFixture), position, rotation };
  const added = { ...show, fixtures: [...show.fixtures, free] };
  if (where === "other-side" && onTruss(source)) {
    const truss = nearestTruss(objects, position[0], position[2]);
    if (truss) return [mountOnTruss(added, free.id, source.attach!.mount as "under" | "on-top", truss.id), free.id];
  }
  return [mover(added, free.id, position, rotation), free.id];
}

/**
 * Duplicates a selection of fixtures and objects; the copies' ids (objects first). Fails (none) when a fixture
 * has no free patch or nothing was selected.
 */
export function duplicateSelection(
  library: CopyLibrary,
  show: ShowDocument,
  ids: readonly string[],
  mover: FixtureMover,
  makeId: IdMaker = newId,
): [ShowDocument, string[]] | undefined {
  const wanted = new Set(ids);
  const objects = show.objects ?? [];
  const selectedObjects = objects.filter((o) => wanted.has(o.id));
  const selectedFixtures = show.fixtures.filter((f) => wanted.has(f.id));
  if (selectedObjects.length === 0 && selectedFixtures.length === 0) return undefined;
  const objectIds = new Set(selectedObjects.map((o) => o.id));
  const carried = (f: ShowFixture) => f.attach !== undefined && objectIds.has(f.attach.to);
  const looseFixtures = selectedFixtures.filter((f) => !onTruss(f) && !carried(f));
  const k = copyOffset([
    { from: selectedObjects.map(xz), taken: objects.map(xz) },
    { from: looseFixtures.map(xz), taken: show.fixtures.map(xz) },
  ]);

  // objects
  const objectCopies = duplicateObjects(objects, ids, makeId, k);
  let out: ShowDocument = selectedObjects.length ? { ...show, objects: [...objects, ...objectCopies.values()] } : show;
  const carriedCopies = [...objectCopies.values()].filter((c) => c.attach).map((c) => c.id);
  out = resolveAttachments(dropNewObjects(show, out, carriedCopies));

  // one beam offset per truss for the selected fixtures on it
  const beamOffset = new Map<string, number | undefined>();
  const byTruss = new Map<string, ShowFixture[]>();
  for (const f of selectedFixtures) if (onTruss(f) && !objectIds.has(f.attach!.to)) byTruss.set(f.attach!.to, [...(byTruss.get(f.attach!.to) ?? []), f]);
  for (const [trussId, members] of byTruss) beamOffset.set(trussId, commonBeamOffset(show, members));

  const copyIds: string[] = [...objectCopies.values()].map((c) => c.id);
  for (const f of selectedFixtures) {
    const copy = freshCopy(library, out.fixtures, f, makeId);
    if (!copy) return undefined;
    if (f.attach && objectCopies.has(f.attach.to)) {
      const placed: ShowFixture = { ...copy, attach: { ...f.attach, to: objectCopies.get(f.attach.to)!.id } };
      out = { ...out, fixtures: [...out.fixtures, placed] };
    } else if (onTruss(f) && beamOffset.has(f.attach!.to)) {
      const d = beamOffset.get(f.attach!.to) ?? BEAM_STEP;
      const placed: ShowFixture = { ...copy, attach: { ...f.attach!, t: roundTo((f.attach!.t ?? 0) + d, 0.0001) } };
      out = { ...out, fixtures: [...out.fixtures, placed] };
    } else {
      const d = k * COPY_STEP;
      const position: Vec3 = [roundTo(f.position[0] + d, 0.0001), f.attach ? 0 : f.position[1], roundTo(f.position[2] + d, 0.0001)];
      const { attach: _a, ...loose } = copy;
      out = mover({ ...out, fixtures: [...out.fixtures, { ...(loose as ShowFixture), position }] }, copy.id, position, [...f.rotation] as Vec3);
    }
    copyIds.push(copy.id);
  }
  return [resolveAttachments(out), copyIds];
}
