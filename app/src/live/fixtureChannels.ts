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
}

/** Test values per fixture id (index = channel offset from the fixture's first channel). */
export interface ChannelTestValues {
  get(fixtureId: string): ArrayLike<number> | null | undefined;
}

export interface ChannelSources {
  autoloopPlayer: ChannelDriver | null;
  scenePreview: ChannelDriver | null;
  channelTester: ChannelTestValues | null;
}

const sources: ChannelSources = { autoloopPlayer: null, scenePreview: null, channelTester: null };

/** Registers (or, with null, removes) the sources that override live DMX. */
export function setChannelSources(next: Partial<ChannelSources>): void {
  Object.assign(sources, next);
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
