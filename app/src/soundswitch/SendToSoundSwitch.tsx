// "Send to SoundSwitch": choose the project and venue, send the ticked
// scenes as Static Looks or autoloops into autoloop slots, and undo the last
// send. A send and an undo are
// only offered while SoundSwitch is closed; the dialog asks every second.
// While one runs the dialog stays open, so its answer always reaches the show.

import "./soundswitch.css";
import { useCallback, useEffect, useId, useMemo, useRef, useState } from "react";
import { api, type UndoSendAnswer } from "../api";
import { useFixtureLibrary } from "../library/shared";
import { DialogClose, ModalDialog } from "../shell/Dialog";
import { currentLanguage, translate } from "../shell/i18n";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import type { Autoloop, Scene, SentMark } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { useAutoloopSendList } from "./AutoloopSendList";
import { replyError, useAutoloopSlots, useSendTarget, type Link, type ScenesKind, type SoundSwitchError } from "../venue/link";
import { whyNoLight } from "../venue/pairing";
import { useSceneSendList } from "./SceneSendList";
import { errorSentence, lastSend, lastSendLabel, notSentLines, sendStateLabel, type HistoryEntry } from "./sendModel";

/** How often the dialog asks whether SoundSwitch is running. */
export const RUNNING_POLL_MS = 1000;

export interface SendToSoundSwitchProps {
  /** The kind shown first. */
  kind: ScenesKind;
  scenes: readonly Scene[];
  loops: readonly Autoloop[];
  /** The scene or autoloop the dialog was opened for, or null. */
  only: string | null;
  /** The project and venue each list was last sent to. */
  remembered: { scenes: Link | null; autoloops: Link | null };
  fixtures: readonly ShowFixture[];
  onSent: (kind: ScenesKind, marks: Map<string, SentMark>) => void;
  onUndone: (project: string, answer: UndoSendAnswer) => void;
  onClose: () => void;
}

type Running = "no" | "yes" | "unknown";

const lastComponent = (path: string) => path.split(/[/\\]/).filter((p) => p !== "").pop() ?? path;

