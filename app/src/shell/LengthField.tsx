// The editing panels' labelled fields: a number field or a length field (metres
// in metric, feet and inches in imperial) with its label shown beside it.

import { LengthField as LengthInput, NumberField, type LengthFieldProps, type NumberFieldProps } from "./NumberField";

/** A number field with its label shown. */
export function LabeledNumber(props: NumberFieldProps) {
  return (
    <label className="labeled-field" title={props.title}>
      <span className="field-label">{props.label}</span>
      <NumberField {...props} />
    </label>
  );
}

/** A length field with its label shown; it sends what was typed when it is left (Enter leaves it). */
export function LabeledLength(props: LengthFieldProps) {
  return (
    <label className="labeled-field" title={props.title}>
      <span className="field-label">{props.label}</span>
      <LengthInput strict stepper {...props} />
    </label>
  );
}
