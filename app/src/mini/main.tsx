import { loadOpenLibrary } from "../library/fixtureLibrary";
import { loadUserFixtures } from "../library/userFixtures";
import { startWindow } from "../shell/start";
import { MiniStage } from "./MiniStage";
import "./mini.css";

startWindow("mini", <MiniStage />, () => {
  void loadUserFixtures();
  void loadOpenLibrary();
});
