// For component tests: a component rendered into the test document, with the
// user's moves (clicks, typing, keys, presses) wrapped in act().
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function mount(element: ReactElement) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(element));
  const find = <T extends Element = HTMLElement>(selector: string): T => {
    const found = host.querySelector<T>(selector) ?? document.querySelector<T>(selector);
    if (!found) throw new Error(`nothing matches ${selector}`);
    return found;
  };
  /** The first button whose text is exactly `text`. */
  const button = (text: string): HTMLButtonElement => {
    const found = [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text);
    if (!found) throw new Error(`no button “${text}”`);
    return found;
  };
  return {
    host,
    find,
    button,
    all: (selector: string) => [...host.querySelectorAll<HTMLElement>(selector)],
    rerender: (next: ReactElement) => act(() => root.render(next)),
    click(target: string | Element) {
      const el = typeof target === "string" ? find(target) : target;
      act(() => (el as HTMLElement).click());
    },
    /** Types into an input or text area as the user does (the whole new value). */
    type(target: string | Element, text: string) {
      const el = (typeof target === "string" ? find(target) : target) as HTMLInputElement | HTMLTextAreaElement;
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      const setter = Object.getOwnPropertyDescriptor(proto, "value")!.set!;
      act(() => {
        el.focus();
        setter.call(el, text);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
    },
    key(target: string | Element, key: string, init: KeyboardEventInit = {}) {
      const el = typeof target === "string" ? find(target) : target;
      act(() => {
        el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
        el.dispatchEvent(new KeyboardEvent("keyup", { key, bubbles: true, cancelable: true, ...init }));
      });
    },
    /** A mouse press (down) on an element. */
    press(target: string | Element) {
      const el = typeof target === "string" ? find(target) : target;
      act(() => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    },
    unmount() {
      act(() => root.unmount());
      host.remove();
    },
  };
}
