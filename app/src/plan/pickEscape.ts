// Escape ends a distribute pick, and only that: the key is taken before the window's own keys see it, so the
// same press doesn't also clear the selection the pick works on.
import { useEffect, useRef } from "react";
import { isTyping } from "../shell/typing";

/** Whether a key goes to a text field, or a dialog or menu is open: Escape is theirs then. */
function keyBelongsElsewhere(e: KeyboardEvent): boolean {
  return isTyping(e.target) || document.querySelector('[aria-modal="true"],[role="menu"]') !== null;
}

/** While active, Escape outside text fields, dialogs and menus calls cancel and is marked as handled. */
export function usePickEscape(active: boolean, cancel: () => void): void {
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || keyBelongsElsewhere(e)) return;
      e.preventDefault();
      cancelRef.current();
    };
    // the capture phase runs before the window's own key map, which listens as the event bubbles
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);
}
