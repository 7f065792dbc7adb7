// The get-started card in the stage's corner: a stepper of the three steps
// and what to do for the current one, or, once they are done, the things to
// try.
import type { ConnectionState } from "../live/connection";
import { translate } from "../shell/i18n";
import "./guide.css";
import { Icon } from "../shell/icons";
import type { Coach } from "./CoachMark";
import type { GuideModel, GuideStep, GuideTry } from "./guideModel";
import { StagePicker } from "./StagePicker";

/** The steps' names; the first is the place the show is for, not a SoundSwitch venue (which some languages keep as it is). */
export const STEP_NAMES: Record<GuideStep, string> = { lights: "guide step\u0004Venue", connect: "Connect", move: "Play" };

const TRIES: Record<GuideTry, { title: string; hint: string; coach: Coach }> = {
  record: {
    title: "Record a set",
    hint: "Play it back later without SoundSwitch, for a client or to check your show.",
    coach: { target: "record", text: "Records what SoundSwitch plays, to replay without it" },
  },
  describe: {
    title: "Set the stage with Describe",
    hint: "Press {0} and say what you need, like “round tables and a dance floor”.",
    coach: { target: "describe", text: "Say what to add or change. Nothing changes until you Apply." },
  },
};

const CONNECTION_COACH: Coach = { target: "connection", text: "Turns green when SoundSwitch sends" };

export interface GuideCardProps {
  model: GuideModel;
  connection: ConnectionState;
  /** The venue preset of the open show's space. */
  venue: string;
  onVenue: (id: string) => void;
  /** Opens the SoundSwitch import on the Fixtures tab. */
  onImport: () => void;
  /** Opens Add Fixtures. */
  onAdd: () => void;
  onDismiss: () => void;
  onCoach: (coach: Coach) => void;
  /** The describe shortcut's label. */
  describeKeys: string;
  /** Why the selected fixture gets nothing, when it gets nothing. */
  reason?: { name: string; message: string } | null;
}

const done = () => <span className="sr-only"> {translate("(done)")}</span>;

function Waiting({ onCoach }: { onCoach: (c: Coach) => void }) {
  return (
    <p className="guide-waiting" role="status">
      <span className="guide-pulse" aria-hidden="true" />
      <span>{translate("Waiting for SoundSwitch")}</span>
      <button type="button" className="link-button" onClick={() => onCoach(CONNECTION_COACH)}>
        {translate("Show Me")}
      </button>
    </p>
  );
}

export function GuideCard({ model, connection, venue, onVenue, onImport, onAdd, onDismiss, onCoach, describeKeys, reason }: GuideCardProps) {
  const receiving = connection.kind === "receiving";
  const title = model.allStepsDone ? translate("Things to Try") : translate("Get Started");
  return (
    <section className="guide-card ui-chrome glass" aria-label={translate("Get Started")}>
      <header className="guide-head">
        <h2>{title}</h2>
        <button type="button" className="icon-button" aria-label={translate("Close")} title={translate("Close")} onClick={onDismiss}>
          <Icon name="close" size={14} />
        </button>
      </header>
      {!model.allStepsDone && (
        <ol className="guide-steps">
          {model.steps.map((s, i) => (
            <li key={s.step} className={`guide-step ${s.state}`} aria-current={s.state === "current" ? "step" : undefined}>
              <span className="guide-step-mark">{s.state === "done" ? <Icon name="check" size={12} /> : i + 1}</span>
              <span>{translate(STEP_NAMES[s.step])}</span>
              {s.state === "done" && done()}
            </li>
          ))}
        </ol>
      )}
      {model.current === "lights" && (
        <div className="guide-body">
          {receiving && <p className="guide-badge">{translate("SoundSwitch is connected")}</p>}
          <h3>{translate("Bring in your venue")}</h3>
          <p>{translate("Pick the space, then import the fixtures you patched in SoundSwitch.")}</p>
          <StagePicker label="Space" value={venue} onChange={onVenue} />
          <button type="button" className="primary" onClick={onImport}>
            {translate("Import from SoundSwitch…")}
          </button>
          <button type="button" className="link-button" title={translate("Patch them by hand, with the universe and addresses they have in SoundSwitch")} onClick={onAdd}>
            {translate("Or add your fixtures manually")}
          </button>
        </div>
      )}
      {model.current === "connect" && (
        <div className="guide-body">
          <h3>{translate("Connect SoundSwitch")}</h3>
          <ol className="guide-list">
            <li>{translate("In SoundSwitch, open the Art-Net settings")}</li>
            <li>
              {connection.kind === "discovered"
                ? translate("Enable lumiko in its device list, or turn on Output to Localhost")
                : translate("Turn on Art-Net")}
            </li>
          </ol>
          <Waiting onCoach={onCoach} />
        </div>
      )}
      {model.current === "move" && (
        <div className="guide-body">
          <h3>{translate("Play a track in SoundSwitch")}</h3>
          {model.troubled === 0 ? (
            <p>{translate("Your fixtures move with it on the stage.")}</p>
          ) : (
            <p className="guide-warning">
              {model.troubled === 1
                ? translate("1 fixture gets nothing: select it to see why.")
                : translate("{0} fixtures get nothing: select one to see why.", { 0: model.troubled })}
            </p>
          )}
          {reason && (
            <p className="guide-reason" role="status">
              <strong>{reason.name}</strong>: {reason.message}
            </p>
          )}
          {!receiving && <Waiting onCoach={onCoach} />}
        </div>
      )}
      {model.allStepsDone && (
        <ul className="guide-tries">
          {model.tries.map((t) => {
            const look = TRIES[t.item];
            return (
              <li key={t.item} className={t.done ? "done" : undefined}>
                <span className="guide-step-mark">{t.done ? <Icon name="check" size={12} /> : null}</span>
                <div>
                  <strong>{translate(look.title)}</strong>
                  {t.done && done()}
                  {!t.done && <p className="muted">{translate(look.hint, { 0: describeKeys })}</p>}
                </div>
                {!t.done && (
                  <button type="button" className="link-button" onClick={() => onCoach(look.coach)}>
                    {translate("Show Me")}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
