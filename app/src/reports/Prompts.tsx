// The prompts in the stage's footer: the question whether to share usage
// statistics, and, once that is answered, whether to send the crash report
// of the last run.
import { useState } from "react";
import { api, type Status } from "../api";
import { translate } from "../shell/i18n";
import "./reports.css";

/** What the usage statistics and crash reports hold, as their "What's sent" titles say. */
export const USAGE_TEXT = "App usage, version, system and rough location. No personal data.";
export const CRASH_TEXT = "The error, app version and system. No personal data.";

type Guarded = <T>(run: () => Promise<T>) => Promise<T | undefined>;

function WhatsSent({ title }: { title: string }) {
  return (
    <span className="whats-sent muted" tabIndex={0} title={translate(title)}>
      {translate("What's sent")}
    </span>
  );
}

export function ConsentPrompt({ guarded, onStatus }: { guarded: Guarded; onStatus: (s: Status) => void }) {
  const answer = async (consent: boolean) => {
    const next = await guarded(() => api.setAnalyticsConsent(consent));
    if (next) onStatus(next);
  };
  return (
    <div className="prompt-card ui-chrome glass" role="region" aria-label={translate("Help improve lumiko?")}>
      <div className="prompt-text">
        <strong>{translate("Help improve lumiko?")}</strong> <span>{translate("Share anonymous usage stats.")}</span> <WhatsSent title={USAGE_TEXT} />
      </div>
      <div className="prompt-buttons">
        <button type="button" onClick={() => void answer(false)}>
          {translate("No Thanks")}
        </button>
        <button type="button" className="primary" onClick={() => void answer(true)}>
          {translate("Share")}
        </button>
      </div>
    </div>
  );
}

export function CrashPrompt({ guarded, onStatus, onSent }: { guarded: Guarded; onStatus: (s: Status) => void; onSent: () => void }) {
  const [busy, setBusy] = useState<"send" | "discard" | null>(null);
  const run = async (what: "send" | "discard") => {
    setBusy(what);
    const next = await guarded(() => (what === "send" ? api.sendPendingCrash() : api.discardPendingCrash()));
    setBusy(null);
    if (!next) return;
    onStatus(next);
    if (what === "send") onSent();
  };
  return (
    <div className="prompt-card ui-chrome glass" role="region" aria-label={translate("lumiko hit a problem last time.")}>
      <div className="prompt-text">
        <strong>{translate("lumiko hit a problem last time.")}</strong> <span>{translate("Send a crash report?")}</span> <WhatsSent title={CRASH_TEXT} />
      </div>
      <div className="prompt-buttons">
        <button type="button" disabled={busy !== null} onClick={() => void run("discard")}>
          {translate("Don't Send")}
        </button>
        <button type="button" className="primary" disabled={busy !== null} onClick={() => void run("send")}>
          {busy === "send" ? translate("Sending…") : translate("Send")}
        </button>
      </div>
    </div>
  );
}
