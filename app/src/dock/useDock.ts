// The main window's dock: whether it is open, its tab, and the DMX monitor's universe.
import { useCallback, useState } from "react";
import type { DockTab } from "./Dock";
import { useMonitorUniverse } from "./monitorUniverse";

export function useDock(seen: readonly number[], fixtures: readonly { id: string; universe: number }[], selectedId: string | null) {
  const [dock, setDock] = useState<{ open: boolean; tab: DockTab }>({ open: false, tab: "shows" });
  const monitor = useMonitorUniverse(seen, fixtures, selectedId);
  const { choose } = monitor;
  const show = useCallback((tab: DockTab) => setDock({ open: true, tab }), []);
  const close = useCallback(() => setDock((d) => ({ ...d, open: false })), []);
  /** Opens the dock on the DMX monitor, on a universe when one is given. */
  const showDmx = useCallback(
    (universe: number | null) => {
      if (universe !== null) choose(universe);
      setDock({ open: true, tab: "dmx" });
    },
    [choose],
  );
  return { open: dock.open, tab: dock.tab, show, close, showDmx, monitor };
}
