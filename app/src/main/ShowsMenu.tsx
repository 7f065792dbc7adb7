// The shows menu of the top bar: the active show's name and its space, the
// list of shows to switch to, and the dialogs to create, duplicate, rename and
// delete a show.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { api, type Status } from "../api";
import { errorText } from "../shell/errors";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { closedTitle } from "../shell/popover";
import { useZoom } from "../shell/zoom";
import { StagePicker } from "../guide/StagePicker";
import { EMPTY_VENUE, stageOf } from "../show/venues";
import { countOf } from "./connectionPath";
import { SHOW_NAME_MAX, displaySuffixes, nextNumberName, uniqueName } from "./showNames";

type NameAction = "new" | "duplicate" | "rename";
type Dialog = { kind: NameAction } | { kind: "delete"; recordings: number } | null;

export interface ShowsMenuProps {
  status: Status;
  /** The active show is being read: its space and fixtures aren't known yet. */
  reading: boolean;
  /** The space's name of the show being edited. */
  spaceName: string;
  fixtureCount: number;
  /** After a successful switch, create, duplicate or delete, with the status it answered; a new show may bring its event sentence. */
  onChanged: (status: Status, event?: string) => void;
  /** After a rename. */
  onRenamed: (status: Status) => void;
  /** Saves the open show at once (before a copy or a deletion). */
  saveNow: () => Promise<void>;
  /** Runs a command for a user action; an error becomes an error toast and yields undefined. */
  guarded: <T>(run: () => Promise<T>) => Promise<T | undefined>;
  onBusyChange: (busy: boolean) => void;
}

const STOP_RECORDING_FIRST = "Stop recording first";
/** Longest event sentence of the New Show dialog. */
const EVENT_MAX = 300;

export function ShowsMenu({ status, reading, spaceName, fixtureCount, onChanged, onRenamed, saveNow, guarded, onBusyChange }: ShowsMenuProps) {
  const [open, setOpen] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const suffixes = useMemo(() => displaySuffixes(status.shows), [status.shows]);
  const active = status.shows.find((s) => s.id === status.activeShow) ?? null;
  const activeDisplay = active ? active.name + (suffixes.get(active.id) ?? "") : "…";
  const recording = status.recording !== null;
  const onlyShow = status.shows.length <= 1;

  useEffect(() => onBusyChange(open || dialog !== null), [open, dialog, onBusyChange]);

  const close = (focusButton: boolean) => {
    setOpen(false);
    if (focusButton) buttonRef.current?.focus();
  };

  const choose = (run: () => void) => {
    setOpen(false);
    run();
  };

  const switchTo = async (id: string) => {
    const next = await guarded(() => api.switchShow(id));
    if (next) onChanged(next);
  };

  const askDelete = async () => {
    let recordings = 0;
    try {
      recordings = await api.countShowRecordings(status.activeShow);
    } catch {
      recordings = 0;
    }
    setDialog({ kind: "delete", recordings });
  };

  const subtitle = reading
    ? translate("Opening…")
    : [spaceName, fixtureCount === 1 ? translate("1 fixture") : translate("{0} fixtures", { 0: fixtureCount })].filter((part) => part !== "").join(" · ");

  return (
    <div className="shows">
      <button
        ref={buttonRef}
        type="button"
        className="shows-button"
        data-coach="show"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`${translate("Show")} ${activeDisplay}`}
        title={closedTitle(open, translate("Shows: each has its own fixtures, stage and recordings"))}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="shows-name">
          <span className="shows-title">{active ? active.name : "…"}</span>
          {active && suffixes.get(active.id) ? <span className="shows-suffix">{suffixes.get(active.id)}</span> : null}
          <Icon name="chevronDown" size={12} />
        </span>
        <span className="shows-subtitle">{subtitle}</span>
      </button>
      {open && (
        <ShowsList anchor={buttonRef} onClose={close}>
          {status.shows.map((show) => {
            const isActive = show.id === status.activeShow;
            const disabled = recording && !isActive;
            return (
              <button
                key={show.id}
                type="button"
                role="menuitemradio"
                aria-checked={isActive}
                className="menu-item"
                disabled={disabled}
                title={disabled ? translate(STOP_RECORDING_FIRST) : undefined}
                onClick={() => choose(() => !isActive && void switchTo(show.id))}
              >
                <span className="menu-check">{isActive ? "✓" : ""}</span>
                <span className="menu-label">{show.name + (suffixes.get(show.id) ?? "")}</span>
              </button>
            );
          })}
          <div className="menu-separator" role="separator" />
          <MenuAction disabled={recording} title={recording ? translate(STOP_RECORDING_FIRST) : undefined} onClick={() => choose(() => setDialog({ kind: "new" }))}>
            {translate("New Show…")}
          </MenuAction>
          <MenuAction
            disabled={recording}
            title={recording ? translate(STOP_RECORDING_FIRST) : translate("Copy the fixtures and stage into a new show")}
            onClick={() => choose(() => setDialog({ kind: "duplicate" }))}
          >
            {translate("Duplicate…")}
          </MenuAction>
          <MenuAction onClick={() => choose(() => setDialog({ kind: "rename" }))}>{translate("Rename…")}</MenuAction>
          <MenuAction
            disabled={recording || onlyShow}
            title={recording ? translate(STOP_RECORDING_FIRST) : onlyShow ? translate("This is the only show") : undefined}
            onClick={() => choose(() => void askDelete())}
          >
            {translate("Delete…")}
          </MenuAction>
        </ShowsList>
      )}
      {dialog && dialog.kind !== "delete" && active && (
        <NameDialog
          action={dialog.kind}
          initial={initialName(dialog.kind, active.name, status.shows.map((s) => s.name))}
          onCancel={() => setDialog(null)}
          onSubmit={async (name, start, event) => {
            if (dialog.kind === "rename") {
              const next = await api.renameShow(status.activeShow, name);
              setDialog(null);
              onRenamed(next);
              return;
            }
            let next: Status;
            if (dialog.kind === "new") {
              next = await api.createShow(name, start === EMPTY_VENUE ? undefined : stageOf(start));
            } else {
              await saveNow();
              next = await api.duplicateShow(status.activeShow, name);
            }
            setDialog(null);
            onChanged(next, dialog.kind === "new" && event !== "" ? event : undefined);
          }}
        />
      )}
      {dialog?.kind === "delete" && active && (
        <DeleteDialog
          name={active.name + (suffixes.get(active.id) ?? "")}
          recordings={dialog.recordings}
          onCancel={() => setDialog(null)}
          onDelete={async (withRecordings) => {
            await saveNow();
            const next = await api.deleteShow(status.activeShow, withRecordings);
            setDialog(null);
            onChanged(next);
          }}
        />
      )}
    </div>
  );
}

