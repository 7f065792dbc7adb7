// Add Objects: the catalogue of objects and presets by category or search;
// the chosen entry turns in a 3D preview with a form for the parameters it
// leaves open, and is then placed by a click on the stage or the plan.

import "../fixtures/fixtures.css";
import { useEffect, useMemo, useState } from "react";
import { useTurntable } from "../fixtures/FixturePreview";
import { translate } from "../shell/i18n";
import { useUnits } from "../shell/units";
import { ModalDialog } from "../shell/Dialog";
import { LabeledNumber } from "../shell/LengthField";
import { createObjects } from "../show/objects/create";
import { kindOf, normalizeParams, objectCategories, type ObjectCategory } from "../show/objects/kinds";
import { addObjectsCatalog, placePreset, presetOf, type AddObjectsEntry } from "../show/objects/presets";
import { dropNewObjects, resolveAttachments, resolveObjects } from "../show/placement";
import type { Params, ShowDocument, StageObject } from "../show/types";
import { roundTo } from "../show/util";
import { ObjectParamFields } from "./ObjectParams";

export interface AddObjectsRequest {
  name: string;
  label: string;
  hint: string;
  /** Adds the objects at the point; answers their ids. */
  add: (x: number, z: number, objectId: string | null) => string[];
}

const folded = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

/** Entries matching a search in their translated or plain label, maker or description. */
export function searchEntries(entries: readonly AddObjectsEntry[], query: string): AddObjectsEntry[] {
  const q = folded(query);
  if (!q) return [...entries];
  return entries.filter((e) =>
    [translate(e.label), e.label, e.manufacturer ?? "", translate(e.description), e.description].some((t) => folded(t).includes(q)),
  );
}

/** The parameters an entry leaves to the Properties form: none for a preset, whose parts fix their own. */
export function openParams(entry: AddObjectsEntry): string[] {
  if (entry.preset) return [];
  const fixed = Object.keys(entry.params ?? {});
  return (kindOf(entry.kind)?.params ?? []).map((p) => p.key).filter((key) => !fixed.includes(key));
}

/** The objects an entry makes around a point: a preset's parts, or `count` of its kind with the chosen properties. */
export function entryObjects(
  entry: AddObjectsEntry,
  count: number,
  properties: Params,
  existing: readonly StageObject[],
  point: [number, number],
): StageObject[] {
  if (entry.preset) return placePreset(entry.preset, count, existing, point);
  return createObjects(entry.kind, existing, count, { ...properties, ...entry.params }, point);
}

/** The chosen entry turning on a disc: a preset with its count, any other entry once, as it would be made. */
function ObjectPreview(props: { entry: AddObjectsEntry; count: number; properties: Params }) {
  const { host, view, failed } = useTurntable();
  const { entry, count, properties } = props;
  const shown = entry.preset ? count : 1;
  useEffect(() => {
    view.current?.showObjects(resolveObjects(entryObjects(entry, shown, properties, [], [0, 0])), entry.id);
  }, [view, entry, shown, properties, failed]);
  return (
    <div className="fixture-preview object-preview" role="img" aria-label={translate("3D preview of {0}", { 0: translate(entry.label) })} title={translate("Drag to turn it")}>
      <div ref={host} className="fixture-preview-view" />
      {failed && <p className="fixture-preview-failed">{translate("No 3D preview: WebGL isn't available.")}</p>}
    </div>
  );
}

