// The "+" menu of the left panel (and of the top bar while the panel is
// hidden): the ways to add to the show that this build offers.
import { useEffect, useRef, useState } from "react";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";

export interface AddMenuItem {
  id: string;
  label: string;
  run: () => void;
}

export function AddMenu({ items, onBusyChange }: { items: readonly AddMenuItem[]; onBusyChange: (busy: boolean) => void }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => onBusyChange(open), [open, onBusyChange]);
  useEffect(() => () => onBusyChange(false), [onBusyChange]);
  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    const press = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [open]);

  if (items.length === 0) return null;
  const onKeyDown = (e: React.KeyboardEvent) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    let next: HTMLButtonElement | undefined;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
      return;
    }
    if (e.key === "ArrowDown") next = entries[(at + 1) % entries.length];
    else if (e.key === "ArrowUp") next = entries[(at - 1 + entries.length) % entries.length];
    else if (e.key === "Home") next = entries[0];
    else if (e.key === "End") next = entries[entries.length - 1];
    else return;
    e.preventDefault();
    next?.focus();
  };
  return (
    <div className="add-menu">
      <button
        ref={button}
        type="button"
        className="icon-button add-button"
        aria-label={translate("Add")}
        title={translate("Add fixtures or objects")}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="plus" />
      </button>
      {open && (
        <div ref={menu} className="menu ui-chrome glass" role="menu" aria-label={translate("Add")} onKeyDown={onKeyDown}>
          {items.map((item) => (
            <button
              key={item.id}
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => {
                setOpen(false);
                item.run();
              }}
            >
              <span className="menu-label">{translate(item.label)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
