import { useMemo } from "react";
import { translate } from "../shell/i18n";
import { effectiveSpace } from "../show/room";
import type { ShowDocument } from "../show/types";
import type { StageView } from "../render/stage/StageView";
import { useStageView } from "../render/stage/useStageView";

interface StageProps {
  show: ShowDocument;
  loaded: boolean;
  onReady?: (view: StageView) => (() => void) | void;
  onRendererFailure?: () => void;
}

/** The main window's 3D stage: the view of the show, or why it couldn't start. */
export function Stage({ show, loaded, onReady, onRendererFailure }: StageProps) {
  const space = useMemo(() => effectiveSpace(show), [show.space, show.spaceEdit]);
  const content = useMemo(
    () =>
      loaded
        ? { fixtures: show.fixtures, objects: show.objects ?? [], haze: show.haze, roomLight: show.roomLight ?? 0, space }
        : null,
    [loaded, show.fixtures, show.objects, show.haze, show.roomLight, space],
  );
  const { hostRef, failed } = useStageView(content, { onReady, onFailure: onRendererFailure });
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
    </div>
  );
}