export function AddObjectsDialog(props: {
  show: ShowDocument;
  commit: (change: (s: ShowDocument) => ShowDocument) => void;
  onPlace: (request: AddObjectsRequest) => void;
  onClose: () => void;
}) {
  const units = useUnits();
  const catalog = useMemo(() => addObjectsCatalog(), []);
  const [category, setCategory] = useState<ObjectCategory>(objectCategories[0].id);
  const [query, setQuery] = useState("");
  const [chosen, setChosen] = useState<AddObjectsEntry | null>(null);
  const [count, setCount] = useState(1);
  const [properties, setProperties] = useState<Params>({});
  const shown = query.trim() ? searchEntries(catalog, query) : catalog.filter((e) => e.category === category);
  const preset = chosen?.preset ? presetOf(chosen.preset) : undefined;
  const countRange = preset?.count ? { min: preset.count.min, max: preset.count.max, label: preset.count.label } : { min: 1, max: 64, label: "Quantity" };
  const { commit } = props;

  const choose = (e: AddObjectsEntry) => {
    setChosen(e);
    const p = e.preset ? presetOf(e.preset) : undefined;
    setCount(p?.count?.default ?? 1);
    setProperties({});
  };
  const open = chosen ? openParams(chosen) : [];
  const kind = chosen ? kindOf(chosen.kind) : undefined;
  const shownParams = chosen ? normalizeParams(chosen.kind, { ...properties, ...chosen.params }) : {};
  const add = () => {
    if (!chosen) return;
    const entry = chosen;
    const n = count;
    const chosenProperties = properties;
    props.onPlace({
      name: translate(entry.label),
      label: translate("Placing the {0}", { 0: translate(entry.label) }),
      hint: translate("Click the stage where you want it"),
      add: (x, z) => {
        const point: [number, number] = [roundTo(x, 0.05), roundTo(z, 0.05)];
        let ids: string[] = [];
        commit((s) => {
          const existing = s.objects ?? [];
          const made = entryObjects(entry, n, chosenProperties, existing, point);
          ids = made.map((o) => o.id);
          const after = { ...s, objects: [...existing, ...made] };
          return entry.preset ? resolveAttachments(after) : dropNewObjects(s, after);
        });
        return ids;
      },
    });
  };

  return (
    <ModalDialog label={translate("Add Objects")} className="add-objects" onBeside={props.onClose} onKeyDown={(e) => e.key === "Escape" && props.onClose()}>
      <div className="modal-head">
        <h2>{translate("Add Objects")}</h2>
      </div>
      <div className="modal-body">
      <input type="search" placeholder={translate("Search objects")} aria-label={translate("Search objects")} value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="add-objects-body">
        <nav aria-label={translate("Categories")}>
          {objectCategories.map((c) => (
            <span key={c.id} style={{ display: "contents" }}>
              {c.id === "presets" && <h3>{translate("Sets")}</h3>}
              <button type="button" aria-pressed={!query.trim() && category === c.id} onClick={() => (setQuery(""), setCategory(c.id))}>
                {translate(c.label)} <span className="count">{catalog.filter((e) => e.category === c.id).length}</span>
              </button>
            </span>
          ))}
        </nav>
        <div className="add-objects-list" role="listbox" aria-label={query.trim() ? translate("Results for “{0}”", { 0: query.trim() }) : translate(objectCategories.find((c) => c.id === category)?.label ?? "Categories")}>
          {query.trim() && <h3>{translate("Results for “{0}”", { 0: query.trim() })}</h3>}
          {shown.length === 0 && <p>{translate("No object matches.")}</p>}
          {shown.map((e) => (
            <button key={e.id} type="button" role="option" aria-selected={chosen?.id === e.id} onClick={() => choose(e)} title={translate(e.description)}>
              <b>{translate(e.label)}</b>
              <span>{translate(e.description)}</span>
            </button>
          ))}
        </div>
        {chosen && (
          <div className="add-objects-detail">
            <ObjectPreview entry={chosen} count={count} properties={properties} />
            {kind && open.length > 0 && (
              <section className="add-objects-properties">
                <h3>{translate("Properties")}</h3>
                <ObjectParamFields
                  kind={kind}
                  params={shownParams}
                  fixed={kind.params.map((p) => p.key).filter((key) => !open.includes(key))}
                  onChange={(key, value) => setProperties((before) => ({ ...before, [key]: value }))}
                />
              </section>
            )}
          </div>
        )}
      </div>
      </div>
      <div className="modal-foot">
        {chosen && preset && <span className="note">{preset.summary(count, translate, units)}</span>}
        {chosen && (
          <LabeledNumber label={translate(countRange.label)} value={count} min={countRange.min} max={countRange.max} stepper onChange={setCount} />
        )}
        <button type="button" onClick={props.onClose}>
          {translate("Cancel")}
        </button>
        <button type="button" className="primary" disabled={!chosen} title={translate("Close this and click the stage where you want it")} onClick={add}>
          {count === 1 || preset ? translate("Add object") : translate("Add {0} objects", { 0: count })}
        </button>
      </div>
    </ModalDialog>
  );
}
