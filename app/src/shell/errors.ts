// Turning thrown values into text, and reporting the window's unexpected
// errors to the back end without flooding it.
import { api } from "../api";

/** The message of any thrown value or rejected command. */
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (typeof value === "object" && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

const SAME_MESSAGE_MS = 60_000;
const MOST_REPORTS = 10;

/** The limit on reports: one per message a minute, ten per page load. */
export function createReportLimit(now: () => number = Date.now) {
  const lastAllowed = new Map<string, number>();
  let allowed = 0;
  return (message: string): boolean => {
    const t = now();
    const last = lastAllowed.get(message);
    if (last !== undefined && t - last < SAME_MESSAGE_MS) return false;
    if (allowed >= MOST_REPORTS) return false;
    lastAllowed.set(message, t);
    allowed += 1;
    return true;
  };
}

/** The window's one limit, shared by error reports and the crash screen. */
export const allowReport = createReportLimit();

function stackOf(value: unknown): string {
  const stack = (value as { stack?: unknown } | null)?.stack;
  return typeof stack === "string" ? stack : "";
}

function report(message: string, stack: string): void {
  if (!allowReport(message)) return;
  api.reportUiError(message, stack).catch(() => {});
}

let reportingInstalled = false;

/** Reports window errors and unhandled rejections. Once per window. */
export function installErrorReporting(): void {
  if (reportingInstalled || typeof window === "undefined") return;
  reportingInstalled = true;
  window.addEventListener("error", (e: ErrorEvent) => {
    if (e.error !== undefined && e.error !== null) report(errorText(e.error), stackOf(e.error));
    else report(e.message ?? "", "");
  });
  window.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    const reason: unknown = e.reason;
    if (reason instanceof Error) report(reason.message, reason.stack ?? "");
    else report(errorText(reason), "");
  });
}
