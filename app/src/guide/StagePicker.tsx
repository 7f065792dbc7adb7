// The starting-stage picker: the empty stage and the venue presets, each
// with a miniature plan of its room and objects seen from above.
import { useId } from "react";
import { objectBounds } from "../show/objects/kinds";
import { roomBounds } from "../show/room";
import { spaceRegistry } from "../show/spaces";
import type { ShowDocument } from "../show/types";
import { EMPTY_VENUE, stageOf, venuePresets } from "../show/venues";
import { translate } from "../shell/i18n";
import "./guide.css";

export interface PlanShape {
  kind: "circle" | "rect";
  x: number;
  z: number;
  /** Radius of a circle; half width and half depth of a rectangle. */
  r: number;
  halfW: number;
  halfD: number;
  /** Turn about the vertical axis, in degrees. */
  turn: number;
}

export interface MiniPlan {
  /** The floor: x from −halfWidth to halfWidth, z from backZ to frontZ. */
  halfWidth: number;
  backZ: number;
  frontZ: number;
  shapes: PlanShape[];
}

const ROUND = new Set(["table", "cocktail-table"]);

/** A stage seen from above: its room's floor and its objects (tables as circles, the rest as turned rectangles). */
export function miniPlan(stage: Pick<ShowDocument, "space" | "objects">): MiniPlan {
  const room = roomBounds(spaceRegistry.drawn(stage.space));
  const shapes: PlanShape[] = [];
  for (const o of stage.objects ?? []) {
    if (o.hidden) continue;
    const b = objectBounds(o);
    if (!b) continue;
    const round = ROUND.has(o.kind);
    shapes.push({
      kind: round ? "circle" : "rect",
      x: o.position[0],
      z: o.position[2],
      r: round ? Math.min(b.halfW, b.halfD) : 0,
      halfW: b.halfW,
      halfD: b.halfD,
      turn: o.rotation[1],
    });
  }
  return { halfWidth: room.halfWidth, backZ: room.backZ, frontZ: room.frontZ, shapes };
}

interface Option {
  id: string;
  label: string;
  space: string;
  plan: MiniPlan | null;
}

let options: Option[] | null = null;
/** The options, made once: the empty stage first, then the venue presets in their order. */
function pickerOptions(): Option[] {
  if (options) return options;
  const ids = [EMPTY_VENUE, ...venuePresets.map((v) => v.id)];
  options = ids.map((id) => {
    const stage = stageOf(id);
    const preset = venuePresets.find((v) => v.id === id);
    return {
      id,
      label: preset ? preset.label : "Empty stage",
      space: spaceRegistry.drawn(stage?.space).name,
      plan: stage ? miniPlan(stage) : null,
    };
  });
  return options;
}

function Miniature({ plan }: { plan: MiniPlan | null }) {
  if (!plan) return <svg className="mini-plan" viewBox="0 0 10 10" aria-hidden="true" />;
  const pad = 0.6;
  const width = plan.halfWidth * 2 + pad * 2;
  const depth = plan.frontZ - plan.backZ + pad * 2;
  return (
    <svg className="mini-plan" viewBox={`${-plan.halfWidth - pad} ${plan.backZ - pad} ${width} ${depth}`} aria-hidden="true">
      <rect
        className="mini-plan-floor"
        x={-plan.halfWidth}
        y={plan.backZ}
        width={plan.halfWidth * 2}
        height={plan.frontZ - plan.backZ}
        rx={Math.min(width, depth) * 0.04}
      />
      {plan.shapes.map((s, i) =>
        s.kind === "circle" ? (
          <circle key={i} className="mini-plan-object" cx={s.x} cy={s.z} r={s.r} />
        ) : (
          <rect
            key={i}
            className="mini-plan-object"
            x={s.x - s.halfW}
            y={s.z - s.halfD}
            width={s.halfW * 2}
            height={s.halfD * 2}
            transform={`rotate(${-s.turn} ${s.x} ${s.z})`}
          />
        ),
      )}
    </svg>
  );
}

export function StagePicker({ value, onChange, label = "Start from" }: { value: string; onChange: (id: string) => void; label?: string }) {
  const name = useId();
  const labelId = `${name}-label`;
  return (
    <div className="stage-picker" role="radiogroup" aria-labelledby={labelId}>
      <span id={labelId} className="stage-picker-label">
        {translate(label)}
      </span>
      <div className="stage-picker-options">
        {pickerOptions().map((o) => (
          <label key={o.id} className={["stage-option", o.id === value ? "selected" : ""].filter(Boolean).join(" ")}>
            <input type="radio" name={name} value={o.id} checked={o.id === value} onChange={() => onChange(o.id)} />
            <Miniature plan={o.plan} />
            <span className="stage-option-label">{translate(o.label)}</span>
            <span className="stage-option-space muted">{translate(o.space)}</span>
          </label>
        ))}
      </div>
    </div>
  );
}
