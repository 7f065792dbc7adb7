// What the scenes and the autoloops lists of the send dialog decide alike:
// which items are ticked, the count and words of the send button, and the
// send itself with the marks it leaves on the items sent.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { translate } from "../shell/i18n";
import type { TickMode } from "../shell/TickChoice";
import type { SentMark } from "../show/scenes";

/** One list of the send dialog, as the dialog shows and sends it. */
export interface SendList {
  body: ReactNode;
  /** The slots are loaded. */
  read: boolean;
  error: { kind: string; message: string } | null;
  ready: boolean;
  label: string;
  title: string;
  send: (path: string, venueId: string) => Promise<string>;
  reset: () => void;
}

export interface Ticks {
  mode: TickMode;
  ids: string[];
}

/** The tick choice: the one item the dialog was opened for, else the changed and new ones. */
export function useTicks(only: string | null) {
  const [ticks, setTicks] = useState<Ticks>(() => (only ? { mode: "custom", ids: [only] } : { mode: "pending", ids: [] }));
  useEffect(() => {
    if (!only) return;
    setTicks({ mode: "custom", ids: [only] });
  }, [only]);
  return [ticks, setTicks] as const;
}

/**
 * The ticked items among the sendable ones. `pending` answers the changed and
 * new ones, or null while they can't be told yet: the items ticked last stay
 * ticked meanwhile.
 */
export function useTicked(ticks: Ticks, sendable: string[], pending: () => string[] | null): string[] {
  const last = useRef<string[]>([]);
  const ticked = useMemo(() => {
    const ok = new Set(sendable);
    if (ticks.mode === "custom") return ticks.ids.filter((id) => ok.has(id));
    if (ticks.mode === "none") return [];
    if (ticks.mode === "all") return sendable;
    return pending() ?? last.current.filter((id) => ok.has(id));
  }, [ticks, sendable, pending]);
  last.current = ticked;
  return ticked;
}

/** The send button's words with `count` items ticked; `one` and `many` name one and several of them. */
export function sendLabel(sending: boolean, count: number, one: string, many: string): string {
  return sending ? translate("Sending…") : count === 1 ? one : count > 1 ? many : translate("Send");
}

export interface TickedItem<R> {
  id: string;
  slot: number;
  /** The item's request as built, with the slot and fingerprint still to set. */
  request: R;
  fingerprint: string;
}

/**
 * Sends the ticked items' requests, each to its slot with its fingerprint, and
 * hands `onSent` the mark of where each went; `where` adds what the list knows
 * of the slot. Answers the answer, in the items' order.
 */
export async function sendTicked<R extends { fingerprint?: string }, A extends { slot: number }>(
  path: string,
  venue: string,
  items: readonly TickedItem<R>[],
  send: (path: string, requests: unknown[]) => Promise<A[]>,
  where: (slot: number) => Partial<SentMark>,
  onSent: (marks: Map<string, SentMark>) => void,
): Promise<A[]> {
  const requests = items.map(({ request, slot, fingerprint }) => {
    const { fingerprint: _, ...built } = request;
    return { ...built, slot, fingerprint };
  });
  const answer = await send(path, requests);
  const marks = new Map<string, SentMark>();
  answer.forEach((r, n) => marks.set(items[n].id, { project: path, venue, slot: r.slot, ...where(r.slot), fingerprint: requests[n].fingerprint }));
  onSent(marks);
  return answer;
}
