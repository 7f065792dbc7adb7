// The open scene in the inspector: the scene editor with the SoundSwitch
// link the stage's preview follows, and the Scenes tab's "+" that makes a
// new scene of the picked fixtures.
import { fixtureLibrary } from "../library/shared";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { newScene, type Scene } from "../show/scenes";
import type { ShowDocument } from "../show/types";
import type { SoundSwitchRead } from "./cards";
import { SceneEditor, type SceneEditorProps } from "./SceneEditor";

export interface SceneInspectorProps
  extends Pick<SceneEditorProps, "picked" | "onPick" | "onChange" | "onClose" | "onAddFixtures" | "warnings" | "places" | "arrangement" | "onArrangement" | "onPoint" | "onFitMovement"> {
  show: ShowDocument;
  /** The open scene; a ready-made one as merged with its edit (with `edited` and `builtFor`). */
  scene: Scene & { edited?: boolean; builtFor?: number };
  onRestore?: () => void;
  /** The linked project's venue file as read for the open scene; null while there is none. */
  soundSwitch: (SoundSwitchRead & { reading?: boolean }) | null;
}

export function SceneInspector({ show, scene, onRestore, soundSwitch, ...props }: SceneInspectorProps) {
  const readyMade = scene.id.startsWith("ready/") && onRestore ? { edited: scene.edited === true, builtFor: scene.builtFor ?? 0, onRestore } : undefined;
  return (
    <SceneEditor
      key={scene.id}
      {...props}
      scene={scene}
      readyMade={readyMade}
      fixtures={show.fixtures}
      library={fixtureLibrary}
      soundSwitch={{ read: soundSwitch?.read ?? null, reading: soundSwitch?.reading ?? false }}
    />
  );
}

/** The next free name of the pattern ("Scene {0}", "Autoloop {0}"), counting on from the items there are. */
export function nextName(items: readonly Pick<Scene, "name">[], pattern: string): string {
  const names = new Set(items.map((s) => s.name));
  for (let n = items.length + 1; ; n++) {
    const name = translate(pattern, { 0: n });
    if (!names.has(name)) return name;
  }
}

/** The next free "Scene n" name. */
export const nextSceneName = (scenes: readonly Pick<Scene, "name">[]): string => nextName(scenes, "Scene {0}");

/** A new scene of the picked fixtures (every fixture when none is picked). */
export function makeNewScene(show: ShowDocument, id: string, picked: readonly string[]): Scene {
  const ids = new Set(show.fixtures.map((f) => f.id));
  const chosen = picked.filter((p) => ids.has(p));
  return newScene(id, nextSceneName(show.scenes ?? []), chosen.length > 0 ? chosen : show.fixtures.map((f) => f.id));
}

/** The Scenes tab's "+": a new scene, or on the autoloops list a new autoloop. */
export function NewSceneButton({ disabled, onNew, autoloop = false }: { disabled: boolean; onNew: () => void; autoloop?: boolean }) {
  const title = disabled ? "Add fixtures first" : autoloop ? "An autoloop of the fixtures selected on the stage" : "A scene of the fixtures selected on the stage";
  return (
    <button type="button" className="new-scene" disabled={disabled} title={translate(title)} onClick={onNew}>
      <Icon name="plus" size={14} />
      <span>{translate(autoloop ? "New Autoloop" : "New Scene")}</span>
    </button>
  );
}
