// Small profiles and a library for the show tests.

import { builtInProfiles } from "../../library/builtin";
import { FixtureLibrary } from "../../library/library";
import type { FixtureProfile } from "../../library/profile/types";
import type { ShowFixture, StageObject, Vec3 } from "../types";

export function userProfile(id = "user/my-par", extra: Partial<FixtureProfile> = {}, channels = [3, 4]): FixtureProfile {
  return {
    id,
    manufacturer: "Me",
    model: "My par",
    category: "uplight",
    mount: "floor",
    physical: {},
    modes: channels.map((n) => ({
      id: `${n}ch`,
      name: `${n} channels`,
      blocks: [{ part: "head" as const, channels: ["red", "green", "blue", "white", "amber", "uv"].slice(0, n) }],
    })),
    user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
    ...extra,
  };
}

export function makeLibrary(user: FixtureProfile[] = []): FixtureLibrary {
  const library = new FixtureLibrary(builtInProfiles, { convert: () => ({ skip: "none" }) });
  if (user.length > 0) library.setUser(user);
  return library;
}

let counter = 0;
export function fixture(extra: Partial<ShowFixture> = {}): ShowFixture {
  counter += 1;
  return {
    id: `fx-${counter}`,
    name: `Par ${counter}`,
    fixtureId: "generic/par-rgb",
    modeId: "3ch",
    universe: 0,
    address: 1,
    position: [0, 0, 1],
    rotation: [0, 0, 0],
    ...extra,
  };
}

/** An object of a kind at a place, unturned. */
export function stageObject(id: string, kind: string, position: Vec3, extra: Partial<StageObject> = {}): StageObject {
  return { id, kind, ref: "generic", position, rotation: [0, 0, 0], ...extra };
}
