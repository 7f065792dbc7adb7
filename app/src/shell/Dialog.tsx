// A modal dialog over the window: a backdrop that reports presses beside the
// dialog, and a panel that keeps the keyboard's focus inside it and may close
// on Escape.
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
  /** Escape that no control inside took for itself: what the dialog's close button does. */
  onEscape?: () => void;
  onKeyDown?: (e: React.KeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
}

export function ModalDialog({ label, labelledBy, className, onBeside, onEscape, onKeyDown, children }: ModalDialogProps) {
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
        onKeyDown={(e) => {
          onKeyDown?.(e);
          if (!onEscape || e.key !== "Escape" || e.defaultPrevented) return;
          e.preventDefault();
          e.stopPropagation();
          onEscape();
        }}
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
