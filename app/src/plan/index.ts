// Flat footprints, places, spreads and measures of a show, as the stage's
// measure tool and pointing marks, the floor plan and its PDF use them. Pure
// functions over the show document; nothing here knows three.js or the page.
export * from "./items";
export * from "./measures";
export * from "./pointing";
