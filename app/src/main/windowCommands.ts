// The main window's actions behind its command table, taken from the areas' hooks: what each command of
// commands.ts does in this window.
import type { Dispatch, SetStateAction } from "react";
import type { DockTab } from "../dock/Dock";
import { scenePreview } from "../effects/scenePreview";
import type { useScenesController } from "../scenes/useScenesController";
import type { useWindowDescribe } from "../describe/useWindowDescribe";
import type { usePlanController } from "../plan/usePlanController";
import { setShowMode } from "../shell/showMode";
import { NOTHING_SELECTED } from "../show/selection";
import type { useAddingController } from "./addingController";
import type { CommandContext, SidebarTab } from "./commands";
import type { useEditingCommands } from "./editingCommands";
import { escapeStep } from "./keyboard";
import { togglePanel, type Panels } from "./panels";
import type { useSoundSwitchController } from "./soundswitchController";
import type { useStageControls } from "./stageControls";
import type { useWindowDialogs } from "./dialogsController";

export interface WindowParts {
  stage: ReturnType<typeof useStageControls>;
  selected: readonly string[];
  plan: ReturnType<typeof usePlanController>;
  scenes: ReturnType<typeof useScenesController>;
  describe: ReturnType<typeof useWindowDescribe>;
  add: ReturnType<typeof useAddingController>;
  soundSwitch: ReturnType<typeof useSoundSwitchController>;
  dialogs: ReturnType<typeof useWindowDialogs>;
  edits: ReturnType<typeof useEditingCommands>;
  editing: { undo: () => void; redo: () => void };
  importCapture: () => void;
  setTab: (tab: SidebarTab) => void;
  setPanels: Dispatch<SetStateAction<Panels>>;
  showDock: (tab: DockTab) => void;
}

export function windowCommands(p: WindowParts): CommandContext {
  const { stage, plan, add, dialogs, edits } = p;
  const scenesTab = p.scenes.tab;
  return {
    showView: (id) => {
      plan.setShown(false);
      stage.requestView(id);
    },
    togglePlan: plan.toggle,
    showTab: p.setTab,
    toggle: (which) => p.setPanels((panels) => togglePanel(panels, which)),
    showDock: p.showDock,
    enterShowMode: () => {
      if (stage.rendererFailed) return;
      stage.setPlacing(null);
      stage.setPointing(false);
      // show mode is the 3D stage: the floor plan would keep it paused behind a flat picture
      plan.setShown(false);
      setShowMode(true);
    },
    addObjects: add.addObjects,
    addFixtures: add.addFixturesOpen,
    newFixture: add.newFixture,
    importFromSoundSwitch: p.soundSwitch.openImport,
    exportPlan: () => void plan.exportPdf(),
    openSettings: dialogs.openSettings,
    checkForUpdates: dialogs.checkForUpdates,
    importCapture: p.importCapture,
    getStarted: () => void dialogs.getStarted(),
    report: dialogs.report,
    openDescribe: p.describe.openDescribe,
    toggleDescribe: p.describe.toggleDescribe,
    undo: p.editing.undo,
    redo: p.editing.redo,
    setTool: stage.setTool,
    // each Escape undoes the innermost of what the window is doing
    escape: () => {
      const step = escapeStep({
        pointing: stage.pointing,
        placing: stage.placing !== null,
        fading: scenePreview.fading(),
        sceneOpen: scenesTab.openScene !== null,
        stepOpen: scenesTab.stepId !== null,
        autoloopOpen: scenesTab.openId !== null,
      });
      if (step === "pointing") stage.setPointing(false);
      else if (step === "placing") stage.setPlacing(null);
      else if (step === "fade") scenePreview.stopFade();
      else if (step === "step") scenesTab.openStep(null);
      else if (step === "scene" || step === "autoloop") scenesTab.close();
      else stage.setSelection(NOTHING_SELECTED);
    },
    selected: () => ({ ids: p.selected, id: stage.selection.primary }),
    focus: stage.focusOn,
    identify: stage.identifyOn,
    test: edits.test,
    setFlag: edits.flag,
    duplicate: edits.duplicate,
    mirror: edits.mirror,
    array: edits.setArrayFor,
    selectGroup: edits.selectGroup,
    remove: edits.remove,
    nudge: edits.nudge,
  };
}
