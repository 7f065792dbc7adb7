// The options panel of the effect dialog: one titled row per option the
// effect has, each control offering exactly the option's allowed values.
// Drags (the percent sliders and typed values, the other-colour picker) send
// their patch with the key "effect-option:<name>" so that one drag is one
// undo step; swatches, cards, choices and switches send none.
import type { ReactNode } from "react";
import { translate } from "../shell/i18n";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import { SwitchRow } from "../shell/SwitchRow";
import type { Rgb } from "../show/colors";
import { effectPalettes, RANDOM_PALETTE, type EffectOptions as EffectOptionValues } from "../show/effectKinds";
import { movementShapes, type PositionRef } from "../show/scenes";
import { colorHex, NamedSwatches, SceneSlider, ValueField } from "./controls";
import { hardBands, orderDots } from "./EffectDiagram";
import { barFraction, lengthText, ORDER_TEXTS, paletteName } from "./effectTexts";
import "./sceneEditor.css";

/** A Position of the linked venue file, as the picker lists it. */
export interface VenuePosition {
  id: string;
  name: string;
  color: Rgb;
}

/** A change of some options; `more` marks the later moves of one drag. */
export type OptionPatch = (patch: Record<string, unknown>, key?: string, more?: boolean) => void;

export interface EffectOptionsProps {
  options: EffectOptionValues;
  /** The linked venue file's Positions; null when no SoundSwitch project was read, "reading" while it is read. */
  positions: readonly VenuePosition[] | null | "reading";
  editing: boolean;
  onPatch: OptionPatch;
}

const FRACTIONS = [1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1];
const RANDOM_BANDS: readonly Rgb[] = [
  [58, 70, 88],
  [86, 99, 120],
  [58, 70, 88],
  [86, 99, 120],
];
const DIRECTIONS = ["forward", "backward", "bounce", "random"];
const DIRECTION_TEXTS: Readonly<Record<string, string>> = {
  forward: "chase direction\u0004Forward",
  backward: "chase direction\u0004Backward",
  bounce: "chase direction\u0004Bounce",
  random: "chase direction\u0004Random",
};
const PATTERN_TEXTS: Readonly<Record<string, string>> = { inline: "Inline", diagonal: "Diagonal" };

function Row({ title, state, children, className }: { title: string; state?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={className ? `effect-option ${className}` : "effect-option"} aria-label={title}>
      <header className="effect-option-head">
        <h4>{title}</h4>
        {state !== undefined && <span className="effect-option-state">{state}</span>}
      </header>
      {children}
    </section>
  );
}

/** A whole percent typed or dragged, stored as a fraction. */
function PercentRow({ title, name, value, min, onPatch }: { title: string; name: string; value: number; min: number; onPatch: OptionPatch }) {
  const key = `effect-option:${name}`;
  const whole = Math.round(value * 100);
  return (
    <Row
      title={title}
      state={
        <ValueField
          label={title}
          text={`${whole}%`}
          value={whole}
          mixed={false}
          unit="%"
          min={min}
          max={100}
          decimals={0}
          onChange={(v) => onPatch({ [name]: v / 100 }, key)}
        />
      }
    >
      <SceneSlider label={title} summary={{ value, mixed: false }} rest={value} min={min} onChange={(v, more) => onPatch({ [name]: v }, key, more)} />
    </Row>
  );
}

function ColorRow({ title, name, value, onPatch }: { title: string; name: string; value: Rgb; onPatch: OptionPatch }) {
  return (
    <Row title={title}>
      <NamedSwatches
        label={title}
        value={value}
        pickerColor={value}
        onChoose={(c, fromPicker) => onPatch({ [name]: [...c] }, fromPicker ? `effect-option:${name}` : undefined)}
        onLeavePicker={() => undefined}
      />
    </Row>
  );
}

function PaletteRow({ value, onPatch }: { value: string; onPatch: OptionPatch }) {
  const cards = [...effectPalettes.map((p) => ({ id: p.id, colors: p.colors })), { id: RANDOM_PALETTE, colors: RANDOM_BANDS }];
  return (
    <Row title={translate("Palette")} state={paletteName(value)}>
      <div className="palette-cards" role="group" aria-label={translate("Palette")}>
        {cards.map((p) => (
          <button key={p.id} type="button" className="palette-card" aria-pressed={p.id === value} onClick={() => onPatch({ palette: p.id })}>
            <span className="effect-strip" aria-hidden="true" style={{ background: hardBands(p.colors.map(colorHex)) }} />
            <span>{paletteName(p.id)}</span>
          </button>
        ))}
      </div>
    </Row>
  );
}

