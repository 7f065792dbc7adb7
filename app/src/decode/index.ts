// DMX decode: pure functions from a fixture's channel values (and the time)
// to what the stage shows. Nothing here keeps state or reads a clock.

export * from "./channels";
export * from "./color";
export * from "./shutter";
export * from "./wheels";
export * from "./movement";
export * from "./visual";
