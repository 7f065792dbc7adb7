// Adaptive pixel ratio: the stage samples every frame's time stamp; the
// governor judges one-second windows by their share of slow frames and steps
// the drawing resolution down when frames are too often slow and back up after
// a long smooth stretch, undoing a drop that did not help.

const SLOW_MS = (1000 / 60) * 1.4;
const PAUSE_MS = 250;
const WINDOW_MS = 1000;
const SETTLE = 2;
const BAD_SHARE = 0.1;
const SMOOTH_SHARE = 0.05;
const BAD_IN_A_ROW = 3;
const RAISE_AFTER = 20;
const RAISE_AFTER_MAX = 640;
const RECENT_RAISE = 120;
const BLOCK_FOR = 60;
const BLOCK_FOR_MAX = 640;

/** The pixel ratios the governor steps through, the ceiling first. */
export function governorSteps(ceiling: number): number[] {
  return [ceiling, ...[2, 1.5, 1.25, 1].filter((r) => r < ceiling - 0.01 && r >= 1)];
}

export class QualityGovernor {
  readonly steps: number[];
  private levelIndex = 0;
  private previous: number | null = null;
  private lastGapPause = false;
  private frames = 0;
  private slow = 0;
  private elapsed = 0;
  private settle = SETTLE;
  private bad = 0;
  private smooth = 0;
  private raiseAfter = RAISE_AFTER;
  private sinceRaise = Infinity;
  private checkDrop = false;
  private droppedFps = 0;
  private droppedShare = 0;
  private blocked = 0;
  private blockFor = BLOCK_FOR;

  constructor(ceiling: number) {
    this.steps = governorSteps(ceiling);
  }

  get level(): number {
    return this.levelIndex;
  }

  get ratio(): number {
    return this.steps[this.levelIndex];
  }

  /** One frame's time stamp (ms); answers true when the pixel ratio changed. */
  sample(now: number, hidden: boolean): boolean {
    if (hidden) {
      this.previous = null;
      return false;
    }
    const gap = this.previous === null ? 0 : now - this.previous;
    this.previous = now;
    if (gap <= 0) return false;
    if (gap > PAUSE_MS) {
      const twice = this.lastGapPause;
      this.lastGapPause = true;
      if (!twice) return false;
    } else this.lastGapPause = false;
    this.frames++;
    if (gap > SLOW_MS) this.slow++;
    this.elapsed += gap;
    if (this.elapsed < WINDOW_MS) return false;
    const share = this.slow / this.frames;
    const fps = (this.frames * 1000) / this.elapsed;
    this.frames = 0;
    this.slow = 0;
    this.elapsed = 0;
    return this.judge(share, fps);
  }

  /** Judges one closed window; answers true when the level changed. */
  judge(share: number, fps: number): boolean {
    if (this.settle > 0) {
      this.settle--;
      return false;
    }
    if (this.blocked > 0) this.blocked--;
    this.sinceRaise++;
    const bad = share >= BAD_SHARE;
    if (this.checkDrop) {
      this.checkDrop = false;
      const helped = fps >= 1.1 * this.droppedFps || share <= 0.75 * this.droppedShare;
      if (bad && !helped && this.levelIndex > 0) {
        this.blocked = this.blockFor;
        this.blockFor = Math.min(BLOCK_FOR_MAX, this.blockFor * 2);
        return this.change(this.levelIndex - 1);
      }
    }
    this.bad = bad ? this.bad + 1 : 0;
    if (share <= SMOOTH_SHARE) {
      this.smooth++;
      this.blocked = 0;
      this.blockFor = BLOCK_FOR;
    } else this.smooth = 0;
    const last = this.levelIndex === this.steps.length - 1;
    if (!last && bad && (this.sinceRaise === 1 || (this.bad >= BAD_IN_A_ROW && this.blocked === 0))) {
      this.raiseAfter = this.sinceRaise <= RECENT_RAISE ? Math.min(RAISE_AFTER_MAX, 2 * this.raiseAfter) : RAISE_AFTER;
      this.checkDrop = true;
      this.droppedFps = fps;
      this.droppedShare = share;
      return this.change(this.levelIndex + 1);
    }
    if (this.smooth >= this.raiseAfter && this.levelIndex > 0) {
      this.sinceRaise = 0;
      return this.change(this.levelIndex - 1);
    }
    return false;
  }

  private change(level: number): boolean {
    this.levelIndex = level;
    this.bad = 0;
    this.smooth = 0;
    this.settle = SETTLE;
    return true;
  }
}
