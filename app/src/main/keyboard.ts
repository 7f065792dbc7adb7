// The main window's keyboard map, as a pure decision over one key press.
import { presetForKey, type CameraPreset } from "../render/stage/camera";

export interface KeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
  shift: boolean;
  alt: boolean;
  repeat: boolean;
  /** The key goes to an input, select, text area or editable element. */
  typing: boolean;
}

export type KeyAction = { kind: "undo" } | { kind: "redo" } | { kind: "view"; view: CameraPreset["id"] } | null;

export function keyAction(press: KeyPress, busy: boolean): KeyAction {
  if (busy || press.typing) return null;
  if (press.ctrl || press.meta) {
    const key = press.key.toLowerCase();
    if (key === "z") return press.shift ? { kind: "redo" } : { kind: "undo" };
    if (key === "y") return { kind: "redo" };
    return null;
  }
  if (press.alt || press.shift) return null;
  const view = presetForKey(press.key);
  return view ? { kind: "view", view } : null;
}

/** Whether a key event's target takes typed text. */
export function isTyping(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "select" || tag === "textarea" || element.isContentEditable === true;
}
