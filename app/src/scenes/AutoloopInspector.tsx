// The open autoloop in the inspector: the autoloop editor fed by the Scenes
// tab (its open step, commits of own and ready-made loops), the SoundSwitch
// link the stage's preview follows, and the open step seen as a scene, so
// that pointing on the stage aims the step's heads.

import { useCallback, useMemo } from "react";
import { fixtureLibrary } from "../library/shared";
import type { LightCategory } from "../show/effectKinds";
import { editStepLights, newAutoloop, stepAsScene, updateStep, type Autoloop, type Scene } from "../show/scenes";
import type { ShowDocument } from "../show/types";
import { AutoloopEditor } from "./AutoloopEditor";
import type { StepLightsProps } from "./loopParts";
import type { SoundSwitchRead } from "./cards";
import { nextName } from "./SceneInspector";
import type { ScenesTabState } from "./ScenesTab";

const NO_CATEGORIES: ReadonlyMap<string, LightCategory> = new Map();

export interface AutoloopInspectorProps extends Omit<StepLightsProps, "library" | "soundSwitch"> {
  show: ShowDocument;
  tab: ScenesTabState;
  loop: Autoloop;
  /** The linked project's venue file as read for the open autoloop, with the categories of the paired lights. */
  soundSwitch: (SoundSwitchRead & { reading?: boolean; categories?: ReadonlyMap<string, LightCategory> }) | null;
  onRestore?: () => void;
  onDialog: (open: boolean) => void;
}

export function AutoloopInspector({ show, tab, loop, soundSwitch, onRestore, onDialog, ...lights }: AutoloopInspectorProps) {
  const ready = tab.openReady && tab.openReady.id === loop.id ? (tab.openReady as { edited?: boolean; builtFor?: number }) : null;
  const readyMade = ready && onRestore ? { edited: ready.edited === true, builtFor: ready.builtFor ?? 0, onRestore } : undefined;
  const readyScenes = useMemo(() => tab.readyScenes.filter((s) => !s.hidden), [tab.readyScenes]);
  const { commitLoop } = tab;
  const onChange = useCallback(
    (change: (loop: Autoloop) => Autoloop, key?: string, more?: boolean) => commitLoop(loop.id, change, key, more),
    [commitLoop, loop.id],
  );
  return (
    <AutoloopEditor
      key={loop.id}
      loop={loop}
      fixtures={show.fixtures}
      scenes={show.scenes ?? []}
      readyScenes={readyScenes}
      stepId={tab.stepId}
      onStep={tab.openStep}
      onChange={onChange}
      readyMade={readyMade}
      lights={{ ...lights, library: fixtureLibrary, soundSwitch: { read: soundSwitch?.read ?? null, reading: soundSwitch?.reading ?? false } }}
      categories={soundSwitch?.categories ?? NO_CATEGORIES}
      onDialog={onDialog}
      onClose={tab.close}
    />
  );
}

/** A new, empty autoloop named "Autoloop n". */
export const makeNewAutoloop = (show: ShowDocument, id: string): Autoloop => newAutoloop(id, nextName(show.autoloops ?? [], "Autoloop {0}"));

/** The open step of the open autoloop as a scene, and how a change of that scene is committed into the step. */
export function useOpenStep(tab: Pick<ScenesTabState, "openLoop" | "stepId" | "commitLoop">) {
  const loopId = tab.openLoop?.id ?? null;
  const stepId = tab.stepId;
  const step = stepId === null ? undefined : tab.openLoop?.steps.find((s) => s.id === stepId);
  const scene = useMemo(() => (step ? stepAsScene(step) : null), [step]);
  const { commitLoop } = tab;
  const commit = useCallback(
    (change: (scene: Scene) => Scene, key?: string, more?: boolean) => {
      if (loopId !== null && stepId !== null) commitLoop(loopId, (l) => updateStep(l, stepId, (s) => editStepLights(s, change)), key, more);
    },
    [loopId, stepId, commitLoop],
  );
  return { scene, commit };
}
