// The inner edge of a side panel: dragging it (or the arrow keys on it) makes
// the panel wider or narrower. It lies over the stage's border too, so a press
// beside the panel resizes it rather than turning the camera.
import { useRef } from "react";
import { translate } from "../shell/i18n";
import { clampPanelWidth } from "./panels";

const KEY_STEP = 16;

export function PanelEdge(props: {
  which: "sidebar" | "inspector";
  width: number;
  /** While dragging, each new width. */
  onWidth: (width: number) => void;
  /** The width once the drag or key press is done, to keep. */
  onDone: (width: number) => void;
}) {
  const drag = useRef<{ x: number; width: number; room: number; last: number } | null>(null);
  // the sidebar's edge is on its right: dragging right widens it; the inspector's is on its left
  const sign = props.which === "sidebar" ? 1 : -1;
  // what this panel and the stage share: a drag leaves the stage its least width
  const room = (edge: HTMLElement) => props.width + (edge.closest(".workspace")?.querySelector<HTMLElement>(".centre")?.clientWidth ?? Infinity);
  return (
    <div
      className={`panel-edge panel-edge-${props.which}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={translate(props.which === "sidebar" ? "Sidebar width" : "Inspector width")}
      aria-valuenow={props.width}
      title={translate("Drag to make the panel wider or narrower")}
      tabIndex={0}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { x: e.clientX, width: props.width, room: room(e.currentTarget), last: props.width };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        d.last = clampPanelWidth(d.width + sign * (e.clientX - d.x), d.room);
        props.onWidth(d.last);
      }}
      onPointerUp={(e) => {
        const d = drag.current;
        if (!d) return;
        drag.current = null;
        e.currentTarget.releasePointerCapture(e.pointerId);
        props.onDone(d.last);
      }}
      onPointerCancel={() => {
        const d = drag.current;
        drag.current = null;
        if (d) props.onDone(d.last);
      }}
      onKeyDown={(e) => {
        if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
        e.preventDefault();
        e.stopPropagation();
        const next = clampPanelWidth(props.width + (e.key === "ArrowRight" ? sign : -sign) * KEY_STEP, room(e.currentTarget));
        props.onWidth(next);
        props.onDone(next);
      }}
    />
  );
}
