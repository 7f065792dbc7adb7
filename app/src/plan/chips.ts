// Moving the plan's measure labels apart, so that none covers another.

/** A label by its anchor: the middle of its baseline, and its size. */
export interface Chip {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Roughly how wide a label of the plan's 11 px text is. */
export const chipWidth = (text: string) => text.length * 6.2 + 4;
export const CHIP_HEIGHT = 13;

const box = (c: Chip) => ({ left: c.x - c.w / 2, right: c.x + c.w / 2, top: c.y - c.h + 2, bottom: c.y + 2 });
const overlaps = (a: Chip, b: Chip) => {
  const p = box(a);
  const q = box(b);
  return p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
};

/**
 * Places the labels in order: each keeps its spot when it covers none placed before it (the first ones are
 * fixed, such as the room's size), else takes the nearest free spot a step of its height above or below;
 * every label stays inside the area. Answers the labels' new anchors.
 */
export function spreadChips(chips: readonly Chip[], area: { width: number; height: number }, fixed = 0): Chip[] {
  const inside = (c: Chip): Chip => ({
    ...c,
    x: Math.min(Math.max(c.x, c.w / 2), Math.max(c.w / 2, area.width - c.w / 2)),
    y: Math.min(Math.max(c.y, c.h), Math.max(c.h, area.height - 2)),
  });
  const placed: Chip[] = [];
  chips.forEach((chip, i) => {
    if (i < fixed) {
      placed.push(chip);
      return;
    }
    const start = inside(chip);
    let chosen = start;
    for (let step = 0; step <= 12; step++) {
      const tries = step === 0 ? [0] : [step, -step];
      const free = tries.map((k) => inside({ ...start, y: start.y + k * (chip.h + 1) })).find((c) => !placed.some((p) => overlaps(c, p)));
      if (free) {
        chosen = free;
        break;
      }
    }
    placed.push(chosen);
  });
  return placed;
}
