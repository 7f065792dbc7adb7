// Frame times of the stage in whole milliseconds, for the usage figures:
// a counter per millisecond of gap and the median and 95th percentile of them.

const SIZE = 1001;
const MIN_FRAMES = 60;

export interface FrameTimeResult {
  frames: number;
  frameMsP50: number;
  frameMsP95: number;
}

export class FrameTimeHistogram {
  private counts = new Uint32Array(SIZE);
  private frames = 0;
  private previous: number | null = null;

  sample(now: number, hidden: boolean): void {
    if (hidden) {
      this.previous = null;
      return;
    }
    const previous = this.previous;
    this.previous = now;
    if (previous === null) return;
    const gap = now - previous;
    if (gap <= 0 || gap > 1000) return;
    this.counts[Math.max(1, Math.round(gap))]++;
    this.frames++;
  }

  /** The figures since the last take (none under 60 frames); clears the counters. */
  take(): FrameTimeResult | null {
    const frames = this.frames;
    let result: FrameTimeResult | null = null;
    if (frames >= MIN_FRAMES) {
      const at = (share: number) => {
        const need = Math.ceil(share * frames);
        let sum = 0;
        for (let ms = 0; ms < SIZE; ms++) {
          sum += this.counts[ms];
          if (sum >= need) return ms;
        }
        return SIZE - 1;
      };
      result = { frames, frameMsP50: at(0.5), frameMsP95: at(0.95) };
    }
    this.counts.fill(0);
    this.frames = 0;
    return result;
  }
}
