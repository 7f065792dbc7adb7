import { useEffect, useMemo, type ReactNode } from "react";
import { translate } from "../shell/i18n";
import { effectiveSpace } from "../show/room";
import type { ShowDocument } from "../show/types";
import type { StageView } from "../render/stage/StageView";
import { useStageView } from "../render/stage/useStageView";

interface StageProps {
  show: ShowDocument;
  loaded: boolean;
  /** The 3D quality ("low", "standard" or "max"), applied while the view runs. */
  stageQuality?: string;
  /** Elements the frame places over the stage: across it, in its corner and along its foot. */
  overlay?: ReactNode;
  corner?: ReactNode;
  footer?: ReactNode;
  onReady?: (view: StageView) => (() => void) | void;
  onRendererFailure?: () => void;
}

/** The main window's 3D stage: the view of the show, or why it couldn't start, with the frame's slots over it. */
export function Stage({ show, loaded, stageQuality, overlay, corner, footer, onReady, onRendererFailure }: StageProps) {
  const space = useMemo(() => effectiveSpace(show), [show.space, show.spaceEdit]);
  const content = useMemo(
    () =>
      loaded
        ? { fixtures: show.fixtures, objects: show.objects ?? [], haze: show.haze, roomLight: show.roomLight ?? 0, space }
        : null,
    [loaded, show.fixtures, show.objects, show.haze, show.roomLight, space],
  );
  const { hostRef, viewRef, failed } = useStageView(content, { onReady, onFailure: onRendererFailure });
  const ready = viewRef.current !== null;
  useEffect(() => viewRef.current?.setStageQuality(stageQuality ?? "standard"), [ready, stageQuality, viewRef]);
  return (
    <div className="viewport">
      <div className="viewport-canvas" ref={hostRef} />
      {failed !== null && (
        <div className="viewport-center">
          <div className="failure-card" role="alert">
            <h2>{translate("The 3D view couldn't start")}</h2>
            <p>
              {translate("WebGL isn't available on this computer:")} {failed}
            </p>
          </div>
        </div>
      )}
      {overlay && <div className="viewport-overlay">{overlay}</div>}
      {corner && <div className="viewport-corner">{corner}</div>}
      {footer && <div className="viewport-footer">{footer}</div>}
    </div>
  );
}
