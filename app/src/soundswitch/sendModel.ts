// The pure rules of the Send to SoundSwitch dialog: slot and bank labels,
// where each ticked scene goes, how a scene stands against the venue's slots,
// the pending count of the Scenes panel, why fixtures get nothing, the last
// send of the history and the sentence for every error the back end answers.

import type { AutoloopSlot, LookSlot, SendState } from "../api";
import { translate } from "../shell/i18n";
import type { SentMark } from "../show/scenes";
import type { NoLight } from "../venue/pairing";

export const bankOf = (n: number) => Math.floor((n - 1) / 32) + 1;
export const placeOf = (n: number) => ((n - 1) % 32) + 1;

/** "Bank 2 · 5", or the bank's own name and the place. */
export function slotLabel(number: number, bankName?: string): string {
  return bankName ? `${bankName} · ${placeOf(number)}` : translate("Bank {0} · {1}", { 0: bankOf(number), 1: placeOf(number) });
}

export function bankLabel(bank: number, bankName?: string): string {
  return bankName ? bankName : translate("Bank {0}", { 0: bank });
}

/** The bank's name as the slot list gives it (may be empty). */
export function bankNameOf(slots: readonly LookSlot[], bank: number): string {
  return slots.find((s) => bankOf(s.number) === bank)?.bank ?? "";
}

// ------------------------------------------------------------------ standings

export interface Standing {
  state: "new" | "changed" | "sent";
  /** The slot it was sent to and may go back to. */
  back: number | null;
  /** Its slot holds something else now. */
  taken: boolean;
}

const NEW: Standing = { state: "new", back: null, taken: false };

/** How a scene with this mark and fingerprint stands against the venue's slots. */
export function sceneStanding(mark: SentMark | undefined, fingerprint: string, project: string, venue: string, slots: readonly LookSlot[]): Standing {
  if (!mark || mark.project !== project || mark.venue !== venue) return NEW;
  const slot = slots.find((s) => s.number === mark.slot);
  if (!slot) return NEW;
  if (slot.own) {
    const same = mark.fingerprint !== undefined && mark.fingerprint === slot.fingerprint && slot.fingerprint === fingerprint;
    return { state: same ? "sent" : "changed", back: slot.number, taken: false };
  }
  if (slot.empty) return { state: "new", back: slot.number, taken: false };
  return { state: "new", back: null, taken: true };
}

/**
 * The number on the Send button: with no project at all, the scenes with
 * lights; before any standing is known, none; else the scenes that build
 * something and aren't sent.
 */
export function pendingScenes(
  scenes: readonly { id: string; lights: readonly unknown[] }[],
  projects: readonly { exists: boolean }[] | null,
  looks: ReadonlyMap<string, { nothing: boolean }> | null,
  standings: ReadonlyMap<string, Standing> | null,
): number | null {
  if (projects && !projects.some((p) => p.exists)) return scenes.filter((s) => s.lights.length > 0).length;
  if (!standings || !looks) return null;
  return scenes.filter((s) => looks.get(s.id)?.nothing === false && standings.get(s.id)?.state !== "sent").length;
}

// ------------------------------------------------------------------ slots for scenes

export interface LookItem {
  id: string;
  back: number | null;
}

export interface Assignment {
  slot: number | null;
  /** The slot holds what lumiko sent there before. */
  update: boolean;
}

/** The first `n` empty slots of the bank, in number order. */
export function firstEmptySlots(slots: readonly LookSlot[], bank: number, n: number): number[] {
  return slots
    .filter((s) => s.empty && bankOf(s.number) === bank)
    .map((s) => s.number)
    .sort((a, b) => a - b)
    .slice(0, n);
}

/** The banks the slot list has, ascending. */
export const banksOf = (slots: readonly LookSlot[]) => [...new Set(slots.map((s) => bankOf(s.number)))].sort((a, b) => a - b);

/**
 * The bank for new scenes: the first with room for every item that needs a
 * new slot, else the one with the most room (the lowest on a tie). Empty
 * slots that are some item's back slot don't count.
 */
export function bankForNew(items: readonly LookItem[], slots: readonly LookSlot[]): number {
  const backs = new Set(items.flatMap((i) => (i.back !== null ? [i.back] : [])));
  const needing = Math.max(1, items.filter((i) => i.back === null).length);
  const room = (bank: number) => slots.filter((s) => s.empty && bankOf(s.number) === bank && !backs.has(s.number)).length;
  for (const bank of [1, 2, 3, 4]) if (room(bank) >= needing) return bank;
  let best = 1;
  for (const bank of [2, 3, 4]) if (room(bank) > room(best)) best = bank;
  return best;
}

