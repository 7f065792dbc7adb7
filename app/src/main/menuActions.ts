// What each command of the application menu does in the main window, over
// the frame's own actions.
import type { DockTab } from "../dock/Dock";
import { resetZoom, zoomIn, zoomOut } from "../shell/zoom";
import type { AppMenuId } from "./nativeMenu";
import type { Panels } from "./panels";
import type { ViewId } from "./TopBar";

/** The left panel's tabs: "lights" is shown as "Fixtures". */
export type SidebarTab = "lights" | "objects" | "scenes";

/** The frame's actions the menu commands run. */
export interface MenuContext {
  showView: (id: ViewId) => void;
  togglePlan: () => void;
  showTab: (tab: SidebarTab) => void;
  addObjects: () => void;
  addFixtures: () => void;
  exportPlan: () => void;
  toggle: (which: keyof Panels) => void;
  openSettings: () => void;
  checkForUpdates: () => void;
  importCapture: () => void;
  showDock: (tab: DockTab) => void;
  getStarted: () => void;
  report: () => void;
  enterShowMode: () => void;
}

export const MENU_ACTIONS: Partial<Record<AppMenuId, (c: MenuContext) => void>> = {
  "app:settings": (c) => c.openSettings(),
  "app:check-updates": (c) => c.checkForUpdates(),
  "app:import-capture": (c) => c.importCapture(),
  "app:view-front": (c) => c.showView("front"),
  "app:view-wide": (c) => c.showView("wide"),
  "app:view-top": (c) => c.showView("top"),
  "app:view-side": (c) => c.showView("side"),
  "app:view-plan": (c) => c.togglePlan(),
  // adding shows the tab where the new items will be listed
  "app:add-object": (c) => {
    c.showTab("objects");
    c.addObjects();
  },
  "app:add-lights": (c) => {
    c.showTab("lights");
    c.addFixtures();
  },
  "app:export-plan-pdf": (c) => c.exportPlan(),
  "app:toggle-sidebar": (c) => c.toggle("sidebar"),
  "app:toggle-inspector": (c) => c.toggle("inspector"),
  "app:zoom-in": () => zoomIn(),
  "app:zoom-out": () => zoomOut(),
  "app:zoom-reset": () => resetZoom(),
  "app:show-recordings": (c) => c.showDock("shows"),
  "app:show-dmx": (c) => c.showDock("dmx"),
  "app:get-started": (c) => c.getStarted(),
  "app:report": (c) => c.report(),
  "app:show-mode": (c) => c.enterShowMode(),
};
