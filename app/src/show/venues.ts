// Venue presets: a space with a house light level and a set of object
// presets. They give a new show a ready-made stage and let the user switch
// the whole venue of a show later.

import { defaultBooth, newShow, standardTruss, NEW_SHOW_ROOM_LIGHT } from "./document";
import { layoutFurniture, parseFurnitureGroup, setSpace } from "./furniture";
import { normalizeParams } from "./objects/kinds";
import { placePreset } from "./objects/presets";
import { resolveAttachments } from "./placement";
import { GENERIC_STAGE } from "./spaces";
import type { ShowDocument, StageObject } from "./types";

export interface VenuePreset {
  id: string;
  label: string;
  space: string;
  presets: string[];
  roomLight: number;
}

export const EMPTY_VENUE = "empty";
export const ROOM_GEAR = "room-gear";

export const venuePresets: readonly VenuePreset[] = [
  { id: "wedding", label: "Wedding", space: "banquet-hall", presets: ["dj-set"], roomLight: 0.3 },
  { id: "gala", label: "Gala", space: "hotel-ballroom", presets: ["dj-set"], roomLight: 0.3 },
  { id: "tent", label: "Tent", space: "wedding-tent", presets: ["dj-set"], roomLight: 0.3 },
  { id: "garden", label: "Garden party", space: "outdoor-garden", presets: ["dj-set"], roomLight: 0.2 },
  { id: "corporate", label: "Corporate event", space: "conference-hall", presets: ["dj-set"], roomLight: 0.4 },
];

/** The venue preset whose space this is, else "empty". */
export function venuePresetOf(spaceId: string | undefined): string {
  return venuePresets.find((v) => v.space === spaceId)?.id ?? EMPTY_VENUE;
}

/** The stage of a new show from a venue: its space, house light, room gear and furniture. */
export function venueStage(id: string): ShowDocument | undefined {
  const venue = venuePresets.find((v) => v.id === id);
  if (!venue) return undefined;
  let objects: StageObject[] = [];
  for (const preset of venue.presets)
    objects = [...objects, ...placePreset(preset, undefined, objects).map((o) => ({ ...o, group: ROOM_GEAR }))];
  const base: ShowDocument = { ...newShow(), space: venue.space, roomLight: venue.roomLight, objects };
  return resolveAttachments(layoutFurniture(base, base));
}

/** The empty stage: the generic stage with the default booth. */
function emptyStage(): ShowDocument {
  return { ...newShow(), space: GENERIC_STAGE, roomLight: NEW_SHOW_ROOM_LIGHT, objects: [defaultBooth()] };
}

/** The stage a show starts from: a venue's, or for "empty" the empty stage; none for an unknown id. */
export const stageOf = (id: string) => (id === EMPTY_VENUE ? emptyStage() : venueStage(id));

/** An object as text, for telling whether a user changed it; carriers by name. */
function objectText(object: StageObject, all: readonly StageObject[]): string {
  const carrier = object.attach ? all.find((o) => o.id === object.attach!.to) : undefined;
  return JSON.stringify({
    kind: object.kind,
    ref: object.ref,
    name: object.name,
    position: object.position,
    rotation: object.rotation,
    params: normalizeParams(object.kind, object.params),
    group: object.group,
    hidden: object.hidden === true,
    locked: object.locked === true,
    attach: object.attach ? { ...object.attach, to: carrier?.name } : undefined,
  });
}

const texts = (objects: readonly StageObject[], all: readonly StageObject[]) =>
  objects.map((o) => objectText(o, all)).sort();

const sameTexts = (a: string[], b: string[]) => a.length === b.length && a.every((t, i) => t === b[i]);

/** The show in another venue, keeping what the user made or changed; none for an unknown venue. */
export function switchVenue(show: ShowDocument, venueId: string): ShowDocument | undefined {
  const target = stageOf(venueId);
  if (!target) return undefined;
  const resolved = resolveAttachments(show);
  const objects = resolved.objects ?? [];
  const gear = objects.filter((o) => o.group === ROOM_GEAR);
  const gearIds = new Set(gear.map((o) => o.id));

  const ownStage = stageOf(venuePresetOf(show.space ?? GENERIC_STAGE))!;
  const ownObjects = ownStage.objects ?? [];
  const ownGear = ownObjects.filter((o) => o.group === ROOM_GEAR);
  const carried =
    objects.some((o) => !gearIds.has(o.id) && o.attach && gearIds.has(o.attach.to)) ||
    resolved.fixtures.some((f) => f.attach && gearIds.has(f.attach.to));
  const gearChanged = gear.length > 0 && (!sameTexts(texts(gear, objects), texts(ownGear, ownObjects)) || carried);

  const carries = (o: StageObject) =>
    objects.some((x) => x.attach?.to === o.id) || resolved.fixtures.some((f) => f.attach?.to === o.id);
  const defaults = [defaultBooth(), standardTruss()];
  const isUntouchedDefault = (o: StageObject) =>
    defaults.some((d) => d.id === o.id && objectText(d, defaults) === objectText(o, objects)) && !carries(o);

  const kept = objects.filter((o) => (o.group === ROOM_GEAR ? gearChanged : !isUntouchedDefault(o)));
  const keepsBooth = kept.some((o) => o.kind === "booth");
  const fresh = (target.objects ?? []).filter(
    (o) =>
      !parseFurnitureGroup(o.group) &&
      !(gearChanged && o.group === ROOM_GEAR) &&
      !(keepsBooth && o.kind === "booth"),
  );
  const list = [...fresh, ...kept];
  const { objects: _, ...rest } = resolved;
  const next: ShowDocument = { ...rest, roomLight: target.roomLight, ...(list.length > 0 ? { objects: list } : {}) };
  return resolveAttachments(setSpace(next, target.space ?? GENERIC_STAGE));
}
