import { loadOpenLibrary } from "../library/fixtureLibrary";
import { provideOpenLibrary, requestOpenLibrary } from "../library/shared";
import { loadUserFixtures } from "../library/userFixtures";
import { afterFirstPicture } from "../render/stage/firstPicture";
import { startWindow } from "../shell/start";
import { MiniStage } from "./MiniStage";
import "./mini.css";

// As in the main window, the open library waits for the stage's first picture.
startWindow("mini", <MiniStage />, () => {
  void loadUserFixtures();
  provideOpenLibrary(() => loadOpenLibrary());
  afterFirstPicture(() => void requestOpenLibrary());
});
