import { useLiveStatus } from "../live";

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  // The window keeps its universe store and status current for the stage.
  const { status } = useLiveStatus();
  return (
    <main className="window" data-connected={status !== null}>
      <h1>lumiko</h1>
    </main>
  );
}
