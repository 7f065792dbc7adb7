// The update capsule of the top bar and the update dialog: what the offered
// version brings, its download with progress, the restart into it, skipping
// it or leaving it for later. Release notes are text, never HTML.
import appIcon from "../../desktop/icons/128x128.png";
import type { UpdateFound, UpdateProgress } from "../api";
import { ModalDialog } from "../shell/Dialog";
import { translate, useLanguage } from "../shell/i18n";
import { Icon, type IconName } from "../shell/icons";
import { formatDownloadSize } from "../recordings/format";
import { downloadPercent, type NoteKind, releaseNoteSections, totalKnown } from "./releaseNotes";
import type { UpdateState } from "./useUpdates";
import "./updates.css";

export function UpdateCapsule({ offer, progress, onOpen }: { offer: UpdateFound; progress: UpdateProgress | null; onOpen: () => void }) {
  const percent = downloadPercent(progress);
  if (!offer.ready && percent !== null) {
    const name = translate("Downloading lumiko {0}", { 0: offer.version });
    const circumference = 2 * Math.PI * 7;
    return (
      <button type="button" className="update-capsule downloading" aria-label={name} title={name} onClick={onOpen}>
        <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true" className="update-ring">
          <circle cx="9" cy="9" r="7" className="update-ring-track" />
          <circle
            cx="9"
            cy="9"
            r="7"
            className="update-ring-done"
            strokeDasharray={`${(circumference * percent) / 100} ${circumference}`}
            transform="rotate(-90 9 9)"
          />
        </svg>
        <span>{`${percent}%`}</span>
      </button>
    );
  }
  // offered, or downloaded and ready: the same capsule with its own words and icon
  const ready = offer.ready;
  return (
    <button
      type="button"
      className={ready ? "update-capsule ready" : "update-capsule"}
      aria-label={ready ? translate("Restart to update to {0}", { 0: offer.version }) : translate("Update to {0}", { 0: offer.version })}
      title={ready ? translate("lumiko {0} is ready", { 0: offer.version }) : translate("lumiko {0} is available", { 0: offer.version })}
      onClick={onOpen}
    >
      <Icon name={ready ? "restart" : "download"} size={14} />
      <span>{ready ? translate("Restart to Update") : translate("Update")}</span>
    </button>
  );
}

const SECTION_LOOK: Record<NoteKind, { heading: string | null; icon: IconName }> = {
  breaking: { heading: "Before you update", icon: "warn" },
  new: { heading: "New", icon: "sparkle" },
  improved: { heading: "Improved", icon: "bolt" },
  fixed: { heading: "Fixed", icon: "check" },
  other: { heading: null, icon: "chevronRight" },
};

