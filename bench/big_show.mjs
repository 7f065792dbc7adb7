// The big show of the benchmarks: 500 fixtures over 8 universes (a few sharing
// an address, a few overlapping) in a grid, and 200 objects among them boxes,
// risers, speakers and booths that stop beams, in the hotel ballroom.

const PROFILES = [
  ["generic/par-rgb", "3ch"],
  ["generic/par-rgbw", "8ch"],
  ["generic/spot", "11ch"],
  ["generic/wash-rgbw", "9ch"],
];

export const BIG_SHOW_SPACE = "hotel-ballroom";

export function bigShowFixtures() {
  return Array.from({ length: 500 }, (_, i) => {
    const [fixtureId, modeId] = PROFILES[i % PROFILES.length];
    return {
      id: `f${i}`,
      name: `Fixture ${i}`,
      fixtureId,
      modeId,
      universe: i % 8,
      address: 1 + ((Math.floor(i / 8) * 9) % 500),
      position: [((i % 25) - 12) * 0.8, 0, -3 + Math.floor(i / 25) * 0.8],
      rotation: [0, 0, 0],
    };
  });
}

const KINDS = ["box", "riser", "speaker", "booth", "table", "totem", "chair", "dance-floor"];

export function bigShowObjects() {
  return Array.from({ length: 200 }, (_, i) => ({
    id: `o${i}`,
    kind: KINDS[i % KINDS.length],
    ref: "generic",
    position: [((i % 20) - 10) * 1.9, 0, -3 + Math.floor(i / 20) * 2.3],
    rotation: [0, (i * 37) % 360, 0],
  }));
}
