// Upgrades a stored show document of an older version to the current one.
// Each step takes the document of one version and answers the next; the
// input is never changed.

import { SHOW_VERSION } from "./types";
import { isObject, type JsonObject } from "./util";

/** A show that can't be read; its message is shown to the user as it is. */
export class ShowReadError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ShowReadError";
  }
}

/** The oldest version the steps below can start from. */
export const OLDEST_UPGRADABLE = 8;

/** Looks of version 9 and before become scenes with one light per fixture. */
function looksToScenes(looks: unknown): unknown {
  if (!Array.isArray(looks)) return looks;
  return looks.map((look) => {
    if (!isObject(look)) return look;
    const { fixtureIds, intensity, color, aim, ...rest } = look;
    const lights = Array.isArray(fixtureIds)
      ? fixtureIds.map((fixtureId) => ({ fixtureId, intensity, color, strobe: null, point: aim, movement: null }))
      : fixtureIds;
    return { ...rest, lights };
  });
}

const STEPS: Readonly<Record<number, (doc: JsonObject) => JsonObject>> = {
  8: (doc) => ({ ...doc, version: 9 }),
  9: (doc) => {
    const { looks, ...rest } = doc;
    return Object.hasOwn(doc, "looks") ? { ...rest, scenes: looksToScenes(looks), version: 10 } : { ...rest, version: 10 };
  },
  10: (doc) => ({ ...doc, version: 11 }),
  11: (doc) => ({ ...doc, version: 12 }),
  12: (doc) => ({ ...doc, version: 13 }),
  13: (doc) => ({ ...doc, version: 14 }),
  14: (doc) => ({ ...doc, version: 15 }),
};

/** The parsed show.json at the current version; throws `ShowReadError` with the user's message. */
export function migrateShow(value: unknown): JsonObject {
  if (!isObject(value)) throw new ShowReadError("show.json is damaged");
  const version = value.version;
  if (typeof version !== "number" || !Number.isInteger(version) || version < 1)
    throw new ShowReadError("show.json has no version: it is damaged or not a lumiko stage");
  if (version > SHOW_VERSION)
    throw new ShowReadError(
      `show.json is from a newer lumiko (stage version ${version}, this one reads up to ${SHOW_VERSION})`,
    );
  if (version < OLDEST_UPGRADABLE) throw new ShowReadError(`show.json is version ${version} and this lumiko can't upgrade it`);
  let doc = value;
  for (let v = version; v < SHOW_VERSION; v++) doc = STEPS[v](doc);
  return doc;
}
