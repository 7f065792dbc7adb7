// What the main window drops when another show becomes the active one (by a
// switch, a new show, a copy or a deletion): the first status only names the
// show the window starts with, which is no switch.

import { type Dispatch, type SetStateAction, useEffect, useRef, useState } from "react";

/** Runs `onSwitch` each time the active show changes from one show to another. */
export function useShowSwitch(activeShow: string | null, onSwitch: () => void): void {
  const last = useRef(activeShow);
  const latest = useRef(onSwitch);
  latest.current = onSwitch;
  useEffect(() => {
    if (last.current === activeShow) return;
    const before = last.current;
    last.current = activeShow;
    if (before !== null) latest.current();
  }, [activeShow]);
}

/** What is being placed on the stage; a show switch cancels it, since it belongs to the show that was left. */
export function usePlacing<T>(activeShow: string | null): [T | null, Dispatch<SetStateAction<T | null>>] {
  const [placing, setPlacing] = useState<T | null>(null);
  useShowSwitch(activeShow, () => setPlacing(null));
  return [placing, setPlacing];
}
