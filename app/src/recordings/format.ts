// How recordings and downloads are written for the user: durations, sizes,
// dates, the default name of a new recording, and the running position of a
// playback between two status records.

const pad = (n: number) => String(n).padStart(2, "0");

/** Whole seconds as 1:05, from an hour as 1:02:05. */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(seconds)}` : `${minutes}:${pad(seconds)}`;
}

/** Bytes, rounded kilobytes (of 1,024) or megabytes (of 1,048,576) with one decimal. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** Megabytes of 1,000,000 bytes with one decimal, as downloads are counted. */
export function formatDownloadSize(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

/** The locale's medium date and short time; an unreadable date gives nothing. */
export function formatRecordingDate(iso: string, language: string): string {
  const date = new Date(iso);
  if (typeof iso !== "string" || iso === "" || Number.isNaN(date.getTime())) return "";
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: "medium", timeStyle: "short" }).format(date);
  } catch {
    return "";
  }
}

/** "Show 2026-05-04 21.07": the local date and time when the recording starts. */
export function defaultRecordingName(now: Date): string {
  return `Show ${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} ${pad(now.getHours())}.${pad(now.getMinutes())}`;
}

/** A count in the locale's digits. */
export function formatCount(n: number, language: string): string {
  try {
    return new Intl.NumberFormat(language).format(n);
  } catch {
    return String(n);
  }
}

/**
 * Where a playback stands after `elapsedMs` of wall time since the status
 * said `positionMs`: moving at its speed while playing, never past its end.
 */
export function runningPosition(positionMs: number, elapsedMs: number, speed: number, playing: boolean, durationMs: number): number {
  if (!playing) return Math.min(positionMs, durationMs);
  return Math.min(durationMs, positionMs + Math.max(0, elapsedMs) * speed);
}

/**
 * The names the list shows, by file: each recording's own name, and where two or more share one, the number its
 * file was given to keep it apart ("Set (2)"), so rows that play different files never read the same.
 */
export function listedNames(recordings: readonly { file: string; meta: { name: string } }[]): Map<string, string> {
  const count = new Map<string, number>();
  for (const r of recordings) count.set(r.meta.name, (count.get(r.meta.name) ?? 0) + 1);
  const names = new Map<string, string>();
  for (const r of recordings) {
    const base = r.file.split(/[\\/]/).pop()!.replace(/\.lumikorec$/i, "");
    const number = (count.get(r.meta.name) ?? 0) > 1 ? / \((\d+)\)$/.exec(base)?.[1] : undefined;
    names.set(r.file, number && base !== r.meta.name ? `${r.meta.name} (${number})` : r.meta.name);
  }
  return names;
}
