import { useCallback } from "react";
import { isNativePage } from "../api";
import { useLiveStatus } from "../live";
import { FrameTimeHistogram } from "../render/stage/frameTimes";
import type { StageView } from "../render/stage/StageView";
import { useShowStore } from "../show/store";
import { Stage } from "./Stage";

/** The main window: the stage and the frame around it. */
export function MainWindow() {
  // The window keeps its universe store and status current for the stage.
  const { status } = useLiveStatus();
  // The active show is edited through the window's editing store: it is read (and brought up to
  // the current version) when it changes, and every change is saved shortly after.
  const editing = useShowStore(status?.activeShow ?? null);
  const onReady = useCallback((view: StageView) => {
    // Pages of the loopback test host reach the view, so end-to-end tests can look at the stage.
    if (isNativePage()) return;
    const w = window as { lumikoStage?: StageView; lumikoFrameTimes?: () => FrameTimeHistogram };
    w.lumikoStage = view;
    w.lumikoFrameTimes = () => new FrameTimeHistogram();
    return () => {
      if (w.lumikoStage === view) delete w.lumikoStage;
    };
  }, []);
  const loaded = editing.loadedFor !== null;
  return (
    <main className="window" data-connected={status !== null} data-show={editing.loadedFor ?? undefined}>
      <Stage show={editing.show} loaded={loaded} onReady={onReady} />
      <h1 className="window-title">lumiko</h1>
      {editing.saveError && <p role="alert">{editing.saveError}</p>}
    </main>
  );
}
