// The date a limit of the maker's service resets, as the service sends it
// (year-month-day), written for the user: "5 Jan 2027".
import { translate } from "./i18n";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"] as const;

/** "{day} {month} {year}" with the month's short name translated; any other text as it came. */
export function formatResetDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return text;
  const month = Number(m[2]);
  if (month < 1 || month > 12) return text;
  return `${Number(m[3])} ${translate(`month\u0004${MONTHS[month - 1]}`)} ${m[1]}`;
}
