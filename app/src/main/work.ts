// Work the user waits for (placing fixtures, adding a venue's lights): a line on the stage says it is under way.
// The line is drawn first; the work runs once the window has painted it, and the line goes once the stage has
// drawn the result (two frames later: a frame waits for the work it follows).
import { useCallback, useState } from "react";

/** After the next painted frame; a window that paints no frames (hidden) still goes on, a moment later. */
function afterTwoFrames(then: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    then();
  };
  requestAnimationFrame(() => requestAnimationFrame(once));
  setTimeout(once, 500);
}

export function useWork() {
  const [working, setWorking] = useState<string | null>(null);
  /** Shows `text` while `job` runs (it runs after the next painted frame). */
  const work = useCallback((text: string, job: () => void) => {
    setWorking(text);
    afterTwoFrames(() => {
      try {
        job();
      } finally {
        afterTwoFrames(() => setWorking((now) => (now === text ? null : now)));
      }
    });
  }, []);
  return { working, work };
}
