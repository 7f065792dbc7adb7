// Keeps the keyboard's focus inside a dialog while it is shown.
import { type RefObject, useEffect } from "react";

const FOCUSABLE = "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]";

/** The elements Tab reaches inside a container, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.getAttribute("tabindex") !== "-1" && el.closest("[hidden], [inert]") === null,
  );
}

/**
 * While the container is shown it takes the focus (without scrolling), Tab
 * and Shift Tab cycle among its focusable elements, and when it goes away the
 * element that had the focus before gets it back if it is still in the page.
 */
export function useFocusTrap(container: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const box = container.current;
    if (!box) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!box.contains(document.activeElement)) {
      if (!box.hasAttribute("tabindex")) box.setAttribute("tabindex", "-1");
      box.focus({ preventScroll: true });
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab") return;
      const items = focusableIn(box).filter(isVisible);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (e.shiftKey && (active === first || !box.contains(active) || active === box)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !box.contains(active))) {
        e.preventDefault();
        first.focus();
      }
    };
    box.addEventListener("keydown", onKey);
    return () => {
      box.removeEventListener("keydown", onKey);
      if (before && before.isConnected) before.focus({ preventScroll: true });
    };
  }, [container]);
}

/** Shown on the page: laid out, or in a test document without layout, not hidden by a style. */
function isVisible(el: HTMLElement): boolean {
  if (el.getClientRects().length > 0) return true;
  // jsdom lays nothing out: there, anything not hidden counts as shown
  return typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent) && getComputedStyle(el).display !== "none";
}
