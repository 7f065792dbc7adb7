// In show mode every press, key and scroll belongs to the show: the window
// takes them in the capture phase before anything else sees them, and any of
// them (but a modifier key alone) leaves show mode. The rest of that gesture
// is swallowed too, so leaving doesn't also act: the same key until it is
// released, or a scroll until it has been quiet for 180 ms.

export const WHEEL_QUIET_MS = 180;
const MODIFIERS = new Set(["Meta", "Control", "Alt", "Shift", "OS"]);

export interface ShowModeInputDeps {
  showing: () => boolean;
  leave: () => void;
  now: () => number;
}

type Target = Pick<Window, "addEventListener" | "removeEventListener">;

/** Installs the capture listeners on the window; answers the function that removes them. */
export function captureShowModeInput(target: Target, deps: ShowModeInputDeps): () => void {
  let heldKey: string | null = null;
  let wheelUntil = -Infinity;

  const stop = (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
    e.stopImmediatePropagation();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (deps.showing()) {
      if (MODIFIERS.has(e.key)) return;
      stop(e);
      if (e.repeat) return;
      heldKey = e.key;
      deps.leave();
      return;
    }
    if (heldKey !== null && e.key === heldKey) stop(e);
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (heldKey !== null && e.key === heldKey) {
      heldKey = null;
      stop(e);
    }
  };
  const onPointer = (e: PointerEvent) => {
    if (!deps.showing()) return;
    stop(e);
    deps.leave();
  };
  const onWheel = (e: WheelEvent) => {
    const now = deps.now();
    if (deps.showing()) {
      stop(e);
      wheelUntil = now + WHEEL_QUIET_MS;
      deps.leave();
      return;
    }
    if (now < wheelUntil) {
      stop(e);
      wheelUntil = now + WHEEL_QUIET_MS;
    }
  };
  const onBlur = () => {
    heldKey = null;
  };

  const options = { capture: true } as const;
  const wheelOptions = { capture: true, passive: false } as const;
  target.addEventListener("keydown", onKeyDown as EventListener, options);
  target.addEventListener("keyup", onKeyUp as EventListener, options);
  target.addEventListener("pointerdown", onPointer as EventListener, options);
  target.addEventListener("wheel", onWheel as EventListener, wheelOptions);
  target.addEventListener("blur", onBlur, options);
  return () => {
    target.removeEventListener("keydown", onKeyDown as EventListener, options);
    target.removeEventListener("keyup", onKeyUp as EventListener, options);
    target.removeEventListener("pointerdown", onPointer as EventListener, options);
    target.removeEventListener("wheel", onWheel as EventListener, wheelOptions);
    target.removeEventListener("blur", onBlur, options);
  };
}
