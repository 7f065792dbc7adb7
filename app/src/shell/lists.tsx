// The pieces the side panel's lists share: groups that fold and remember it,
// their headings, keyboard moves with renaming and deleting, the rename field,
// the hide and lock buttons of a row and its flags, and the name filter.
import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { translate } from "./i18n";
import { Icon } from "./icons";
import { readStored, writeStored } from "./storage";

export const FOLDED_KEY = "lumiko-collapsed-groups";

/** The stored folded groups; entries that aren't texts are ignored and an unreadable value counts as none. */
export function readFolded(): Set<string> {
  try {
    const value: unknown = JSON.parse(readStored(FOLDED_KEY) ?? "[]");
    return new Set(Array.isArray(value) ? value.filter((x): x is string => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

/** Whether a name holds the trimmed filter, ignoring case. */
export function matchesFilter(name: string, filter: string): boolean {
  return name.toLowerCase().includes(filter.trim().toLowerCase());
}

/**
 * Folded groups, kept in local storage; the group of the selected item unfolds
 * whenever another item is selected in a folded group (pass the selected
 * item's id, or any key that changes with the selection).
 */
export function useFoldedGroups(
  selectedGroup: string | null = null,
  selected: string | null = selectedGroup,
): { isCollapsed: (key: string) => boolean; toggle: (key: string) => void } {
  const [folded, setFolded] = useState(readFolded);
  const store = (next: Set<string>) => {
    setFolded(next);
    writeStored(FOLDED_KEY, JSON.stringify([...next]));
  };
  // a newly selected item's group unfolds, also when it is the group of the item selected before; folding the
  // group of the item already selected stays folded
  useEffect(() => {
    if (selectedGroup === null) return;
    setFolded((held) => {
      if (!held.has(selectedGroup)) return held;
      const next = new Set(held);
      next.delete(selectedGroup);
      writeStored(FOLDED_KEY, JSON.stringify([...next]));
      return next;
    });
  }, [selectedGroup, selected]);
  const toggle = (key: string) => {
    const next = new Set(folded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    store(next);
  };
  return { isCollapsed: (key) => folded.has(key), toggle };
}

/** A group's heading: label, count and a chevron. */
export function GroupHeading({ label, count, open, onToggle }: { label: string; count: number; open: boolean; onToggle: () => void }) {
  return (
    <h3 className="group-heading">
      <button type="button" className="group-head" aria-expanded={open} title={translate(open ? "Collapse" : "Expand")} onClick={onToggle}>
        <Icon name={open ? "chevronDown" : "chevronRight"} size={12} />
        <span className="group-label">{label}</span> <span className="count">{count}</span>
      </button>
    </h3>
  );
}

/** Renames in place: Enter finishes, Escape cancels, leaving finishes without moving the focus. */
export function RenameField({ name, label, onDone }: { name: string; label: string; onDone: (name: string | undefined, refocus: boolean) => void }) {
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (value: string | undefined, refocus: boolean) => {
    if (done.current) return;
    done.current = true;
    const trimmed = value?.trim();
    onDone(trimmed && trimmed !== name ? trimmed : undefined, refocus);
  };
  return (
    <input
      ref={input}
      className="rename-field"
      defaultValue={name}
      aria-label={label}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter" && !e.repeat) finish(e.currentTarget.value, true);
        else if (e.key === "Escape") finish(undefined, true);
      }}
      onBlur={(e) => finish(e.currentTarget.value, false)}
    />
  );
}

export interface ListKeysOptions {
  order: readonly string[];
  current: string | null;
  onGo: (id: string) => void;
  onExtend?: (ids: string[]) => void;
  onRename: (id: string, name: string) => void;
  onDelete?: (id: string) => void;
  fixed?: (id: string) => boolean;
}

const modalOpen = () => document.querySelector('[aria-modal="true"]') !== null;

/** Keyboard moves over a list's rows, renaming with Enter and deleting with Delete or Backspace. */
export function useListKeys(options: ListKeysOptions) {
  const { order, current, onGo, onExtend, onRename, onDelete, fixed } = options;
  const [renaming, setRenaming] = useState<string | null>(null);
  const list = useRef<HTMLElement | null>(null);
  const focusRow = useCallback((id: string) => {
    const row = [...(list.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [])].find((r) => r.dataset.rowId === id);
    row?.focus();
    row?.scrollIntoView?.({ block: "nearest" });
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-row-id]");
    if (!row || e.metaKey || e.ctrlKey || e.altKey || renaming !== null || modalOpen()) return;
    const id = row.dataset.rowId!;
    const at = order.indexOf(current ?? "");
    const go = (target: string | undefined) => {
      if (target === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.shiftKey && onExtend && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        const anchor = current ?? id;
        const a = order.indexOf(anchor);
        const b = order.indexOf(target);
        const between = order.slice(Math.min(a, b), Math.max(a, b) + 1).filter((x) => x !== anchor);
        onExtend([anchor, ...between]);
      } else onGo(target);
      focusRow(target);
    };
    switch (e.key) {
      case "Enter":
        if (!e.repeat && !fixed?.(id)) {
          e.preventDefault();
          e.stopPropagation();
          setRenaming(id);
        }
        return;
      case "Delete":
      case "Backspace":
        if (!onDelete || e.repeat || id !== current || fixed?.(id)) return;
        // the list's keys are the list's: the window's own Delete and arrows (remove, nudge) don't run too
        e.preventDefault();
        e.stopPropagation();
        {
          const i = order.indexOf(id);
          const next = order[i + 1] ?? order[i - 1];
          onDelete(id);
          if (next !== undefined) {
            onGo(next);
            requestAnimationFrame(() => focusRow(next));
          }
        }
        return;
      case "ArrowLeft":
      case "ArrowRight":
        e.preventDefault();
        e.stopPropagation();
        return;
      case "ArrowDown":
        return go(at < 0 ? order[0] : order[Math.min(order.length - 1, at + 1)]);
      case "ArrowUp":
        return go(at < 0 ? order[order.length - 1] : order[Math.max(0, at - 1)]);
      case "Home":
        return go(order[0]);
      case "End":
        return go(order[order.length - 1]);
    }
  };

  const reachable = current !== null && order.includes(current) ? current : order[0];
  return {
    renaming,
    rename: (id: string) => setRenaming(id),
    listProps: { ref: (el: HTMLElement | null) => void (list.current = el), onKeyDown },
    rowProps: (id: string) => ({ "data-row-id": id, tabIndex: id === reachable ? 0 : -1 }),
    nameField: (id: string, name: string, label: string): ReactNode => (
      <RenameField
        name={name}
        label={label}
        onDone={(next, refocus) => {
          setRenaming(null);
          if (next !== undefined) onRename(id, next);
          // back to the renamed row, unless another row took the focus meanwhile (a click before the frame came)
          if (refocus)
            requestAnimationFrame(() => {
              const row = document.activeElement?.closest<HTMLElement>("[data-row-id]");
              if (!row || row.dataset.rowId === id) focusRow(id);
            });
        }}
      />
    ),
  };
}

/** The eye and lock buttons of a row. */
export function RowActions({ name, hidden, locked, onToggle }: { name: string; hidden: boolean; locked: boolean; onToggle: (flag: "hidden" | "locked") => void }) {
  const stop = (e: React.MouseEvent) => e.stopPropagation();
  return (
    <span className="row-actions">
      <button
        type="button"
        className="icon-button"
        title={translate(hidden ? "Unhide" : "Hide")}
        aria-label={translate(hidden ? "Show {0}" : "Hide {0}", { 0: name })}
        aria-pressed={hidden}
        onClick={(e) => (stop(e), onToggle("hidden"))}
        onDoubleClick={stop}
      >
        <Icon name={hidden ? "eyeOff" : "eye"} size={13} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translate(locked ? "Unlock position" : "Lock position")}
        aria-label={translate(locked ? "Unlock {0}" : "Lock {0}", { 0: name })}
        aria-pressed={locked}
        onClick={(e) => (stop(e), onToggle("locked"))}
        onDoubleClick={stop}
      >
        <Icon name={locked ? "lock" : "unlock"} size={13} />
      </button>
    </span>
  );
}

/** The small "Hidden" and "Locked" marks of a row. */
export function RowFlags({ hidden, locked }: { hidden?: boolean; locked?: boolean }) {
  return (
    <>
      {hidden && <span className="row-flag">{translate("Hidden")}</span>}
      {locked && <span className="row-flag">{translate("Locked")}</span>}
    </>
  );
}
