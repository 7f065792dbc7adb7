// What a typed value field reads from its text and where the arrow keys take
// it: a number with "." or "," as the decimal mark, an optional "%" or "s",
// rounded to the field's decimals and kept within its bounds.

export interface FieldBounds {
  min: number;
  max: number;
  decimals: number;
}

const NUMBER = /^\s*([+-]?)\s*(\d+(?:[.,]\d*)?|[.,]\d+)\s*(?:%|s)?\s*$/i;

export function roundTo(value: number, decimals: number): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

const within = (value: number, { min, max, decimals }: FieldBounds) => Math.min(max, Math.max(min, roundTo(value, decimals)));

/** The number the text names, rounded and clamped; null when the text is no number. */
export function parseFieldValue(text: string, bounds: FieldBounds): number | null {
  const m = NUMBER.exec(text);
  if (!m) return null;
  const n = Number(`${m[1]}${m[2].replace(",", ".")}`);
  if (!Number.isFinite(n)) return null;
  return within(n, bounds);
}

/**
 * The value one arrow press makes of the text: `direction` steps (ten with
 * Shift) from the typed number, else from the field's value, else from min.
 */
export function stepFieldValue(text: string, value: number | null, bounds: FieldBounds & { step: number }, direction: 1 | -1, large: boolean): number {
  const from = parseFieldValue(text, { ...bounds, min: -Infinity, max: Infinity }) ?? value ?? bounds.min;
  return within(from + direction * bounds.step * (large ? 10 : 1), bounds);
}

/** Whether a commit of the text changes anything: it parses and differs from the value, or the field is mixed. */
export function fieldCommit(text: string, value: number | null, mixed: boolean, bounds: FieldBounds): number | null {
  const parsed = parseFieldValue(text, bounds);
  if (parsed === null) return null;
  return mixed || parsed !== value ? parsed : null;
}
