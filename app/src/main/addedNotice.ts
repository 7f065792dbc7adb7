// The toast after fixtures are placed from Add Fixtures: what came in, and
// that it can be dragged into place.

import type { ShowFixture } from "../show/types";

type Translate = (text: string, values?: Record<string, unknown>) => string;

/** One fixture by its name in the show; several by their count and model. */
export function addedNotice(fixtures: readonly ShowFixture[], ids: readonly string[], model: string, translate: Translate): string {
  if (ids.length === 1) {
    const name = fixtures.find((f) => f.id === ids[0])?.name ?? model;
    return translate("Added {0}. Drag it into place.", { 0: name });
  }
  return translate("Added {0} × {1}. Drag them into place.", { 0: ids.length, 1: model });
}
