// The problem report: what happened, and an e-mail address if the user wants
// an answer. A press beside the dialog (or Escape) closes it only while
// nothing is written, so a slip of the mouse never loses a description.
import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { ModalDialog } from "../shell/Dialog";
import { errorText } from "../shell/errors";
import { translate } from "../shell/i18n";
import "./reports.css";

export const DESCRIPTION_MAX = 5000;

export function ProblemReport({ onSent, onClose }: { onSent: () => void; onClose: () => void }) {
  const [description, setDescription] = useState("");
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);
  const blank = description.trim() === "";
  const closeIfUntouched = () => {
    if (!sending && blank) onClose();
  };

  const send = async () => {
    if (sending || blank) return;
    setSending(true);
    setError(null);
    try {
      await api.sendProblemReport(description, email.trim() === "" ? null : email.trim());
      onSent();
    } catch (e) {
      setError(errorText(e));
      setSending(false);
    }
  };

  return (
    <ModalDialog
      labelledBy="report-heading"
      className="problem-report"
      onBeside={closeIfUntouched}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          closeIfUntouched();
        }
      }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <div className="modal-head">
          <h2 id="report-heading">{translate("Report a Problem")}</h2>
        </div>
        <div className="modal-body">
          <label className="field">
            <span>{translate("What happened?")}</span>
            <textarea
              ref={field}
              rows={5}
              maxLength={DESCRIPTION_MAX}
              value={description}
              placeholder={translate("What you did, what you expected and what lumiko did instead.")}
              onChange={(e) => setDescription(e.target.value)}
            />
          </label>
          <label className="field">
            <span>{translate("Your email, if you want an answer (optional)")}</span>
            <input type="email" value={email} autoComplete="email" onChange={(e) => setEmail(e.target.value)} />
          </label>
          {error !== null && (
            <p className="error" role="alert">
              {error}
            </p>
          )}
        </div>
        <div className="modal-foot">
          <button type="button" disabled={sending} onClick={onClose}>
            {translate("Cancel")}
          </button>
          <button type="submit" className="primary" disabled={sending || blank}>
            {sending ? translate("Sending…") : translate("Send Report")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
