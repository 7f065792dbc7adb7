// The user profiles that play the lights of the real SoundSwitch project
// c05e3be in the end-to-end tests: its three Spot 36W lights, and its laser
// lights once graft_project's `positions` has given them pan and tilt.

export const spotProfile = {
  id: "user/uking-spot-36w-send",
  manufacturer: "UKing",
  model: "Spot 36W",
  category: "uplight",
  mount: "floor",
  physical: {},
  soundswitch: [{ guid: "b3e022dd-c67c-49fb-88f2-1a2062100f2b", profile: "Spot 36W", modes: { 0: "7ch" } }],
  modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "programSpeed"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
};

export const headProfile = {
  id: "user/shehds-head",
  manufacturer: "SHEHDS",
  model: "Pattern Head",
  category: "moving-head-spot",
  mount: "truss",
  physical: { panDeg: 540, tiltDeg: 270, beamAngleDeg: 15 },
  soundswitch: [{ guid: "ec5e0749-7560-4095-a0de-d206922ecece", profile: "1000mW double pattern", modes: { 0: "7ch" } }],
  modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head", channels: ["pan", "tilt", "dimmer", "red", "green", "blue", "strobe"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
};
