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
  /** The key goes to a check box, range, colour input or select: an open scene's Escape still reaches the window. */
  control?: boolean;
}

/** What the window is doing when a key comes. */
export interface KeyContext {
  /** A dialog or popover is open. */
  busy: boolean;
  /** Something is being placed on the stage. */
  placing?: boolean;
  /** Heads are being pointed. */
  pointing?: boolean;
  /** A scene or autoloop is open in the Scenes tab. */
  itemOpen?: boolean;
}

export type KeyAction =
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "view"; view: CameraPreset["id"] }
  | { kind: "tool"; tool: "translate" | "rotate" }
  | { kind: "escape" }
  | { kind: "focus" }
  | { kind: "identify" }
  | { kind: "show-mode" }
  | { kind: "nudge"; dx: number; dz: number; large: boolean }
  | { kind: "remove" }
  | { kind: "describe" }
  | { kind: "duplicate" }
  | { kind: "plan" }
  | null;

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export function keyAction(press: KeyPress, context: KeyContext | boolean): KeyAction {
  const c: KeyContext = typeof context === "boolean" ? { busy: context } : context;
  if (c.busy) return null;
  if (press.key === "Escape" && (c.pointing || (c.itemOpen && press.control))) return { kind: "escape" };
  if (press.typing) return null;
  if (press.ctrl || press.meta) {
    const key = press.key.toLowerCase();
    if (key === "z") return press.shift ? { kind: "redo" } : { kind: "undo" };
    if (key === "y") return { kind: "redo" };
    if (key === "k" && !press.shift && !press.alt) return { kind: "describe" };
    if (key === "d" && !press.shift && !press.alt) return c.placing || c.pointing || c.itemOpen || press.repeat ? null : { kind: "duplicate" };
    return null;
  }
  const arrow = ARROWS[press.key];
  if (arrow || press.key === "Delete" || press.key === "Backspace") {
    if (c.placing || c.pointing || c.itemOpen || press.alt) return null;
    return arrow ? { kind: "nudge", dx: arrow[0], dz: arrow[1], large: press.shift } : { kind: "remove" };
  }
  if (press.key === "Escape") return { kind: "escape" };
  if (press.alt) return null;
  const key = press.key.toLowerCase();
  if (key === "f") return press.shift ? { kind: "focus" } : { kind: "identify" };
  if (press.shift) return null;
  if (key === "w") return { kind: "tool", tool: "translate" };
  if (key === "e") return { kind: "tool", tool: "rotate" };
  if (key === "s") return press.repeat ? null : { kind: "show-mode" };
  if (key === "p") return press.repeat ? null : { kind: "plan" };
  const view = presetForKey(press.key);
  return view ? { kind: "view", view } : null;
}

/** What Escape does first, from what the window is doing: each step undoes the innermost of them. */
export type EscapeStep = "pointing" | "placing" | "fade" | "scene" | "step" | "autoloop" | "selection";

export interface EscapeContext {
  pointing: boolean;
  placing: boolean;
  /** A fade preview of the open scene runs. */
  fading: boolean;
  sceneOpen: boolean;
  stepOpen: boolean;
  autoloopOpen: boolean;
}

export function escapeStep(c: EscapeContext): EscapeStep {
  if (c.pointing) return "pointing";
  if (c.placing) return "placing";
  if (c.fading) return "fade";
  if (c.sceneOpen) return "scene";
  if (c.stepOpen) return "step";
  if (c.autoloopOpen) return "autoloop";
  return "selection";
}

const CONTROL_INPUTS = new Set(["checkbox", "range", "color"]);

/** Whether a key event's target is a check box, range, colour input or select (a control, not a text field). */
export function isControl(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const tag = (target as HTMLElement).tagName.toLowerCase();
  if (tag === "select") return true;
  return tag === "input" && CONTROL_INPUTS.has(((target as HTMLInputElement).type ?? "").toLowerCase());
}
