// The Scenes tab in the main window: its list, filter and the open scene or autoloop, the open item's editor
// (its commits, the open step of an autoloop, pointing its heads on the stage) and making new items.
import { useCallback } from "react";
import { fixtureLibrary } from "../library/shared";
import type { Scene } from "../show/scenes";
import { addAutoloop, updateScene } from "../show/sentMarks";
import type { ShowDocument } from "../show/types";
import { newId } from "../show/util";
import { makeNewAutoloop, useOpenStep } from "./AutoloopInspector";
import { makeNewScene } from "./SceneInspector";
import { useScenesTab } from "./ScenesTab";
import { useScenePointing, type ScenePointingInput } from "./useScenePointing";

export interface ScenesDeps {
  show: ShowDocument;
  commit: (change: (show: ShowDocument) => ShowDocument, key?: string, more?: boolean) => void;
  /** The selected ids: a new scene takes them, the pointing tool points them. */
  picked: readonly string[];
  /** Sets the stage's selection. */
  onPick: (ids: string[]) => void;
  setPointing: (on: boolean) => void;
  /** The tab is shown. */
  active: boolean;
  showId: string | null;
  /** Where a fixture's head aims to point at a point, from the stage. */
  aimOf: ScenePointingInput["aimOf"];
}

export function useScenesController({ show, commit, picked, onPick, setPointing, active, showId, aimOf }: ScenesDeps) {
  const endPointing = useCallback(() => setPointing(false), [setPointing]);
  const tab = useScenesTab({ show, commit, onPick, onEndPointing: endPointing, active, showId });
  const openSceneId = tab.openScene?.id ?? null;
  const readyScenes = tab.readyScenes;
  // the open step of an open autoloop is edited (and pointed) as a scene too
  const openStep = useOpenStep(tab);
  const commitStep = openStep.commit;
  // the later moves of a slider drag join its first one however slowly the machine draws them
  const commitOpenScene = useCallback(
    (change: (scene: Scene) => Scene, key?: string, more = false) => {
      if (openSceneId !== null) commit((s) => updateScene(s, openSceneId, change, readyScenes), key, more);
      else commitStep(change, key, more);
    },
    [openSceneId, commit, readyScenes, commitStep],
  );
  const pointing = useScenePointing({
    show,
    library: fixtureLibrary,
    scene: tab.openScene ?? openStep.scene,
    picked,
    onPick,
    setPointing,
    commit: commitOpenScene,
    aimOf,
  });
  const openTab = tab.open;
  const makeScene = useCallback(() => {
    const made = makeNewScene(show, newId(), picked);
    commit((s) => ({ ...s, scenes: [...(s.scenes ?? []), made] }));
    openTab(made.id, made);
  }, [show, picked, commit, openTab]);
  const makeLoop = useCallback(() => {
    const made = makeNewAutoloop(show, newId());
    commit((s) => addAutoloop(s, made));
    openTab(made.id);
  }, [show, commit, openTab]);

  return { tab, openSceneId, commitOpenScene, pointing, makeScene, makeLoop };
}
