// Fixture definitions the end-to-end tests share: a QLC+ definition to import, and the user's spot that the
// SoundSwitch tests link to the sample projects' "Spot 36W", and a moving head for their Positions.

/**
 * A QLC+ definition of Acme's 4-channel Par RGB (dimmer, red, green, blue); `extra` adds channels after the blue,
 * `inMode` adds them to the mode.
 */
export const acmeParQxf = (extra = "", inMode = "") => `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE FixtureDefinition>
<FixtureDefinition xmlns="http://www.qlcplus.org/FixtureDefinition">
 <Creator><Name>Q Light Controller Plus</Name><Author>Test</Author></Creator>
 <Manufacturer>Acme</Manufacturer>
 <Model>Par RGB</Model>
 <Type>Color Changer</Type>
 <Channel Name="Dimmer" Preset="IntensityMasterDimmer"/>
 <Channel Name="Red" Preset="IntensityRed"/>
 <Channel Name="Green" Preset="IntensityGreen"/>
 <Channel Name="Blue" Preset="IntensityBlue"/>${extra}
 <Mode Name="4 channel"><Channel Number="0">Dimmer</Channel><Channel Number="1">Red</Channel><Channel Number="2">Green</Channel><Channel Number="3">Blue</Channel>${inMode}</Mode>
</FixtureDefinition>
`;

/** SoundSwitch's GUID of the sample projects' "Spot 36W". */
export const SPOT_GUID = "b3e022dd-c67c-49fb-88f2-1a2062100f2b";

/** The user's UKing Spot 36W (seven channels) as `id`, linked to SoundSwitch's "Spot 36W" by `guid` as written. */
export const ukingSpot = (id, guid = SPOT_GUID) => ({
  id,
  manufacturer: "UKing",
  model: "Spot 36W",
  category: "uplight",
  mount: "floor",
  physical: {},
  soundswitch: [{ guid, profile: "Spot 36W", modes: { 0: "7ch" } }],
  modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "programSpeed"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z" },
});

/** A moving head with pan and tilt that plays the sample project's laser lights once graft_project's `positions` has given them both. */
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
