// The room's beam stops for the stage view: the room of the shown space and
// the solid boxes that beams stop at, kept to the ray queries' 64, in the
// order their supplier gives them.

import type { ObstacleBox } from "../../show/objects/kinds";
import type { RoomBounds } from "../../show/room";
import { MAX_OBSTACLES, setBoothFront, setObstacles, setRoom } from "../../show/rays";
import { GENERIC_STAGE, spaceRegistry, type Drape } from "../../show/spaces";
import { roomBounds } from "../../show/room";

/** The boxes the ray queries look at: the first 64 of the supplier's list. */
export function selectObstacles(boxes: readonly ObstacleBox[]): readonly ObstacleBox[] {
  return boxes.length <= MAX_OBSTACLES ? boxes : boxes.slice(0, MAX_OBSTACLES);
}

/** The room beams stop in: its bounds and drapes. */
export function setBeamRoom(bounds: RoomBounds, drapes: readonly Drape[] | undefined): void {
  setRoom(bounds, drapes ?? []);
}

/** The solid boxes beams stop at and the front of the DJ booth. */
export function setBeamStops(boxes: readonly ObstacleBox[], boothFront: number | null): void {
  setObstacles(selectObstacles(boxes));
  setBoothFront(boothFront);
}

/** Back to the room on start: the generic stage, no obstacles, no booth front. */
export function resetBeamStops(): void {
  const generic = spaceRegistry.drawn(GENERIC_STAGE);
  setRoom(roomBounds(generic), generic.drapes ?? []);
  setBeamStops([], null);
}