function Choice<T>({ title, name, value, values, text, state, wrap, onPatch }: {
  title: string;
  name: string;
  value: T;
  values: readonly T[];
  text: (v: T) => string;
  state?: string;
  wrap?: boolean;
  onPatch: OptionPatch;
}) {
  return (
    <Row title={title} state={state}>
      <SegmentedChoice label={title} value={value} values={values} text={text} className={wrap ? "wrapping" : undefined} onChange={(v) => onPatch({ [name]: v })} />
    </Row>
  );
}

function OrderRow({ value, onPatch }: { value: string; onPatch: OptionPatch }) {
  const title = translate("Order on the stage");
  return (
    <Row title={title} className="effect-order">
      <div className="order-cards" role="group" aria-label={title}>
        {Object.entries(ORDER_TEXTS).map(([order, texts]) => (
          <button key={order} type="button" className="order-card" aria-pressed={order === value} onClick={() => onPatch({ order })}>
            <span className="order-dots" aria-hidden="true">
              {orderDots(order).map((opacity, i) => (
                <span key={i} className="order-dot" style={{ opacity }} />
              ))}
            </span>
            <span>{translate(texts.label)}</span>
          </button>
        ))}
      </div>
      <p className="note">{translate("Brighter dots go first. SoundSwitch plays it in this order.")}</p>
    </Row>
  );
}

export interface PositionsPickerProps {
  positions: readonly VenuePosition[] | null | "reading";
  chosen: readonly PositionRef[];
  onChange: (chosen: PositionRef[]) => void;
}

/** The venue's Positions as toggles in the order they were chosen, then chosen ones the venue no longer holds. */
export function PositionsPicker({ positions, chosen, onChange }: PositionsPickerProps) {
  const title = translate("Positions");
  const venue = Array.isArray(positions) ? positions : [];
  const known = new Set(venue.map((p) => p.id));
  const missing = chosen.filter((p) => !known.has(p.id));
  const turn = (id: string) => chosen.findIndex((p) => p.id === id);
  const toggle = (p: PositionRef) =>
    onChange(turn(p.id) >= 0 ? chosen.filter((c) => c.id !== p.id) : [...chosen, { id: p.id, name: p.name }]);
  const state = chosen.length === 1 ? translate("1 chosen") : translate("{0} chosen", { 0: chosen.length });
  return (
    <Row title={title} state={state} className="effect-positions">
      {venue.length > 0 || chosen.length > 0 ? (
        <div className="positions-picker" role="group" aria-label={translate("SoundSwitch Positions")}>
          {venue.map((p) => {
            const k = turn(p.id);
            return (
              <button key={p.id} type="button" className="position-toggle" aria-pressed={k >= 0} onClick={() => toggle(p)}>
                <span className="position-tag" style={{ background: colorHex(p.color) }} aria-hidden="true" />
                <span className="position-name">{p.name}</span>
                {k >= 0 && <span className="position-turn">{k + 1}</span>}
              </button>
            );
          })}
          {missing.map((p) => (
            <button
              key={p.id}
              type="button"
              className="position-toggle missing"
              aria-pressed={true}
              title={translate("{0} isn’t in this SoundSwitch project.", { 0: p.name })}
              onClick={() => toggle(p)}
            >
              <span className="position-tag" aria-hidden="true" />
              <span className="position-name">{p.name}</span>
              <span className="position-turn">{turn(p.id) + 1}</span>
            </button>
          ))}
        </div>
      ) : (
        <p className="note">
          {positions === "reading"
            ? translate("Reading the project…")
            : positions !== null
              ? translate("No Positions in this SoundSwitch project.")
              : translate("No SoundSwitch project found.")}
        </p>
      )}
    </Row>
  );
}

const hasOption = (options: EffectOptionValues, name: string) => Object.hasOwn(options, name);

