// The numbers of the fade controls: the slider's scale (linear to 5 s over
// the first half, then to 30 s), the fade curve's drawing box and ramp widths,
// and the share of the scene while the fade demo runs.

export const FADE_MAX_S = 30;
const KNEE_S = 5;

/** The slider position 0..100 of a fade in seconds. */
export function fadeSliderValue(seconds: number): number {
  const s = Math.min(FADE_MAX_S, Math.max(0, seconds));
  return s <= KNEE_S ? (s / KNEE_S) * 50 : 50 + ((s - KNEE_S) / (FADE_MAX_S - KNEE_S)) * 50;
}

/** The fade in seconds (to 0.1 s) of a slider position 0..100. */
export function fadeFromSlider(position: number): number {
  const p = Math.min(100, Math.max(0, position));
  const s = p <= 50 ? (p / 50) * KNEE_S : KNEE_S + ((p - 50) / 50) * (FADE_MAX_S - KNEE_S);
  return Math.round(s * 10) / 10;
}

/** The fade curve is drawn in a box this wide, its ramps between `rampLeft` and `rampRight`. */
export const fadeCurveBox = { width: 300, rampLeft: 16, rampRight: 284 } as const;

/** The drawn width of a ramp of that many seconds: 0, or 10 to 90 units. */
export function fadeRampWidth(seconds: number): number {
  if (!(seconds > 0)) return 0;
  return 10 + Math.sqrt(Math.min(seconds, FADE_MAX_S) / FADE_MAX_S) * 80;
}

/** Seconds of the demo without the scene before it fades in, of the hold, and without it at the end. */
export const FADE_DEMO_LEAD_S = 1;
export const FADE_DEMO_HOLD_S = 2;
export const FADE_DEMO_TAIL_S = 1;

/** How long the demo of these fades runs, in seconds. */
export const fadeDemoLength = (fadeIn: number, fadeOut: number) => FADE_DEMO_LEAD_S + fadeIn + FADE_DEMO_HOLD_S + fadeOut + FADE_DEMO_TAIL_S;

/**
 * The scene's share t seconds into the demo: none for a second, fading in,
 * held for two seconds, fading out, none for a second, then whole again. A
 * zero fade is a cut.
 */
export function fadeDemoMix(t: number, fadeIn: number, fadeOut: number): number {
  let r = t - FADE_DEMO_LEAD_S;
  if (r < 0) return 0;
  if (r < fadeIn) return r / fadeIn;
  r -= fadeIn;
  if (r < FADE_DEMO_HOLD_S) return 1;
  r -= FADE_DEMO_HOLD_S;
  if (r < fadeOut) return 1 - r / fadeOut;
  r -= fadeOut;
  if (r < FADE_DEMO_TAIL_S) return 0;
  return 1;
}
