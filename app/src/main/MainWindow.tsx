import { useEffect, useState } from "react";
import { api } from "../api";
import { useShowStore } from "../show/store";

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  const [connected, setConnected] = useState(false);
  const [activeShow, setActiveShow] = useState<string | null>(null);
  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let gone = false;
    api
      .getStatus()
      .then((status) => {
        if (!gone) setActiveShow(status.activeShow);
      })
      .catch(() => {});
    api
      .onStatus((status) => {
        setConnected(true);
        setActiveShow(status.activeShow);
      })
      .then((u) => {
        if (gone) u();
        else unsubscribe = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, []);
  // The active show is edited through the window's editing store: it is read (and brought up to
  // the current version) when it changes, and every change is saved shortly after.
  const editing = useShowStore(activeShow);
  return (
    <main className="window" data-connected={connected} data-show={editing.loadedFor ?? undefined}>
      <h1>lumiko</h1>
      {editing.saveError && <p role="alert">{editing.saveError}</p>}
    </main>
  );
}