/** Every option the effect has, as a titled row, in the panel's order. */
export function EffectOptions({ options, positions, editing, onPatch }: EffectOptionsProps) {
  const kind = options.kind;
  const rows: ReactNode[] = [];
  const chaseDirections = kind === "alternating-chase" || kind === "multiple-pulse-chase";
  if (hasOption(options, "pulse"))
    rows.push(<PercentRow key="pulse" title={translate("Pulse")} name="pulse" value={options.pulse as number} min={10} onPatch={onPatch} />);
  if (hasOption(options, "color"))
    rows.push(
      <ColorRow key="color" title={translate(kind === "color-chase" ? "Chase color" : "Color")} name="color" value={options.color as Rgb} onPatch={onPatch} />,
    );
  if (hasOption(options, "background"))
    rows.push(<ColorRow key="background" title={translate("Background color")} name="background" value={options.background as Rgb} onPatch={onPatch} />);
  if (hasOption(options, "palette") && (kind !== "palette" || editing))
    rows.push(<PaletteRow key="palette" value={options.palette as string} onPatch={onPatch} />);
  if (hasOption(options, "pulsing"))
    rows.push(
      <div key="pulsing" className="effect-option">
        <SwitchRow label={translate("Pulsing")} checked={options.pulsing === true} onChange={(pulsing) => onPatch({ pulsing })} />
      </div>,
    );
  const choices: { name: string; title: string; values: readonly (number | string)[]; text: (v: never) => string; state?: string; wrap?: boolean }[] = [
    { name: "beatLength", title: "Beat length", values: kind === "position-chase" ? [1 / 4, 1 / 2, 1, 2, 4] : FRACTIONS, text: barFraction },
    { name: "duration", title: "Duration", values: FRACTIONS, text: barFraction },
    {
      name: "spacing",
      title: "Spacing",
      values: kind === "strobe-generator" ? [1 / 2, 1, 2, 4, 8, 16] : [1, 2, 4, 8, 16],
      text: barFraction,
      state: hasOption(options, "spacing") ? lengthText((options.spacing as number) * 4) : undefined,
    },
    {
      name: "direction",
      title: "Direction",
      values: chaseDirections ? DIRECTIONS.slice(0, 2) : DIRECTIONS,
      text: (d: string) => translate(DIRECTION_TEXTS[d]),
      wrap: !chaseDirections,
    },
    { name: "pattern", title: "Pattern", values: ["inline", "diagonal"], text: (p: string) => translate(PATTERN_TEXTS[p]) },
    { name: "lightCount", title: "Light count", values: [2, 3, 4], text: String },
    { name: "pulseCount", title: "Pulse count", values: [2, 3, 4], text: String },
  ];
  for (const c of choices)
    if (hasOption(options, c.name))
      rows.push(
        <Choice
          key={c.name}
          title={translate(c.title)}
          name={c.name}
          value={options[c.name] as number | string}
          values={c.values}
          text={c.text as (v: number | string) => string}
          state={c.state}
          wrap={c.wrap}
          onPatch={onPatch}
        />,
      );
  if (hasOption(options, "wrap"))
    rows.push(
      <div key="wrap" className="effect-option">
        <SwitchRow
          label={translate("Wrap")}
          title={translate("Past the last fixture, the group comes round from the first")}
          checked={options.wrap === true}
          onChange={(wrap) => onPatch({ wrap })}
        />
      </div>,
    );
  if (hasOption(options, "order"))
    rows.push(<OrderRow key="order" value={options.order as string} onPatch={onPatch} />);
  if (hasOption(options, "positions"))
    rows.push(
      <PositionsPicker key="positions" positions={positions} chosen={options.positions as PositionRef[]} onChange={(list) => onPatch({ positions: list })} />,
    );
  if (kind === "movement") {
    if (editing)
      rows.push(
        <Row key="shape" title={translate("Shape")}>
          <select aria-label={translate("Shape")} value={options.shape as number} onChange={(e) => onPatch({ shape: Number(e.target.value) })}>
            {movementShapes.map((name, i) => (
              <option key={name} value={i}>
                {name}
              </option>
            ))}
          </select>
        </Row>,
      );
    rows.push(<PercentRow key="size" title={translate("Size")} name="size" value={options.size as number} min={0} onPatch={onPatch} />);
    rows.push(<PercentRow key="speed" title={translate("Speed")} name="speed" value={options.speed as number} min={0} onPatch={onPatch} />);
  }
  return <div className="effect-options">{rows}</div>;
}
