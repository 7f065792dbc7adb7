// The settings as a dialog of the main window.
import { ModalDialog } from "../shell/Dialog";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { SettingsPanel, type SettingsPanelProps } from "./SettingsPanel";
import "./settings.css";

export function SettingsDialog({ onClose, ...panel }: SettingsPanelProps & { onClose: () => void }) {
  return (
    <ModalDialog
      labelledBy="settings-heading"
      className="settings-dialog"
      onBeside={onClose}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="modal-head">
        <h2 id="settings-heading">{translate("Settings")}</h2>
        <button type="button" className="icon-button" aria-label={translate("Close")} title={translate("Close")} onClick={onClose}>
          <Icon name="close" size={14} />
        </button>
      </div>
      <div className="modal-body">
        <SettingsPanel {...panel} />
      </div>
    </ModalDialog>
  );
}
