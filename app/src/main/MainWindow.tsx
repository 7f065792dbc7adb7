import { useLiveStatus } from "../live";
import { useShowStore } from "../show/store";

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  // The window keeps its universe store and status current for the stage.
  const { status } = useLiveStatus();
  // The active show is edited through the window's editing store: it is read (and brought up to
  // the current version) when it changes, and every change is saved shortly after.
  const editing = useShowStore(status?.activeShow ?? null);
  return (
    <main className="window" data-connected={status !== null} data-show={editing.loadedFor ?? undefined}>
      <h1>lumiko</h1>
      {editing.saveError && <p role="alert">{editing.saveError}</p>}
    </main>
  );
}
