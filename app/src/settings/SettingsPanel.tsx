// The settings, as one panel shown in the main window's settings dialog and
// as the whole page of the settings window: the interface settings kept in
// local storage, the consents and preferences kept by the back end, the
// update actions and the credits of the fixture libraries.
import { licences } from "virtual:lumiko-licences";
import { api, type Status } from "../api";
import { LANGUAGES, type LanguageChoice, setLanguage, translate, useLanguage, useLanguageChoice } from "../shell/i18n";
import { formatFeetInches, setUnits, type Units, useUnits } from "../shell/units";
import { setZoom, useZoom, ZOOM_STEPS } from "../shell/zoom";
import { CRASH_TEXT, USAGE_TEXT } from "../reports/Prompts";
import { SwitchRow } from "../shell/SwitchRow";
import { SNAP_ANGLES, SNAP_STEPS, setSnap, setStageQuality, STAGE_QUALITIES, type StageQuality, stepForUnits, useSnap, useStageQuality } from "./stageSettings";

export { SwitchRow };

export interface MenuBarOption {
  platform: string;
  keep: boolean;
  onChange: (keep: boolean) => void;
}

export interface SettingsPanelProps {
  analyticsConsent: boolean | null;
  onAnalyticsConsent: (consent: boolean) => void;
  crashReportsConsent: boolean | null;
  reportsEnabled: boolean;
  onCrashReportsConsent: (consent: boolean) => void;
  version: string;
  /** Absent while updates are off: the "Updates" section is left out. */
  onCheckForUpdates?: () => void;
  onWhatsNew?: () => void;
  menuBar?: MenuBarOption;
}

/** A move step as the list shows it: centimetres below a metre, else metres; imperial in feet and inches. */
export function stepLabel(metres: number, units: Units): string {
  if (units === "imperial") return formatFeetInches(metres);
  return metres < 1 ? `${Math.round(metres * 100)} cm` : `${metres} m`;
}

const QUALITY_LABELS: Record<StageQuality, string> = { low: "Low", standard: "Standard", max: "Max" };

/**
 * Whether the settings offer the switch that keeps the program running when
 * its window closes: on macOS and Windows always, on Linux while a tray
 * shows the program's icon.
 */
export function menuBarOffered(status: Pick<Status, "platform" | "trayShown">): boolean {
  return status.platform === "macos" || status.platform === "windows" || (status.platform === "linux" && status.trayShown === true);
}

/** The menu-bar switch's text for the platform. */
export function menuBarLabel(platform: string): string {
  return platform === "macos" ? "Keep running in the menu bar" : "Keep running in the notification area";
}

export function SettingsPanel(props: SettingsPanelProps) {
  useLanguage();
  const choice = useLanguageChoice();
  const units = useUnits();
  const zoom = useZoom();
  const snap = useSnap();
  const quality = useStageQuality();
  const shownStep = stepForUnits(snap.step, units);
  const steps = SNAP_STEPS[units];
  const stepKnown = steps.some((s) => Math.abs(s - shownStep) < 1e-9);

  return (
    <div className="settings-panel">
      <section>
        <h3>{translate("General")}</h3>
        <label className="setting">
          <span>{translate("Language")}</span>
          <select value={choice} onChange={(e) => setLanguage(e.target.value as LanguageChoice)}>
            <option value="system">{translate("System language")}</option>
            {LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.name}
              </option>
            ))}
          </select>
        </label>
        <label className="setting">
          <span>{translate("Units")}</span>
          <select value={units} onChange={(e) => setUnits(e.target.value as Units)}>
            <option value="metric">{translate("Metric (m, cm)")}</option>
            <option value="imperial">{translate("Imperial (ft, in)")}</option>
          </select>
        </label>
        <label className="setting">
          <span>{translate("Interface size")}</span>
          <select value={zoom} onChange={(e) => setZoom(Number(e.target.value))}>
            {ZOOM_STEPS.map((s) => (
              <option key={s} value={s}>
                {`${Math.round(s * 100)}%`}
              </option>
            ))}
          </select>
        </label>
        {props.menuBar && (
          <SwitchRow
            label={translate(menuBarLabel(props.menuBar.platform))}
            title={translate("Closing the window leaves lumiko running, still receiving SoundSwitch: click its icon to see the stage.")}
            checked={props.menuBar.keep}
            onChange={props.menuBar.onChange}
          />
        )}
      </section>
      <section>
        <h3>{translate("Stage")}</h3>
        <label className="setting" title={translate("How far the move arrows step when you drag a fixture or an object")}>
          <span>{translate("Move step")}</span>
          <select value={stepKnown ? String(shownStep) : ""} onChange={(e) => setSnap({ step: Number(e.target.value), angle: snap.angle })}>
            {!stepKnown && <option value="">{stepLabel(shownStep, units)}</option>}
            {steps.map((s) => (
              <option key={s} value={String(s)}>
                {stepLabel(s, units)}
              </option>
            ))}
          </select>
        </label>
        <label className="setting" title={translate("How far the rotate ring turns at a time")}>
          <span>{translate("Turn step")}</span>
          <select value={snap.angle} onChange={(e) => setSnap({ step: snap.step, angle: Number(e.target.value) })}>
            {SNAP_ANGLES.map((a) => (
              <option key={a} value={a}>
                {`${a}°`}
              </option>
            ))}
          </select>
        </label>
        <label
          className="setting"
          title={translate("Low draws only the beams and the lit lenses, for a slower computer. Max reflects the lights in glossy floors, and needs a faster one.")}
        >
          <span>{translate("Stage quality")}</span>
          <select value={quality} onChange={(e) => setStageQuality(e.target.value as StageQuality)}>
            {STAGE_QUALITIES.map((q) => (
              <option key={q} value={q}>
                {translate(QUALITY_LABELS[q])}
              </option>
            ))}
          </select>
        </label>
      </section>
      <section>
        <h3>{translate("Privacy")}</h3>
        <SwitchRow label={translate("Share anonymous usage stats")} title={translate(USAGE_TEXT)} checked={props.analyticsConsent === true} onChange={props.onAnalyticsConsent} />
        {props.reportsEnabled && (
          <SwitchRow
            label={translate("Send crash reports automatically")}
            title={translate(CRASH_TEXT)}
            checked={props.crashReportsConsent === true}
            onChange={props.onCrashReportsConsent}
          />
        )}
      </section>
      {props.onCheckForUpdates && (
        <section>
          <h3>{translate("Updates")}</h3>
          <div className="setting">
            <span>lumiko {props.version}</span>
            <span className="setting-buttons">
              {props.onWhatsNew && (
                <button type="button" onClick={props.onWhatsNew}>
                  {translate("What's New")}
                </button>
              )}
              <button type="button" onClick={props.onCheckForUpdates}>
                {translate("Check for Updates")}
              </button>
            </span>
          </div>
        </section>
      )}
      <section>
        <h3>{translate("Fixture libraries")}</h3>
        {licences.map((l) => (
          <details key={l.name} className="licence">
            <summary>{`${l.name} · ${l.licence}`}</summary>
            <pre>{l.text}</pre>
          </details>
        ))}
        <p className="credit muted">
          <span>GDTF Share · Powered by GDTF</span>
          <button type="button" className="link-button" onClick={() => void api.openGdtfShareSite().catch(() => {})}>
            gdtf-share.com
          </button>
        </p>
      </section>
    </div>
  );
}
