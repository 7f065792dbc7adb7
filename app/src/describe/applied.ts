// How many describe plans the user has applied (local storage
// "lumiko-describe-applied"), which decides whether example sentences are
// offered; every window follows the key.

import { useEffect, useState } from "react";
import { followStored, readStored, writeStored } from "../shell/storage";

export const APPLIED_KEY = "lumiko-describe-applied";
const EXAMPLES_KEY = "lumiko-describe-examples";
/** Examples are offered until this many plans were applied. */
export const EXAMPLES_UNTIL = 5;

/** The stored count; 0 when missing or unreadable. */
export function appliedCount(): number {
  const text = readStored(APPLIED_KEY);
  const n = text === null ? NaN : Number(text);
  return Number.isInteger(n) && n >= 0 ? n : 0;
}

export function addApplied(): void {
  writeStored(APPLIED_KEY, String(appliedCount() + 1));
}

/** The example sentences for an applied count; none from 5 on, and no haze example over the floor plan. */
export function describeExamples(applied: number, planShown: boolean): string[] | undefined {
  if (applied >= EXAMPLES_UNTIL) return undefined;
  const out = ["8 uplights along the back wall", "put 2 moving heads on totems either side of the booth"];
  if (!planShown) out.push("haze to 60%");
  return out;
}

/** The applied count, following changes from this and other windows; `bump` re-reads after this window's own change. */
export function useAppliedCount(): [number, () => void] {
  const [count, setCount] = useState(appliedCount);
  useEffect(() => {
    const reread = () => setCount(appliedCount());
    const stops = [followStored(APPLIED_KEY, reread), followStored(EXAMPLES_KEY, reread)];
    return () => stops.forEach((stop) => stop());
  }, []);
  return [count, () => setCount(appliedCount())];
}
