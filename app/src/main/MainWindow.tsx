import { useEffect, useState } from "react";
import { api } from "../api";

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  const [connected, setConnected] = useState(false);
  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let gone = false;
    api
      .onStatus(() => setConnected(true))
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
  return (
    <main className="window" data-connected={connected}>
      <h1>lumiko</h1>
    </main>
  );
}
