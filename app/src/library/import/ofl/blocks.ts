// How a mode's channels split into blocks: head, ring and repeating cells, a
// block per unit of a fixture of several lights, or a block per pixel.

import type { ChannelBlock } from "../../profile/types";
import { distinct, EMITTER_ATTRIBUTES, RING_ATTRIBUTES } from "./record";

/** Splits one mode's attribute names into head, ring and one repeating cells block. */
export function splitBlocks(names: readonly string[], movingHead: boolean): ChannelBlock[] {
  const parts: ("head" | "ring" | "cells")[] = names.map(() => "head");
  let best: { start: number; period: number; count: number } | undefined;
  // counts[r]: how many times the window of n names from r repeats back to back from r, counted from the end (the
  // window from r + n counts one fewer when it is the same), so each period reads the names a bounded number of times
  const counts = new Array<number>(names.length);
  for (let n = 1; n <= 12; n++) {
    for (let r = names.length - n; r >= 0; r--) {
      let same = r + 2 * n <= names.length;
      for (let i = 0; same && i < n; i++) same = names[r + i] === names[r + n + i];
      counts[r] = same ? counts[r + n] + 1 : 1;
    }
    for (let r = 0; r + 2 * n <= names.length; r++) {
      const window = names.slice(r, r + n);
      if (!window.some((a) => EMITTER_ATTRIBUTES.includes(a))) continue;
      if (window.some((a) => a.startsWith("pan") || a.startsWith("tilt"))) continue;
      const count = counts[r];
      if (count < 2) continue;
      if (!best || n * count > best.period * best.count) best = { start: r, period: n, count };
    }
  }
  if (best) for (let i = best.start; i < best.start + best.period * best.count; i++) parts[i] = "cells";

  if (movingHead) {
    const dimmers = names.map((a, i) => (a === "dimmer" && parts[i] === "head" ? i : -1)).filter((i) => i >= 0);
    if (dimmers.length >= 2) {
      let start = dimmers[1];
      const before = start - 1;
      if (before > dimmers[0] && parts[before] === "head" && names[before] === "strobe") start = before;
      for (let i = start; i < names.length && parts[i] === "head" && RING_ATTRIBUTES.includes(names[i]); i++) parts[i] = "ring";
    }
  }

  const blocks: ChannelBlock[] = [];
  for (let i = 0; i < names.length; ) {
    if (best && i === best.start) {
      blocks.push({ part: "cells", repeat: best.count, channels: names.slice(i, i + best.period) });
      i += best.period * best.count;
      continue;
    }
    let j = i;
    while (j < names.length && parts[j] === parts[i] && !(best && j === best.start)) j++;
    blocks.push({ part: parts[i], channels: names.slice(i, j) });
    i = j;
  }
  return blocks;
}

export interface PlacedChannel {
  attr: string;
  units: string[];
  pixel?: string;
}

export function multiBlocks(channels: readonly PlacedChannel[]): ChannelBlock[] {
  const blocks: ChannelBlock[] = [];
  const sameUnits = (a: PlacedChannel, b: PlacedChannel) => a.units.join("\u0000") === b.units.join("\u0000");
  for (let i = 0; i < channels.length; ) {
    let j = i;
    while (j < channels.length && sameUnits(channels[j], channels[i])) j++;
    const run = channels.slice(i, j);
    i = j;
    const flash = run[0].units.length === 1 && run[0].units[0] === "flash" && run.every((c) => c.pixel !== undefined);
    if (flash) {
      const pixels = distinct(run.map((c) => c.pixel));
      if (pixels.length > 1 && run.length % pixels.length === 0) {
        const per = run.length / pixels.length;
        blocks.push({ part: "cells", unit: "flash", repeat: pixels.length, channels: run.slice(0, per).map((c) => c.attr) });
        continue;
      }
    }
    const block: ChannelBlock = { part: "head", channels: run.map((c) => c.attr) };
    if (run[0].units.length === 1) block.unit = run[0].units[0];
    else if (run[0].units.length > 1) block.unit = [...run[0].units];
    blocks.push(block);
  }
  return blocks;
}

export function pixelBlocks(channels: readonly { attr: string; pixel?: string }[]): ChannelBlock[] {
  const numbers = new Map<string, number>();
  for (const c of channels) if (c.pixel !== undefined && !numbers.has(c.pixel)) numbers.set(c.pixel, numbers.size);
  const blocks: ChannelBlock[] = [];
  for (let i = 0; i < channels.length; ) {
    let j = i;
    while (j < channels.length && channels[j].pixel === channels[i].pixel) j++;
    const names = channels.slice(i, j).map((c) => c.attr);
    const pixel = channels[i].pixel;
    i = j;
    if (pixel === undefined) {
      blocks.push({ part: "head", channels: names });
      continue;
    }
    const n = numbers.get(pixel)!;
    const prev = blocks[blocks.length - 1];
    if (
      prev?.part === "cells" &&
      prev.channels.join("\u0000") === names.join("\u0000") &&
      (prev.cellStart as number) + (prev.repeat ?? 1) === n
    ) {
      prev.repeat = (prev.repeat ?? 1) + 1;
      continue;
    }
    blocks.push({ part: "cells", repeat: 1, cellStart: n, channels: names });
  }
  let reached = 0;
  for (const block of blocks) {
    if (block.part !== "cells") continue;
    const start = block.cellStart as number;
    if (start === reached) delete block.cellStart;
    reached = Math.max(reached, start + (block.repeat ?? 1));
  }
  return blocks;
}

export function unitKindFromName(name: string, attrs: ReadonlySet<string>): string | undefined {
  if (attrs.has("pan") && attrs.has("tilt"))
    return attrs.has("gobo") || attrs.has("colorWheel") ? "moving-head-spot" : "moving-head-wash";
  const lower = name.toLowerCase();
  if (/derby|moonflower|flower/.test(lower)) return "derby";
  if (lower.includes("laser")) return "laser";
  if (/strobe|flash/.test(lower)) return "flash";
  if (/par|wash|spot/.test(lower)) return "uplight";
  return undefined;
}
