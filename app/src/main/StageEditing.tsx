// The floor plan's tools and arrange bar, the array dialog and the context
// menus of fixtures, objects and selections.

import { useRef, useState } from "react";
import type { PopupEntry } from "../api";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { macOrOther } from "../shell/platform";
import { LabeledLength, LabeledNumber } from "../shell/LengthField";
import { ModalDialog } from "../shell/Dialog";
import { useDismiss } from "../shell/popover";
import { ARRANGE_LABELS, ARRANGE_OPS, canArrange, type ArrangeOp } from "../plan/arrange";
import { LAYERS, type Layer, type LabelMode, type PlanSettings } from "../plan/settings";
import { objectDisplayName } from "../plan/items";
import { ARRAY_MAX, ARRAY_MIN, arrayTotal, canMirrorFixture, canMirrorObject, type ArrayLayout } from "../show/copies";
import { objectBounds } from "../show/objects/kinds";
import type { ShowDocument, ShowFixture, StageObject } from "../show/types";
import { roundTo } from "../show/util";

const LAYER_TEXT: Record<Layer, { label: string; title: string }> = {
  fixtures: { label: "Fixtures", title: "Show the fixtures" },
  furniture: { label: "Furniture", title: "Show tables, chairs, the dance floor and decor" },
  structure: { label: "Structure", title: "Show the truss, totems, stands, risers, the booth and speakers" },
};
const LABEL_MODES: { id: LabelMode; label: string }[] = [
  { id: "both", label: "Names and addresses" },
  { id: "address", label: "Addresses" },
  { id: "none", label: "No labels" },
];

export function PlanTools(props: {
  settings: PlanSettings;
  measure: boolean;
  onMeasure: (on: boolean) => void;
  onSettings: (s: PlanSettings) => void;
  onExport: () => void;
  onZoom: (factor: number) => void;
  onFit: () => void;
}) {
  const { settings } = props;
  return (
    <>
      <div className="tool-group" role="group" aria-label={translate("Layers")}>
        {LAYERS.map((l) => (
          <button
            key={l}
            type="button"
            aria-pressed={!settings.hidden.includes(l)}
            title={translate(LAYER_TEXT[l].title)}
            onClick={() =>
              props.onSettings({ ...settings, hidden: settings.hidden.includes(l) ? settings.hidden.filter((h) => h !== l) : [...settings.hidden, l] })
            }
          >
            {translate(LAYER_TEXT[l].label)}
          </button>
        ))}
      </div>
      <span className="tool-separator" />
      <select
        className="plan-tool-select"
        aria-label={translate("What each fixture's label says")}
        title={translate("What each fixture's label says")}
        value={settings.labels}
        onChange={(e) => props.onSettings({ ...settings, labels: e.target.value as LabelMode })}
      >
        {LABEL_MODES.map((m) => (
          <option key={m.id} value={m.id}>
            {translate(m.label)}
          </option>
        ))}
      </select>
      <span className="tool-separator" />
      <div className="tool-group" role="group" aria-label={translate("Zoom")}>
        <button type="button" aria-label={translate("Zoom out")} onClick={() => props.onZoom(1 / 1.25)}>
          −
        </button>
        <button type="button" title={translate("Show the whole space")} onClick={props.onFit}>
          {translate("Fit")}
        </button>
        <button type="button" aria-label={translate("Zoom in")} onClick={() => props.onZoom(1.25)}>
          +
        </button>
      </div>
      <span className="tool-separator" />
      <button
        type="button"
        className="tool-button"
        aria-pressed={props.measure}
        title={translate("Show measures (hold {keys})", { keys: macOrOther("⌥", "Alt") })}
        onClick={() => props.onMeasure(!props.measure)}
      >
        <Icon name="ruler" size={16} />
        <span className="tool-label">{translate("Measure")}</span>
      </button>
      <span className="tool-separator" />
      <button type="button" className="tool-button" title={translate("The floor plan to scale, with names and addresses, for the crew")} onClick={props.onExport}>
        <span className="plan-export-label">{translate("Export PDF…")}</span>
      </button>
    </>
  );
}

export type PickKind = "line" | "wall" | "object";
const PICK_HINT: Record<PickKind, string> = { line: "Drag a line where they go", wall: "Click a wall", object: "Click an object" };

