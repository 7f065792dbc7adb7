// The one fixture library of each window: the built-in catalogue, the
// profiles the open show keeps, and (as they join) the user's fixtures and the
// open library. Components read it through `useFixtureLibrary`.

import { useSyncExternalStore } from "react";
import { builtInProfiles } from "./builtin";
import { FixtureLibrary, type OpenConverter } from "./library";

/** Until the open library's converter is installed no open-library file is ever loaded, so nothing reaches this. */
const noOpenLibrary: OpenConverter = () => ({ skip: "the open fixture library isn't installed" });

export const fixtureLibrary = new FixtureLibrary(builtInProfiles, { convert: noOpenLibrary });

const subscribe = (listener: () => void) => fixtureLibrary.subscribe(listener);
const version = () => fixtureLibrary.version;

/** The shared library; the component re-renders whenever a layer changes. */
export function useFixtureLibrary(): FixtureLibrary {
  useSyncExternalStore(subscribe, version);
  return fixtureLibrary;
}
