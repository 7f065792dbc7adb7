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
 * When the element focused inside it is removed, disabled or hidden (a new
 * screen of the dialog, a button disabled while its work runs), the container
 * takes the focus back, so the dialog's keys (Escape) still reach it.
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
    // the element last focused inside the container, watched for going away
    let focused: HTMLElement | null = box.contains(document.activeElement) && document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const onFocusIn = (e: FocusEvent) => {
      focused = e.target instanceof HTMLElement && e.target !== box && trapOf(e.target) === box ? e.target : null;
    };
    // the focus moved on to something outside (a dialog over this one): nothing here to watch
    const onFocusOut = (e: FocusEvent) => {
      if (e.relatedTarget instanceof Node && !box.contains(e.relatedTarget)) focused = null;
    };
    const watch = new MutationObserver(() => {
      if (!focused || !lostFocus(focused, box)) return;
      const active = document.activeElement;
      // only a focus that went nowhere, or still sits on the element that can no longer hold it
      if (active !== focused && active !== null && active !== document.body) return;
      focused = null;
      if (!box.hasAttribute("tabindex")) box.setAttribute("tabindex", "-1");
      box.focus({ preventScroll: true });
    });
    traps.add(box);
    watch.observe(box, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "hidden", "inert"] });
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
    box.addEventListener("focusin", onFocusIn);
    box.addEventListener("focusout", onFocusOut);
    return () => {
      watch.disconnect();
      traps.delete(box);
      box.removeEventListener("keydown", onKey);
      box.removeEventListener("focusin", onFocusIn);
      box.removeEventListener("focusout", onFocusOut);
      if (before && before.isConnected) before.focus({ preventScroll: true });
    };
  }, [container]);
}

/** The containers that trap the focus now. */
const traps = new WeakSet<HTMLElement>();

/** The innermost trapping container an element lies in (a dialog inside another watches its own elements). */
function trapOf(el: HTMLElement): HTMLElement | null {
  for (let at: HTMLElement | null = el; at; at = at.parentElement) if (traps.has(at)) return at;
  return null;
}

/** The element can no longer hold the focus: gone from the container, disabled, or inside a hidden or inert part. */
function lostFocus(el: HTMLElement, box: HTMLElement): boolean {
  return !box.contains(el) || el.matches(":disabled") || el.closest("[hidden], [inert]") !== null;
}

/** Shown on the page: laid out, or in a test document without layout, not hidden by a style. */
function isVisible(el: HTMLElement): boolean {
  if (el.getClientRects().length > 0) return true;
  // jsdom lays nothing out: there, anything not hidden counts as shown
  return typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent) && getComputedStyle(el).display !== "none";
}
