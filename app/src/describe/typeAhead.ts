// Keys typed while a click on the Describe button is on its way to opening the bar. WebKitGTK hands the page a key
// as soon as the page has taken the key before, but a press or a release only once the page has taken the pointer's
// event before it: while the page is busy, keys typed right after the click come before its release, or even before
// its press, to the button or to nothing, with the bar still closed. Events keep the time they were made, so the keys
// made after the press are known: those that came before it are taken up at the press, those that come after it are
// held (they run none of the window's keys), and the bar's field takes them all when it opens. One that came before
// the press may have run one of the window's keys on its way (F, W, a view's digit): the field takes it all the same,
// the sentence is what the user typed.

import { isTyping } from "../shell/typing";

/** Whether a key press types text: one character, no Ctrl, Alt or Meta, not inside a composition. */
const typesText = (e: KeyboardEvent) => [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !e.isComposing;

/** The most keys kept from before a press. */
const KEPT = 32;

export interface TypeAhead {
  /** The keys typed since the press, once; holding ends. */
  take(): string;
  dispose(): void;
}

/**
 * From a primary press on an element `opens` names, while `closed()` holds at the press, keeps the keys typed since
 * the press until `take`: a release off that element, or one whose click opened nothing, lets them go.
 */
export function holdKeysFromPress(win: Window, opens: (target: Element) => boolean, closed: () => boolean): TypeAhead {
  /** Keys typed while closed and outside a text field, as they came. */
  let recent: { key: string; timeStamp: number }[] = [];
  let held: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const onAnyKey = (e: KeyboardEvent) => {
    if (held !== null || !typesText(e) || isTyping(e.target) || !closed()) return;
    recent.push({ key: e.key, timeStamp: e.timeStamp });
    if (recent.length > KEPT) recent.shift();
  };
  const onKey = (e: KeyboardEvent) => {
    if (held === null || !typesText(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    held += e.key;
  };
  const stop = () => {
    held = null;
    clearTimeout(timer);
    win.removeEventListener("keydown", onKey, true);
    win.removeEventListener("pointerup", onRelease, true);
    win.removeEventListener("pointercancel", stop, true);
  };
  const onRelease = (e: Event) => {
    if (!(e.target instanceof Element) || !opens(e.target)) return stop();
    // the click follows the release in the same turn; a click that opened nothing took nothing
    timer = setTimeout(stop, 0);
  };
  const onPress = (e: MouseEvent) => {
    const before = recent;
    recent = [];
    if (e.button !== 0 || !(e.target instanceof Element) || !opens(e.target) || !closed()) return;
    stop();
    held = before
      .filter((k) => k.timeStamp > e.timeStamp)
      .map((k) => k.key)
      .join("");
    win.addEventListener("keydown", onKey, true);
    win.addEventListener("pointerup", onRelease, true);
    win.addEventListener("pointercancel", stop, true);
  };
  win.addEventListener("keydown", onAnyKey);
  win.addEventListener("pointerdown", onPress, true);

  return {
    take() {
      const text = held ?? "";
      stop();
      return text;
    },
    dispose() {
      stop();
      win.removeEventListener("keydown", onAnyKey);
      win.removeEventListener("pointerdown", onPress, true);
    },
  };
}

/** Puts text into a field where typing would: over its selection, the caret after it. Answers the field's new value. */
export function typeInto(field: HTMLInputElement, text: string): string {
  const end = field.value.length;
  field.setRangeText(text, field.selectionStart ?? end, field.selectionEnd ?? end, "end");
  return field.value;
}
