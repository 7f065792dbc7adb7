// A number input with bounds, decimals and optional steppers, shared by every
// form of the interface.
import { useEffect, useRef, useState } from "react";
import { translate } from "./i18n";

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

const HOLD_MS = 400;
const REPEAT_MS = 70;

export interface NumberFieldProps {
  label: string;
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  decimals?: number;
  unit?: string;
  disabled?: boolean;
  title?: string;
  /** Sends only when the field loses the focus (or at once for arrow keys). */
  strict?: boolean;
  stepper?: boolean;
  name?: string;
  id?: string;
  className?: string;
}

export function NumberField({
  label,
  value,
  onChange,
  min = -Infinity,
  max = Infinity,
  step = 1,
  decimals = 0,
  unit,
  disabled,
  title,
  strict,
  stepper,
  name,
  id,
  className,
}: NumberFieldProps) {
  const [text, setText] = useState(() => numberText(value, decimals));
  const [invalid, setInvalid] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const focused = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(value);
  latest.current = value;

  useEffect(() => {
    if (!focused.current) setText(numberText(value, decimals));
  }, [value, decimals]);
  useEffect(() => () => stopRepeat(), []);

  const send = (n: number) => {
    if (n !== latest.current) onChange(n);
  };
  const onText = (next: string) => {
    setText(next);
    setMessage(null);
    const parsed = parseNumber(next, min, max, decimals);
    setInvalid(!parsed.valid);
    if (!strict && parsed.value !== undefined) send(parsed.value);
  };
  const leave = () => {
    focused.current = false;
    const parsed = parseNumber(text, min, max, decimals);
    if (strict) {
      if (!parsed.valid) setMessage(translate("Enter a number from {0} to {1}.", { 0: numberText(min, decimals), 1: numberText(max, decimals) }));
      else if (parsed.value !== undefined) send(parsed.value);
    }
    setInvalid(false);
    setText(numberText(latest.current, decimals));
  };
  const stepOnce = (direction: 1 | -1) => {
    const parsed = parseNumber(text, min, max, decimals);
    const from = parsed.value ?? latest.current;
    const next = stepNumber(from, direction * step, min, max, decimals);
    setText(numberText(next, decimals));
    setInvalid(false);
    send(next);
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
    timer.current = setTimeout(again, HOLD_MS);
  };

  const input = (
    <input
      id={id}
      name={name}
      type="text"
      inputMode="decimal"
      aria-label={label}
      aria-invalid={invalid || message !== null}
      title={title}
      disabled={disabled}
      value={text}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      size={stepper ? Math.max(2, text.length) + 1 : undefined}
      onFocus={() => (focused.current = true)}
      onChange={(e) => onText(e.target.value)}
      onBlur={leave}
      onKeyDown={(e) => {
        if (e.key === "ArrowUp" || e.key === "ArrowDown") {
          e.preventDefault();
          stepOnce(e.key === "ArrowUp" ? 1 : -1);
        } else if (e.key === "Enter") e.currentTarget.blur();
        else if (e.key === "Escape") {
          e.stopPropagation();
          if (strict) setText(numberText(latest.current, decimals));
          e.currentTarget.blur();
        }
      }}
    />
  );
  const button = (direction: 1 | -1) => (
    <button
      type="button"
      className="stepper"
      tabIndex={-1}
      aria-label={translate(direction > 0 ? "Increase {0}" : "Decrease {0}", { 0: label })}
      disabled={disabled || (direction > 0 ? value >= max : value <= min)}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        startRepeat(direction);
      }}
      onPointerUp={stopRepeat}
      onPointerLeave={stopRepeat}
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
  return (
    <span className={["number-field", invalid || message ? "invalid" : "", className ?? ""].filter(Boolean).join(" ")}>
      {stepper && button(-1)}
      {input}
      {stepper && button(1)}
      {unit && <span className="unit">{unit}</span>}
      {message && (
        <span className="field-message" role="alert">
          {message}
        </span>
      )}
    </span>
  );
}
