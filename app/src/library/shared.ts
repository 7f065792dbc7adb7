// The one fixture library of each window: the built-in catalogue, the
// profiles the open show keeps, the open library (installed in the background
// once the window's stage has drawn its first picture, or sooner when a part
// that lists its records is first shown) and, as they join, the user's fixtures.
// Components read it through `useFixtureLibrary`.

import { useEffect, useSyncExternalStore } from "react";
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

let openLoad: (() => Promise<void>) | null = null;
let openRequested: Promise<void> | null = null;

/** How this window's page installs the open library (`loadOpenLibrary`); a page that gives none never installs it. */
export function provideOpenLibrary(load: () => Promise<void>): void {
  openLoad = load;
}

/** Installs the open library once; every later call answers the same load. */
export function requestOpenLibrary(): Promise<void> {
  if (!openLoad) return Promise.resolve();
  openRequested ??= openLoad();
  return openRequested;
}

/** For the parts that list or look up the open library's records: installs it when they first show. */
export function useOpenLibrary(): void {
  useEffect(() => void requestOpenLibrary(), []);
}
