// Popovers and menus close on a mouse press outside them (and outside the
// button that opened them) or on Escape.
import { type RefObject, useEffect, useRef } from "react";

export function useDismiss(open: boolean, inside: readonly RefObject<HTMLElement | null>[], onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  const refs = useRef(inside);
  refs.current = inside;
  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (refs.current.some((r) => r.current?.contains(target))) return;
      close.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      close.current();
    };
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key, true);
    };
  }, [open]);
}

/**
 * The title of a button that opens a popover or menu: none while it is open, so the tooltip drawn under the pointer
 * never lies over what the button opened.
 */
export const closedTitle = (open: boolean, title: string): string | undefined => (open ? undefined : title);
