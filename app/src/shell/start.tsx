// The start of every window: the platform flags first, then the shared
// services, then the page inside the crash screen.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { watchAppearance } from "./appearance";
import { CrashBoundary } from "./CrashBoundary";
import { showCutTextsOnHover } from "./cutTexts";
import { installErrorReporting } from "./errors";
import { setupLanguage } from "./i18n";
import { nativeMenuOwnsShortcuts, setupWindowKind, type WindowKind } from "./platform";
import { setupUnits } from "./units";
import { setupZoom } from "./zoom";
import "./fonts.css";
import "./base.css";

/** `startServices` runs right after the window kind is set, before the shared services. */
export function startWindow(kind: WindowKind, page: ReactNode, startServices?: () => void): void {
  setupWindowKind(kind);
  startServices?.();
  installErrorReporting();
  setupLanguage();
  setupUnits();
  setupZoom(!nativeMenuOwnsShortcuts());
  watchAppearance();
  showCutTextsOnHover();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <CrashBoundary>{page}</CrashBoundary>
    </StrictMode>,
  );
}
