// The small controls of the scene, step, effect and fade editors: a value
// card with its "Set" switch, a typed value field, a 0–100 slider over a
// field summary and the other-colour picker.
import { type ReactNode, useLayoutEffect, useRef, useState } from "react";
import { translate } from "../shell/i18n";
import type { Rgb } from "../show/colors";
import { namedColorOf, namedColors } from "../venue/channelValues";
import type { Of, Summary } from "./model";
import { fieldCommit, stepFieldValue } from "./valueField";

export interface SceneCardProps {
  title: string;
  /** The card's state (a text or a value field); shown as "Thru" while the card is Thru. */
  state?: ReactNode;
  /** The fixtures the card acts on, shown instead of a state. */
  who?: string;
  mixed: boolean;
  thru: boolean;
  of: Of;
  /** Off asks for Thru, on for the card's default. */
  onSet: (on: boolean) => void;
  children?: ReactNode;
}

export function SceneCard({ title, state, who, mixed, thru, of, onSet, children }: SceneCardProps) {
  const switchTitle = thru ? translate("Left to what SoundSwitch plays") : translate(of === "scene" ? "This scene sets it" : "This step sets it");
  return (
    <section className="scene-card" aria-label={title} data-thru={thru || undefined}>
      <header className="scene-card-head">
        {/* The title, then the state or the fixtures beside it, or on a line of their own below both where they don't
            fit beside the title; the switch comes before them so that it keeps its place at the first line's end. */}
        <h4>{title}</h4>
        <label className="scene-card-set" title={switchTitle}>
          <span>{translate("scene card\u0004Set")}</span>
          <input type="checkbox" role="switch" checked={!thru} onChange={(e) => onSet(e.target.checked)} />
        </label>
        {who !== undefined ? (
          <span className="scene-card-who">
            <span className="who-text">{who}</span>
            {mixed && <span className="mixed-badge">{translate("Mixed")}</span>}
          </span>
        ) : (
          <span className={mixed ? "scene-card-state mixed" : "scene-card-state"}>{thru ? translate("Thru") : state}</span>
        )}
      </header>
      {children !== undefined && <div className="scene-card-body">{children}</div>}
    </section>
  );
}

export interface ValueFieldProps {
  label: string;
  text: string;
  value: number | null;
  mixed: boolean;
  unit?: string;
  min: number;
  max: number;
  decimals: number;
  step?: number;
  onChange: (value: number) => void;
}

/** A value shown as a button; a click turns it into a field to type a value into. */
export function ValueField({ label, text, value, mixed, unit, min, max, decimals, step = 1, onChange }: ValueFieldProps) {
  const [typing, setTyping] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const input = useRef<HTMLInputElement>(null);
  // one commit per edit: Enter, Escape or leaving ends it, whichever comes first
  const ended = useRef(false);
  const bounds = { min, max, decimals };

  useLayoutEffect(() => {
    if (typing !== null && !ended.current && document.activeElement !== input.current) {
      input.current?.focus();
      input.current?.select();
    }
  }, [typing !== null]);

  const end = (commit: boolean, refocus: boolean) => {
    if (ended.current || typing === null) return;
    ended.current = true;
    if (commit) {
      const next = fieldCommit(typing, value, mixed, bounds);
      if (next !== null) onChange(next);
    }
    setTyping(null);
    if (refocus) requestAnimationFrame(() => button.current?.focus());
  };

  if (typing === null)
    return (
      <button
        ref={button}
        type="button"
        className={mixed ? "value-field mixed" : "value-field"}
        aria-label={`${label} ${text}`}
        title={translate("Click to type a value")}
        onClick={() => {
          ended.current = false;
          setTyping(value === null ? "" : String(value));
        }}
      >
        {text}
      </button>
    );
  const parsed = Number(typing.replace(",", "."));
  return (
    <input
      ref={input}
      className="value-field-input"
      type="text"
      inputMode="decimal"
      role="spinbutton"
      aria-label={unit ? `${label} (${unit})` : label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={Number.isFinite(parsed) && typing.trim() !== "" ? parsed : (value ?? undefined)}
      autoComplete="off"
      spellCheck={false}
      placeholder={mixed ? translate("Mixed") : undefined}
      size={Math.max(3, typing.length + 1)}
      value={typing}
      onChange={(e) => setTyping(e.target.value)}
      onBlur={() => end(true, false)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          end(true, true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          end(false, true);
        } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
          e.preventDefault();
          setTyping(String(stepFieldValue(typing, value, { ...bounds, step }, e.key === "ArrowUp" ? 1 : -1, e.shiftKey)));
        }
      }}
    />
  );
}

