// Colours as the show keeps them: [r, g, b] integers 0..255.

export type Rgb = [number, number, number];

/** The full-saturation colour of a hue in degrees. */
export function hueColor(degrees: number): Rgb {
  const f = (k: number) => {
    const n = (((k + degrees / 60) % 6) + 6) % 6;
    return Math.round(255 * (1 - Math.max(0, Math.min(n, 4 - n, 1))));
  };
  return [f(5), f(3), f(1)];
}
