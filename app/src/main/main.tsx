import { loadOpenLibrary } from "../library/fixtureLibrary";
import { loadUserFixtures } from "../library/userFixtures";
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

startWindow("editor", <App />, () => {
  void loadOpenLibrary();
  void loadUserFixtures();
});
