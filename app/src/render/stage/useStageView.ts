// The hooks through which pages use the stage view: whether the window's stage
// is visible, and a view made once in a host element, fed with the show while
// visible and running its frame loop only then.

import { useEffect, useRef, useState } from "react";
import { api } from "../../api";
import { fixtureLibrary } from "../../library/shared";
import type { SpaceDefinition } from "../../show/spaces";
import type { ShowFixture, StageObject } from "../../show/types";
import { StageView } from "./StageView";

/** True while the window shows the stage and the document is not hidden. */
export function useStageVisible(): boolean {
  const [stageVisible, setStageVisible] = useState(false);
  const [documentHidden, setDocumentHidden] = useState(() => typeof document !== "undefined" && document.hidden);
  useEffect(() => {
    const onVisibility = () => setDocumentHidden(document.hidden);
    document.addEventListener("visibilitychange", onVisibility);
    let gone = false;
    let heard = false;
    let unlisten: (() => void) | null = null;
    api
      .onStageVisible((v) => {
        heard = true;
        if (!gone) setStageVisible(v);
      })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch((e) => console.error("stage visibility:", e));
    api
      .getStageVisible()
      .then((v) => {
        if (!gone && !heard) setStageVisible(v);
      })
      .catch((e) => {
        // A back end that can't tell leaves the page's own visibility in charge.
        console.warn("stage visibility unknown, following the page:", e);
        if (!gone && !heard) setStageVisible(true);
      });
    return () => {
      gone = true;
      document.removeEventListener("visibilitychange", onVisibility);
      unlisten?.();
    };
  }, []);
  return stageVisible && !documentHidden;
}

export interface StageContent {
  fixtures: readonly ShowFixture[];
  objects: readonly StageObject[];
  haze: number;
  roomLight: number;
  space: SpaceDefinition;
}

export interface StageViewHookOptions {
  quality?: string;
  paused?: boolean;
  onReady?: (view: StageView) => (() => void) | void;
  onFailure?: () => void;
}

const SPACE_EDIT_WAIT_MS = 150;

export function useStageView(content: StageContent | null, options: StageViewHookOptions = {}) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const viewRef = useRef<StageView | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  // asked before the view is made, so that the back end's answer is in while the view is being built
  const stageVisible = useStageVisible();

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    let view: StageView;
    try {
      view = new StageView(host, { quality: options.quality, active: false });
    } catch (e) {
      setFailed(e instanceof Error ? e.message : String(e));
      optionsRef.current.onFailure?.();
      return;
    }
    viewRef.current = view;
    const cleanup = optionsRef.current.onReady?.(view);
    setReady(true);
    return () => {
      view.setActive(false);
      if (typeof cleanup === "function") cleanup();
      view.dispose();
      viewRef.current = null;
      setReady(false);
    };
    // made once per host
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const visible = stageVisible && !options.paused;
  const [libraryVersion, setLibraryVersion] = useState(fixtureLibrary.version);
  useEffect(() => fixtureLibrary.subscribe(() => setLibraryVersion(fixtureLibrary.version)), []);

  const on = ready && visible && content !== null;
  const fixtures = content?.fixtures;
  useEffect(() => {
    if (on && fixtures) viewRef.current?.setFixtures(fixtures);
  }, [on, fixtures, libraryVersion]);
  const objects = content?.objects;
  useEffect(() => {
    if (on && objects) viewRef.current?.setObjects(objects);
  }, [on, objects]);
  const haze = content?.haze;
  useEffect(() => {
    if (on && haze !== undefined) viewRef.current?.setHaze(haze);
  }, [on, haze]);
  const roomLight = content?.roomLight;
  useEffect(() => {
    if (on && roomLight !== undefined) viewRef.current?.setRoomLight(roomLight);
  }, [on, roomLight]);

  // The space: at once when the stage just became visible or the space changed, else 150 ms after the last edit.
  const space = content?.space;
  const shown = useRef<{ on: boolean; id: string | null }>({ on: false, id: null });
  useEffect(() => {
    const view = viewRef.current;
    const last = shown.current;
    shown.current = { on, id: space?.id ?? null };
    if (!on || !space || !view) return;
    if (!last.on || last.id !== space.id) {
      view.setSpace(space);
      return;
    }
    const timer = setTimeout(() => view.setSpace(space), SPACE_EDIT_WAIT_MS);
    return () => clearTimeout(timer);
  }, [on, space]);

  useEffect(() => {
    if (ready) viewRef.current?.setActive(visible);
  }, [ready, visible]);

  return { hostRef, viewRef, failed, visible };
}
