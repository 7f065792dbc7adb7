// The fields of an object kind's parameters: numbers with steppers (lengths in
// the unit of the setting), choices (hidden options only while current) and
// colours. Used by the object inspector and by Add Objects' Properties.

import { translate } from "../shell/i18n";
import { LabeledNumber as NumberField } from "../shell/LengthField";
import type { ChoiceParam, ColorParam, ObjectKind } from "../show/objects/kinds";
import type { Params } from "../show/types";

export function ObjectParamFields(props: {
  kind: ObjectKind;
  /** The kind's parameters, normalised. */
  params: Params;
  /** Keys not offered (the ones a catalogue entry fixes). */
  fixed?: readonly string[];
  onChange: (key: string, value: number | string) => void;
}) {
  const { params } = props;
  return (
    <>
      {props.kind.params
        .filter((p) => !props.fixed?.includes(p.key))
        .map((p) => {
          if (p.type === "choice") return <ChoiceField key={p.key} param={p} params={params} onChange={(v) => props.onChange(p.key, v)} />;
          if (p.type === "color") return <ColorField key={p.key} param={p} value={String(params[p.key] ?? p.default)} onChange={(v) => props.onChange(p.key, v)} />;
          const limits = p.limit ? p.limit(params) : { min: p.min, max: p.max };
          return (
            <NumberField
              key={p.key}
              label={translate(p.label)}
              value={Number(params[p.key] ?? p.default)}
              min={limits.min}
              max={limits.max}
              step={p.step}
              decimals={p.step >= 1 ? 0 : 2}
              unit={p.unit}
              stepper
              strict
              onChange={(v) => props.onChange(p.key, v)}
            />
          );
        })}
    </>
  );
}

function ChoiceField(props: { param: ChoiceParam; params: Params; onChange: (value: string) => void }) {
  const { param } = props;
  const value = String(props.params[param.key] ?? param.default);
  const options = typeof param.options === "function" ? param.options(props.params as never) : param.options;
  return (
    <label className="field">
      <span>{translate(param.label)}</span>
      <select value={value} onChange={(e) => props.onChange(e.target.value)}>
        {options
          .filter((o) => !o.hidden || o.value === value)
          .map((o) => (
            <option key={o.value} value={o.value}>
              {translate(o.label)}
            </option>
          ))}
      </select>
    </label>
  );
}

function ColorField(props: { param: ColorParam; value: string; onChange: (value: string) => void }) {
  return (
    <label className="field">
      <span>{translate(props.param.label)}</span>
      <input type="color" value={props.value} onChange={(e) => props.onChange(e.target.value)} />
    </label>
  );
}
