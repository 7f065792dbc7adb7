// The crash screen: when rendering fails anywhere in a window, the page is
// replaced by an alert that offers a reload and, where the user allows it,
// a crash report.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { api } from "../api";
import { allowReport } from "./errors";
import { translate } from "./i18n";

export interface Crash {
  message: string;
  stack: string;
  componentStack: string;
}

interface State {
  failed: boolean;
  crash: Crash | null;
}

export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false, crash: null };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    const stack = error instanceof Error ? (error.stack ?? "") : "";
    this.setState({ crash: { message, stack, componentStack: info.componentStack ?? "" } });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return <CrashScreen crash={this.state.crash} />;
  }
}

type Offer = "none" | "offered" | "sending" | "sent" | "failed";

function reload(): void {
  window.location.reload();
}

// The details arrive in componentDidCatch, just after the screen first shows.
function CrashScreen({ crash }: { crash: Crash | null }) {
  const [offer, setOffer] = useState<Offer>("none");

  const send = () => {
    if (!crash) return;
    setOffer("sending");
    api.sendUiCrash(crash.message, crash.stack, crash.componentStack).then(
      () => setOffer("sent"),
      () => setOffer("failed"),
    );
  };

  useEffect(() => {
    if (!crash) return;
    let gone = false;
    api.getStatus().then(
      (status) => {
        if (gone || status.reportsEnabled === false) return;
        if (status.crashReportsConsent === true && allowReport(crash.message)) send();
        else setOffer("offered");
      },
      () => {},
    );
    return () => {
      gone = true;
    };
    // Asked once, when the details are known.
  }, [crash]);

  return (
    <div className="crash-backdrop">
      <div
        className="crash"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="crash-title"
        aria-describedby="crash-text"
      >
        <h2 id="crash-title">{translate("lumiko hit a problem")}</h2>
        <p id="crash-text">{translate("Your show is saved as of your last change. Reload to continue.")}</p>
        {offer === "sent" && <p role="status">{translate("A crash report was sent.")}</p>}
        {offer === "failed" && <p role="status">{translate("The report could not be sent.")}</p>}
        <div className="crash-actions">
          {(offer === "offered" || offer === "failed") && (
            <button type="button" onClick={send}>
              {translate("Send Report")}
            </button>
          )}
          {offer === "sending" && (
            <button type="button" disabled>
              {translate("Sending…")}
            </button>
          )}
          <button type="button" className="primary" onClick={reload} autoFocus>
            {translate("Reload")}
          </button>
        </div>
      </div>
    </div>
  );
}
