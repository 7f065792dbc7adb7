// The top bar's "More" menu: the settings, the guide and the problem report.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { useDismiss } from "../shell/popover";

export interface MoreItem {
  id: string;
  label: string;
  title?: string;
  run: () => void;
}

export function MoreMenu({ items, onBusyChange }: { items: readonly MoreItem[]; onBusyChange: (busy: boolean) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => onBusyChange(open), [open, onBusyChange]);
  useEffect(() => () => onBusyChange(false), [onBusyChange]);
  useDismiss(open, [anchor], () => setOpen(false));
  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [open]);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    let next: HTMLButtonElement | undefined;
    if (e.key === "ArrowDown") next = entries[(at + 1) % entries.length];
    else if (e.key === "ArrowUp") next = entries[(at - 1 + entries.length) % entries.length];
    else if (e.key === "Home") next = entries[0];
    else if (e.key === "End") next = entries[entries.length - 1];
    else return;
    e.preventDefault();
    next?.focus();
  };
  return (
    <div className="more-menu" ref={anchor}>
      <button
        type="button"
        className="icon-button"
        aria-label={translate("More")}
        title={translate("More")}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="more" />
      </button>
      {open && (
        <div ref={menu} className="menu ui-chrome glass" role="menu" aria-label={translate("More")} onKeyDown={onKeyDown}>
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