/** Items keep their back slot when free; the rest take the bank's first empty slots, in order. */
export function assignLooks(items: readonly LookItem[], slots: readonly LookSlot[], bank: number): Map<string, Assignment> {
  const out = new Map<string, Assignment>();
  const claimed = new Set<number>();
  for (const item of items) {
    if (item.back === null || claimed.has(item.back)) continue;
    claimed.add(item.back);
    out.set(item.id, { slot: item.back, update: slots.find((s) => s.number === item.back)?.own ?? false });
  }
  const free = slots
    .filter((s) => s.empty && bankOf(s.number) === bank && !claimed.has(s.number))
    .map((s) => s.number)
    .sort((a, b) => a - b);
  for (const item of items) if (!out.has(item.id)) out.set(item.id, { slot: free.shift() ?? null, update: false });
  return out;
}

// ------------------------------------------------------------------ slots for autoloops

/** Whether an autoloop slot can take an autoloop: empty, a factory autoloop or one lumiko sent. */
export const takesAutoloop = (slot: Pick<AutoloopSlot, "state">) => slot.state === "empty" || slot.state === "factory" || slot.state === "own";

/** "Club · 5", "Bank 2 · 5", or only the bank's label for a slot without a place. */
export function autoloopSlotLabel(slot: Pick<AutoloopSlot, "bank" | "bankName" | "place">): string {
  const bank = bankLabel(slot.bank + 1, slot.bankName || undefined);
  return slot.place === null ? bank : `${bank} · ${slot.place}`;
}

/** Where an autoloop's mark says it went, or null when the mark has no bank and place. */
export function loopMarkLabel(mark: SentMark | undefined): string | null {
  if (!mark || mark.bankNumber === undefined || mark.place === undefined) return null;
  return mark.bank ? `${mark.bank} · ${mark.place}` : translate("Bank {0} · {1}", { 0: mark.bankNumber, 1: mark.place });
}

/**
 * How an autoloop with this mark and fingerprint stands against the
 * project's autoloop slots. Marks match on project and slot only: one slot
 * holds the autoloop for every venue.
 */
export function loopStanding(mark: SentMark | undefined, fingerprint: string, project: string, venue: string, slots: readonly AutoloopSlot[]): Standing {
  if (!mark || mark.project !== project) return NEW;
  const slot = slots.find((s) => s.number === mark.slot);
  if (!slot) return NEW;
  if (slot.state === "own" && mark.venue === venue) {
    const same = mark.fingerprint !== undefined && mark.fingerprint === slot.fingerprint && slot.fingerprint === fingerprint;
    return { state: same ? "sent" : "changed", back: slot.number, taken: false };
  }
  if (takesAutoloop(slot)) return { state: "new", back: slot.number, taken: false };
  return { state: "new", back: null, taken: slot.state === "other" };
}

export interface LoopItem {
  id: string;
  back: number | null;
  /** The slot the user clicked for it. */
  picked: number | null;
}

export interface LoopAssignment extends Assignment {
  /** The factory autoloop it replaces. */
  replaces: string | null;
}

/** Picked slots first, then back slots, then the lowest empty slots in item order; what finds nothing gets null. */
export function assignAutoloops(items: readonly LoopItem[], slots: readonly AutoloopSlot[]): Map<string, LoopAssignment> {
  const out = new Map<string, LoopAssignment>();
  const claimed = new Set<number>();
  const claim = (id: string, n: number | null) => {
    if (n === null || out.has(id) || claimed.has(n)) return;
    const slot = slots.find((s) => s.number === n);
    if (!slot || !takesAutoloop(slot)) return;
    claimed.add(n);
    out.set(id, { slot: n, update: slot.state === "own", replaces: slot.state === "factory" ? slot.name : null });
  };
  for (const i of items) claim(i.id, i.picked);
  for (const i of items) claim(i.id, i.back);
  const empty = slots
    .filter((s) => s.state === "empty")
    .map((s) => s.number)
    .sort((a, b) => a - b);
  for (const i of items) {
    if (out.has(i.id)) continue;
    const n = empty.find((e) => !claimed.has(e));
    if (n === undefined) out.set(i.id, { slot: null, update: false, replaces: null });
    else claim(i.id, n);
  }
  return out;
}

