// The number and length inputs shared by every form of the interface: bounds,
// decimals, steppers held down to repeat, strict fields that send only when
// left, mixed values, compact badges and locked fields.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { translate } from "./i18n";
import { clampLength, formatFeetInches, INCH, FOOT, parseLength, useUnits } from "./units";
import "./controls.css";

/** The value as shown: with decimals, trailing zeros and point removed; without, rounded. */
export function numberText(value: number, decimals = 0): string {
  if (!Number.isFinite(value)) return "";
  if (decimals <= 0) return String(Math.round(value));
  return value.toFixed(decimals).replace(/\.?0+$/, "");
}

/** A typed text read: nothing when empty, the number when it is finite and within the bounds, else invalid. */
export function parseNumber(text: string, min = -Infinity, max = Infinity, decimals = 0): { value?: number; valid: boolean } {
  const t = text.trim().replace(",", ".");
  if (t === "") return { valid: true };
  const n = Number(t);
  if (!/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(t) || !Number.isFinite(n) || n < min || n > max) return { valid: false };
  return { value: decimals <= 0 ? Math.round(n) : n, valid: true };
}

/** One step from a value, clamped and rounded to the larger of the decimals and 6 digits. */
export function stepNumber(value: number, step: number, min = -Infinity, max = Infinity, decimals = 0): number {
  const digits = Math.max(decimals, 6);
  const next = Math.min(max, Math.max(min, value + step));
  return Number(next.toFixed(digits));
}

/** A press steps at once; held, it steps again after this long… */
export const HOLD_MS = 400;
/** …and then every this long. */
export const REPEAT_MS = 70;

/** What a text field of numbers or lengths reads and writes. */
interface FieldReader {
  /** The value as text. */
  show: (value: number) => string;
  /** Empty text gives no value; invalid text gives `valid` false. */
  read: (text: string) => { value?: number; valid: boolean };
  /** The value after one step up (1) or down (-1), large with Shift; clamped. */
  step: (from: number, direction: 1 | -1, large: boolean) => number;
  /** The message of a strict field left with an invalid text. */
  invalidMessage: () => string;
}

interface FieldShellProps extends Omit<SharedFieldProps, "min" | "max"> {
  reader: FieldReader;
  min: number;
  max: number;
  unit?: string;
  inputMode: "decimal" | "text";
}

function FieldShell(props: FieldShellProps) {
  const { reader, label, value, onChange, min, max, strict, mixed, stepper, onLocked } = props;
  const shown = (v: number) => (mixed ? "" : reader.show(v));
  const [text, setTextState] = useState(() => shown(value));
  const [invalid, setInvalid] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // The text as typed, read by the handlers that run before React renders again.
  const textRef = useRef(text);
  const focused = useRef(false);
  const discarding = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(value);
  latest.current = value;
  const readerRef = useRef(reader);
  readerRef.current = reader;

  const setText = (next: string) => {
    textRef.current = next;
    setTextState(next);
  };
  const shownText = shown(value);
  useEffect(() => {
    if (!focused.current) setText(shownText);
  }, [shownText]);
  useEffect(() => () => stopRepeat(), []);

  const send = (n: number) => {
    if (mixed || n !== latest.current) onChange(n);
  };
  const onText = (next: string) => {
    setText(next);
    setMessage(null);
    const parsed = reader.read(next);
    setInvalid(!parsed.valid);
    if (!strict && parsed.value !== undefined) send(parsed.value);
  };
  const leave = () => {
    focused.current = false;
    if (discarding.current) discarding.current = false;
    else if (strict) {
      const parsed = reader.read(textRef.current);
      if (!parsed.valid) setMessage(reader.invalidMessage());
      else if (parsed.value !== undefined) send(parsed.value);
    }
    setInvalid(false);
    setText(shown(latest.current));
  };
  const stepOnce = (direction: 1 | -1, large = false) => {
    const parsed = readerRef.current.read(textRef.current);
    const from = parsed.value ?? latest.current;
    const next = readerRef.current.step(from, direction, large);
    setText(readerRef.current.show(next));
    setInvalid(false);
    setMessage(null);
    if (mixed || next !== latest.current) {
      latest.current = next;
      onChange(next);
    }
  };
  function stopRepeat() {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }
  const startRepeat = (direction: 1 | -1) => {
    stopRepeat();
    stepOnce(direction);
    const again = () => {
      stepOnce(direction);
      timer.current = setTimeout(again, REPEAT_MS);
    };
    timer.current = setTimeout(() => {
      timer.current = setTimeout(again, REPEAT_MS);
    }, HOLD_MS);
  };

  const locked = onLocked !== undefined;
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (locked) {
      if (e.key !== "Tab" && e.key !== "Shift") {
        e.preventDefault();
        onLocked();
      }
      return;
    }
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      stepOnce(e.key === "ArrowUp" ? 1 : -1, e.shiftKey);
    } else if (e.key === "Enter") e.currentTarget.blur();
    else if (e.key === "Escape") {
      e.stopPropagation();
      if (strict) {
        discarding.current = true;
        setMessage(null);
      }
      e.currentTarget.blur();
    }
  };

  const input = (
    <input
      id={props.id}
      name={props.name}
      type="text"
      inputMode={props.inputMode}
      aria-label={label}
      aria-invalid={invalid || message !== null}
      title={props.title}
      disabled={props.disabled}
      readOnly={locked}
      value={text}
      placeholder={mixed ? (props.bare ? "–" : translate("Mixed")) : undefined}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      size={stepper ? Math.max(2, text.length) + 1 : undefined}
      onFocus={() => {
        focused.current = true;
      }}
      onChange={(e) => onText(e.target.value)}
      onBlur={leave}
      onClick={locked ? () => onLocked() : undefined}
      onKeyDown={onKeyDown}
    />
  );
  const parsedValue = mixed ? undefined : value;
  const button = (direction: 1 | -1): ReactNode => (
    <button
      type="button"
      className="stepper"
      tabIndex={-1}
      aria-label={translate(direction > 0 ? "Increase {0}" : "Decrease {0}", { 0: label })}
      disabled={props.disabled || locked || (parsedValue !== undefined && (direction > 0 ? parsedValue >= max : parsedValue <= min))}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        startRepeat(direction);
      }}
      onPointerUp={stopRepeat}
      onPointerLeave={stopRepeat}
      onPointerCancel={stopRepeat}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          stepOnce(direction);
        }
      }}
    >
      {direction > 0 ? "+" : "−"}
    </button>
  );
  const classes = ["number-field", invalid || message ? "invalid" : "", props.compact ? "compact" : "", props.bare ? "bare" : "", locked ? "locked" : "", props.className ?? ""];
  return (
    <span className={classes.filter(Boolean).join(" ")}>
      {props.compact && (
        <span className="field-badge" aria-hidden="true">
          {props.initial ?? label.trim().charAt(0)}
        </span>
      )}
      {stepper && button(-1)}
      {input}
      {stepper && button(1)}
      {props.unit && <span className="unit">{props.unit}</span>}
      {message && (
        <span className="field-message" role="alert">
          {message}
        </span>
      )}
    </span>
  );
}

