// A row of toggle buttons of which one is pressed: the current value.
import "./controls.css";

export interface SegmentedChoiceProps<T> {
  /** The group's accessible name. */
  label: string;
  value: T | null;
  values: readonly T[];
  /** The text of each value's button. */
  text: (value: T) => string;
  title?: (value: T) => string | undefined;
  /** A small text after a button's text. */
  note?: (value: T) => string | undefined;
  /** Which buttons show pressed, when more than the current value can be. */
  pressed?: (value: T) => boolean;
  onChange: (value: T) => void;
  disabled?: boolean;
  className?: string;
}

export function SegmentedChoice<T>({ label, value, values, text, title, note, pressed, onChange, disabled, className }: SegmentedChoiceProps<T>) {
  return (
    <div className={className ? `segmented ${className}` : "segmented"} role="group" aria-label={label}>
      {values.map((v, i) => (
        <button key={i} type="button" aria-pressed={pressed ? pressed(v) : Object.is(v, value)} title={title?.(v)} disabled={disabled} onClick={() => onChange(v)}>
          {text(v)}
          {note && <small className="segmented-note">{note(v)}</small>}
        </button>
      ))}
    </div>
  );
}