export function ArrangeBar(props: {
  count: number;
  hasWall: boolean;
  picking: PickKind | null;
  onArrange: (op: ArrangeOp) => void;
  onPick: (kind: PickKind) => void;
  onCancelPick: () => void;
}) {
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  useDismiss(menu, [anchor], () => setMenu(false));
  if (props.picking)
    return (
      <div className="arrange-bar capsule ui-chrome glass" role="status">
        <span>{translate(PICK_HINT[props.picking])}</span>
        <button type="button" title={translate("Cancel (Esc)")} onClick={props.onCancelPick}>
          {translate("Cancel")}
        </button>
      </div>
    );
  return (
    <div className="arrange-bar capsule ui-chrome glass" role="toolbar" aria-label={translate("Arrange")}>
      <span>{translate("{0} selected", { 0: props.count })}</span>
      {ARRANGE_OPS.map((op, i) => (
        <span key={op} style={{ display: "contents" }}>
          {(i === 3 || i === 6) && <span className="tool-separator" />}
          <button type="button" disabled={!canArrange(props.count, op)} title={translate(ARRANGE_LABELS[op])} onClick={() => props.onArrange(op)}>
            {translate(ARRANGE_LABELS[op])}
          </button>
        </span>
      ))}
      <span className="tool-separator" />
      <span className="arrange-distribute" ref={anchor}>
        <button type="button" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
          {translate("Distribute Along")}
        </button>
        {menu && (
          <div className="menu ui-chrome glass" role="menu" aria-label={translate("Distribute Along")}>
            {(
              [
                ["line", translate("Distribute Along a Line"), true],
                ["wall", translate("Distribute Along a Wall"), props.hasWall],
                ["object", translate("Distribute Around an Object"), true],
              ] as const
            ).map(([kind, label, enabled]) => (
              <button key={kind} type="button" role="menuitem" className="menu-item" disabled={!enabled} onClick={() => (setMenu(false), props.onPick(kind))}>
                <span className="menu-label">{label}</span>
              </button>
            ))}
          </div>
        )}
      </span>
    </div>
  );
}

/** The array dialog's defaults for an object: its width (depth) + 0.3, to 0.05. */
function gaps(object: StageObject) {
  const b = objectBounds(object);
  return { x: roundTo((b ? 2 * b.halfW : 1) + 0.3, 0.05), z: roundTo((b ? 2 * b.halfD : 1) + 0.3, 0.05) };
}

/** The note under the array fields, and whether the copies can be made. */
export function arrayNote(total: number): { text: string; ok: boolean } {
  if (total < ARRAY_MIN) return { text: translate("Needs at least two objects in all."), ok: false };
  if (total > ARRAY_MAX) return { text: translate("At most {0} objects in all; this makes {1}.", { 0: ARRAY_MAX, 1: total }), ok: false };
  const made = total - 1;
  return {
    text:
      made === 1
        ? translate("Makes {0} new object, {1} in all with this one.", { 0: made, 1: total })
        : translate("Makes {0} new objects, {1} in all with this one.", { 0: made, 1: total }),
    ok: true,
  };
}

export function ArrayDialog(props: { object: StageObject; onMake: (layout: ArrayLayout) => void; onClose: () => void }) {
  const g = gaps(props.object);
  const [kind, setKind] = useState<"line" | "grid">("line");
  const [count, setCount] = useState(5);
  const [spacing, setSpacing] = useState(g.x);
  const [angle, setAngle] = useState(0);
  const [turnStep, setTurnStep] = useState(0);
  const [cols, setCols] = useState(3);
  const [rows, setRows] = useState(3);
  const [gapX, setGapX] = useState(g.x);
  const [gapZ, setGapZ] = useState(g.z);
  const layout: ArrayLayout = kind === "line" ? { kind, count, spacing, angle, turnStep } : { kind, cols, rows, spacingX: gapX, spacingZ: gapZ };
  const note = arrayNote(arrayTotal(layout));
  const name = objectDisplayName(props.object, translate);
  return (
    <ModalDialog label={`${translate("Array")} · ${name}`} className="array-dialog" onBeside={props.onClose} onKeyDown={(e) => e.key === "Escape" && props.onClose()}>
      <div className="modal-head">
        <h2>
          {translate("Array")} · {name}
        </h2>
      </div>
      <div className="modal-body">
      <div className="tool-group" role="radiogroup">
        {(["line", "grid"] as const).map((k) => (
          <button key={k} type="button" role="radio" aria-checked={kind === k} onClick={() => setKind(k)}>
            {translate(k === "line" ? "Line" : "Grid")}
          </button>
        ))}
      </div>
      {kind === "line" ? (
        <div className="form-grid">
          <LabeledNumber label={translate("Count")} value={count} min={2} max={200} stepper onChange={setCount} />
          <LabeledLength label={translate("Spacing")} value={spacing} min={0.05} max={50} onChange={setSpacing} />
          <LabeledNumber
            label={translate("Direction")}
            title={translate("0° runs to the right, 90° toward the audience")}
            value={angle}
            min={-360}
            max={360}
            step={15}
            unit="°"
            stepper
            onChange={setAngle}
          />
          <LabeledNumber
            label={translate("Turn each")}
            title={translate("How much more each copy is turned than the one before")}
            value={turnStep}
            min={-360}
            max={360}
            step={5}
            unit="°"
            stepper
            onChange={setTurnStep}
          />
        </div>
      ) : (
        <div className="form-grid">
          <LabeledNumber label={translate("Columns")} value={cols} min={1} max={200} stepper onChange={setCols} />
          <LabeledNumber label={translate("Rows")} value={rows} min={1} max={200} stepper onChange={setRows} />
          <LabeledLength label={translate("Column gap")} value={gapX} min={0.05} max={50} onChange={setGapX} />
          <LabeledLength label={translate("Row gap")} value={gapZ} min={0.05} max={50} onChange={setGapZ} />
        </div>
      )}
      <p className={note.ok ? "note" : "error"} role={note.ok ? undefined : "alert"}>
        {note.text}
      </p>
      </div>
      <div className="modal-foot">
        <button type="button" onClick={props.onClose}>
          {translate("Cancel")}
        </button>
        <button type="button" className="primary" disabled={!note.ok} onClick={() => props.onMake(layout)}>
          {translate("Make Copies")}
        </button>
      </div>
    </ModalDialog>
  );
}