export function SendToSoundSwitch({ kind: firstKind, scenes, loops, only, remembered, fixtures, onSent, onUndone, onClose }: SendToSoundSwitchProps) {
  const titleId = useId();
  const [kind, setKind] = useState<ScenesKind>(firstKind);
  const library = useFixtureLibrary();
  const [chosen, setChosen] = useState<{ path: string | null; venueId: string | null }>({ path: null, venueId: null });
  const [refresh, setRefresh] = useState(0);
  const [running, setRunning] = useState<Running | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<SoundSwitchError | null>(null);
  const [askForce, setAskForce] = useState(false);
  const [busy, setBusy] = useState<"send" | "undo" | null>(null);
  const guard = useRef(false);

  // SoundSwitch running: asked now and every second; closing it reads the project again
  const lastRunning = useRef<Running | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () =>
      api.soundSwitchRunning().then(
        (answer) => {
          if (!live) return;
          const before = lastRunning.current;
          lastRunning.current = answer;
          setRunning(answer);
          if (answer === "no" && (before === "yes" || before === "unknown")) setRefresh((r) => r + 1);
        },
        () => {},
      );
    void ask();
    const timer = setInterval(() => void ask(), RUNNING_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  const target = useSendTarget(remembered[kind], fixtures, chosen, refresh, true, kind === "scenes");
  const loopSlots = useAutoloopSlots(target.path, refresh, kind === "autoloops");
  const sceneList = useSceneSendList({
    scenes,
    only: kind === "scenes" ? only : null,
    fixtures,
    target,
    active: kind === "scenes",
    sending: busy === "send",
    onSent: (marks) => onSent("scenes", marks),
  });
  const loopList = useAutoloopSendList({
    loops,
    only: kind === "autoloops" ? only : null,
    fixtures,
    target,
    slots: loopSlots.slots,
    slotsError: loopSlots.error,
    active: kind === "autoloops",
    sending: busy === "send",
    onSent: (marks) => onSent("autoloops", marks),
  });
  const list = kind === "scenes" ? sceneList : loopList;
  const resetLists = () => {
    sceneList.reset();
    loopList.reset();
  };

  // the last send stays shown for its project while the history is read again
  const heldSends = useRef<{ path: string; last: HistoryEntry | null } | null>(null);
  if (target.path !== null && target.sends) heldSends.current = { path: target.path, last: lastSend(target.sends) };
  const last = heldSends.current && heldSends.current.path === target.path ? heldSends.current.last : null;
  const historyLoaded = target.sends !== null;
  const lastState = last && sendStateLabel(last);

  const ready = busy === null && list.read && historyLoaded && target.fileRead;
  const canSend = ready && running === "no" && list.ready && target.path !== null && target.venueId !== null;
  // Undo needs only the send log (read for this refresh): a venue whose slots
  // can't be read, or a venues file not read yet, must not hold back the undo
  // the error offers.
  const canUndo = busy === null && running === "no" && historyLoaded && last !== null;

  const send = async () => {
    if (guard.current || target.path === null || target.venueId === null) return;
    guard.current = true;
    setBusy("send");
    setSuccess(null);
    setError(null);
    setAskForce(false);
    try {
      setSuccess(await list.send(target.path, target.venueId));
    } catch (e) {
      setError(replyError(e));
    } finally {
      guard.current = false;
      setBusy(null);
      setRefresh((r) => r + 1);
    }
  };

  const undo = async (force: boolean) => {
    if (guard.current || target.path === null || !last) return;
    guard.current = true;
    setBusy("undo");
    setSuccess(null);
    setError(null);
    const path = target.path;
    try {
      const answer = await api.undoSoundSwitchSend(path, last.atMs, force);
      setAskForce(false);
      setSuccess(translate("The send is undone."));
      onUndone(path, answer);
    } catch (e) {
      const err = replyError(e);
      if (err.kind === "changed-since-send") setAskForce(true);
      else setError(err);
    } finally {
      guard.current = false;
      setBusy(null);
      setRefresh((r) => r + 1);
    }
  };

  const close = useCallback(() => {
    if (guard.current) return;
    onClose();
  }, [onClose]);
  // Escape closes wherever the focus is (a button that turned disabled drops it to the page)
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  const match = useMemo(() => {
    if (!target.venue || !target.file) return null;
    const missing = fixtures.flatMap((f) => {
      const why = whyNoLight(f, target.venue!, target.file!.profiles, library);
      return why ? [{ fixture: f, why }] : [];
    });
    const name = (f: ShowFixture) => f.name ?? f.id;
    return {
      found: fixtures.length - missing.length,
      names: missing.map((m) => name(m.fixture)),
      lines: notSentLines(missing.map((m) => ({ name: name(m.fixture), why: m.why }))),
    };
  }, [target.venue, target.file, fixtures, library, library.version]);

  const shownError = error ?? (!list.read ? (target.error ?? list.error) : null);
  const time = (ms: number) => new Intl.DateTimeFormat(currentLanguage(), { timeStyle: "short" }).format(new Date(ms));

  return (
    <ModalDialog
      labelledBy={titleId}
      className="soundswitch-send"
      onBeside={busy === null ? close : undefined}
    >
      <header className="modal-head">
        <h2 id={titleId}>{translate("Send to SoundSwitch")}</h2>
        <RunningState running={running} />
        <DialogClose onClick={close} />
      </header>
      <div className="modal-body ss-send">
        <SegmentedChoice
          label={translate("Scenes or autoloops")}
          className="ss-send-kind"
          value={kind}
          values={["scenes", "autoloops"] as const}
          text={(k) => (k === "scenes" ? translate("Scenes") : translate("Autoloops"))}
          disabled={busy !== null}
          onChange={(k) => {
            setKind(k);
            setError(null);
            setSuccess(null);
            setAskForce(false);
          }}
        />
        <div className="ss-send-target">
          {target.projects === null ? (
            <p className="note">{translate("Looking for SoundSwitch projects…")}</p>
          ) : target.projects.length === 0 || !target.projects.some((p) => p.exists) ? (
            <p className="note">{translate("No SoundSwitch project found.")}</p>
          ) : (
            <label className="ss-field">
              <span>{translate("Project")}</span>
              <select
                value={target.path ?? ""}
                disabled={busy !== null}
                title={target.path ?? undefined}
                onChange={(e) => {
                  setChosen({ path: e.target.value, venueId: null });
                  resetLists();
                  setError(null);
                  setSuccess(null);
                  setAskForce(false);
                }}
              >
                {target.projects.map((p) => (
                  <option key={p.path} value={p.path} disabled={!p.exists} title={p.path}>
                    {lastComponent(p.path)}
                  </option>
                ))}
              </select>
            </label>
          )}
          {target.file && target.file.venues.length > 0 && (
            <label className="ss-field">
              <span>{translate("Venue")}</span>
              <select
                value={target.venueId ?? ""}
                disabled={busy !== null}
                onChange={(e) => {
                  setChosen((c) => ({ path: target.path ?? c.path, venueId: e.target.value }));
                  resetLists();
                  setError(null);
                  setSuccess(null);
                }}
              >
                {target.file.venues.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          {match && (
            <span
              className="note ss-match"
              title={match.names.length > 0 ? translate("Not in it: {0}.", { 0: match.names.join(", ") }) : undefined}
            >
              {translate("{0} of {1} fixtures in this venue", { 0: match.found, 1: fixtures.length })}
            </span>
          )}
          {match && match.lines.length > 0 && (
            <ul className="ss-not-sent note">
              {match.lines.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          )}
        </div>
        {list.body}
        {kind === "autoloops" && <p className="note">{translate("A backup of the project is kept before every send.")}</p>}
      </div>
      <div className="ss-send-message">
        {askForce ? (
          <p role="status">{translate("SoundSwitch saved the project since. Undo anyway? lumiko keeps a copy of what it replaces.")}</p>
        ) : shownError ? (
          <p role="alert" className="ss-error">
            {errorSentence(shownError, kind)}
          </p>
        ) : success ? (
          <p role="status" className="ss-success">
            {success}
          </p>
        ) : null}
      </div>
      <footer className="modal-foot">
        <button type="button" className="ss-undo" disabled={!canUndo} onClick={() => void undo(askForce)}>
          {askForce ? translate("Undo Anyway") : translate("Undo Last Send")}
          {last && ` · ${translate("{0}, {1}", { 0: lastSendLabel(last), 1: time(last.atMs) })}`}
          {lastState && ` (${lastState})`}
        </button>
        <span className="ss-foot-gap" />
        <button type="button" onClick={close} disabled={busy !== null}>
          {success ? translate("Done") : translate("Cancel")}
        </button>
        <button type="button" className="primary" disabled={!canSend} title={list.title} onClick={() => void send()}>
          {list.label}
        </button>
      </footer>
    </ModalDialog>
  );
}

function RunningState({ running }: { running: Running | null }) {
  if (running === null) return null;
  if (running === "no") return <span className="pill state-ready">{translate("SoundSwitch is closed")}</span>;
  if (running === "yes")
    return (
      <span className="pill pill-attention" title={translate("SoundSwitch would save over what lumiko sends.")}>
        {translate("Quit SoundSwitch to send")}
      </span>
    );
  return (
    <span className="pill pill-attention" title={translate("lumiko can’t tell whether SoundSwitch is open on this computer, so it can’t send yet.")}>
      {translate("Can’t tell whether SoundSwitch is open")}
    </span>
  );
}
