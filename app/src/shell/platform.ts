// The page's platform flags, written as attributes of the root element so
// that style sheets and components can read them.
import { isNativePage } from "../api";

export type Platform = "mac" | "windows" | "linux" | "other";
export type WindowKind = "editor" | "mini" | "settings";

export function platformOf(userAgent: string): Platform {
  if (/Macintosh|Mac OS X/.test(userAgent)) return "mac";
  if (/Windows/.test(userAgent)) return "windows";
  if (/Linux/.test(userAgent)) return "linux";
  return "other";
}

function root(): HTMLElement {
  return document.documentElement;
}

function isFullScreen(): boolean {
  return (
    document.fullscreenElement != null ||
    (window.innerWidth === window.screen.width && window.innerHeight === window.screen.height)
  );
}

function editableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [contenteditable="true"]') !== null;
}

let kindSetUp = false;

/**
 * The first call of each window's start: writes `data-platform` and, where
 * they apply, `data-menu-bar`, `data-titlebar`, `data-settings` and
 * `data-fullscreen`, and keeps the web view's own context menu out of
 * everything but text fields.
 */
export function setupWindowKind(
  kind: WindowKind,
  env: { userAgent?: string; native?: boolean } = {},
): void {
  const platform = platformOf(env.userAgent ?? navigator.userAgent);
  const native = env.native ?? isNativePage();
  const el = root();
  el.setAttribute("data-platform", platform);
  if (native && platform === "mac") el.setAttribute("data-menu-bar", "true");
  if (kind === "editor" && native && platform === "mac") {
    el.setAttribute("data-titlebar", "overlay");
    el.setAttribute("data-settings", "window");
    const follow = () => el.setAttribute("data-fullscreen", String(isFullScreen()));
    follow();
    if (!kindSetUp) window.addEventListener("resize", follow);
  }
  if (kindSetUp) return;
  kindSetUp = true;
  document.addEventListener("contextmenu", (e) => {
    if (!editableTarget(e.target)) e.preventDefault();
  });
}

/** The macOS label (shortcut texts with ⌘) or the other one. */
export function macOrOther<T>(mac: T, other: T): T {
  return root().getAttribute("data-platform") === "mac" ? mac : other;
}

/** A text that names a key or a gesture: the macOS one ("Option-click") or the one for Linux and the rest ("Alt-click"). */
export const platformText: (macText: string, otherText: string) => string = macOrOther;

/** Whether the settings open in a window of their own rather than as a dialog. */
export function settingsOpenAsWindow(): boolean {
  return root().getAttribute("data-settings") === "window";
}

/** Whether the window's title bar lies over the page. */
export function titlebarIsOverlay(): boolean {
  return root().getAttribute("data-titlebar") === "overlay";
}

/** Whether the native menu owns the zoom and other menu shortcuts. */
export function nativeMenuOwnsShortcuts(): boolean {
  return titlebarIsOverlay() || root().getAttribute("data-menu-bar") === "true";
}

/**
 * Whether the back end's platform (the status record's `platform`) keeps the
 * program running in a tray or menu bar when the window closes.
 */
export function keepsRunningInTray(platform: string | undefined): boolean {
  return platform === "macos" || platform === "windows" || platform === "linux";
}
