// The space editor's fields as edits of the show's space.

import { applySpaceEdit, SPACE_EDIT_LIMITS } from "./room";
import type { SpaceDefinition } from "./spaces";
import type { Roof, SpaceEdit } from "./types";

/** The Depth field shows the floor from the back wall: the depth plus what lies behind the stage line. */
export const shownDepth = (space: SpaceDefinition) => space.depthM + (space.behindM ?? 0);

/** The Depth field's limits. */
export const depthLimits = (space: SpaceDefinition): [number, number] => [4 + (space.behindM ?? 0), SPACE_EDIT_LIMITS.depthM[1]];

/** The edit for a depth entered in the field: the depth in front of the stage line. */
export function depthEdit(space: SpaceDefinition, shown: number): SpaceEdit {
  return { depthM: shown - (space.behindM ?? 0) };
}

/** The edit for a ceiling choice: a tent gets the ridge the space would choose; the others drop the ridge. */
export function roofEdit(base: SpaceDefinition, edit: SpaceEdit | undefined, roof: Roof): SpaceEdit {
  const { ridgeM: _, ...rest } = edit ?? {};
  if (roof !== "pitched") return { ...rest, roof };
  const ridge = applySpaceEdit(base, { ...rest, roof }).ridgeM;
  return { ...rest, roof, ...(ridge !== undefined ? { ridgeM: ridge } : {}) };
}
