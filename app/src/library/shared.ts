// The one fixture library of each window: the built-in catalogue, the
// profiles the open show keeps, the open library (installed in the background
// by `loadOpenLibrary` once the window's stage has drawn its first picture) and,
// as they join, the user's fixtures.
// Components read it through `useFixtureLibrary`.

import { useSyncExternalStore } from "react";
import { builtInProfiles } from "./builtin";
import { convertOpenFixture } from "./import/ofl";
import { FixtureLibrary } from "./library";

export const fixtureLibrary = new FixtureLibrary(builtInProfiles, { convert: convertOpenFixture });

const subscribe = (listener: () => void) => fixtureLibrary.subscribe(listener);
const version = () => fixtureLibrary.version;

/** The shared library; the component re-renders whenever a layer changes. */
export function useFixtureLibrary(): FixtureLibrary {
  useSyncExternalStore(subscribe, version);
  return fixtureLibrary;
}
