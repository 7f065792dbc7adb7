// The dock below the stage: the show's recordings, or the DMX monitor with
// its universe, its status line and the names of the show's channels.
import { useMemo, type ReactNode } from "react";
import type { Status } from "../api";
import { fixtureLibrary, useFixtureLibrary } from "../library/shared";
import { artNetAddress, universeLabel } from "../live/universeNames";
import { useLatestStatus, type LatestStatus } from "../live/useLiveStatus";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import type { ShowFixture } from "../show/types";
import { channelNames, type NamedFixture } from "./channels";
import { DmxMonitor } from "./DmxMonitor";
import "./dock.css";

export type DockTab = "shows" | "dmx";

/** The universes to choose from: those seen and those of the show's fixtures, ascending. */
export function monitorUniverses(seen: readonly number[], fixtures: readonly { universe: number }[]): number[] {
  return [...new Set([...seen, ...fixtures.map((f) => f.universe)])].sort((a, b) => a - b);
}

/** The fixtures of a universe whose mode the library knows, in the show's order. */
function namedFixtures(fixtures: readonly ShowFixture[], universe: number): NamedFixture[] {
  const out: NamedFixture[] = [];
  for (const f of fixtures) {
    if (f.universe !== universe) continue;
    const profile = fixtureLibrary.get(f.fixtureId);
    const mode = profile ? fixtureLibrary.mode(f.fixtureId, f.modeId) : undefined;
    if (profile && mode) out.push({ name: f.name, address: f.address, profile, mode });
  }
  return out;
}

/** The monitor's status line: the universe's Art-Net address, its live rate, and the selected fixture's channels. */
export function monitorStatus(status: Status | null, universe: number | null, selected: { name: string; universe: number; first: number; last: number } | null): string {
  if (universe === null) return "";
  let text = `Art-Net ${artNetAddress(universe)}`;
  const live = status && status.source !== "replay" ? status.node?.universes?.find((u) => u.portAddress === universe) : undefined;
  if (live) text += translate(" · {0} fps · {1} channels on", { 0: Math.round(live.fps), 1: live.nonZeroChannels });
  if (selected && selected.universe === universe) text += ` · ${selected.name}: ${selected.first}–${selected.last}`;
  return text;
}

export interface DockProps {
  tab: DockTab;
  onTab: (tab: DockTab) => void;
  onClose: () => void;
  status: Status | null;
  seen: readonly number[];
  fixtures: readonly ShowFixture[];
  /** The selected fixture, whose channels the monitor tints. */
  selected: ShowFixture | null;
  /** Every status record as it comes, for the live rate. */
  latestStatus?: LatestStatus;
  universe: number | null;
  onUniverse: (universe: number) => void;
  recordings: ReactNode;
}

export function Dock({ tab, onTab, onClose, latestStatus, seen, fixtures, selected, universe, onUniverse, recordings, ...props }: DockProps) {
  // the monitor's line follows the live rate of every record
  const status = useLatestStatus(latestStatus, props.status);
  const libraryVersion = useFixtureLibrary().version;
  const universes = monitorUniverses(seen, fixtures);
  const names = useMemo(
    () => (universe === null ? new Map<number, string>() : channelNames(namedFixtures(fixtures, universe), translate)),
    // the library's version: names come as the open library's modes load
    [fixtures, universe, libraryVersion],
  );
  const footprint = selected ? (fixtureLibrary.mode(selected.fixtureId, selected.modeId)?.footprint ?? 1) : 0;
  const range = selected && selected.universe === universe ? ([selected.address, Math.min(512, selected.address + footprint - 1)] as [number, number]) : null;
  const line =
    tab === "dmx"
      ? monitorStatus(status, universe, selected && range ? { name: selected.name, universe: selected.universe, first: range[0], last: range[1] } : null)
      : "";
  const title = tab === "shows" ? translate("Recordings") : translate("DMX Monitor");
  return (
    <section className="dock ui-chrome" aria-label={title}>
      <header className="dock-head">
        <div className="tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "shows"} onClick={() => onTab("shows")}>
            {translate("Recordings")}
          </button>
          <button type="button" role="tab" aria-selected={tab === "dmx"} onClick={() => onTab("dmx")}>
            {translate("DMX")}
          </button>
        </div>
        <span className="dock-status mono" role="status">
          {line}
        </span>
        {tab === "dmx" && (
          <select
            aria-label={translate("Universe")}
            value={universe ?? ""}
            disabled={universes.length === 0}
            onChange={(e) => onUniverse(Number(e.target.value))}
          >
            {universes.length === 0 ? (
              <option value="">{translate("No DMX yet")}</option>
            ) : (
              universes.map((u) => (
                <option key={u} value={u}>
                  {universeLabel(u)}
                </option>
              ))
            )}
          </select>
        )}
        <button type="button" className="icon-button" aria-label={translate("Close")} title={translate("Close")} onClick={onClose}>
          <Icon name="close" size={14} />
        </button>
      </header>
      <div className="dock-body">{tab === "shows" ? recordings : <DmxMonitor portAddress={universe} highlight={range} names={names} />}</div>
    </section>
  );
}
