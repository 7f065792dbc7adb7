// The main window's entry points into its command table that aren't buttons: the keyboard map, the native
// menu (with its entries' enabled states) and another window's request.
import { useCallback, useEffect, useRef } from "react";
import { api } from "../api";
import { isShowMode, setShowMode } from "../shell/showMode";
import { isTyping } from "../shell/typing";
import { useEvent } from "../shell/useEvent";
import { keyCommand, type RunCommand } from "./commands";
import { isControl, keyAction, type KeyContext } from "./keyboard";
import { useNativeMenu, type AppMenuId } from "./nativeMenu";
import type { Panels } from "./panels";

export interface CommandEntryDeps {
  run: RunCommand;
  busy: boolean;
  /** What the window is doing, read when a key comes. */
  keyContext: Omit<KeyContext, "busy">;
  /** The native menu's entries that are available now (default true). */
  available: Partial<Record<AppMenuId, boolean>>;
  panels: Panels;
}

export function useCommandEntries({ run, busy, keyContext, available, panels }: CommandEntryDeps): void {
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const keyContextRef = useRef(keyContext);
  keyContextRef.current = keyContext;

  // The keyboard map: a key press becomes a command.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // a key a part of the window has taken for itself (the plan's Escape ending a pick) does nothing more
      if (e.defaultPrevented) return;
      const action = keyAction(
        { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, alt: e.altKey, repeat: e.repeat, typing: isTyping(e.target), control: isControl(e.target) },
        { busy: busyRef.current, ...keyContextRef.current },
      );
      if (!action) return;
      e.preventDefault();
      const [id, args] = keyCommand(action);
      run(id, args);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [run]);

  // The native menu. In show mode any command only leaves it.
  const onMenu = useCallback(
    (id: AppMenuId) => {
      if (isShowMode()) return setShowMode(false);
      run(id);
    },
    [run],
  );
  useNativeMenu(onMenu, busy, available, panels);

  // Another window (the settings window) asks for the manual update check.
  useEvent(api.onEditorCommand, (command) => {
    if (command === "app:check-updates") run("app:check-updates");
  });
}
