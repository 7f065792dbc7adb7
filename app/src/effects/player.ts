// The page's autoloop player, the stage's first channel source, playing the
// tracks of the effects engine.

import { fixtureLibrary } from "../library/shared";
import { setChannelSources } from "../live/fixtureChannels";
import { AutoloopPlayer } from "./autoloopPlayer";
import { generateAutoloopTracks } from "./engine";

export const autoloopPlayer = new AutoloopPlayer((autoloop, fixtures, categories, positions) =>
  generateAutoloopTracks(autoloop, fixtures, fixtureLibrary, categories, positions),
);
setChannelSources({ autoloopPlayer });
