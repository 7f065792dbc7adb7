// Where a fixture's channel values come from before they are decoded: the
// autoloop player, the scene preview, the channel tester or the live DMX, in
// that order. The first three register themselves here when they exist.

import { type DecodedChannels, decodeChannels, emptyDecoded } from "../decode";
import type { CompiledMode } from "../library/compile/compile";
import { type UniverseStore, dmxUniverses } from "./universes";

/** A fixture of the show as far as its channels go. */
export interface PatchedFixture {
  id: string;
  /** Port address of its universe. */
  universe: number;
  /** 1-based DMX address of its first channel. */
  address: number;
}

/** A source that drives some fixtures: fills `decoded` and answers it, or answers nothing when it doesn't drive the fixture. */
export interface ChannelDriver {
  read(fixture: PatchedFixture, mode: CompiledMode, decoded: DecodedChannels): DecodedChannels | null | undefined;
  /** Whether what it answers changes with time alone (a playing loop, a movement, a fade). */
  animating?(): boolean;
  /** Calls the listener whenever what it answers changes; answers the unsubscribe. */
  subscribe?(listener: () => void): () => void;
}

/** Test values per fixture id (index = channel offset from the fixture's first channel). */
export interface ChannelTestValues {
  get(fixtureId: string): ArrayLike<number> | null | undefined;
  subscribe?(listener: () => void): () => void;
}

export interface ChannelSources {
  autoloopPlayer: ChannelDriver | null;
  scenePreview: ChannelDriver | null;
  channelTester: ChannelTestValues | null;
}

const sources: ChannelSources = { autoloopPlayer: null, scenePreview: null, channelTester: null };
const unsubscribes = new Map<keyof ChannelSources, () => void>();
const listeners = new Set<() => void>();

function sourcesChanged(): void {
  for (const listener of listeners) listener();
}

/** Registers (or, with null, removes) the sources that override live DMX. */
export function setChannelSources(next: Partial<ChannelSources>): void {
  for (const key of Object.keys(next) as (keyof ChannelSources)[]) {
    unsubscribes.get(key)?.();
    unsubscribes.delete(key);
    const source = next[key];
    const unsubscribe = source?.subscribe?.(sourcesChanged);
    if (unsubscribe) unsubscribes.set(key, unsubscribe);
  }
  Object.assign(sources, next);
  sourcesChanged();
}

/** Calls the listener whenever a source that overrides live DMX changes what it answers; answers the unsubscribe. */
export function onChannelSourcesChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether a source that overrides live DMX changes its values with time alone. */
export function channelSourcesAnimating(): boolean {
  return (sources.autoloopPlayer?.animating?.() ?? false) || (sources.scenePreview?.animating?.() ?? false);
}

/** The fixture's decoded channels for this frame, written into `decoded`. */
export function fixtureChannels(
  fixture: PatchedFixture,
  mode: CompiledMode,
  decoded?: DecodedChannels,
  universes: UniverseStore = dmxUniverses,
): DecodedChannels {
  const { autoloopPlayer, scenePreview } = sources;
  if (autoloopPlayer) {
    const driven = autoloopPlayer.read(fixture, mode, (decoded ??= emptyDecoded()));
    if (driven) return driven;
  }
  if (scenePreview) {
    const driven = scenePreview.read(fixture, mode, (decoded ??= emptyDecoded()));
    if (driven) return driven;
  }
  const tested = sources.channelTester?.get(fixture.id);
  if (tested) return decodeChannels(mode, tested, 1, decoded);
  return decodeChannels(mode, universes.universes.get(fixture.universe)?.data, fixture.address, decoded);
}
