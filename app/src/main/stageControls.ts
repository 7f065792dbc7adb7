// What the main window's stage edits and shows: the selection (kept to what the show holds), the tool, measures,
// placing and pointing, the requests it answers (a camera view, focusing or identifying an item), the view
// itself once it is ready, and whether its renderer failed.
import { useCallback, useEffect, useRef, useState } from "react";
import { isNativePage } from "../api";
import { dmxUniverses } from "../live";
import { FrameTimeHistogram } from "../render/stage/frameTimes";
import type { Tool } from "../render/stage/interaction";
import type { StageView } from "../render/stage/StageView";
import { gpuName } from "../reports/usage";
import { NOTHING_SELECTED, pruneSelection, type Selection } from "../show/selection";
import type { ShowDocument } from "../show/types";
import type { PlacingRequest } from "./addingController";
import { usePlacing } from "./showSwitch";
import type { ViewId } from "./TopBar";
import { useAltHeld } from "./useAltHeld";

/** A request the stage answers each time its nonce changes. */
export interface Nonced<T> {
  id: T;
  nonce: number;
}

export function useStageControls(show: ShowDocument, activeShow: string | null) {
  const [selection, setSelection] = useState<Selection>(NOTHING_SELECTED);
  const [tool, setToolState] = useState<Tool>("translate");
  const [measure, setMeasure] = useState(false);
  const altHeld = useAltHeld();
  const [placing, setPlacing] = usePlacing<PlacingRequest>(activeShow);
  // Pointing heads needs a scene to point; the scene editors switch it on.
  const [pointing, setPointing] = useState(false);
  const [identify, setIdentify] = useState<Nonced<string | null>>({ id: null, nonce: 0 });
  const [focus, setFocus] = useState<Nonced<string | null>>({ id: null, nonce: 0 });
  const [rendererFailed, setRendererFailed] = useState(false);
  const [view, setView] = useState<ViewId | null>("front");
  const [viewRequest, setViewRequest] = useState<{ name: string; nonce: number }>({ name: "front", nonce: 0 });
  // the inspector's row that asked for the centre lines goes with the selection
  const [centerLines, setCenterLines] = useState(false);
  useEffect(() => setCenterLines(false), [selection.primary]);

  // The selection keeps only what the show holds.
  useEffect(() => {
    const ids = new Set([...show.fixtures.map((f) => f.id), ...(show.objects ?? []).map((o) => o.id)]);
    setSelection((s) => pruneSelection(s, (id) => ids.has(id)));
  }, [show.fixtures, show.objects]);

  const setTool = useCallback((t: Tool) => {
    setPointing(false);
    setToolState(t);
  }, []);
  const requestView = useCallback((id: ViewId) => {
    setView(id);
    setViewRequest((r) => ({ name: id, nonce: r.nonce + 1 }));
  }, []);
  const focusOn = useCallback((id: string) => setFocus((f) => ({ id, nonce: f.nonce + 1 })), []);
  const identifyOn = useCallback((id: string) => setIdentify((i) => ({ id, nonce: i.nonce + 1 })), []);
  const onRendererFailure = useCallback(() => setRendererFailed(true), []);

  const viewRef = useRef<StageView | null>(null);
  const [gpu, setGpu] = useState("");
  const onReady = useCallback((stage: StageView) => {
    viewRef.current = stage;
    setGpu(gpuName(stage.renderer.getContext()));
    // Pages of the loopback test host reach the view, so end-to-end tests can look at the stage.
    if (isNativePage())
      return () => {
        if (viewRef.current === stage) viewRef.current = null;
      };
    const w = window as {
      lumikoStage?: StageView;
      lumikoFrameTimes?: () => FrameTimeHistogram;
      lumikoDmx?: () => { version: number; byteTotal: number };
    };
    w.lumikoStage = stage;
    w.lumikoFrameTimes = () => new FrameTimeHistogram();
    w.lumikoDmx = () => ({ version: dmxUniverses.version, byteTotal: dmxUniverses.byteTotal });
    return () => {
      if (viewRef.current === stage) viewRef.current = null;
      if (w.lumikoStage === stage) delete w.lumikoStage;
    };
  }, []);

  return {
    selection,
    setSelection,
    tool,
    setTool,
    measure,
    setMeasure,
    measuring: measure || altHeld,
    placing,
    setPlacing,
    pointing,
    setPointing,
    identify,
    identifyOn,
    focus,
    focusOn,
    rendererFailed,
    onRendererFailure,
    view,
    /** The stage tells which view it shows: a view is marked only while the camera shows it. */
    onViewShown: setView,
    viewRequest,
    requestView,
    centerLines,
    setCenterLines,
    viewRef,
    gpu,
    onReady,
  };
}
