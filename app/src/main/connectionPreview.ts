// What the connection button says while the stage previews an item of the
// Scenes tab instead of the DMX: the previewed item's name and, for an
// autoloop, where its player is.

import { useOpenItem } from "../effects/openItem";
import { autoloopPlayer } from "../effects/player";

/** A player's position, in beats (four to the bar). */
export interface LoopClock {
  position(): number;
}

export interface Previewing {
  name: string;
  /** An autoloop's bar count and its player; absent for a scene. */
  loop?: { bars: number; clock: LoopClock };
}

/** The bar the loop is in, counted from 1 and never past its last. */
export function currentBar(beats: number, bars: number): number {
  return Math.max(1, Math.min(bars, Math.floor(beats / 4) + 1));
}

/** The previewed name is shown when it gets at least 4 em of room, or all it needs when it is shorter. */
export function nameFits(room: number, needed: number, em: number): boolean {
  return room + 0.5 >= Math.min(4 * em, needed);
}

/** The item the stage previews, or null. */
export function usePreviewing(): Previewing | null {
  const open = useOpenItem();
  if (open.scene) return { name: open.scene.name };
  if (open.autoloop) return { name: open.autoloop.name, loop: { bars: open.autoloop.bars, clock: autoloopPlayer } };
  return null;
}
