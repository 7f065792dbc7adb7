// A button that opens a menu of actions below it: the menu takes the focus,
// arrows, Home and End move through it, choosing an item closes it first, and
// a press outside or Escape closes it (Escape gives the focus back to the
// button). The owner hears whether it is open, for the window's busy state.
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import { closedTitle, useDismiss } from "./popover";

export interface MenuItem {
  id: string;
  /** The text as shown (already translated). */
  label: string;
  title?: string;
  run: () => void;
}

export interface MenuButtonProps {
  items: readonly MenuItem[];
  onBusyChange: (busy: boolean) => void;
  /** The class of the element holding the button and the menu. */
  className: string;
  buttonClassName?: string;
  /** The accessible name of the button and of the menu. */
  label: string;
  title: string;
  icon: ReactNode;
  /** The button can't be pressed (an open menu closes). */
  disabled?: boolean;
}

/**
 * The parts of a menu under its button: an open menu takes the focus on its first item; a press outside the
 * anchor or Escape closes it, giving the focus back to the button when the menu had it.
 */
export function useMenu(open: boolean, setOpen: (open: boolean) => void) {
  const anchor = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(open, [anchor], () => {
    const hadFocus = menu.current?.contains(document.activeElement) ?? false;
    setOpen(false);
    if (hadFocus) button.current?.focus();
  });
  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [open]);
  return { anchor, button, menu };
}

/** Arrows, Home and End move the focus among a menu's items. */
export function menuKeys(e: React.KeyboardEvent, menu: HTMLElement | null): void {
  const entries = [...(menu?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
  const at = entries.indexOf(document.activeElement as HTMLButtonElement);
  let next: HTMLButtonElement | undefined;
  if (e.key === "ArrowDown") next = entries[(at + 1) % entries.length];
  else if (e.key === "ArrowUp") next = entries[(at - 1 + entries.length) % entries.length];
  else if (e.key === "Home") next = entries[0];
  else if (e.key === "End") next = entries[entries.length - 1];
  else return;
  e.preventDefault();
  next?.focus();
}

export function MenuButton({ items, onBusyChange, className, buttonClassName, label, title, icon, disabled = false }: MenuButtonProps) {
  const [shown, setOpen] = useState(false);
  const open = shown && !disabled;
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  useLayoutEffect(() => onBusyChange(open), [open, onBusyChange]);
  useEffect(() => () => onBusyChange(false), [onBusyChange]);
  const { anchor, button, menu } = useMenu(open, setOpen);

  if (items.length === 0) return null;
  const onKeyDown = (e: React.KeyboardEvent) => menuKeys(e, menu.current);
  return (
    <div className={className} ref={anchor}>
      <button
        ref={button}
        type="button"
        className={["icon-button", buttonClassName].filter(Boolean).join(" ")}
        aria-label={label}
        title={closedTitle(open, title)}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        {icon}
      </button>
      {open && (
        <div ref={menu} className="menu ui-chrome glass" role="menu" aria-label={label} onKeyDown={onKeyDown}>
          {items.map((item) => (
            <button
              key={item.id}
              type="button"
              role="menuitem"
              className="menu-item"
              data-item={item.id}
              title={item.title}
              onClick={() => {
                setOpen(false);
                item.run();
              }}
            >
              <span className="menu-label">{item.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
