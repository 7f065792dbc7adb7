// The window's one toast: a short message that replaces any other and hides
// itself after a while (errors stay longer); a click dismisses it.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../shell/errors";
import { Icon } from "../shell/icons";

export interface ToastState {
  text: string;
  error: boolean;
  done: boolean;
}

export const TOAST_MS = 6000;
export const ERROR_TOAST_MS = 9000;

export type ShowToast = (text: string, error?: boolean, done?: boolean) => void;

export function useToast(): { toast: ToastState | null; showToast: ShowToast; dismiss: () => void } {
  const [toast, setToast] = useState<ToastState | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dismiss = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setToast(null);
  }, []);
  const showToast = useCallback<ShowToast>((text, error = false, done = false) => {
    if (timer.current) clearTimeout(timer.current);
    setToast({ text, error, done });
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, error ? ERROR_TOAST_MS : TOAST_MS);
  }, []);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return { toast, showToast, dismiss };
}

export function Toast({ toast, onDismiss }: { toast: ToastState | null; onDismiss: () => void }) {
  if (!toast) return null;
  const classes = ["toast", "ui-chrome", "glass"];
  if (toast.error) classes.push("toast-error");
  if (toast.done) classes.push("toast-done");
  return (
    <div className={classes.join(" ")} role="alert" onClick={onDismiss}>
      {toast.done && <Icon name="check" size={14} />}
      <span>{toast.text}</span>
    </div>
  );
}

/** A runner of calls that shows a failure as an error toast (the call then answers undefined). */
export function useGuarded(showToast: ShowToast): <T>(run: () => Promise<T>) => Promise<T | undefined> {
  return useCallback(
    async <T,>(run: () => Promise<T>): Promise<T | undefined> => {
      try {
        return await run();
      } catch (error) {
        showToast(errorText(error), true);
        return undefined;
      }
    },
    [showToast],
  );
}
