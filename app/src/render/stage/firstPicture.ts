// The moment a window's stage has drawn its first picture: the start-up benchmark reads it from the page's
// performance marks, and start-up work the picture doesn't need waits for it.

/** The performance mark a stage view sets when it has drawn its first picture. */
export const FIRST_PICTURE_MARK = "lumiko:first-stage-picture";

/** How long start-up work waits for the first picture at most (a window that starts hidden draws none). */
export const FIRST_PICTURE_WAIT_MS = 5000;

let marked = false;

/** Notes that a stage of this page has drawn a picture (the first call sets the mark; later ones cost nothing). */
export function markFirstPicture(): void {
  if (marked) return;
  marked = true;
  performance.mark(FIRST_PICTURE_MARK);
}

/**
 * Runs `work` once the page's stage has drawn its first picture, or after `boundMs` when it has drawn none by
 * then; at once when it already has.
 */
export function afterFirstPicture(work: () => void, boundMs = FIRST_PICTURE_WAIT_MS): void {
  let done = false;
  let observer: PerformanceObserver | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    if (done) return;
    done = true;
    observer?.disconnect();
    clearTimeout(timer);
    work();
  };
  if (performance.getEntriesByName(FIRST_PICTURE_MARK).length > 0) return run();
  if (typeof PerformanceObserver !== "undefined") {
    observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName(FIRST_PICTURE_MARK).length > 0) run();
    });
    observer.observe({ type: "mark" });
  }
  timer = setTimeout(run, boundMs);
}