/**
 * The number on the Send button for autoloops: with no project at all, the
 * autoloops with steps; before any standing is known, none; else those that
 * build something without a problem and aren't sent.
 */
export function pendingAutoloops(
  loops: readonly { id: string; steps: readonly unknown[] }[],
  projects: readonly { exists: boolean }[] | null,
  builds: ReadonlyMap<string, { nothing: boolean; problem: unknown }> | null,
  standings: ReadonlyMap<string, Standing> | null,
): number | null {
  if (projects && !projects.some((p) => p.exists)) return loops.filter((l) => l.steps.length > 0).length;
  if (!standings || !builds) return null;
  return loops.filter((l) => {
    const b = builds.get(l.id);
    return b && !b.nothing && !b.problem && standings.get(l.id)?.state !== "sent";
  }).length;
}

// ------------------------------------------------------------------ fixtures the venue lacks

/** One line per reason that show fixtures get nothing from a send, naming them, in the order they come. */
export function notSentLines(missing: readonly { name: string; why: NoLight }[]): string[] {
  const groups = new Map<string, { why: NoLight; names: string[] }>();
  for (const { name, why } of missing) {
    const key = why.kind === "channels" ? `channels:${why.light}:${why.mode}` : why.kind;
    const group = groups.get(key) ?? { why, names: [] };
    group.names.push(name);
    groups.set(key, group);
  }
  return [...groups.values()].map(({ why, names }) => {
    const list = names.join(", ");
    if (why.kind === "channels")
      return translate("Not sent to {0}: SoundSwitch gives the light at the same address {1} channels, not {2}.", { 0: list, 1: why.light, 2: why.mode });
    if (why.kind === "address") return translate("Not sent to {0}: this venue has no light at the same address.", { 0: list });
    if (why.kind === "cells") return translate("Not sent to {0}: lumiko can’t find the cells of the light at the same address in SoundSwitch.", { 0: list });
    return translate("Not sent to {0}: the light at the same address plays another profile or mode in SoundSwitch.", { 0: list });
  });
}

// ------------------------------------------------------------------ history

export interface HistoryEntry {
  atMs: number;
  looks: { venue: string; slot: number; name: string }[];
  autoloops: { slot: number }[];
  undoneAtMs: number | null;
  state: SendState;
}

/** The newest send that isn't undone. */
export function lastSend(sends: readonly HistoryEntry[] | null): HistoryEntry | null {
  if (!sends) return null;
  for (let i = sends.length - 1; i >= 0; i--) if (sends[i].undoneAtMs === null) return sends[i];
  return null;
}

export function lastSendLabel(send: HistoryEntry): string {
  if (send.autoloops.length > 0) return send.autoloops.length === 1 ? translate("1 autoloop") : translate("{0} autoloops", { 0: send.autoloops.length });
  if (send.looks.length === 1) return `“${send.looks[0].name}”`;
  return translate("{0} scenes", { 0: send.looks.length });
}

/** What the history says of a send whose send or undo didn't finish (the next send or undo settles it), or null. */
export function sendStateLabel(send: HistoryEntry): string | null {
  switch (send.state) {
    case "started":
      return translate("not finished");
    case "undoStarted":
      return translate("undo not finished");
    case "interrupted":
      return translate("interrupted");
    default:
      return null;
  }
}

// ------------------------------------------------------------------ messages

export type SendKind = "scenes" | "autoloops";