const sep: PopupEntry = { separator: true };

/** The context menu of what was right-clicked (with the selection it belongs to). */
export function contextMenuEntries(show: ShowDocument, ids: readonly string[], canTest: (fixture: ShowFixture) => boolean = () => false): PopupEntry[] {
  const objects = show.objects ?? [];
  if (ids.length > 1) {
    const items = [...show.fixtures.filter((f) => ids.includes(f.id)), ...objects.filter((o) => ids.includes(o.id))];
    const allHidden = items.every((i) => i.hidden);
    const allLocked = items.every((i) => i.locked);
    return [
      { id: allHidden ? "unhide" : "hide", text: translate(allHidden ? "Unhide Selection" : "Hide Selection") },
      { id: allLocked ? "unlock" : "lock", text: translate(allLocked ? "Unlock Selection" : "Lock Selection") },
      sep,
      { id: "duplicate", text: translate("Duplicate") },
      sep,
      { id: "delete", text: translate("Delete Selection"), enabled: !allLocked },
    ];
  }
  const fixture = show.fixtures.find((f) => f.id === ids[0]);
  if (fixture) {
    const entries: PopupEntry[] = [
      { id: "focus", text: translate("Focus") },
      { id: fixture.hidden ? "unhide" : "hide", text: translate(fixture.hidden ? "Unhide Fixture" : "Hide Fixture") },
      { id: fixture.locked ? "unlock" : "lock", text: translate(fixture.locked ? "Unlock Position" : "Lock Position") },
      { id: "test", text: translate("Test Channels"), enabled: canTest(fixture) },
      sep,
      { id: "duplicate", text: translate("Duplicate") },
    ];
    if (canMirrorFixture(fixture, objects)) entries.push({ id: "mirror", text: translate("Copy to Other Side") });
    entries.push(sep, { id: "delete", text: translate("Delete"), enabled: !fixture.locked });
    return entries;
  }
  const object = objects.find((o) => o.id === ids[0]);
  if (!object) return [];
  const entries: PopupEntry[] = [
    { id: object.hidden ? "unhide" : "hide", text: translate(object.hidden ? "Unhide Object" : "Hide Object") },
    { id: object.locked ? "unlock" : "lock", text: translate(object.locked ? "Unlock Position" : "Lock Position") },
    sep,
    { id: "duplicate", text: translate("Duplicate") },
  ];
  if (canMirrorObject(object)) entries.push({ id: "mirror", text: translate("Copy to Other Side") });
  entries.push({ id: "array", text: translate("Array…") });
  const group = object.group && !object.group.startsWith("space:") ? objects.filter((o) => o.group === object.group) : [];
  if (group.length > 1) entries.push({ id: "select-group", text: `${translate("Select Its")} ${group.length}` });
  entries.push(sep, { id: "delete", text: translate("Delete"), enabled: !object.locked });
  return entries;
}

