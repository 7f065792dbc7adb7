import { useEffect, useState } from "react";
import { api } from "../api";
import { errorText } from "../shell/errors";
import { loadShowDocument } from "../show/io";
import type { ShowDocument } from "../show/types";

type Loaded = { id: string; show: ShowDocument } | { id: string; error: string } | null;

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  const [connected, setConnected] = useState(false);
  const [activeShow, setActiveShow] = useState<string | null>(null);
  const [loaded, setLoaded] = useState<Loaded>(null);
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
  // The active show is read (and brought up to the current version) when it changes;
  // reading it also puts the profiles it keeps into the fixture library.
  useEffect(() => {
    if (activeShow === null) return;
    let gone = false;
    loadShowDocument(activeShow).then(
      (show) => !gone && setLoaded({ id: activeShow, show }),
      (error: unknown) => !gone && setLoaded({ id: activeShow, error: errorText(error) }),
    );
    return () => {
      gone = true;
    };
  }, [activeShow]);
  return (
    <main className="window" data-connected={connected} data-show={loaded && "show" in loaded ? loaded.id : undefined}>
      <h1>lumiko</h1>
      {loaded && "error" in loaded && <p role="alert">{loaded.error}</p>}
    </main>
  );
}
