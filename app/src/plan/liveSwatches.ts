// The plan's live fills: each fixture's colour now, from the same channels and
// visual state that light the stage, as a CSS colour for its symbol.

import { visualState, type VisualState } from "../decode";
import { average, srgbBytes } from "../decode/color";
import type { FixtureLibrary } from "../library/library";
import { fixtureChannels } from "../live/fixtureChannels";
import type { ShowFixture } from "../show/types";

type Rgb = readonly [number, number, number];

/** The colour a fixture shows from above, linear RGB. */
export function swatchOf(state: VisualState): Rgb {
  switch (state.kind) {
    case "uplight":
      return state.color;
    case "pixel-tube":
    case "flash":
      return average(state.cells);
    case "moving-head":
      return average(state.lens).map((c) => c * state.level) as unknown as Rgb;
    case "derby":
    case "laser":
      return average(state.colors);
    case "multi":
      return average(state.units.map(swatchOf));
  }
}

/** A linear colour as CSS; a dark fixture stays a dark grey so its symbol still shows. */
export function swatchCss(color: Rgb): string {
  const [r, g, b] = srgbBytes(color);
  return r + g + b < 30 ? "rgb(92, 96, 106)" : `rgb(${r}, ${g}, ${b})`;
}

/** Each fixture's live fill, or none when the library doesn't know its mode. */
export function liveSwatches(fixtures: readonly ShowFixture[], library: Pick<FixtureLibrary, "get" | "mode">, timeMs: number): Map<string, string> {
  const out = new Map<string, string>();
  for (const f of fixtures) {
    const profile = library.get(f.fixtureId);
    const mode = library.mode(f.fixtureId, f.modeId);
    if (!profile || !mode) continue;
    const decoded = fixtureChannels({ id: f.id, universe: f.universe, address: f.address }, mode);
    out.set(f.id, swatchCss(swatchOf(visualState(profile, mode, decoded, timeMs, f.address))));
  }
  return out;
}
