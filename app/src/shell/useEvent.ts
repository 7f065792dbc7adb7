// A back-end event heard for as long as a component is mounted: the handler
// is always the latest one given, and a subscription that arrives after the
// component went is released at once. Failures to subscribe are ignored.
import { useEffect, useRef } from "react";

export function useEvent<T>(subscribe: (handler: (payload: T) => void) => Promise<() => void>, handler: (payload: T) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    subscribe((payload) => {
      if (active) handlerRef.current(payload);
    }).then(
      (unlisten) => (active ? (stop = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      active = false;
      stop?.();
    };
  }, [subscribe]);
}
