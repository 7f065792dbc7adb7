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

/** The microtasks a page runs between two events: React's urgent renders, not its transitions or deferred renders. */
export const betweenEvents = () => new Promise<void>((resolve) => queueMicrotask(resolve));

/**
 * Runs `work` outside act, as React renders in the page: what a transition or a deferred value holds back still
 * waits when the next event comes. Act's environment is back on afterwards.
 */
export async function outsideAct<T>(work: () => Promise<T>): Promise<T> {
  const environment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  environment.IS_REACT_ACT_ENVIRONMENT = false;
  try {
    return await work();
  } finally {
    environment.IS_REACT_ACT_ENVIRONMENT = true;
  }
}

/** Types into a field a key at a time, each key an input event followed by the page's microtasks (use inside `outsideAct`). */
export async function typeKeys(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")!.set!;
  for (const ch of text) {
    setter.call(field, field.value + ch);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await betweenEvents();
  }
}
