// The main window's right panel: the open scene's or autoloop's editor, else the inspector of the selection.
import type { ComponentProps, ReactNode } from "react";
import { AutoloopInspector } from "../scenes/AutoloopInspector";
import { SceneInspector } from "../scenes/SceneInspector";
import type { useScenesController } from "../scenes/useScenesController";
import { translate } from "../shell/i18n";
import type { Selection } from "../show/selection";
import { resetReadyLoop, resetReadyScene } from "../show/sentMarks";
import type { RunCommand } from "./commands";
import { Inspector } from "./Inspector";
import { PanelToggle } from "./TopBar";

type InspectorProps = ComponentProps<typeof Inspector>;

export interface InspectorPanelProps extends Pick<InspectorProps, "show" | "showName" | "selection" | "commit" | "onCenterLines" | "onEditFixture" | "signalProblems"> {
  run: RunCommand;
  /** The show is being read: nothing to inspect yet. */
  reading: boolean;
  scenes: ReturnType<typeof useScenesController>;
  /** The selected ids, which an open item's editor picks from. */
  picked: string[];
  onPick: (ids: string[]) => void;
  setSelection: (selection: Selection) => void;
  /** The open item's SoundSwitch preview. */
  soundSwitch: ComponentProps<typeof SceneInspector>["soundSwitch"];
  /** An autoloop editor's dialog is open. */
  onLoopDialog: (open: boolean) => void;
  /** The panel's width, and its edge that changes it. */
  width: number;
  edge: ReactNode;
}

export function InspectorPanel(props: InspectorPanelProps) {
  const { show, commit, run, scenes, picked, onPick, soundSwitch } = props;
  const tab = scenes.tab;
  const openSceneId = scenes.openSceneId;
  return (
    <aside className="inspector ui-chrome" aria-label={translate("Inspector")} style={{ flexBasis: props.width }}>
      {props.edge}
      <div className="panel-strip" data-drag-region>
        <PanelToggle which="inspector" shown onToggle={() => run("app:toggle-inspector")} />
      </div>
      {/* an open scene or autoloop holds the inspector (its editor) */}
      {props.reading ? null : tab.openScene ? (
        <SceneInspector
          show={show}
          scene={tab.openScene}
          onRestore={openSceneId !== null && tab.openReady ? () => commit((s) => resetReadyScene(s, openSceneId)) : undefined}
          soundSwitch={soundSwitch}
          picked={picked}
          onPick={onPick}
          onChange={(scene, key, more) => scenes.commitOpenScene(() => scene, key, more)}
          onClose={tab.close}
          onAddFixtures={() => run("add:fixtures")}
          {...scenes.pointing.editor}
        />
      ) : tab.openLoop ? (
        <AutoloopInspector
          show={show}
          tab={tab}
          loop={tab.openLoop}
          onRestore={tab.openReady ? () => commit((s) => resetReadyLoop(s, tab.openLoop!.id)) : undefined}
          soundSwitch={soundSwitch}
          picked={picked}
          onPick={onPick}
          onAddFixtures={() => run("add:fixtures")}
          onDialog={props.onLoopDialog}
          {...scenes.pointing.editor}
        />
      ) : tab.openId === null ? (
        <Inspector
          show={show}
          showName={props.showName}
          selection={props.selection}
          commit={commit}
          onSelect={(id) => props.setSelection({ primary: id, also: [] })}
          onCenterLines={props.onCenterLines}
          onEditFixture={props.onEditFixture}
          signalProblems={props.signalProblems}
        />
      ) : null}
    </aside>
  );
}
