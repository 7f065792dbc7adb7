// The main window's left panel: its tabs, and the Fixtures, Objects and Scenes lists.
import type { Dispatch, ReactNode, SetStateAction } from "react";
import { LightsPanel, type LightsPanelProps } from "../fixtures/LightsPanel";
import { NewSceneButton } from "../scenes/SceneInspector";
import { ScenesTabPanel } from "../scenes/ScenesTab";
import type { useScenesController } from "../scenes/useScenesController";
import { translate } from "../shell/i18n";
import { toggleSelect, type Selection } from "../show/selection";
import type { ShowDocument, StageObject } from "../show/types";
import { applyFixtureUpdate, declineFixtureUpdate } from "../show/updates";
import type { RunCommand, SidebarTab } from "./commands";
import type { useEditingCommands } from "./editingCommands";
import { ObjectsList } from "./ObjectsList";
import type { useSoundSwitchController } from "./soundswitchController";
import { PanelToggle } from "./TopBar";

const NO_OBJECTS: readonly StageObject[] = [];

const TABS: { id: SidebarTab; label: string }[] = [
  { id: "lights", label: "Fixtures" },
  { id: "objects", label: "Objects" },
  { id: "scenes", label: "Scenes" },
];

export interface SidebarProps {
  tab: SidebarTab;
  onTab: (tab: SidebarTab) => void;
  run: RunCommand;
  /** The show is being read: the tabs list nothing yet. */
  reading: boolean;
  addMenu: ReactNode;
  show: ShowDocument;
  commit: (change: (show: ShowDocument) => ShowDocument, key?: string) => void;
  selection: Selection;
  setSelection: Dispatch<SetStateAction<Selection>>;
  /** What the Fixtures list shows beside each fixture. */
  lights: Pick<LightsPanelProps, "filter" | "onFilter" | "newIds" | "problems" | "updates" | "testing" | "onHover">;
  edits: Pick<ReturnType<typeof useEditingCommands>, "onContextMenu" | "toggleFlag">;
  scenes: ReturnType<typeof useScenesController>;
  soundSwitch: ReturnType<typeof useSoundSwitchController>;
  /** The Scenes tab's Send to SoundSwitch button. */
  sendButton: ReactNode;
  /** The panel's width, and its edge that changes it. */
  width: number;
  edge: ReactNode;
}

export function Sidebar({ tab, onTab, run, reading, addMenu, show, commit, selection, setSelection, lights, edits, scenes, soundSwitch, sendButton, width, edge }: SidebarProps) {
  const scenesTab = scenes.tab;
  return (
    <aside className="sidebar ui-chrome" aria-label={translate("Fixtures and show")} style={{ flexBasis: width }}>
      {edge}
      <div className="panel-strip" data-drag-region>
        <PanelToggle which="sidebar" shown onToggle={() => run("app:toggle-sidebar")} />
      </div>
      <div className="tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} onClick={() => onTab(t.id)}>
            {translate(t.label)}
          </button>
        ))}
      </div>
      {(tab === "lights" || tab === "objects") && <div className="panel-actions">{addMenu}</div>}
      {reading ? null : tab === "lights" ? (
        <LightsPanel
          {...lights}
          fixtures={show.fixtures}
          selectedId={selection.primary}
          alsoIds={selection.also}
          objects={show.objects ?? NO_OBJECTS}
          onSelect={(id) => setSelection({ primary: id, also: [] })}
          onSelectRange={(ids) => setSelection({ primary: ids[0] ?? null, also: ids.slice(1) })}
          onToggleSelect={(id) => setSelection((s) => toggleSelect(s, id))}
          onRename={(id, name) => commit((s) => ({ ...s, fixtures: s.fixtures.map((f) => (f.id === id ? { ...f, name } : f)) }), `name:${id}`)}
          onDelete={(id) => run("item:delete", { target: { ids: [id], id } })}
          onContextMenu={edits.onContextMenu}
          onToggle={edits.toggleFlag}
          onUpdateFixture={(def) => commit((s) => applyFixtureUpdate(s, def))}
          onKeepFixture={(def) => commit((s) => declineFixtureUpdate(s, def))}
        />
      ) : tab === "objects" ? (
        <ObjectsList
          objects={show.objects ?? []}
          selection={selection}
          onSelect={(id) => setSelection({ primary: id, also: [] })}
          onToggle={(id) => setSelection((s) => toggleSelect(s, id))}
          onRename={(id, name) => commit((s) => ({ ...s, objects: (s.objects ?? []).map((o) => (o.id === id ? { ...o, name } : o)) }), `obj:${id}:name`)}
          onContextMenu={edits.onContextMenu}
        />
      ) : (
        <ScenesTabPanel
          tab={scenesTab}
          show={show}
          commit={commit}
          onAddLights={() => run("add:fixtures")}
          onSend={soundSwitch.openSend}
          actions={
            <NewSceneButton disabled={show.fixtures.length === 0} onNew={scenesTab.kind === "scenes" ? scenes.makeScene : scenes.makeLoop} autoloop={scenesTab.kind === "autoloops"} />
          }
          sendButton={sendButton}
        />
      )}
    </aside>
  );
}
