// Show names as the shows menu shows and proposes them: display names that
// tell equal names apart, names made unique, and the next number of a name.

import type { ShowInfo } from "../api";

/** The longest show name, in whole characters. */
export const SHOW_NAME_MAX = 60;

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

/** The name cut to at most `max` whole characters (never inside an emoji or an accented letter), trailing spaces removed. */
export function cutName(name: string, max: number = SHOW_NAME_MAX): string {
  return graphemes(name).slice(0, Math.max(0, max)).join("").trimEnd();
}

/**
 * The suffix each show gets in the menu, by id: "" for a name that occurs
 * once, else " (n)" with n counting from 1 per name, skipping any result that
 * equals an existing name or a suffix already given.
 */
export function displaySuffixes(shows: readonly ShowInfo[]): Map<string, string> {
  const counts = new Map<string, number>();
  for (const s of shows) counts.set(s.name, (counts.get(s.name) ?? 0) + 1);
  const used = new Set(shows.map((s) => s.name));
  const next = new Map<string, number>();
  const out = new Map<string, string>();
  for (const s of shows) {
    if ((counts.get(s.name) ?? 0) < 2) {
      out.set(s.id, "");
      continue;
    }
    let n = next.get(s.name) ?? 1;
    while (used.has(`${s.name} (${n})`)) n++;
    used.add(`${s.name} (${n})`);
    next.set(s.name, n + 1);
    out.set(s.id, ` (${n})`);
  }
  return out;
}

function numbered(base: string, n: number): string {
  const suffix = ` ${n}`;
  return cutName(base, SHOW_NAME_MAX - suffix.length) + suffix;
}

/** The name cut to the limit; when it is taken, the first free "base n" from 2 up, within the limit. */
export function uniqueName(name: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  const cut = cutName(name);
  if (!names.has(cut)) return cut;
  for (let n = 2; ; n++) {
    const candidate = numbered(cut, n);
    if (!names.has(candidate)) return candidate;
  }
}

/**
 * The name of a copy: a name ending in a space and a number of at least 2
 * whose base is an existing show name continues at that number plus one;
 * any other name is made unique.
 */
export function nextNumberName(name: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  const match = /^(.*) (\d+)$/u.exec(name);
  if (match) {
    const [, base, digits] = match;
    const number = Number(digits);
    if (number >= 2 && Number.isSafeInteger(number) && names.has(base)) {
      for (let n = number + 1; ; n++) {
        const candidate = numbered(base, n);
        if (!names.has(candidate)) return candidate;
      }
    }
  }
  return uniqueName(name, names);
}
