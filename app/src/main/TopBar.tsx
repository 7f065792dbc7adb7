// The top bar: the shows menu, the camera views, the connection status, the
// record button, the "More" menu and the update capsule, with the panel
// toggles of hidden panels. The bar is a window drag region.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { Status } from "../api";
import type { ConnectionState } from "../live/connection";
import type { LatestStatus } from "../live/useLiveStatus";
import { cameraPresets, type CameraPreset } from "../render/stage/camera";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { useZoom } from "../shell/zoom";
import { ConnectionButton, ConnectionDetails } from "./ConnectionStatus";
import { usePreviewing } from "./connectionPreview";

export type ViewId = CameraPreset["id"];

/** Below this width (at an interface size above 1) the bar wraps onto two rows. */
export const WRAP_BELOW_PX = 480;

export function PanelToggle({ which, shown, onToggle }: { which: "sidebar" | "inspector"; shown: boolean; onToggle: () => void }) {
  const title =
    which === "sidebar"
      ? shown
        ? translate("Hide Sidebar")
        : translate("Show Sidebar")
      : shown
        ? translate("Hide Inspector")
        : translate("Show Inspector");
  return (
    <button
      type="button"
      className="icon-button panel-toggle"
      aria-pressed={shown}
      aria-label={which === "sidebar" ? translate("Sidebar") : translate("Inspector")}
      title={title}
      onClick={onToggle}
    >
      <Icon name={which} size={16} />
    </button>
  );
}

export interface TopBarProps {
  status: Status | null;
  /** Every status record as it comes, for the connection details. */
  latestStatus?: LatestStatus;
  connection: ConnectionState;
  seen: readonly number[];
  /** Fixtures per port address of the show; null while it is being read. */
  perUniverse: ReadonlyMap<number, number> | null;
  sidebar: boolean;
  inspector: boolean;
  onToggleSidebar: () => void;
  onToggleInspector: () => void;
  view: ViewId | null;
  onView: (view: ViewId) => void;
  /** The floor plan is shown instead of the 3D stage. */
  plan: boolean;
  onPlan: () => void;
  /** The shows menu, or what stands in its room until the status is known. */
  showsMenu: ReactNode;
  onRestartNode: () => void;
  /** Whether a popover of the bar is open. */
  onBusyChange: (busy: boolean) => void;
  /** The bar's height when it wraps, else null. */
  onWrappedHeight: (height: number | null) => void;
  /** The add menu, shown here while the sidebar is hidden. */
  addMenu?: ReactNode;
  /** Opens the dock on the DMX monitor, on a universe when one is given. */
  onShowDmx: (universe: number | null) => void;
  record?: ReactNode;
  describe?: ReactNode;
  more?: ReactNode;
  update?: ReactNode;
}

export function TopBar(props: TopBarProps) {
  const { status, connection, view, onView } = props;
  const [details, setDetails] = useState(false);
  const [layout, setLayout] = useState<"row" | "wrapped">("row");
  const barRef = useRef<HTMLElement>(null);
  const zoom = useZoom();
  const previewing = usePreviewing();
  const { onBusyChange, onWrappedHeight } = props;

  useLayoutEffect(() => onBusyChange(details), [details, onBusyChange]);

  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    const fit = () => {
      const wrapped = zoom > 1 && bar.clientWidth < WRAP_BELOW_PX;
      setLayout(wrapped ? "wrapped" : "row");
      onWrappedHeight(wrapped ? bar.getBoundingClientRect().height : null);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(bar);
    return () => observer.disconnect();
  }, [zoom, onWrappedHeight]);

  return (
    <header ref={barRef} className="topbar ui-chrome" data-layout={layout} data-drag-region>
      {!props.sidebar && <PanelToggle which="sidebar" shown={false} onToggle={props.onToggleSidebar} />}
      {!props.sidebar && props.addMenu}
      {props.showsMenu}
      <div className="tools" data-drag-region>
        <div className="camera" role="group" aria-label={translate("Camera")}>
          {cameraPresets.map((p) => (
            <button
              key={p.id}
              type="button"
              className="camera-button"
              aria-pressed={view === p.id && !props.plan}
              title={translate("{0} view ({1})", { 0: translate(p.label), 1: p.key })}
              onClick={() => onView(p.id)}
            >
              {translate(p.label)}
            </button>
          ))}
          <button
            type="button"
            className="camera-button"
            aria-pressed={props.plan}
            title={translate("The floor plan: the space from above, to scale (P)")}
            onClick={props.onPlan}
          >
            2D
          </button>
        </div>
        <select
          className="camera-select"
          aria-label={translate("Camera view")}
          value={props.plan ? "plan" : (view ?? "")}
          onChange={(e) => {
            if (e.target.value === "plan") props.onPlan();
            else if (e.target.value) onView(e.target.value as ViewId);
          }}
        >
          {/* With no view marked (the camera left them all), the face names the select; its list offers only views. */}
          {view === null && !props.plan && (
            <option value="" disabled hidden>
              {translate("Camera view")}
            </option>
          )}
          {cameraPresets.map((p) => (
            <option key={p.id} value={p.id}>
              {translate(p.label)}
            </option>
          ))}
          <option value="plan">{translate("Floor Plan")}</option>
        </select>
        <div className="conn-anchor">
          <ConnectionButton status={status} connection={connection} open={details} onToggle={() => setDetails((d) => !d)} previewing={previewing} />
          {details && (
            <ConnectionDetails
              status={status}
              latest={props.latestStatus}
              connection={connection}
              seen={props.seen}
              perUniverse={props.perUniverse}
              onRestart={props.onRestartNode}
              onClose={() => setDetails(false)}
              onShowDmx={(universe) => {
                setDetails(false);
                props.onShowDmx(universe);
              }}
            />
          )}
        </div>
        {/* Right-aligned, so the status grows into the room between: the views before it and the buttons after it stay put. */}
        <div className="tools-end" data-drag-region>
          {props.record}
          {props.describe}
          {props.more}
          {props.update}
          {!props.inspector && <PanelToggle which="inspector" shown={false} onToggle={props.onToggleInspector} />}
        </div>
      </div>
    </header>
  );
}
