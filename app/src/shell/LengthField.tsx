// The editing panels' labelled fields: a number field or a length field (metres
// in metric, feet and inches in imperial) with its label shown beside it.

import { useEffect, useState } from "react";
import { translate } from "./i18n";
import { NumberField, type NumberFieldProps } from "./NumberField";
import { clampLength, formatLength, parseLength, useUnits } from "./units";

/** A number field with its label shown. */
export function LabeledNumber(props: NumberFieldProps) {
  return (
    <label className="labeled-field" title={props.title}>
      <span className="field-label">{props.label}</span>
      <NumberField {...props} />
    </label>
  );
}

export interface LengthFieldProps {
  label: string;
  /** Metres. */
  value: number;
  onChange: (metres: number) => void;
  min: number;
  max: number;
  /** Step of the stepper and the arrow keys in metres (0.05 by default). */
  step?: number;
  title?: string;
  disabled?: boolean;
}

/** A length typed in the unit setting's units ("2.5", "2.5 m", "250 cm", "8' 2\""), kept in metres. */
export function LengthField({ label, value, onChange, min, max, step = 0.05, title, disabled }: LengthFieldProps) {
  const units = useUnits();
  const shown = formatLength(value, units);
  const [text, setText] = useState(shown);
  const [invalid, setInvalid] = useState(false);
  useEffect(() => {
    setText(shown);
    setInvalid(false);
  }, [shown]);
  const commit = (t: string) => {
    const parsed = parseLength(t, units);
    const clamped = parsed === null ? null : clampLength(parsed, min, max);
    if (clamped === null) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    if (Math.abs(clamped - value) > 1e-9) onChange(clamped);
    else setText(shown);
  };
  const by = (d: number) => onChange(Math.min(max, Math.max(min, Math.round((value + d) / step) * step)));
  return (
    <label className="labeled-field" title={title}>
      <span className="field-label">{label}</span>
      <span className={`number-field${invalid ? " invalid" : ""}`}>
        <button type="button" className="stepper" tabIndex={-1} aria-label={translate("Decrease {0}", { 0: label })} disabled={disabled || value <= min} onClick={() => by(-step)}>
          −
        </button>
        <input
          type="text"
          aria-label={label}
          aria-invalid={invalid}
          disabled={disabled}
          value={text}
          size={Math.max(4, text.length + 1)}
          onChange={(e) => setText(e.target.value)}
          onBlur={(e) => commit(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
            else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
              e.preventDefault();
              by(e.key === "ArrowUp" ? step : -step);
            } else if (e.key === "Escape") {
              e.stopPropagation();
              setText(shown);
              setInvalid(false);
            }
          }}
        />
        <button type="button" className="stepper" tabIndex={-1} aria-label={translate("Increase {0}", { 0: label })} disabled={disabled || value >= max} onClick={() => by(step)}>
          +
        </button>
      </span>
    </label>
  );
}
