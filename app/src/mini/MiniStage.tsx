// The mini stage: the live 3D stage of the active show in the small window the
// tray icon opens, with its camera buttons, the pin, and a way to the main window.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../api";
import { connectionLabel, connectionState, useLiveStatus } from "../live";
import { cameraPresets, presetForKey } from "../render/stage/camera";
import type { StageView } from "../render/stage/StageView";
import { useStageView } from "../render/stage/useStageView";
import { errorText } from "../shell/errors";
import { Icon } from "../shell/icons";
import { translate, useLanguage } from "../shell/i18n";
import { loadShowDocument } from "../show/io";
import { effectiveSpace } from "../show/room";
import type { ShowDocument } from "../show/types";
import { storeCameraPose, storedCameraPose } from "./camera";

const consoleOnly = (what: string) => (error: unknown) => console.error(`lumiko: ${what}:`, error);

/** Loads the active show while the stage is visible: again when the show changes, the stage comes back or the show is saved. */
function useVisibleShow(activeShow: string | null, visible: boolean) {
  const [show, setShow] = useState<ShowDocument | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saves, setSaves] = useState(0);
  const watched = useRef({ activeShow, visible });
  watched.current = { activeShow, visible };

  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    api
      .onShowSaved((id) => {
        const now = watched.current;
        if (active && now.visible && now.activeShow !== null && id === now.activeShow) setSaves((n) => n + 1);
      })
      .then((u) => (active ? (stop = u) : u()), consoleOnly("show saved"));
    return () => {
      active = false;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (!visible || activeShow === null) return;
    let current = true;
    loadShowDocument(activeShow).then(
      (doc) => {
        if (!current) return;
        setShow(doc);
        setError(null);
      },
      (e: unknown) => {
        if (current) setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [activeShow, visible, saves]);

  return { show, error };
}

export function MiniStage() {
  useLanguage();
  const { status, setStatus } = useLiveStatus();
  const [visible, setVisible] = useState(false);
  const { show, error: loadError } = useVisibleShow(status?.activeShow ?? null, visible);
  const [hovered, setHovered] = useState(false);
  const [focusInside, setFocusInside] = useState(false);
  const viewRef = useRef<StageView | null>(null);

  const loaded = show !== null;
  const space = useMemo(() => (show ? effectiveSpace(show) : null), [loaded, show?.space, show?.spaceEdit]);
  const content = useMemo(
    () =>
      show && space
        ? { fixtures: show.fixtures, objects: show.objects ?? [], haze: show.haze, roomLight: show.roomLight ?? 0, space }
        : null,
    [show, space],
  );

  const onReady = useCallback((view: StageView) => {
    viewRef.current = view;
    const pose = storedCameraPose();
    if (pose) view.setCamera(pose.position, pose.target);
    const keep = () => storeCameraPose(view.cameraPose());
    view.onCameraRest = keep;
    window.addEventListener("pagehide", keep);
    // Pages of the loopback test host reach the view, so end-to-end tests can look at the stage.
    const w = window as { lumikoStage?: StageView };
    w.lumikoStage = view;
    return () => {
      window.removeEventListener("pagehide", keep);
      view.onCameraRest = () => {};
      if (viewRef.current === view) viewRef.current = null;
      if (w.lumikoStage === view) delete w.lumikoStage;
    };
  }, []);

  const stage = useStageView(content, { quality: "light", onReady });
  useEffect(() => setVisible(stage.visible), [stage.visible]);

  // The camera presets' keys, without Command, Control or Alt.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey || e.altKey) return;
      const view = presetForKey(e.key);
      if (!view) return;
      e.preventDefault();
      viewRef.current?.setView(view);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pinned = status?.miniPinned ?? false;
  const togglePin = () => {
    api.setMiniPinned(!pinned).then(setStatus, consoleOnly("pin"));
  };
  const openMain = () => {
    api.openMainWindow().catch(consoleOnly("open the main window"));
  };

  const connection = connectionState(status);
  const label = connectionLabel(connection, status);
  const started = stage.failed === null;
  const problem = stage.failed !== null
    ? translate("The 3D view couldn't start: {0}", { 0: stage.failed })
    : loadError !== null
      ? translate("Couldn't read the show: {0}", { 0: loadError })
      : null;

  return (
    <main
      className="mini"
      data-connected={status !== null}
      data-show={show ? (status?.activeShow ?? undefined) : undefined}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocusInside(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusInside(false);
      }}
    >
      <div className="mini-canvas" ref={stage.hostRef} onDoubleClick={openMain} />
      {pinned && (
        <div
          className="mini-drag"
          title={translate("Drag to move")}
          onPointerDown={(e) => {
            if (e.button === 0) api.startDragging().catch(consoleOnly("drag"));
          }}
        />
      )}
      {started && (hovered || focusInside) && (
        <div className="mini-cameras" role="group" aria-label={translate("Camera")}>
          {cameraPresets.map((p) => (
            <button
              key={p.id}
              type="button"
              title={translate("{0} view ({1})", { 0: translate(p.label), 1: p.key })}
              onClick={() => viewRef.current?.setView(p.id)}
            >
              {translate(p.label)}
            </button>
          ))}
        </div>
      )}
      <div className="mini-actions">
        <button
          type="button"
          className="mini-pin"
          aria-pressed={pinned}
          aria-label={translate("Keep on screen")}
          title={pinned ? translate("Pinned: stays on screen") : translate("Keep on screen")}
          onClick={togglePin}
        >
          <Icon name="pin" />
        </button>
        <button type="button" className="mini-open" title={translate("Open lumiko")} onClick={openMain}>
          <Icon name="focus" />
        </button>
      </div>
      {started && (label.tone === "warn" || label.tone === "error") && (
        <div className={`mini-conn conn-${label.tone}`}>
          <span className="conn-dot" aria-hidden="true" />
          <span>{label.text}</span>
        </div>
      )}
      {problem !== null && (
        <p className="mini-problem" role="alert">
          {problem}
        </p>
      )}
    </main>
  );
}
