// The main window's own dialogs and what opens them: Settings (a dialog, or a window of its own), Report a
// Problem, the update check and its dialog, What's New, and the guide's Get Started.
import { useCallback, useState } from "react";
import { api, type Status } from "../api";
import { currentLanguage } from "../shell/i18n";
import { settingsOpenAsWindow } from "../shell/platform";
import { useUpdates } from "../updates/useUpdates";

type Guarded = <T>(run: () => Promise<T>) => Promise<T | undefined>;

export interface WindowDialogsDeps {
  status: Status | null;
  setStatus: (status: Status) => void;
  guarded: Guarded;
  showToast: (text: string, error?: boolean, reveal?: boolean) => void;
}

export function useWindowDialogs({ status, setStatus, guarded, showToast }: WindowDialogsDeps) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [reportOpen, setReportOpen] = useState(false);
  const updates = useUpdates({ guarded, showToast, appVersion: status?.appVersion ?? null });
  const updateDialogOpen = updates.state.dialogOpen && updates.state.offer !== null;
  const reportsEnabled = status?.reportsEnabled === true;

  const openSettings = useCallback(() => {
    if (settingsOpenAsWindow()) void guarded(() => api.openSettings());
    else setSettingsOpen(true);
  }, [guarded]);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const checkForUpdates = useCallback(() => {
    setSettingsOpen(false);
    void updates.checkNow();
  }, [updates.checkNow]);
  const report = useCallback(() => {
    if (reportsEnabled) setReportOpen(true);
  }, [reportsEnabled]);
  const closeReport = useCallback(() => setReportOpen(false), []);
  const whatsNew = useCallback(() => void guarded(() => api.openWhatsNewPage(currentLanguage())), [guarded]);
  const getStarted = useCallback(async () => {
    const next = await guarded(() => api.setGuide("open"));
    if (next) setStatus(next);
  }, [guarded, setStatus]);
  /** Runs a call that answers the new status, taking it. */
  const withStatus = useCallback((run: () => Promise<Status>) => void guarded(run).then((s) => s && setStatus(s)), [guarded, setStatus]);

  return {
    settingsOpen,
    openSettings,
    closeSettings,
    reportOpen,
    reportsEnabled,
    report,
    closeReport,
    updates,
    updateDialogOpen,
    checkForUpdates,
    whatsNew,
    getStarted,
    withStatus,
  };
}
