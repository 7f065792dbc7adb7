// Turning thrown values into text, and reporting the window's unexpected
// errors to the back end without flooding it.
import { api } from "../api";
import { translate } from "./i18n";

/**
 * The back end's refusals that the page shows as they come: its own sentences
 * in English, each with an entry in the translation tables. "{0}" stands for
 * the part the back end fills in (a show's id, a size, the system's reason).
 */
export const BACK_END_REFUSALS = [
  "Too many requests are waiting. Try again in a few minutes.",
  "Already recording.",
  "Not recording.",
  "Go back to live before recording.",
  "lumiko is installing an update and will restart.",
  "Nothing is playing.",
  "Stop recording before playing a show.",
  "Stop recording before changing shows.",
  "Stop playback before deleting this recording.",
  "Stop recording before deleting this recording.",
  "This is the only show; make another before deleting it.",
  "lumiko keeps up to {0} shows; delete one before making another.",
  "There is no show \u201c{0}\u201d.",
  "A show's name is 1\u201360 characters.",
  "This show is larger than {0} and can't be saved. The last saved version is kept.",
  "This fixture is larger than 1 MiB and can't be saved. The last saved version is kept.",
  "There is no crash report to send.",
  "Describe the problem in up to 5000 characters.",
  "The report could not be sent. Check your connection and try again.",
  "Couldn't open the browser: {0}",
] as const;

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The refusals with a part filled in, as patterns that give back that part. */
const FILLED_REFUSALS = BACK_END_REFUSALS.filter((r) => r.includes("{0}")).map((r) => ({
  text: r,
  pattern: new RegExp(`^${r.split("{0}").map(escaped).join("(.+)")}$`, "s"),
}));

/** A text of the back end in the user's language where it is one of its known sentences; any other text as it is. */
export function backEndText(text: string): string {
  for (const { text: refusal, pattern } of FILLED_REFUSALS) {
    const filled = pattern.exec(text);
    if (filled) return translate(refusal, { 0: filled[1] });
  }
  return translate(text);
}

/** What any thrown value or rejected command says, as the user reads it (in the user's language where it is a known sentence). */
export function errorText(value: unknown): string {
  return backEndText(errorMessage(value));
}

/** The message of any thrown value or rejected command, as it came (English from the back end). */
export function errorMessage(value: unknown): string {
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
    if (e.error !== undefined && e.error !== null) report(errorMessage(e.error), stackOf(e.error));
    else report(e.message ?? "", "");
  });
  window.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    const reason: unknown = e.reason;
    if (reason instanceof Error) report(reason.message, reason.stack ?? "");
    else report(errorMessage(reason), "");
  });
}
