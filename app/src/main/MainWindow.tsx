import { useEffect, useState } from "react";
import { useLiveStatus } from "../live";
import { errorText } from "../shell/errors";
import { loadShowDocument } from "../show/io";
import type { ShowDocument } from "../show/types";

type Loaded = { id: string; show: ShowDocument } | { id: string; error: string } | null;

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  // The window keeps its universe store and status current for the stage.
  const { status } = useLiveStatus();
  const activeShow = status?.activeShow ?? null;
  const [loaded, setLoaded] = useState<Loaded>(null);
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
    <main className="window" data-connected={status !== null} data-show={loaded && "show" in loaded ? loaded.id : undefined}>
      <h1>lumiko</h1>
      {loaded && "error" in loaded && <p role="alert">{loaded.error}</p>}
    </main>
  );
}
