import { loadOpenLibrary } from "../library/fixtureLibrary";
import { provideOpenLibrary, requestOpenLibrary } from "../library/shared";
import { loadUserFixtures } from "../library/userFixtures";
import { afterFirstPicture } from "../render/stage/firstPicture";
import { startWindow } from "../shell/start";
import { isNativePage } from "../api";
import { showStore } from "../show/store";
import * as plan from "../plan";
import { App } from "./App";
import "../shell/controls.css";
import "./main.css";

// Pages served by the loopback test host (never the program's own origin)
// reach the editing store, so end-to-end tests can edit the show as the
// stage editor does, and the plan functions, which the benchmarks time.
if (!isNativePage()) {
  const w = window as { lumikoShowStore?: typeof showStore; lumikoPlan?: typeof plan };
  w.lumikoShowStore = showStore;
  w.lumikoPlan = plan;
}

// The open library's index (half a megabyte of script) serves browsing and updates, never the show's own
// fixtures (the show keeps copies): it loads once the stage has drawn its first picture.
startWindow("editor", <App />, () => {
  provideOpenLibrary(() => loadOpenLibrary());
  afterFirstPicture(() => void requestOpenLibrary());
  void loadUserFixtures();
});
