// The scene editor of the inspector: the scene's name, what kind of scene
// it is, where it was sent, its fades, its lights editor and "Done". It holds
// no copy of the scene: every render shows the scene as the show has it.
import { useState } from "react";
import { translate } from "../shell/i18n";
import { cleanName } from "../show/scenes";
import { slotLabel } from "../soundswitch/sendModel";
import { FadeEditor } from "./FadeEditor";
import { SceneLightsEditor, type SceneLightsEditorProps } from "./SceneLightsEditor";

export interface SceneEditorProps extends Omit<SceneLightsEditorProps, "of"> {
  /** For a ready-made scene: whether it was edited, how many fixtures it was built for, and how to restore it. */
  readyMade?: { edited: boolean; builtFor: number; onRestore: () => void };
  onClose: () => void;
}

/**
 * The name field of a scene or an autoloop: every keystroke shows; a name that
 * is not blank is stored as typed; leaving shows the stored name again.
 */
export function NameField({ name, onName }: { name: string; onName: (name: string) => void }) {
  const [typing, setTyping] = useState<string | null>(null);
  return (
    <label className="scene-name">
      <span>{translate("Name")}</span>
      <input
        type="text"
        value={typing ?? name}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => {
          const text = cleanName(e.target.value);
          setTyping(text);
          if (text.trim() !== "" && text !== name) onName(text);
        }}
        onBlur={() => setTyping(null)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            e.currentTarget.blur();
          }
        }}
      />
    </label>
  );
}

export function SceneEditor({ readyMade, onClose, ...props }: SceneEditorProps) {
  const { scene } = props;
  const mark = scene.sent && !scene.sent.undone ? scene.sent : null;
  return (
    <div className="scene-editor" aria-label={translate("Scene")} role="region">
      <header className="scene-editor-head">
        {readyMade ? <h3 className="scene-title">{scene.name}</h3> : <NameField key={scene.id} name={scene.name} onName={(name) => props.onChange({ ...scene, name }, `scene:${scene.id}:name`)} />}
        <p className="scene-kind">
          {!readyMade ? (
            translate("Your scene")
          ) : !readyMade.edited ? (
            readyMade.builtFor === 1 ? (
              translate("Ready-made · built for your 1 fixture")
            ) : (
              translate("Ready-made · built for your {0} fixtures", { 0: readyMade.builtFor })
            )
          ) : (
            <>
              {translate("scene kind\u0004Ready-made")} {"· "}
              {translate("Edited")}{" "}
              <button type="button" className="link-button" title={translate("Back to the scene as lumiko builds it for your fixtures")} onClick={readyMade.onRestore}>
                {translate("Restore")}
              </button>
            </>
          )}
        </p>
        {mark && <p className="scene-sent">{translate("Static Look in {0}", { 0: slotLabel(mark.slot, mark.bank) })}</p>}
      </header>
      <FadeEditor key={scene.id} scene={scene} onChange={props.onChange} />
      <SceneLightsEditor {...props} of="scene" />
      <footer className="scene-editor-foot">
        <button type="button" className="primary" title={translate("Close the scene (Esc)")} onClick={onClose}>
          {translate("Done")}
        </button>
      </footer>
    </div>
  );
}