interface SharedFieldProps {
  /** The accessible name (a visible label is the caller's); the steppers name it too. */
  label: string;
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  disabled?: boolean;
  title?: string;
  /** A badge (the initial, else the label's first letter) stands for the label. */
  compact?: boolean;
  /** Without its frame; a mixed value then shows "–". */
  bare?: boolean;
  /** Sends only when the field loses the focus (or at once for arrow keys). */
  strict?: boolean;
  /** The selection holds different values: an empty text with a placeholder. */
  mixed?: boolean;
  initial?: string;
  /** Makes the field read-only: a click or a key (but Tab and Shift) calls this instead. */
  onLocked?: () => void;
  name?: string;
  id?: string;
  stepper?: boolean;
  className?: string;
}

export interface NumberFieldProps extends SharedFieldProps {
  step?: number;
  decimals?: number;
  unit?: string;
}

export function NumberField({ min = -Infinity, max = Infinity, step = 1, decimals = 0, ...rest }: NumberFieldProps) {
  const reader: FieldReader = {
    show: (v) => numberText(v, decimals),
    read: (text) => parseNumber(text, min, max, decimals),
    step: (from, direction) => stepNumber(from, direction * step, min, max, decimals),
    invalidMessage: () => translate("Enter a number from {0} to {1}.", { 0: numberText(min, decimals), 1: numberText(max, decimals) }),
  };
  return <FieldShell {...rest} reader={reader} min={min} max={max} inputMode="decimal" />;
}

export interface LengthFieldProps extends SharedFieldProps {
  /** The metric step, in metres (default 0.05). */
  step?: number;
  decimals?: number;
}

/** Feet and inches of a length, coarse in compact fields. */
const feetInches = (metres: number, compact?: boolean) => formatFeetInches(metres, compact === true);

/**
 * A length in metres: in metric a number field in "m"; in imperial a text
 * field of feet and inches that steps by an inch (a foot with Shift).
 */
export function LengthField({ min = -Infinity, max = Infinity, step = 0.05, decimals = 2, ...rest }: LengthFieldProps) {
  const units = useUnits();
  if (units === "metric") return <NumberField {...rest} min={min} max={max} step={step} decimals={decimals} unit="m" />;
  const reader: FieldReader = {
    show: (v) => feetInches(v, rest.compact),
    read: (text) => {
      if (text.trim() === "") return { valid: true };
      const metres = parseLength(text, "imperial");
      const clamped = metres === null ? null : clampLength(metres, min, max);
      return clamped === null ? { valid: false } : { value: clamped, valid: true };
    },
    step: (from, direction, large) => {
      const next = Math.min(max, Math.max(min, from + direction * (large ? FOOT : INCH)));
      return Number(next.toFixed(6));
    },
    invalidMessage: () => translate("Enter a length from {0} to {1}.", { 0: formatFeetInches(min), 1: formatFeetInches(max) }),
  };
  return <FieldShell {...rest} reader={reader} min={min} max={max} inputMode="text" />;
}