const MESSAGES: Record<string, string | Record<SendKind, string>> = {
  "soundswitch-running": "Quit SoundSwitch to send: it would save over what lumiko sends.",
  "slot-taken": {
    autoloops: "One of those autoloops is yours in SoundSwitch now, so lumiko kept it. Nothing was changed; choose another slot.",
    scenes: "One of those slots holds a Static Look now. The scenes moved to the next empty slots; send again.",
  },
  "unknown-version": "This project is from a SoundSwitch version lumiko doesn’t know yet.",
  "no-slots":
    "SoundSwitch hasn’t saved this venue’s Banks 2–4 yet. In SoundSwitch, add a Static Look to Bank 2, quit SoundSwitch and send again.",
  slots: "This venue has a Static Look lumiko can’t read yet. Nothing was changed.",
  "empty-slot-not-known": "lumiko can’t fill one of those empty slots yet. Nothing was changed; in SoundSwitch, Populate Empty Slots fills it first.",
  "length-differs": "One of those slots holds this autoloop for another venue at another length. Nothing was changed; give it that length, or another slot.",
  "autoloop-format": "This project has an autoloop lumiko can’t read yet. Nothing was changed.",
  tree: "lumiko can’t read this venue’s fixtures yet. Nothing was changed.",
  "attribute-cues": "lumiko can’t read this project’s attribute cues yet. Nothing was changed.",
  invalid: "lumiko couldn’t build that send. Nothing was changed.",
  "changed-while-sending": "SoundSwitch saved the project while lumiko was sending. Nothing was changed; try again.",
  "unknown-light": "The venue changed since it was read. Choose it again.",
  "position-gone": {
    autoloops: "A Position an autoloop takes changed in SoundSwitch. Nothing was changed; close this and send again.",
    scenes: "A Position a scene takes changed in SoundSwitch. Nothing was changed; close this and send again.",
  },
  "write-did-not-stick": "The project didn’t keep what lumiko wrote, so lumiko put it back as it was.",
  "write-failed-restored": "The send failed partway, and lumiko put the project back as it was.",
  "write-failed-not-restored": "The send failed partway and lumiko couldn’t put the project back as it was. Undo Last Send restores it.",
  "not-last-send": "That send isn’t the last one any more. Nothing was undone.",
  "another-send-running": "Another lumiko on this computer is sending into this project. Nothing was changed; quit the other lumiko, then try again.",
  "send-folder-held": "Another program on this computer holds lumiko’s send folder for this project. Nothing was changed; close that program, then try again.",
};

/** Kinds whose sentence is followed by the engine's own words, in brackets. */
const WITH_ENGINE_WORDS = new Set(["invalid", "another-send-running", "send-folder-held"]);

/** The SoundSwitch version lumiko writes. */
const WRITTEN_VERSION = [2, 11] as const;

/** A project's SoundSwitch version older than the one lumiko writes, from an "unknown-version" message, as "2.10". */
function olderVersion(message: string): string | null {
  const m = /SoundSwitch ([0-9]+)\.([0-9]+)/.exec(message);
  if (!m) return null;
  const [major, minor] = [Number(m[1]), Number(m[2])];
  const older = major < WRITTEN_VERSION[0] || (major === WRITTEN_VERSION[0] && minor < WRITTEN_VERSION[1]);
  return older ? `${major}.${minor}` : null;
}

/** The engine's words for a check that the slot's autoloop was saved by an older SoundSwitch. */
const OLD_AUTOLOOP_CHECK = "(a sub-version lumiko doesn't write)";

/** Every sentence of the table, for the translation tables' test. */
export const ERROR_SENTENCES: readonly string[] = Object.values(MESSAGES).flatMap((row) => (typeof row === "string" ? [row] : Object.values(row)));

/**
 * The sentence for an error of the back end; kinds without one show the
 * error's own message. A refused request also says what the back end refused
 * (its message names the field), so the DJ can mend it.
 */
export function errorSentence(error: { kind: string; message: string }, kind: SendKind): string {
  if (error.kind === "unknown-version") {
    const older = olderVersion(error.message);
    if (older !== null)
      return translate("This project was saved by SoundSwitch {0}, and lumiko sends only to projects of SoundSwitch 2.11. lumiko can read and import it; to send, open it in SoundSwitch 2.11, save it and quit SoundSwitch.", {
        0: older,
      });
  }
  if (error.kind === "check") {
    const sentence = error.message.includes(OLD_AUTOLOOP_CHECK)
      ? translate("An autoloop in one of those slots was saved by an older SoundSwitch, and lumiko doesn’t replace it. Nothing was changed; choose an empty slot.")
      : translate("lumiko stopped the send: what it would write failed a check. Nothing was changed; try again, and send a problem report if it happens again.");
    return `${sentence} (${error.message})`;
  }
  const row = Object.hasOwn(MESSAGES, error.kind) ? MESSAGES[error.kind] : undefined;
  // the engine's own words start in lower case: a sentence to act on goes first
  if (row === undefined)
    return /^[a-z]/.test(error.message) && error.message !== "" ? `${translate("lumiko couldn’t finish that. Close this and try again.")} (${error.message})` : error.message;
  const sentence = translate(typeof row === "string" ? row : row[kind]);
  return WITH_ENGINE_WORDS.has(error.kind) && error.message !== "" ? `${sentence} (${error.message})` : sentence;
}