/** Where the shows menu comes once the status is known: the same room, saying the show is being opened. */
export function ShowsWaiting() {
  return (
    <div className="shows" role="status">
      <div className="shows-waiting">
        <span className="shows-name">…</span>
        <span className="shows-subtitle">{translate("Opening…")}</span>
      </div>
    </div>
  );
}

function initialName(action: NameAction, current: string, names: string[]): string {
  if (action === "new") return uniqueName(translate("New Show"), names);
  if (action === "duplicate") return nextNumberName(current, names);
  return current;
}

function MenuAction({ children, disabled, title, onClick }: { children: ReactNode; disabled?: boolean; title?: string; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" className="menu-item" disabled={disabled} title={title} onClick={onClick}>
      <span className="menu-check" />
      <span className="menu-label">{children}</span>
    </button>
  );
}

/** The list, sized to the room right of and below its button, with keyboard moves between enabled items. */
function ShowsList({ anchor, onClose, children }: { anchor: React.RefObject<HTMLButtonElement | null>; onClose: (focusButton: boolean) => void; children: ReactNode }) {
  const listRef = useRef<HTMLDivElement>(null);
  const zoom = useZoom();
  const [room, setRoom] = useState<{ width: number; height: number } | null>(null);

  useLayoutEffect(() => {
    const measure = () => {
      const rect = anchor.current?.getBoundingClientRect();
      if (!rect) return;
      // The button's rectangle is in screen pixels; the list's sizes are scaled by the interface size.
      setRoom({
        width: Math.max(0, (window.innerWidth - rect.left - 8) / zoom),
        height: Math.max(0, (window.innerHeight - rect.bottom - 8) / zoom),
      });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [anchor, zoom]);

  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const items = enabledItems(list);
    const target = items.find((b) => b.getAttribute("aria-checked") === "true") ?? items[0];
    target?.focus();
    target?.scrollIntoView({ block: "nearest" });
    const press = (e: MouseEvent) => {
      if (!list.contains(e.target as Node) && !anchor.current?.contains(e.target as Node)) onClose(false);
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
    // The focus is placed once, when the list opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const list = listRef.current;
    if (!list) return;
    const items = enabledItems(list);
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    let next: HTMLButtonElement | undefined;
    if (e.key === "ArrowDown") next = items[(at + 1) % items.length];
    else if (e.key === "ArrowUp") next = items[(at - 1 + items.length) % items.length];
    else if (e.key === "Home") next = items[0];
    else if (e.key === "End") next = items[items.length - 1];
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose(true);
      return;
    } else return;
    e.preventDefault();
    next?.focus();
  };

  return (
    <div
      ref={listRef}
      className="menu shows-menu ui-chrome glass"
      role="menu"
      aria-label={translate("Shows")}
      style={room ? { maxWidth: room.width, maxHeight: room.height } : undefined}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
}

function enabledItems(list: HTMLElement): HTMLButtonElement[] {
  return Array.from(list.querySelectorAll<HTMLButtonElement>("button[role^=menuitem]")).filter((b) => !b.disabled);
}

function Sheet({ title, children, onCancel }: { title: string; children: ReactNode; onCancel: () => void }) {
  return (
    <div
      className="sheet-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onCancel();
        }
      }}
    >
      <div className="sheet ui-chrome" role="dialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}

function NameDialog({
  action,
  initial,
  onCancel,
  onSubmit,
}: {
  action: NameAction;
  initial: string;
  onCancel: () => void;
  /** The trimmed name and, for a new show, the starting stage chosen and the event's sentence (trimmed, maybe empty). */
  onSubmit: (name: string, start: string, event: string) => Promise<void>;
}) {
  const [name, setName] = useState(initial);
  const [start, setStart] = useState(EMPTY_VENUE);
  const [event, setEvent] = useState("");
  const [working, setWorking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  const title = { new: translate("New Show"), duplicate: translate("Duplicate Show"), rename: translate("Rename Show") }[action];
  const button = { new: translate("Create"), duplicate: translate("Duplicate"), rename: translate("Rename") }[action];
  const canSubmit = !working && name.trim() !== "";
  const submit = async () => {
    if (!canSubmit) return;
    setWorking(true);
    setFailure(null);
    try {
      await onSubmit(name.trim(), start, event.trim());
    } catch (error) {
      setFailure(errorText(error));
      setWorking(false);
    }
  };
  return (
    <Sheet title={title} onCancel={onCancel}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        {action === "duplicate" && <p className="sheet-note">{translate("Recordings aren't copied.")}</p>}
        <label className="field">
          <span>{translate("Name")}</span>
          <input ref={inputRef} value={name} maxLength={SHOW_NAME_MAX} autoComplete="off" spellCheck={false} onChange={(e) => setName(e.target.value)} />
        </label>
        {action === "new" && <StagePicker value={start} onChange={setStart} />}
        {action === "new" && (
          <label className="field">
            <span>{translate("The event")}</span>
            <input
              value={event}
              maxLength={EVENT_MAX}
              autoComplete="off"
              spellCheck={false}
              placeholder={translate("Optional: “wedding in a tent, uplights around”")}
              title={translate("lumiko makes a plan for it when the show opens; nothing changes until Apply.")}
              onChange={(e) => setEvent(e.target.value)}
            />
          </label>
        )}
        {failure !== null && (
          <p className="sheet-error" role="alert">
            {failure}
          </p>
        )}
        <div className="sheet-buttons">
          <button type="button" onClick={onCancel}>
            {translate("Cancel")}
          </button>
          <button type="submit" className="primary" disabled={!canSubmit}>
            {button}
          </button>
        </div>
      </form>
    </Sheet>
  );
}

function DeleteDialog({ name, recordings, onCancel, onDelete }: { name: string; recordings: number; onCancel: () => void; onDelete: (withRecordings: boolean) => Promise<void> }) {
  const [withRecordings, setWithRecordings] = useState(false);
  const [working, setWorking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelRef.current?.focus(), []);
  const remove = async () => {
    setWorking(true);
    setFailure(null);
    try {
      await onDelete(withRecordings);
    } catch (error) {
      setFailure(errorText(error));
      setWorking(false);
    }
  };
  return (
    <Sheet title={translate("Delete “{0}”?", { 0: name })} onCancel={onCancel}>
      <p>{translate("This can't be undone.")}</p>
      {recordings > 0 && (
        <label className="check">
          <input type="checkbox" checked={withRecordings} onChange={(e) => setWithRecordings(e.target.checked)} />
          <span>
            {translate("Also delete its")} {countOf(recordings, "recording")}
          </span>
        </label>
      )}
      {failure !== null && (
        <p className="sheet-error" role="alert">
          {failure}
        </p>
      )}
      <div className="sheet-buttons">
        <button ref={cancelRef} type="button" onClick={onCancel}>
          {translate("Cancel")}
        </button>
        <button type="button" className="danger" disabled={working} onClick={() => void remove()}>
          {translate("Delete Show")}
        </button>
      </div>
    </Sheet>
  );
}
