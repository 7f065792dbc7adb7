// Whether the main window is busy: a menu, popover or dialog of the frame is open. Keys and the native menu
// wait while it is.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

export function useBusy() {
  const [parts, setParts] = useState<Record<string, boolean>>({});
  const busy = Object.values(parts).some(Boolean);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  /** The setter a part reports its own state through. */
  const part = useCallback((name: string) => (b: boolean) => setParts((p) => (p[name] === b ? p : { ...p, [name]: b })), []);
  return { busy, busyRef, part };
}

/** A part's setter, made once. */
export function useBusyPart(part: (name: string) => (b: boolean) => void, name: string): (b: boolean) => void {
  return useMemo(() => part(name), [part, name]);
}

/** Reports a part as busy while `on`. */
export function useBusyWhile(part: (name: string) => (b: boolean) => void, name: string, on: boolean): void {
  const set = useBusyPart(part, name);
  useEffect(() => set(on), [set, on]);
}
