// Where typed keys go: the window's own keys step aside for a field that takes text.

/** Whether a key event's target takes typed text (an input, select, text area or editable element). */
export function isTyping(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "select" || tag === "textarea" || element.isContentEditable === true;
}