function ProgressLine({ progress, restarting }: { progress: UpdateProgress | null; restarting: boolean }) {
  const percent = downloadPercent(progress);
  const bytes = !progress
    ? null
    : totalKnown(progress)
      ? translate("{0} of {1}", { 0: formatDownloadSize(progress.downloaded), 1: formatDownloadSize(progress.total!) })
      : formatDownloadSize(progress.downloaded);
  const determinate = percent !== null && totalKnown(progress);
  return (
    <div className="update-progress">
      <p>
        <span>{restarting ? translate("Installing and restarting…") : translate("Downloading…")}</span>
        {bytes && <span className="muted"> {bytes}</span>}
        {determinate && <strong> {`${percent}%`}</strong>}
      </p>
      <div
        className={["update-bar", determinate ? "" : "indeterminate"].filter(Boolean).join(" ")}
        role="progressbar"
        aria-label={translate("Update")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={determinate ? percent! : undefined}
      >
        <span style={determinate ? { width: `${percent}%` } : undefined} />
      </div>
    </div>
  );
}

export interface UpdateDialogProps {
  state: UpdateState;
  offer: UpdateFound;
  recording: boolean;
  onDownload: () => void;
  onRestart: () => void;
  onSkip: () => void;
  onLater: () => void;
  onHide: () => void;
  onWhatsNew: () => void;
}

export function UpdateDialog({ state, offer, recording, onDownload, onRestart, onSkip, onLater, onHide, onWhatsNew }: UpdateDialogProps) {
  const language = useLanguage();
  const sections = releaseNoteSections(offer, language);
  const downloading = state.progress !== null;
  const classes = ["update-dialog"];
  if (downloading || state.restarting) classes.push("installing");
  if (offer.ready) classes.push("ready");
  return (
    <ModalDialog
      labelledBy="update-heading"
      className={classes.join(" ")}
      onKeyDown={(e) => {
        if (e.key === "Escape" && !state.restarting) {
          e.stopPropagation();
          onLater();
        }
      }}
    >
      <div className="update-hero">
        <div className="update-icon" aria-hidden="true">
          <img src={appIcon} alt="" width={56} height={56} />
          {offer.ready && (
            <span className="update-check">
              <Icon name="check" size={14} />
            </span>
          )}
        </div>
        <div>
          <h2 id="update-heading">
            {offer.ready ? translate("lumiko {0} is ready", { 0: offer.version }) : translate("lumiko {0} is available", { 0: offer.version })}
          </h2>
          <p className="update-versions" aria-label={translate("From {0} to {1}", { 0: offer.currentVersion, 1: offer.version })}>
            <span title={translate("Installed")}>{offer.currentVersion}</span>
            <Icon name="arrowRight" size={12} />
            <span title={translate("New version")}>{offer.version}</span>
          </p>
        </div>
      </div>
      <div className="modal-body update-notes">
        <h3>{translate("What's New")}</h3>
        {sections.length === 0 ? (
          <p>{translate("Small improvements behind the scenes.")}</p>
        ) : (
          sections.map((section, i) => {
            const look = SECTION_LOOK[section.kind];
            const heading = look.heading ? translate(look.heading) : section.title;
            const count = section.items.length;
            return (
              <section key={i} className={`update-section note-${section.kind}`}>
                {heading !== null && (
                  <h4>
                    <Icon name={look.icon} size={13} />
                    <span>{heading}</span>
                    {count > 1 && <span className="update-count">{count}</span>}
                  </h4>
                )}
                {section.paragraphs.map((p, k) => (
                  <p key={k}>{p}</p>
                ))}
                {count > 0 && (
                  <ul>
                    {section.items.map((item, k) => (
                      <li key={k}>{item}</li>
                    ))}
                  </ul>
                )}
              </section>
            );
          })
        )}
        <button type="button" className="link-button" onClick={onWhatsNew}>
          {translate("See All Changes")}
        </button>
        {recording && offer.ready && (
          <p className="update-callout">
            <span className="record-mark" aria-hidden="true" /> {translate("Stop the recording before updating.")}
          </p>
        )}
        {state.error && (
          <p className="update-callout error" role="alert">
            {state.error}
          </p>
        )}
      </div>
      <div className="modal-foot">
        {state.restarting ? (
          <ProgressLine progress={state.progress} restarting />
        ) : downloading ? (
          <>
            <ProgressLine progress={state.progress} restarting={false} />
            <button type="button" onClick={onHide}>
              {translate("Hide")}
            </button>
          </>
        ) : offer.ready ? (
          <>
            <span className="update-hint muted">{translate("Or it installs when you quit lumiko.")}</span>
            <button type="button" onClick={onLater}>
              {translate("Later")}
            </button>
            <button type="button" className="primary" disabled={recording} onClick={onRestart}>
              {translate("Restart to Update")}
            </button>
          </>
        ) : (
          <>
            <button type="button" onClick={onSkip}>
              {translate("Skip This Version")}
            </button>
            <button type="button" onClick={onLater}>
              {translate("Later")}
            </button>
            <button type="button" className="primary" onClick={onDownload}>
              {state.error ? translate("Try Again") : translate("Update Now")}
            </button>
          </>
        )}
      </div>
    </ModalDialog>
  );
}
