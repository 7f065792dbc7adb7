// Subscribes the window that shows the stage to the status record and to
// the DMX channel, keeping the window's universe store current.

import { useCallback, useEffect, useRef, useState } from "react";
import { api, type Status } from "../api";
import { dmxUniverses } from "./universes";

export type LiveErrorHandler = (error: unknown) => void;

const warn: LiveErrorHandler = (error) => console.warn("lumiko: live status:", error);

/** Keeps `held` unless `next` has the smaller shows revision, so a late command answer can't bring back an older list. */
export function newerStatus(held: Status | null, next: Status): Status {
  return held !== null && next.showsRev < held.showsRev ? held : next;
}

export interface LiveStatus {
  status: Status | null;
  /** Offers a status (a command's answer) to the hook. */
  setStatus: (status: Status) => void;
}

export function useLiveStatus(onError: LiveErrorHandler = warn): LiveStatus {
  const [status, setHeld] = useState<Status | null>(null);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const mounted = useRef(false);

  const accept = useCallback((next: Status) => {
    if (mounted.current) setHeld((held) => newerStatus(held, next));
  }, []);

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
    api
      .subscribeDmx((batch) => {
        if (active) dmxUniverses.apply(batch);
      })
      .catch(fail);
    return () => {
      active = false;
      mounted.current = false;
      unlisten?.();
    };
  }, [accept]);

  // A change of source (also the mount and the first status) starts from an
  // empty store, so no universe of the other source lingers.
  const source = status?.source ?? null;
  useEffect(() => {
    dmxUniverses.clear();
  }, [source]);

  return { status, setStatus: accept };
}
