// The main window's side of recording and playback: the active show's list
// of recordings, kept current, and the handlers of the record button, the
// transport, the list and the capture import.
import { useCallback, useEffect, useState } from "react";
import { api, type RecordingSummary, type Status } from "../api";
import { currentLanguage, translate } from "../shell/i18n";
import { formatCount } from "./format";

type Guarded = <T>(run: () => Promise<T>) => Promise<T | undefined>;
type Toast = (text: string, error?: boolean, done?: boolean) => void;

/** The open dialog of a capture import: one file, a capture or a recording. */
export const IMPORT_DIALOG = {
  title: "Import a phase 0 capture or a lumiko recording",
  filter: "Captures and recordings",
  extensions: ["jsonl", "lumikorec"],
};

export function useRecordings(activeShow: string | null, guarded: Guarded, showToast: Toast, setStatus: (s: Status) => void) {
  const [recordings, setRecordings] = useState<RecordingSummary[]>([]);

  const reload = useCallback(async () => {
    const list = await guarded(() => api.listRecordings());
    if (list) setRecordings(list);
  }, [guarded]);

  // at start, and whenever the active show changes (a switch, create, duplicate or delete, from any window)
  useEffect(() => {
    if (activeShow !== null) void reload();
  }, [activeShow, reload]);

  const apply = useCallback(
    async (run: () => Promise<Status>) => {
      const next = await guarded(run);
      if (next) setStatus(next);
      return next;
    },
    [guarded, setStatus],
  );

  const start = useCallback((name: string) => void apply(() => api.startRecording(name)), [apply]);

  const stop = useCallback(async () => {
    const summary = await guarded(() => api.stopRecording());
    if (!summary) return;
    showToast(translate("Saved “{0}” ({1} frames).", { 0: summary.meta.name, 1: formatCount(summary.frames, currentLanguage()) }));
    const next = await guarded(() => api.getStatus());
    if (next) setStatus(next);
    await reload();
  }, [guarded, reload, setStatus, showToast]);

  const play = useCallback((file: string) => void apply(() => api.playRecording(file)), [apply]);
  const playback = useCallback((action: string, value?: number) => void apply(() => api.playback(action, value ?? null)), [apply]);
  const backToLive = useCallback(() => void apply(() => api.stopPlayback()), [apply]);
  const recordMusic = useCallback((on: boolean) => void apply(() => api.setRecordMusic(on)), [apply]);
  const musicOffset = useCallback((ms: number) => void apply(() => api.setMusicOffset(ms)), [apply]);

  const remove = useCallback(
    async (file: string) => {
      await guarded(() => api.deleteRecording(file));
      await reload();
    },
    [guarded, reload],
  );

  const importCapture = useCallback(async () => {
    const path = await guarded(() =>
      api.pickFileToOpen({
        title: translate(IMPORT_DIALOG.title),
        multiple: false,
        directory: false,
        filters: [{ name: translate(IMPORT_DIALOG.filter), extensions: IMPORT_DIALOG.extensions }],
      }),
    );
    if (typeof path !== "string") return;
    const summary = await guarded(() => api.importCapture(path));
    if (summary) showToast(translate("Imported “{0}”.", { 0: summary.meta.name }));
    await reload();
  }, [guarded, reload, showToast]);

  return { recordings, reload, start, stop, play, playback, backToLive, recordMusic, musicOffset, remove, importCapture };
}
