// The sidebar's Objects tab: the show's objects grouped by kind, with a filter.

import { useState } from "react";
import { objectDisplayName } from "../plan/items";
import { translate } from "../shell/i18n";
import { GroupHeading, RenameField, useFoldedGroups } from "../shell/lists";
import { formatFloorPoint, useUnits } from "../shell/units";
import { kindLabel, kindOf, objectKinds } from "../show/objects/kinds";
import type { Selection } from "../show/selection";
import type { StageObject } from "../show/types";

export function ObjectsList(props: {
  objects: readonly StageObject[];
  selection: Selection;
  onSelect: (id: string) => void;
  onToggle: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onContextMenu: (id: string) => void;
}) {
  const units = useUnits();
  const [filter, setFilter] = useState("");
  const [renaming, setRenaming] = useState<string | null>(null);
  const q = filter.trim().toLowerCase();
  const shown = props.objects.filter((o) => !q || objectDisplayName(o, translate).toLowerCase().includes(q));
  const kinds = [...objectKinds.map((k) => k.id), ...new Set(shown.filter((o) => !kindOf(o.kind)).map((o) => o.kind))];
  const byId = new Map(props.objects.map((o) => [o.id, o]));
  const selected = new Set([props.selection.primary, ...props.selection.also]);
  const primary = props.selection.primary ? byId.get(props.selection.primary) : undefined;
  const folds = useFoldedGroups(primary ? `objects:${primary.kind}` : null, primary?.id ?? null);
  return (
    <div className="objects-list">
      <input type="search" placeholder={translate("Filter")} aria-label={translate("Filter objects")} value={filter} onChange={(e) => setFilter(e.target.value)} />
      {props.objects.length === 0 && <p className="empty">{translate("No objects yet.")}</p>}
      {props.objects.length > 0 && shown.length === 0 && <p className="empty">{translate("No matches.")}</p>}
      {kinds.map((kind) => {
        const members = shown.filter((o) => o.kind === kind);
        if (members.length === 0) return null;
        const key = `objects:${kind}`;
        const open = q !== "" || !folds.isCollapsed(key);
        const title = kindOf(kind) ? kindLabel(kind, translate) : translate("Not in this version: {0}", { 0: kind });
        return (
          <section key={kind} className="objects-group">
            <GroupHeading label={title} count={members.length} open={open} onToggle={() => folds.toggle(key)} />
            {open && (
              <ul role="listbox" aria-multiselectable="true" aria-label={title}>
                {members.map((o) => {
                  const carrier = o.attach ? byId.get(o.attach.to) : undefined;
                  const on = o.attach ? ` · ${translate("on {0}", { 0: carrier ? objectDisplayName(carrier, translate) : translate("another object") })}` : "";
                  return (
                    <li
                      key={o.id}
                      role="option"
                      aria-selected={selected.has(o.id)}
                      onClick={(e) => (e.shiftKey || e.ctrlKey || e.metaKey ? props.onToggle(o.id) : props.onSelect(o.id))}
                      onDoubleClick={() => setRenaming(o.id)}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        props.onContextMenu(o.id);
                      }}
                    >
                      {renaming === o.id ? (
                        <RenameField
                          name={o.name ?? ""}
                          label={translate("Name")}
                          onDone={(name) => {
                            if (name) props.onRename(o.id, name);
                            setRenaming(null);
                          }}
                        />
                      ) : (
                        <span className="name">
                          {objectDisplayName(o, translate)}
                          {on}
                          {o.hidden && ` · ${translate("hidden")}`}
                          {o.locked && ` · ${translate("locked")}`}
                        </span>
                      )}
                      <span className="where">{formatFloorPoint(o.position[0], o.position[2], units)}</span>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}
