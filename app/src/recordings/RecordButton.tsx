// The record button of the top bar and its popover: the running recording
// with its stop button, or the form that starts one; below either, the three
// newest recordings to play and the way to all of them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { RecordingSummary, Status } from "../api";
import { translate, useLanguage } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { closedTitle, useDismiss } from "../shell/popover";
import { defaultRecordingName, formatCount, formatDuration, formatRecordingDate, listedNames } from "./format";
import "./recordings.css";

export interface RecordButtonProps {
  status: Status | null;
  /** The connection receives live DMX now. */
  receiving: boolean;
  recordings: readonly RecordingSummary[];
  onStart: (name: string) => void;
  onStop: () => void;
  onPlay: (file: string) => void;
  onShowAll: () => void;
  onRecordMusic: (on: boolean) => void;
  onBusyChange: (busy: boolean) => void;
}

/** The newest recordings first, by their creation time. */
export function newestRecordings(list: readonly RecordingSummary[], count: number): RecordingSummary[] {
  const time = (r: RecordingSummary) => {
    const t = Date.parse(r.meta?.created ?? "");
    return Number.isNaN(t) ? -Infinity : t;
  };
  return [...list].sort((a, b) => time(b) - time(a)).slice(0, count);
}

export function RecordButton(props: RecordButtonProps) {
  const { status, onBusyChange } = props;
  const language = useLanguage();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const anchor = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const recording = status?.recording ?? null;

  useLayoutEffect(() => onBusyChange(open), [open, onBusyChange]);
  useEffect(() => () => onBusyChange(false), [onBusyChange]);
  useDismiss(open, [anchor], () => setOpen(false));
  useEffect(() => {
    if (open && !recording) nameField.current?.focus();
  }, [open, recording]);

  const start = () => {
    setOpen(false);
    props.onStart(name.trim() || defaultRecordingName(new Date()));
    setName("");
  };

  const recent = useMemo(() => newestRecordings(props.recordings, 3), [props.recordings]);
  // named as the dock names them, so two takes of one name read apart here too
  const names = useMemo(() => listedNames(props.recordings), [props.recordings]);
  return (
    <div className="record-anchor" ref={anchor}>
      <button
        type="button"
        className={["record-button", recording ? "on" : ""].filter(Boolean).join(" ")}
        data-coach="record"
        aria-label={translate("Record")}
        aria-expanded={open}
        aria-haspopup="dialog"
        title={closedTitle(open, recording ? translate("Recording “{0}”", { 0: recording.name }) : translate("Record the live show"))}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="record-mark" aria-hidden="true" />
        {recording && <span className="record-time mono">{formatDuration(recording.elapsedMs)}</span>}
      </button>
      {open && (
        <div className="popover record-popover ui-chrome glass" role="dialog" aria-label={translate("Record")}>
          {recording ? (
            <div className="record-running">
              <strong>{translate("Recording “{0}”", { 0: recording.name })}</strong>
              <p className="muted">
                {formatDuration(recording.elapsedMs)} · {formatCount(recording.frames, language)} {translate("frames")}
                {recording.music === "music" && (
                  <span className="record-music" title={translate("Recording SoundSwitch’s music")}>
                    {" "}
                    <Icon name="music" size={12} title={translate("Recording SoundSwitch’s music")} />
                  </span>
                )}
              </p>
              {(recording.music === "waiting" || recording.music === "silence") && (
                <p
                  className="record-note"
                  title={translate("If SoundSwitch is playing, allow lumiko in System Settings → Privacy & Security → Screen & System Audio Recording.")}
                >
                  {translate("No music from SoundSwitch")}
                </p>
              )}
              <button
                type="button"
                className="danger"
                onClick={() => {
                  setOpen(false);
                  props.onStop();
                }}
              >
                {translate("Stop")}
              </button>
            </div>
          ) : (
            <form
              className="record-form"
              onSubmit={(e) => {
                e.preventDefault();
                start();
              }}
            >
              <input
                ref={nameField}
                type="text"
                value={name}
                placeholder={defaultRecordingName(new Date())}
                aria-label={translate("Recording name")}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setName(e.target.value)}
              />
              {!props.receiving && <p className="record-note">{translate("No DMX right now")}</p>}
              {status?.musicSupported && (
                <label className="switch-row" title={translate("SoundSwitch’s music, to replay with the DMX. macOS asks once to let lumiko hear it.")}>
                  <span>{translate("Record music")}</span>
                  <input type="checkbox" role="switch" checked={status.recordMusic} onChange={(e) => props.onRecordMusic(e.target.checked)} />
                </label>
              )}
              <button
                type="submit"
                className="primary"
                title={props.receiving ? translate("Record the live show") : translate("Start now; frames are saved as soon as DMX arrives")}
              >
                {translate("Start Recording")}
              </button>
            </form>
          )}
          {recent.length > 0 && (
            <ul className="record-recent">
              {recent.map((r) => (
                <li key={r.file}>
                  <button
                    type="button"
                    title={translate("Play")}
                    disabled={recording !== null}
                    onClick={() => {
                      setOpen(false);
                      props.onPlay(r.file);
                    }}
                  >
                    <span className="record-recent-name">{names.get(r.file)}</span>
                    <span className="muted">
                      {[formatRecordingDate(r.meta.created, language), formatDuration(r.durationMs)].filter(Boolean).join(" · ")}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setOpen(false);
              props.onShowAll();
            }}
          >
            {translate("All Recordings…")}
          </button>
        </div>
      )}
    </div>
  );
}
