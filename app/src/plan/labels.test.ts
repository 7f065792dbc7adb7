import { describe, expect, it } from "vitest";
import type { Point2 } from "./items";
import { crosses, crossesOutline, placeLabels, type Box, type LabelAnchor, type LabelObstacles, type LabelSpacing } from "./labels";

// Both ways the layout tries places: all round the symbol nearest first, where a label with no room is left out
// (as on screen), and under, over, right and left ring by ring, where every label is placed.
const SCREEN: LabelSpacing = { gap: 2, side: 3, stepY: 2, stepX: 3, ringStep: 12, rings: 10, around: true };
const PRINT: LabelSpacing = { gap: 1.5, side: 2, stepY: 1, stepX: 3, rings: 6 };

// A room 400 wide and 300 deep whose back wall runs along y = 100, in an area of 600 × 500.
const AREA: Box = [0, 0, 600, 500];
const ROOM: Box = [100, 100, 400, 300];
const WALL_MARGIN = 3;
const TRUSS_MARGIN = 3;
// a truss across the room at y = 200, as deep as the symbols on it
const TRUSS: Point2[] = [
  [150, 194],
  [450, 194],
  [450, 206],
  [150, 206],
];

const grown = (b: Box, m: number): Box => [b[0] - m, b[1] - m, b[2] + 2 * m, b[3] + 2 * m];
const symbol = (id: string, x: number, y: number) => ({ id, box: [x - 6, y - 6, 12, 12] as Box });
const walls = ([x, y, w, h]: Box) => [
  [x, y, x + w, y],
  [x + w, y, x + w, y + h],
  [x, y + h, x + w, y + h],
  [x, y, x, y + h],
];

describe("labels and the room's walls", () => {
  // Each case: the labelled symbol, the other symbols in the way, whether the truss is there; then whether the
  // label lies in the room (all of it, `WALL_MARGIN` off the walls).
  it.each([
    ["under the back wall, the place under it taken", [300, 118], [[300, 146]], false, true],
    ["in the back corner, the place under it taken", [118, 118], [[118, 146]], false, true],
    ["by the left wall, the place under it taken", [108, 250], [[108, 278]], false, true],
    ["hung on the truss", [300, 200], [], true, true],
    ["hung on the truss, the place under it taken", [300, 200], [[300, 228]], true, true],
    ["beyond the back wall", [300, 80], [], false, false],
  ] as const)("%s", (_, [x, y], others, truss, inRoom) => {
    const anchor: LabelAnchor = { id: "a", x, y, r: 6, sizes: [{ w: 60, h: 20 }] };
    const obstacles: LabelObstacles = {
      symbols: [symbol("a", x, y), ...others.map(([ox, oy], i) => symbol(`o${i}`, ox, oy))],
      outlines: truss ? [TRUSS] : [],
      outlineMargins: truss ? [TRUSS_MARGIN] : [],
      room: { box: ROOM, margin: WALL_MARGIN },
    };
    for (const [spacing, force] of [
      [SCREEN, false],
      [PRINT, true],
    ] as const) {
      const [label] = placeLabels([anchor], AREA, obstacles, spacing, force);
      expect(label, "a label").toBeDefined();
      const box = grown(label.box, WALL_MARGIN);
      // never across a wall line, nor within the margin of one
      for (const wall of walls(ROOM)) expect(crosses(wall, box), `across ${wall}`).toBe(false);
      const within = box[0] >= ROOM[0] && box[1] >= ROOM[1] && box[0] + box[2] <= ROOM[0] + ROOM[2] && box[1] + box[3] <= ROOM[1] + ROOM[3];
      expect(within, "in the room").toBe(inRoom);
      expect(crossesOutline(grown(label.box, TRUSS_MARGIN), TRUSS), "near the truss").toBe(false);
    }
  });

  it("goes out of the room only when there is no room in it, still clear of the walls", () => {
    // a room too small for the label: its symbol's label goes outside, off the wall lines
    const small: Box = [280, 180, 40, 40];
    const [label] = placeLabels([{ id: "a", x: 300, y: 200, r: 6, sizes: [{ w: 60, h: 20 }] }], AREA, { symbols: [symbol("a", 300, 200)], outlines: [], room: { box: small, margin: WALL_MARGIN } }, PRINT, true);
    for (const wall of walls(small)) expect(crosses(wall, grown(label.box, WALL_MARGIN))).toBe(false);
  });
});
