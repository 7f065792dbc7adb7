// Whole texts on hover: a name the layout cuts (an ellipsis, a clipped box, a
// select's chosen option) shows whole in its tooltip. The pointer
// entering an element gives it a title with its whole text while it is cut,
// and leaving it takes the title away; while the pointer stays, the title
// follows the element's text (changed, as by a new language), and a choice
// picked in a select takes it away. Titles the page set itself are left alone.

/** Marks the titles this module set, so that it may change or take them away again. */
const OWN = "data-cut-title";

/** The text the element shows: a select's chosen option, else its own text. */
function shownText(el: HTMLElement): string {
  if (el instanceof HTMLSelectElement) return el.selectedOptions[0]?.textContent?.trim() ?? "";
  return (el.textContent ?? "").replace(/\s+/g, " ").trim();
}

/** Whether the element shows less than its whole text: content wider or taller than its box. A select always
 * counts: its shown choice is cut by a width the page cannot measure. */
function isCut(el: HTMLElement): boolean {
  if (el instanceof HTMLSelectElement) return true;
  return el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
}

/** The element under the pointer that may cut its text: itself or the closest box that clips. */
function clipping(target: Element | null): HTMLElement | null {
  for (let el = target; el instanceof HTMLElement; el = el.parentElement) {
    if (el instanceof HTMLSelectElement) return el;
    const style = getComputedStyle(el);
    if (style.textOverflow === "ellipsis" || (style.overflowX === "hidden" && style.whiteSpace === "nowrap")) return el;
    if (el.matches("li, button, label, section, aside, main, [role]")) return null;
  }
  return null;
}

/** Gives the element under the pointer its whole text as its title while it is cut. */
export function titleIfCut(target: Element | null): void {
  const el = clipping(target);
  if (!el) return;
  const own = el.hasAttribute(OWN);
  if (el.hasAttribute("title") && !own) return;
  const text = shownText(el);
  if (text !== "" && isCut(el)) {
    el.setAttribute("title", text);
    el.setAttribute(OWN, "");
  } else if (own) {
    el.removeAttribute("title");
    el.removeAttribute(OWN);
  }
}

/** Takes away the title this module gave the element. */
function untitle(el: HTMLElement): void {
  if (!el.hasAttribute(OWN)) return;
  el.removeAttribute("title");
  el.removeAttribute(OWN);
}

/** Watches the pointer over the document; answers the stop. */
export function showCutTextsOnHover(doc: Document = document): () => void {
  // the element under the pointer that holds a title of ours, watched while it does
  let titled: HTMLElement | null = null;
  const win = doc.defaultView ?? window;
  const changes = new win.MutationObserver(() => {
    if (titled) titleIfCut(titled);
  });
  const over = (e: Event) => {
    const target = e.target as Element | null;
    titleIfCut(target);
    const el = clipping(target);
    const next = el?.hasAttribute(OWN) ? el : null;
    if (next === titled) return;
    if (titled) untitle(titled);
    changes.disconnect();
    titled = next;
    if (titled) changes.observe(titled, { subtree: true, childList: true, characterData: true });
  };
  // a choice just made in a select was read whole in its list: the title goes rather than cover what lies below
  // (it comes back when the pointer enters again)
  const changed = (e: Event) => {
    if (e.target !== titled || !titled) return;
    untitle(titled);
    changes.disconnect();
    titled = null;
  };
  doc.addEventListener("mouseover", over, { passive: true });
  doc.addEventListener("change", changed, { capture: true, passive: true });
  return () => {
    doc.removeEventListener("mouseover", over);
    doc.removeEventListener("change", changed, { capture: true });
    changes.disconnect();
  };
}
