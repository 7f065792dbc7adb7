// Add Objects: the catalogue of objects and presets by category or search;
// the chosen entry is then placed by a click on the stage or the plan.

import { useMemo, useState } from "react";
import { translate } from "../shell/i18n";
import { useUnits } from "../shell/units";
import { ModalDialog } from "../shell/Dialog";
import { LabeledNumber } from "../shell/LengthField";
import { createObjects } from "../show/objects/create";
import { objectCategories, type ObjectCategory } from "../show/objects/kinds";
import { addObjectsCatalog, placePreset, presetOf, type AddObjectsEntry } from "../show/objects/presets";
import { dropNewObjects, resolveAttachments } from "../show/placement";
import type { ShowDocument } from "../show/types";
import { roundTo } from "../show/util";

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
  const shown = query.trim() ? searchEntries(catalog, query) : catalog.filter((e) => e.category === category);
  const preset = chosen?.preset ? presetOf(chosen.preset) : undefined;
  const countRange = preset?.count ? { min: preset.count.min, max: preset.count.max, label: preset.count.label } : { min: 1, max: 64, label: "Quantity" };
  const { commit } = props;

  const choose = (e: AddObjectsEntry) => {
    setChosen(e);
    const p = e.preset ? presetOf(e.preset) : undefined;
    setCount(p?.count?.default ?? 1);
  };
  const add = () => {
    if (!chosen) return;
    const entry = chosen;
    const n = count;
    props.onPlace({
      name: translate(entry.label),
      label: translate("Placing the {0}", { 0: translate(entry.label) }),
      hint: translate("Click the stage where you want it"),
      add: (x, z) => {
        const point: [number, number] = [roundTo(x, 0.05), roundTo(z, 0.05)];
        let ids: string[] = [];
        commit((s) => {
          const existing = s.objects ?? [];
          const made = entry.preset ? placePreset(entry.preset, n, existing, point) : createObjects(entry.kind, existing, n, entry.params, point);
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
