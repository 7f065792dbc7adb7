// What each fixture of the show gets from the controller, for the guide: no
// DMX at all, not its universe, moving now, patched past everything the
// controller has used, or quiet. Pure over a clock the caller passes in,
// with a hook that recomputes every second.
import { useEffect, useRef, useState } from "react";
import type { Status } from "../api";
import { useFixtureLibrary } from "../library/shared";
import { RECEIVING_MS } from "../live/connection";
import { dmxUniverses, type UniverseStore, UNIVERSE_SIZE } from "../live/universes";
import type { LightState } from "./guideModel";

/** A channel that changed this recently moves. */
export const MOVING_MS = 3000;
/** How long a universe must be watched before a fixture past its highest channel counts as beyond it. */
export const WATCH_MS = 120_000;
export const LIGHT_STATES_EVERY_MS = 1000;

export interface PatchedLight {
  id: string;
  universe: number;
  /** 1-based. */
  address: number;
  /** Channels of its mode (1 when the mode is unknown). */
  footprint: number;
}

export interface Watermark {
  /** When the universe was first seen, on the page clock. */
  since: number;
  /** The highest channel (1-based) that has carried a value above 0. */
  highest: number;
}

/** The watermarks brought up to date with the store: new universes start, gone ones are forgotten. */
export function updateWatermarks(held: ReadonlyMap<number, Watermark>, store: UniverseStore, now: number): Map<number, Watermark> {
  const next = new Map<number, Watermark>();
  for (const [port, entry] of store.universes) {
    let highest = held.get(port)?.highest ?? 0;
    for (let i = UNIVERSE_SIZE - 1; i >= highest; i--) {
      if (entry.data[i] !== 0) {
        highest = i + 1;
        break;
      }
    }
    next.set(port, { since: held.get(port)?.since ?? now, highest });
  }
  return next;
}

/** The universes that arrive: during a replay every one in the store; live, the node's seen lately. */
export function arrivingUniverses(status: Status | null, store: UniverseStore): Set<number> {
  if (!status) return new Set();
  if (status.source === "replay") return new Set(store.universes.keys());
  return new Set((status.node?.universes ?? []).filter((u) => u.lastSeenMsAgo < RECEIVING_MS).map((u) => u.portAddress));
}

export function lightStates(
  lights: readonly PatchedLight[],
  arriving: ReadonlySet<number>,
  store: UniverseStore,
  watermarks: ReadonlyMap<number, Watermark>,
  now: number,
): Map<string, LightState> {
  const out = new Map<string, LightState>();
  for (const light of lights) {
    const entry = store.universes.get(light.universe);
    if (arriving.size === 0) out.set(light.id, { kind: "idle" });
    else if (!arriving.has(light.universe) || !entry) out.set(light.id, { kind: "missing" });
    else {
      const first = Math.max(1, light.address);
      const last = Math.min(UNIVERSE_SIZE, first + Math.max(1, light.footprint) - 1);
      let moving = false;
      for (let ch = first; ch <= last && !moving; ch++) {
        const at = entry.changedAt[ch - 1];
        moving = at > 0 && now - at < MOVING_MS;
      }
      const mark = watermarks.get(light.universe);
      if (moving) out.set(light.id, { kind: "moving" });
      else if (mark && mark.highest > 0 && now - mark.since >= WATCH_MS && light.address > mark.highest)
        out.set(light.id, { kind: "beyond", upTo: mark.highest });
      else out.set(light.id, { kind: "quiet" });
    }
  }
  return out;
}

function sameStates(a: ReadonlyMap<string, LightState>, b: ReadonlyMap<string, LightState>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, s] of a) if (JSON.stringify(b.get(id)) !== JSON.stringify(s)) return false;
  return true;
}

const pageNow = () => performance.now();

/**
 * The show's fixtures' light states, recomputed at once and every second;
 * the map is replaced only when a state changes. The watermarks start over
 * when the status's source or the played file changes.
 */
export function useLightStates(
  fixtures: readonly { id: string; fixtureId: string; modeId: string; universe: number; address: number }[],
  status: Status | null,
): ReadonlyMap<string, LightState> {
  const library = useFixtureLibrary();
  const [states, setStates] = useState<ReadonlyMap<string, LightState>>(() => new Map());
  const marks = useRef(new Map<number, Watermark>());
  const statusRef = useRef(status);
  statusRef.current = status;
  const origin = `${status?.source ?? ""}|${status?.playback?.file ?? ""}`;
  useEffect(() => {
    marks.current = new Map();
  }, [origin]);
  useEffect(() => {
    const lights: PatchedLight[] = fixtures.map((f) => ({
      id: f.id,
      universe: f.universe,
      address: f.address,
      footprint: library.mode(f.fixtureId, f.modeId)?.footprint ?? 1,
    }));
    const tick = () => {
      const now = pageNow();
      marks.current = updateWatermarks(marks.current, dmxUniverses, now);
      const next = lightStates(lights, arrivingUniverses(statusRef.current, dmxUniverses), dmxUniverses, marks.current, now);
      setStates((held) => (sameStates(held, next) ? held : next));
    };
    tick();
    const timer = setInterval(tick, LIGHT_STATES_EVERY_MS);
    return () => clearInterval(timer);
  }, [fixtures, library, library.version]);
  return states;
}
