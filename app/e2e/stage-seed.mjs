// The small show the stage's end-to-end tests seed: a truss with a hung spot
// moving head and a par on the floor (each test adds its own riser and par).
export const seedId = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
export const TRUSS = { id: seedId(101), kind: "truss", ref: "generic", position: [0, 0, -2.9], rotation: [0, 0, 0], params: { width: 6, height: 2.95 } };
export const PAR_B = { id: seedId(2), name: "Par B", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 4, position: [-1.2, 0, 0.3], rotation: [0, 0, 0] };
export const HEAD = {
  id: seedId(3),
  name: "Spot 1",
  fixtureId: "generic/spot",
  modeId: "14ch",
  universe: 0,
  address: 10,
  position: [0, 2.8, -2.9],
  rotation: [0, 0, 0],
  placement: "hanging",
  attach: { to: TRUSS.id, mount: "under", t: 0 },
};
