// The port addresses the page's universe store holds, for the panels that list universes.
import { useEffect, useState } from "react";
import { dmxUniverses } from "./universes";

/** How often the page's universe store is read for the port addresses it holds. */
const SEEN_POLL_MS = 300;

/** The port addresses of the page's universe store, replaced only when the sorted list changes. */
export function useSeenUniverses(): number[] {
  const [seen, setSeen] = useState<number[]>(() => dmxUniverses.portAddresses());
  useEffect(() => {
    const timer = setInterval(() => {
      const next = dmxUniverses.portAddresses();
      setSeen((held) => (held.length === next.length && held.every((p, i) => p === next[i]) ? held : next));
    }, SEEN_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return seen;
}
