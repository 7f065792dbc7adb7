// Subscribes the window that shows the stage to the status record and to
// the DMX channel, keeping the window's universe store current.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { api, type Status } from "../api";
import { DISCOVERED_MS, RECEIVING_MS } from "./connection";
import { dmxUniverses } from "./universes";

export type LiveErrorHandler = (error: unknown) => void;

const warn: LiveErrorHandler = (error) => console.warn("lumiko: live status:", error);

/** Keeps `held` unless `next` has the smaller shows revision, so a late command answer can't bring back an older list. */
export function newerStatus(held: Status | null, next: Status): Status {
  return held !== null && next.showsRev < held.showsRev ? held : next;
}

/**
 * The record as the window's views read it at rest: without the figures that move on their own while the picture
 * holds still (how long ago a universe, a controller or a poll was seen; frame rates; frame, poll and reply
 * counts), keeping only which side of the receiving and discovered thresholds each age is on. While a controller
 * repeats a still look, or after DMX stops, the back end's record still changes twice a second; this view does
 * not. Only the connection details and the DMX monitor's line show those figures.
 */
export function restingView(status: Status): string {
  const node = status.node;
  if (!node) return JSON.stringify(status);
  const lastPoll = node.lastPollMsAgo;
  return JSON.stringify({
    ...status,
    node: {
      ...node,
      polls: undefined,
      repliesSent: undefined,
      lastPollMsAgo: lastPoll === null || lastPoll === undefined ? lastPoll : lastPoll < DISCOVERED_MS,
      controllers: node.controllers?.map((c) => ({ ...c, lastSeenMsAgo: undefined })),
      universes: node.universes?.map((u) => ({
        ...u,
        fps: undefined,
        frames: undefined,
        lastSeenMsAgo: u.lastSeenMsAgo < RECEIVING_MS,
      })),
    },
  });
}

/** The newest record as it came, moving figures included, for the views that show them. */
export interface LatestStatus {
  get(): Status | null;
  subscribe(listener: () => void): () => void;
}

class LatestStatusStore implements LatestStatus {
  private held: Status | null = null;
  private readonly listeners = new Set<() => void>();

  get = (): Status | null => this.held;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  offer(next: Status): void {
    const newer = newerStatus(this.held, next);
    if (newer === this.held) return;
    this.held = newer;
    for (const listener of this.listeners) listener();
  }
}

const NEVER = () => () => {};

/** The newest record of `latest` (re-rendering with each), or `held` without one. */
export function useLatestStatus(latest: LatestStatus | undefined, held: Status | null): Status | null {
  const newest = useSyncExternalStore(latest?.subscribe ?? NEVER, () => latest?.get() ?? null);
  return newest ?? held;
}

export interface LiveStatus {
  /**
   * The latest record, replaced only when its resting view changes: a record whose ages and counters alone moved
   * re-renders nothing.
   */
  status: Status | null;
  /** Offers a status (a command's answer) to the hook. */
  setStatus: (status: Status) => void;
  /** Every record, ages and counters included. */
  latest: LatestStatus;
}

export function useLiveStatus(onError: LiveErrorHandler = warn): LiveStatus {
  const [status, setHeld] = useState<Status | null>(null);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const mounted = useRef(false);
  const subscribe = useRef<(() => void) | null>(null);
  const [latest] = useState(() => new LatestStatusStore());

  // The record held for the views, with its resting view.
  const held = useRef<{ status: Status | null; view: string }>({ status: null, view: "" });

  const accept = useCallback(
    (next: Status) => {
      if (!mounted.current) return;
      latest.offer(next);
      const newer = newerStatus(held.current.status, next);
      if (newer === held.current.status) return;
      const view = restingView(newer);
      if (held.current.status !== null && held.current.view === view) return;
      held.current = { status: newer, view };
      setHeld(newer);
    },
    [latest],
  );

  useEffect(() => {
    mounted.current = true;
    let active = true;
    let unlisten: (() => void) | null = null;
    const fail = (error: unknown) => {
      if (active) errorRef.current(error);
    };
    api.getStatus().then((s) => active && accept(s), fail);
    api.onStatus((s) => active && accept(s)).then((u) => {
      if (active) unlisten = u;
      else u();
    }, fail);
    subscribe.current = () =>
      api
        .subscribeDmx((batch) => {
          if (active) dmxUniverses.apply(batch);
        })
        .catch(fail);
    subscribe.current();
    return () => {
      active = false;
      mounted.current = false;
      subscribe.current = null;
      unlisten?.();
    };
  }, [accept]);

  // A change of source (also the mount and the first status) starts from an
  // empty store, so no universe of the other source lingers. The back end sends
  // a universe only when a frame of it comes, and a console may send a still look
  // once and then nothing, so the window subscribes again: that sends every
  // universe the back end holds, and the look comes back at once.
  const source = status?.source ?? null;
  useEffect(() => {
    dmxUniverses.clear();
    if (source !== null) subscribe.current?.();
  }, [source]);

  return { status, setStatus: accept, latest };
}
