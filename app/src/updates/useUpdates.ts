// The main window's update state and the checks that feed it: the automatic
// check 4 s after start, the manual check, the download with its progress,
// the restart into the new version, skipping and postponing an offer, and the
// note after a restart that the update took.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type UpdateFound, type UpdateProgress } from "../api";
import { errorMessage } from "../shell/errors";
import { translate } from "../shell/i18n";
import { readStored, removeStored, writeStored } from "../shell/storage";

/** How long after start the automatic check runs. */
export const AUTO_CHECK_MS = 4000;
/** The version that was downloaded and will be installed (kept across the restart). */
export const UPDATING_TO_KEY = "lumiko-updating-to";

export interface UpdateState {
  enabled: boolean;
  offer: UpdateFound | null;
  dialogOpen: boolean;
  progress: UpdateProgress | null;
  restarting: boolean;
  error: string | null;
}

export interface UpdateControls {
  state: UpdateState;
  /** The manual check (menu, settings, the settings window). */
  checkNow: () => Promise<void>;
  download: () => Promise<void>;
  restart: () => Promise<void>;
  skip: () => Promise<void>;
  /** Closes the dialog and clears its error; the offer stays in the capsule. */
  later: () => void;
  /** Closes the dialog only (while downloading). */
  hide: () => void;
  openDialog: () => void;
}

interface Options {
  guarded: <T>(run: () => Promise<T>) => Promise<T | undefined>;
  showToast: (text: string, error?: boolean, done?: boolean) => void;
  /** The running version once the status is known. */
  appVersion: string | null;
}

/** The updater's own words after the sentence it starts with, which the page says in the user's language. */
const UPDATER_PREFIXES = ["Couldn't check for updates: ", "Couldn't download the update: ", "The update was refused: ", "The update server's answer can't be read: "];

/**
 * A failed check, download or install as a sentence that says what to do, in
 * the user's language; the updater's own words follow in brackets.
 */
export function updateErrorText(step: "check" | "download" | "install", error: unknown): string {
  const raw = errorMessage(error).trim();
  // the back end's refusals that already say what to do
  switch (raw) {
    case "Stop the recording before updating.":
      return translate("Stop the recording before updating.");
    case "There is no update to install. Check for updates first.":
      return translate("There is no update to install. Check for updates first.");
    case "The update is already downloading.":
      return translate("The update is already downloading.");
    case "An update is already installing.":
      return translate("An update is already installing.");
    case "Too many requests are waiting. Try again in a few minutes.":
      return translate("Too many requests are waiting. Try again in a few minutes.");
  }
  const prefix = UPDATER_PREFIXES.find((p) => raw.startsWith(p));
  const detail = prefix ? raw.slice(prefix.length).trim() : raw;
  let sentence: string;
  if (prefix === "The update was refused: ") sentence = translate("The downloaded update failed its signature check, so it wasn't installed. Try again later.");
  else if (prefix === "The update server's answer can't be read: ") sentence = translate("The update server's answer couldn't be read. Try again later.");
  else if (step === "check") sentence = translate("Couldn't check for updates. Check the internet connection and try again.");
  else if (step === "download") sentence = translate("Couldn't download the update. Check the internet connection and try again.");
  else sentence = translate("Couldn't install the update. Try again, or quit lumiko and start it again.");
  return detail === "" ? sentence : `${sentence} (${detail})`;
}

const INITIAL: UpdateState = { enabled: false, offer: null, dialogOpen: false, progress: null, restarting: false, error: null };

export function useUpdates({ guarded, showToast, appVersion }: Options): UpdateControls {
  const [state, setState] = useState<UpdateState>(INITIAL);
  const manualRan = useRef(false);
  const alive = useRef(true);
  const patch = useCallback((change: Partial<UpdateState> | ((s: UpdateState) => Partial<UpdateState>)) => {
    if (!alive.current) return;
    setState((s) => ({ ...s, ...(typeof change === "function" ? change(s) : change) }));
  }, []);

  // 1. at start: enabled?, then the automatic check unless a manual one ran meanwhile
  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    api.updatesEnabled().then(
      (enabled) => {
        if (!enabled || !alive.current) return;
        patch({ enabled: true });
        timer = setTimeout(() => {
          if (manualRan.current) return;
          api.checkForUpdate(false).then(
            (offer) => {
              if (offer && !manualRan.current) patch({ offer });
            },
            () => {},
          );
        }, AUTO_CHECK_MS);
      },
      () => {},
    );
    return () => {
      alive.current = false;
      if (timer) clearTimeout(timer);
    };
  }, [patch]);

  // 6. after a restart: the stored version goes; the toast says when this is it
  const checkedVersion = useRef(false);
  useEffect(() => {
    if (appVersion === null || checkedVersion.current) return;
    checkedVersion.current = true;
    const updatingTo = readStored(UPDATING_TO_KEY);
    if (updatingTo === null) return;
    removeStored(UPDATING_TO_KEY);
    if (updatingTo === appVersion) showToast(translate("Updated to lumiko {0}.", { 0: appVersion }), false, true);
  }, [appVersion, showToast]);

  // 2. the manual check
  const checkNow = useCallback(async () => {
    manualRan.current = true;
    const reply = await guarded(() =>
      api.checkForUpdate(true).catch((error: unknown) => {
        throw new Error(updateErrorText("check", error));
      }),
    );
    if (reply === undefined) return;
    if (reply === null) {
      patch({ offer: null, dialogOpen: false });
      showToast(translate("You have the latest version."));
    } else patch({ offer: reply, dialogOpen: true });
  }, [guarded, patch, showToast]);

  // 3. the download
  const download = useCallback(async () => {
    patch({ error: null, progress: { downloaded: 0, total: null } });
    const subscription = { gone: false, stop: null as (() => void) | null };
    api
      .onUpdateProgress((progress) => {
        if (!subscription.gone) patch({ progress });
      })
      .then(
        (u) => (subscription.gone ? u() : (subscription.stop = u)),
        () => {},
      );
    try {
      const version = await api.downloadUpdate();
      if (typeof version === "string") {
        writeStored(UPDATING_TO_KEY, version);
        patch((s) => ({ offer: s.offer && s.offer.version === version ? { ...s.offer, ready: true } : s.offer }));
      }
    } catch (error) {
      patch({ error: updateErrorText("download", error), dialogOpen: true });
    } finally {
      subscription.gone = true;
      subscription.stop?.();
      patch({ progress: null });
    }
  }, [patch]);

  // 4. the restart into the downloaded version
  const restart = useCallback(async () => {
    patch({ error: null, restarting: true });
    try {
      await api.restartToUpdate();
    } catch (error) {
      patch({ restarting: false, error: updateErrorText("install", error) });
    }
  }, [patch]);

  // 5. skip and later
  const skip = useCallback(async () => {
    const version = state.offer?.version;
    if (version === undefined) return;
    const done = await guarded(() => api.skipUpdateVersion(version));
    if (done === undefined) return;
    patch({ dialogOpen: false, offer: null, error: null });
  }, [guarded, patch, state.offer]);
  const later = useCallback(() => patch({ dialogOpen: false, error: null }), [patch]);
  const hide = useCallback(() => patch({ dialogOpen: false }), [patch]);
  const openDialog = useCallback(() => patch({ dialogOpen: true }), [patch]);

  return { state, checkNow, download, restart, skip, later, hide, openDialog };
}
