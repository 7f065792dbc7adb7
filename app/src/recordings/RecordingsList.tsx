// The dock's recordings: a table of the active show's recordings with their
// date, length and size, to play, restart or delete (in two steps), and the
// way to import a capture (this desktop has no application menu for it).
import { useState } from "react";
import type { RecordingSummary } from "../api";
import { translate, useLanguage } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { formatDuration, formatRecordingDate, formatSize, listedNames } from "./format";
import "./recordings.css";

export interface RecordingsListProps {
  recordings: readonly RecordingSummary[];
  recordingsDir: string;
  /** The file that plays now, if any. */
  playingFile: string | null;
  recording: boolean;
  onPlay: (file: string) => void;
  onDelete: (file: string) => void;
  onImport: () => void;
}

export function RecordingsList({ recordings, recordingsDir, playingFile, recording, onPlay, onDelete, onImport }: RecordingsListProps) {
  const language = useLanguage();
  const [asking, setAsking] = useState<string | null>(null);
  const names = listedNames(recordings);
  const importButton = (
    <button type="button" className="recordings-import" onClick={onImport}>
      {translate("Import Capture…")}
    </button>
  );
  if (recordings.length === 0)
    return (
      <div className="recordings-empty">
        <p className="dock-empty" title={recordingsDir}>
          {translate("No recordings yet.")}
        </p>
        {importButton}
      </div>
    );
  return (
    <>
      <table className="recordings">
        <thead>
          <tr>
            <th>{translate("Name")}</th>
            <th>{translate("Recorded")}</th>
            <th>{translate("Duration")}</th>
            <th>{translate("Size")}</th>
            <th>
              <span className="sr-only">{translate("Actions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {recordings.map((r) => {
            const playing = r.file === playingFile;
            return (
              <tr key={r.file} className={playing ? "current" : undefined} aria-current={playing ? "true" : undefined} data-file={r.file}>
                <td className="recording-name">
                  <span>{names.get(r.file)}</span>
                  {r.music && <Icon name="music" size={12} title={translate("With its music")} />}
                  {r.meta.source === "phase0-capture" && <span className="tag">phase 0</span>}
                </td>
                <td>{formatRecordingDate(r.meta.created, language)}</td>
                <td className="mono">{formatDuration(r.durationMs)}</td>
                <td className="mono">{formatSize(r.sizeBytes)}</td>
                <td className="recording-actions">
                  {asking === r.file ? (
                    <>
                      <button
                        type="button"
                        className="danger"
                        onClick={() => {
                          setAsking(null);
                          onDelete(r.file);
                        }}
                      >
                        {translate("Delete")}
                      </button>
                      <button type="button" onClick={() => setAsking(null)}>
                        {translate("Keep")}
                      </button>
                    </>
                  ) : (
                    <>
                      <button type="button" disabled={recording} onClick={() => onPlay(r.file)}>
                        {playing ? translate("Restart") : translate("Play")}
                      </button>
                      <button type="button" disabled={playing} onClick={() => setAsking(r.file)}>
                        {translate("Delete…")}
                      </button>
                    </>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <div className="recordings-foot">{importButton}</div>
    </>
  );
}
