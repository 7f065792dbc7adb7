// The settings window fits itself to its content: as wide as its design
// width at the interface size, as high as its content, both within the work
// area of its monitor, and moved inside that work area. The measuring is the
// caller's; this is the arithmetic and the loop that repeats a pass asked for
// while one runs.

/** The page's design width, in logical pixels at interface size 1. */
export const DESIGN_WIDTH = 460;

export interface Size {
  width: number;
  height: number;
}
export interface Position {
  x: number;
  y: number;
}
export interface MonitorInfo {
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
}

/** What a pass reads of the window and the page. Window figures are physical pixels, as the bridge answers them. */
export interface FitMeasure {
  monitor: MonitorInfo | null;
  outerSize: Size;
  innerSize: Size;
  outerPosition: Position;
  scaleFactor: number;
  /** The content's height in logical pixels (the interface size applied). */
  contentHeight: number;
  /** The page's own height in logical pixels (what of the inner height it covers). */
  pageHeight: number;
  zoom: number;
  /** The screen's available size in logical pixels, for a window without a monitor. */
  screen: Size;
}

export interface FitResult {
  /** The new inner size in logical pixels, when it must change. */
  size: Size | null;
  /** The new outer position in logical pixels, when it must change. */
  position: Position | null;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

export function windowFit(m: FitMeasure): FitResult {
  const k = m.scaleFactor > 0 ? m.scaleFactor : 1;
  const inner = { width: m.innerSize.width / k, height: m.innerSize.height / k };
  const frame = { width: Math.max(0, m.outerSize.width / k - inner.width), height: Math.max(0, m.outerSize.height / k - inner.height) };
  const area = m.monitor
    ? { width: m.monitor.workArea.size.width / k, height: m.monitor.workArea.size.height / k }
    : m.screen;
  const usable = { width: area.width - frame.width, height: area.height - frame.height };
  const width = Math.floor(Math.min(DESIGN_WIDTH * m.zoom, usable.width));
  const uncovered = Math.max(0, inner.height - m.pageHeight);
  const height = Math.min(Math.ceil(m.contentHeight + uncovered), Math.floor(usable.height));
  const size = Math.abs(inner.width - width) >= 1 || Math.abs(inner.height - height) >= 1 ? { width, height } : null;

  let position: Position | null = null;
  if (m.monitor) {
    const work = {
      x: m.monitor.workArea.position.x / k,
      y: m.monitor.workArea.position.y / k,
      width: area.width,
      height: area.height,
    };
    const at = { x: m.outerPosition.x / k, y: m.outerPosition.y / k };
    const outer = { width: width + frame.width, height: height + frame.height };
    const x = clamp(at.x, work.x, work.x + work.width - outer.width);
    const y = clamp(at.y, work.y, work.y + work.height - outer.height);
    if (Math.abs(x - at.x) >= 1 || Math.abs(y - at.y) >= 1) position = { x: Math.round(x), y: Math.round(y) };
  }
  return { size, position };
}

/**
 * Runs passes one at a time: a pass asked for while one runs makes the
 * running one repeat once it ends; after `stop` no pass starts, and the
 * running one sees `stopped()` true.
 */
export function fitLoop(pass: (stopped: () => boolean) => Promise<void>) {
  let running = false;
  let again = false;
  let stopped = false;
  const run = async () => {
    running = true;
    try {
      do {
        again = false;
        try {
          await pass(() => stopped);
        } catch (error) {
          console.warn("lumiko: fitting the settings window:", error);
        }
      } while (again && !stopped);
    } finally {
      running = false;
    }
  };
  return {
    request(): void {
      if (stopped) return;
      if (running) again = true;
      else void run();
    },
    stop(): void {
      stopped = true;
    },
    get running() {
      return running;
    },
  };
}
