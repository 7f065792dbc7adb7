// The window's side of the live feed: the universe store, the status hook,
// the connection display and where each fixture's channels come from.

export * from "./universes";
export * from "./connection";
export * from "./useLiveStatus";
export * from "./fixtureChannels";
export * from "./useSeenUniverses";
export * from "./everyFrame";
