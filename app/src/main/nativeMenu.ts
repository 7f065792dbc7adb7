// The page's side of the application menu: the entries' texts and enabled
// states sent to the back end, and the menu choices it forwards.
import { useEffect, useRef } from "react";
import { api } from "../api";
import { translate, useLanguage } from "../shell/i18n";
import { useEvent } from "../shell/useEvent";
import type { Panels } from "./panels";

/** The application's menu item ids. */
export const APP_MENU_IDS = [
  "app:settings",
  "app:check-updates",
  "app:add-lights",
  "app:add-object",
  "app:import-capture",
  "app:export-plan-pdf",
  "app:view-front",
  "app:view-wide",
  "app:view-top",
  "app:view-side",
  "app:view-plan",
  "app:toggle-sidebar",
  "app:toggle-inspector",
  "app:zoom-in",
  "app:zoom-out",
  "app:zoom-reset",
  "app:show-recordings",
  "app:show-dmx",
  "app:show-mode",
  "app:get-started",
  "app:report",
] as const;

export type AppMenuId = (typeof APP_MENU_IDS)[number];

const isAppMenuId = (id: string): id is AppMenuId => (APP_MENU_IDS as readonly string[]).includes(id);

/** Every native entry's text, in the menu's order. */
export function menuLabels(panels: Panels): Record<string, string> {
  const entries: [string, string][] = [
    ["sys:about", "About lumiko"],
    ["app:settings", "Settings…"],
    ["app:check-updates", "Check for Updates…"],
    ["sys:services", "Services"],
    ["sys:hide", "Hide lumiko"],
    ["sys:hide-others", "Hide Others"],
    ["sys:show-all", "Show All"],
    ["sys:quit", "Quit lumiko"],
    ["menu:file", "File"],
    ["app:add-lights", "Add Fixtures…"],
    ["app:add-object", "Add Object…"],
    ["app:import-capture", "Import Capture…"],
    ["app:export-plan-pdf", "Export Floor Plan as PDF…"],
    ["sys:close-window", "Close Window"],
    ["menu:edit", "Edit"],
    ["sys:undo", "Undo"],
    ["sys:redo", "Redo"],
    ["sys:cut", "Cut"],
    ["sys:copy", "Copy"],
    ["sys:paste", "Paste"],
    ["sys:select-all", "Select All"],
    ["menu:view", "View"],
    ["app:view-front", "Front"],
    ["app:view-wide", "Wide"],
    ["app:view-top", "Top"],
    ["app:view-side", "Side"],
    ["app:view-plan", "Floor Plan"],
    ["app:toggle-sidebar", panels.sidebar ? "Hide Sidebar" : "Show Sidebar"],
    ["app:toggle-inspector", panels.inspector ? "Hide Inspector" : "Show Inspector"],
    ["app:zoom-in", "Zoom In"],
    ["app:zoom-out", "Zoom Out"],
    ["app:zoom-reset", "Actual Size"],
    ["app:show-recordings", "Recordings"],
    ["app:show-dmx", "DMX Monitor"],
    ["app:show-mode", "Show Mode"],
    ["sys:fullscreen", "Enter Full Screen"],
    ["menu:window", "Window"],
    ["sys:minimize", "Minimize"],
    ["sys:zoom", "Zoom"],
    ["menu:help", "Help"],
    ["app:get-started", "Get Started"],
    ["app:report", "Report a Problem…"],
  ];
  return Object.fromEntries(entries.map(([id, text]) => [id, translate(text)]));
}

/** Each application id enabled when the window is not busy and the action is available (default true). */
export function menuEnabled(busy: boolean, available: Partial<Record<AppMenuId, boolean>>): Record<AppMenuId, boolean> {
  return Object.fromEntries(APP_MENU_IDS.map((id) => [id, !busy && (available[id] ?? true)])) as Record<AppMenuId, boolean>;
}

/**
 * Keeps the native menu's texts and states current and runs the handler for
 * a chosen application id, unless the window is busy. Failures are ignored.
 */
export function useNativeMenu(
  handler: (id: AppMenuId) => void,
  busy: boolean,
  available: Partial<Record<AppMenuId, boolean>>,
  panels: Panels,
): void {
  const language = useLanguage();
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  useEffect(() => {
    api.setMenuState({ labels: menuLabels(panels), enabled: {} }).catch(() => {});
  }, [language, panels.sidebar, panels.inspector]);

  const enabled = JSON.stringify(menuEnabled(busy, available));
  useEffect(() => {
    api.setMenuState({ labels: {}, enabled: JSON.parse(enabled) as Record<string, boolean> }).catch(() => {});
  }, [enabled]);

  useEvent(api.onMenu, (id) => {
    if (isAppMenuId(id) && !busyRef.current) handlerRef.current(id);
  });
}