export interface SceneSliderProps {
  label: string;
  title?: string;
  summary: Summary<number>;
  /** Where the slider sits while the field is mixed. */
  rest: number;
  /** `more` is true for the second and later moves of one drag, which belong to its first. */
  onChange: (value: number, more: boolean) => void;
  /** The lowest percent the slider goes to (0 unless a value has a floor). */
  min?: number;
}

/** A 0–100 slider over a field of 0..1; it reports every move. */
export function SceneSlider({ label, title, summary, rest, onChange, min = 0 }: SceneSliderProps) {
  const at = summary.mixed ? rest : (summary.value ?? 0);
  // the press of a drag, and whether it has moved the slider yet
  const press = useRef<{ moved: boolean } | null>(null);
  const end = () => {
    press.current = null;
  };
  return (
    <input
      type="range"
      className={summary.mixed ? "scene-slider mixed" : "scene-slider"}
      min={min}
      max={100}
      step={1}
      aria-label={label}
      title={title}
      value={Math.max(min, Math.round(at * 100))}
      onPointerDown={() => {
        press.current = { moved: false };
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onChange={(e) => {
        const more = press.current?.moved === true;
        if (press.current) press.current.moved = true;
        onChange(Number(e.target.value) / 100, more);
      }}
    />
  );
}

const hex2 = (n: number) => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, "0");
export const colorHex = (c: Rgb): string => `#${hex2(c[0])}${hex2(c[1])}${hex2(c[2])}`;
export const hexColor = (hex: string): Rgb | null => {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
};

export interface OtherColorPickerProps {
  color: Rgb;
  /** The colour shown is none of the named ones. */
  other: boolean;
  onChange: (color: Rgb) => void;
  onLeave: () => void;
}

/** The colour input for any other colour; every change while dragging is reported. */
export function OtherColorPicker({ color, other, onChange, onLeave }: OtherColorPickerProps) {
  const label = translate("Other color");
  return (
    <label className={other ? "other-color other" : "other-color"} title={label} data-other={other || undefined}>
      <input
        type="color"
        aria-label={label}
        value={colorHex(color)}
        onChange={(e) => {
          const c = hexColor(e.target.value);
          if (c) onChange(c);
        }}
        onBlur={onLeave}
      />
      <span className="other-color-mark" aria-hidden="true">
        +
      </span>
    </label>
  );
}

export interface NamedSwatchesProps {
  label: string;
  /** The colour shown as chosen, or null (Mixed or Thru). */
  value: Rgb | null;
  /** Where the other-colour picker starts. */
  pickerColor: Rgb;
  /** A swatch's colour (a copy), or the picker's while it is dragged. */
  onChoose: (color: Rgb, fromPicker: boolean) => void;
  onLeavePicker: () => void;
}

/** The nine named colours as swatches (pressed when equal to the value), then the other-colour picker. */
export function NamedSwatches({ label, value, pickerColor, onChoose, onLeavePicker }: NamedSwatchesProps) {
  const named = value !== null ? namedColorOf(value) : undefined;
  return (
    <div className="swatches" role="group" aria-label={label}>
      {namedColors.map((n) => (
        <button
          key={n.name}
          type="button"
          className="swatch"
          style={{ background: colorHex(n.color as Rgb) }}
          aria-label={translate(n.name)}
          title={translate(n.name)}
          aria-pressed={named?.name === n.name}
          onClick={() => onChoose([...n.color] as Rgb, false)}
        />
      ))}
      <OtherColorPicker color={pickerColor} other={value !== null && named === undefined} onChange={(c) => onChoose(c, true)} onLeave={onLeavePicker} />
    </div>
  );
}
