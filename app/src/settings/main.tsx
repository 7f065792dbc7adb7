// The settings window's page: the settings panel over the whole window, which
// fits the window to its content inside the screen's work area and only then
// shows it (the back end creates the window hidden).
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { api, isNativePage, type Status } from "../api";
import { errorText } from "../shell/errors";
import { currentLanguage, translate, useLanguage } from "../shell/i18n";
import { startWindow } from "../shell/start";
import { currentZoom, useZoom } from "../shell/zoom";
import { fitLoop, windowFit } from "./fit";
import { menuBarOffered, SettingsPanel } from "./SettingsPanel";
import "../shell/controls.css";
import "./settings.css";

/** Fits the window now and whenever the content, the window or the interface size changes. */
function useFitWindow(content: React.RefObject<HTMLElement | null>, ready: boolean) {
  const zoom = useZoom();
  const loop = useRef<ReturnType<typeof fitLoop> | null>(null);
  const shown = useRef(false);
  useEffect(() => {
    if (!isNativePage()) return;
    const passes = fitLoop(async (stopped) => {
      const page = content.current;
      if (!page) return;
      const [monitor, outerSize, innerSize, outerPosition, scaleFactor] = await Promise.all([
        api.windowCurrentMonitor(),
        api.windowOuterSize(),
        api.windowInnerSize(),
        api.windowOuterPosition(),
        api.windowScaleFactor(),
      ]);
      if (stopped()) return;
      const fit = windowFit({
        monitor,
        outerSize,
        innerSize,
        outerPosition,
        scaleFactor,
        contentHeight: page.getBoundingClientRect().height,
        pageHeight: window.innerHeight,
        zoom: currentZoom(),
        screen: { width: window.screen.availWidth, height: window.screen.availHeight },
      });
      if (fit.size) await api.setWindowSize(fit.size.width, fit.size.height);
      if (stopped()) return;
      if (fit.position) await api.setWindowPosition(fit.position.x, fit.position.y);
      if (!shown.current && !stopped()) {
        shown.current = true;
        await api.showWindow();
        passes.request();
      }
    });
    loop.current = passes;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => passes.request());
    if (content.current) observer?.observe(content.current);
    const onResize = () => passes.request();
    window.addEventListener("resize", onResize);
    return () => {
      passes.stop();
      observer?.disconnect();
      window.removeEventListener("resize", onResize);
      loop.current = null;
    };
  }, [content]);
  useEffect(() => {
    if (ready) loop.current?.request();
  }, [ready, zoom]);
}

function SettingsWindow() {
  useLanguage();
  const [status, setStatus] = useState<Status | null>(null);
  const [updates, setUpdates] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const content = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    const fail = (e: unknown) => active && setError(errorText(e));
    api.getStatus().then((s) => active && setStatus(s), fail);
    api.onStatus((s) => active && setStatus(s)).then((u) => (active ? (unlisten = u) : u()), fail);
    api.updatesEnabled().then(
      (on) => active && setUpdates(on),
      () => active && setUpdates(false),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  // the title, in the language, of the page and of the window
  const title = translate("Settings");
  useLayoutEffect(() => {
    document.title = title;
    if (isNativePage()) api.setWindowTitle(title).catch((e: unknown) => console.warn("lumiko: window title:", e));
  }, [title]);

  const ready = (status !== null && updates !== null) || error !== null;
  useFitWindow(content, ready);

  const run = useCallback(async (command: () => Promise<Status | null>) => {
    try {
      const next = await command();
      if (next) setStatus(next);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  return (
    <main className="settings-window" data-window="settings">
      <div ref={content} className="settings-content ui-chrome">
        {status && (
          <SettingsPanel
            analyticsConsent={status.analyticsConsent}
            onAnalyticsConsent={(on) => void run(() => api.setAnalyticsConsent(on))}
            crashReportsConsent={status.crashReportsConsent}
            reportsEnabled={status.reportsEnabled}
            onCrashReportsConsent={(on) => void run(() => api.setCrashReportsConsent(on))}
            version={status.appVersion}
            onCheckForUpdates={updates ? () => void run(() => api.editorCommand("app:check-updates")) : undefined}
            onWhatsNew={() => void run(() => api.openWhatsNewPage(currentLanguage()))}
            menuBar={
              menuBarOffered(status)
                ? { platform: status.platform, keep: status.keepInMenuBar, onChange: (keep) => void run(() => api.setKeepInMenuBar(keep)) }
                : undefined
            }
          />
        )}
        {error !== null && (
          <p className="settings-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </main>
  );
}

startWindow("settings", <SettingsWindow />);
