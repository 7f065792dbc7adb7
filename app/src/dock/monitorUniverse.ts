// The DMX monitor's universe: the one chosen, else the first known. Selecting a
// fixture chooses its universe, so the monitor shows the channels of what is
// selected; a universe picked in the monitor stays until the selection changes.

import { useEffect, useMemo, useState } from "react";
import { monitorUniverses } from "./Dock";

export interface MonitorUniverse {
  /** The universe the monitor shows, or null when none is known and none was chosen. */
  universe: number | null;
  choose: (universe: number) => void;
}

export function useMonitorUniverse(
  seen: readonly number[],
  fixtures: readonly { id: string; universe: number }[],
  selectedId: string | null,
): MonitorUniverse {
  const [chosen, setChosen] = useState<number | null>(null);
  const universes = useMemo(() => monitorUniverses(seen, fixtures), [seen, fixtures]);
  const universe = chosen !== null && universes.includes(chosen) ? chosen : (universes[0] ?? chosen);
  const selectedUniverse = fixtures.find((f) => f.id === selectedId)?.universe ?? null;
  useEffect(() => {
    if (selectedUniverse !== null) setChosen(selectedUniverse);
  }, [selectedId, selectedUniverse]);
  return { universe, choose: setChosen };
}
