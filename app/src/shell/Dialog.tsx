// A modal dialog over the window: a backdrop that reports presses beside the
// dialog, and a panel that keeps the keyboard's focus inside it.
import { type ReactNode, useRef } from "react";
import { useFocusTrap } from "./focusTrap";
import "./controls.css";
import { translate } from "./i18n";
import { Icon } from "./icons";

export interface ModalDialogProps {
  /** The accessible name, or the id of the element naming the dialog. */
  label?: string;
  labelledBy?: string;
  className?: string;
  onBeside?: () => void;
  onKeyDown?: (e: React.KeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
}

export function ModalDialog({ label, labelledBy, className, onBeside, onKeyDown, children }: ModalDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onBeside?.();
      }}
    >
      <div
        ref={panel}
        className={["modal ui-chrome", className ?? ""].join(" ").trim()}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}

/** The close button of a dialog's head. */
export function DialogClose({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="icon-button" aria-label={translate("Close")} title={translate("Close")} onClick={onClick}>
      <Icon name="close" />
    </button>
  );
}
