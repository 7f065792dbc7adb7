import { loadOpenLibrary } from "../library/fixtureLibrary";
import { startWindow } from "../shell/start";
import { MainWindow } from "./MainWindow";

startWindow("editor", <MainWindow />, () => {
  void loadOpenLibrary();
});
