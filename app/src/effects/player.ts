// The page's autoloop player, the stage's first channel source, playing the
// tracks of the effects engine (which keeps each play's cues for the next
// show, so a dragged option regenerates only the step it belongs to).

import { fixtureLibrary } from "../library/shared";
import { setChannelSources } from "../live/fixtureChannels";
import { AutoloopPlayer } from "./autoloopPlayer";
import { generateAutoloopTracks, PlayMemo } from "./engine";

const plays = new PlayMemo();
export const autoloopPlayer = new AutoloopPlayer((autoloop, fixtures, categories, positions) =>
  generateAutoloopTracks(autoloop, fixtures, fixtureLibrary, categories, positions, plays),
);
setChannelSources({ autoloopPlayer });
