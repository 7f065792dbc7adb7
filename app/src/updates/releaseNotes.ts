// What an update offer says about itself: the sections of its release notes
// (from the structured notes when they cover the offered version, else from
// its Markdown notes), and how far its download has come.
import type { UpdateProgress } from "../api";

export type NoteKind = "breaking" | "new" | "improved" | "fixed" | "other";

export interface NoteSection {
  kind: NoteKind;
  /** The section's own title (for "other"); none for a section without one. */
  title: string | null;
  items: string[];
  paragraphs: string[];
}

/** One release's notes as the update endpoint sends them. */
export interface ReleaseNotes {
  version: string;
  notes: { type: string; text: Record<string, string> }[];
}

const KIND_ORDER: readonly NoteKind[] = ["breaking", "new", "improved", "fixed", "other"];
const KNOWN_TYPES: readonly string[] = ["breaking", "new", "improved", "fixed"];

/** "1.2.3" as three numbers; anything else gives nothing. */
export function parseVersion(text: unknown): [number, number, number] | null {
  if (typeof text !== "string") return null;
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(text);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function compare(a: [number, number, number], b: [number, number, number]): number {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

/** The release-note entries as sent, keeping only well-formed ones. */
function readReleaseNotes(list: unknown): ReleaseNotes[] {
  if (!Array.isArray(list)) return [];
  const out: ReleaseNotes[] = [];
  for (const entry of list) {
    if (typeof entry !== "object" || entry === null) continue;
    const { version, notes } = entry as { version?: unknown; notes?: unknown };
    if (typeof version !== "string" || !Array.isArray(notes)) continue;
    const kept = notes.filter(
      (n): n is ReleaseNotes["notes"][number] =>
        typeof n === "object" && n !== null && typeof (n as { type?: unknown }).type === "string" && typeof (n as { text?: unknown }).text === "object" && (n as { text?: unknown }).text !== null,
    );
    out.push({ version, notes: kept });
  }
  return out;
}

function structuredSections(offered: string, installed: string, list: ReleaseNotes[], language: string): NoteSection[] | null {
  const offer = parseVersion(offered);
  if (!offer || !list.some((e) => e.version === offered)) return null;
  const from = parseVersion(installed);
  const entries = list.filter((e) => {
    if (!from) return e.version === offered;
    const v = parseVersion(e.version);
    return v !== null && compare(v, from) > 0 && compare(v, offer) <= 0;
  });
  const byKind = new Map<NoteKind, string[]>();
  for (const entry of entries) {
    for (const note of entry.notes) {
      const text = note.text[language] ?? note.text.en;
      if (typeof text !== "string" || text.trim() === "") continue;
      const kind = (KNOWN_TYPES.includes(note.type) ? note.type : "other") as NoteKind;
      byKind.set(kind, [...(byKind.get(kind) ?? []), text]);
    }
  }
  return KIND_ORDER.filter((k) => byKind.has(k)).map((kind) => ({ kind, title: null, items: byKind.get(kind)!, paragraphs: [] }));
}

function kindOfTitle(title: string | null): NoteKind {
  switch (title?.toLowerCase()) {
    case "breaking changes":
      return "breaking";
    case "new":
      return "new";
    case "improved":
    case "faster":
      return "improved";
    case "fixed":
    case "fixes":
      return "fixed";
    default:
      return "other";
  }
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

function markdownSections(markdown: string): NoteSection[] {
  const sections: NoteSection[] = [];
  const byTitle = new Map<string | null, NoteSection>();
  let current: NoteSection | null = null;
  const open = (title: string | null) => {
    let section = byTitle.get(title);
    if (!section) {
      section = { kind: kindOfTitle(title), title, items: [], paragraphs: [] };
      byTitle.set(title, section);
      sections.push(section);
    }
    current = section;
  };
  for (const raw of markdown.split(/\r?\n/)) {
    const line = raw.trim();
    const heading = /^#{1,6}\s*(.*\S)\s*$/.exec(line);
    if (heading && !/^#{7}/.test(line)) {
      open(heading[1].replace(/\s*#+$/, "").trim());
      continue;
    }
    if (line === "") continue;
    if (current === null) open(null);
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (item) current!.items.push(capitalised(item[1].trim()));
    else current!.paragraphs.push(line);
  }
  return sections.filter((s) => s.items.length > 0 || s.paragraphs.length > 0);
}

/** The sections the update dialog lists, in the order breaking, new, improved, fixed, other. */
export function releaseNoteSections(
  offer: { version: string; currentVersion: string; notes?: string | null; releaseNotes?: unknown },
  language: string,
): NoteSection[] {
  const structured = structuredSections(offer.version, offer.currentVersion, readReleaseNotes(offer.releaseNotes), language);
  const sections = structured ?? markdownSections(typeof offer.notes === "string" ? offer.notes : "");
  return KIND_ORDER.flatMap((kind) => sections.filter((s) => s.kind === kind));
}

/**
 * How far a download is, as a whole percentage: none without progress; 0
 * while the total is unknown (also a total of 0, which tells nothing);
 * else the rounded share, at most 100.
 */
export function downloadPercent(progress: UpdateProgress | null): number | null {
  if (!progress) return null;
  if (!progress.total || progress.total <= 0) return 0;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

/** Whether the download's total is known (a total of 0 counts as unknown). */
export function totalKnown(progress: UpdateProgress | null): boolean {
  return !!progress && typeof progress.total === "number" && progress.total > 0;
}
