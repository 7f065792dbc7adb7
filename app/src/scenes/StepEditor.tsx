// The step view of the autoloop editor: back to the loop, the step's name and
// where it lies, its transport, its length, its effects and the lights
// editor for the step's fixtures.

import { useEffect, useMemo, useState } from "react";
import { layoutSteps } from "../effects/engine";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import { offeredCategories, type LightCategory } from "../show/effectKinds";
import {
  addEffect,
  cleanName,
  editStepLights,
  removeEffect,
  removeStep,
  setStepBeats,
  stepAsScene,
  updateEffect,
  updateStep,
  type Autoloop,
  type AutoloopStep,
} from "../show/scenes";
import { newId } from "../show/util";
import type { ShowFixture } from "../show/types";
import { ProjectLine, type LoopChange, type StepLightsProps } from "./loopParts";
import { StepTransport, useReportOpen, type TransportPlayer } from "./AutoloopTransport";
import { STEP_BARS, stepPlaceText, whereText } from "./autoloopModel";
import { ValueField } from "./controls";
import { EffectDialog } from "./EffectDialog";
import { dialogWho, effectScope, effectShownName, effectSummary, effectToAdd, lengthText } from "./effectTexts";
import { SceneLightsEditor } from "./SceneLightsEditor";
import { stepColors } from "./thumbs";

export interface StepEditorProps {
  loop: Autoloop;
  step: AutoloopStep;
  fixtures: readonly ShowFixture[];
  lights: StepLightsProps;
  categories: ReadonlyMap<string, LightCategory>;
  onChange: LoopChange;
  onDialog: (open: boolean) => void;
  onBack: () => void;
  player: TransportPlayer;
}

/** The step lengths that show as a text rather than a field. */
const PLAIN_BEATS = STEP_BARS.map((b) => b * 4);
type LengthChoice = (typeof STEP_BARS)[number] | "custom";
const LENGTH_CHOICES: readonly LengthChoice[] = [...STEP_BARS, "custom"];

export function StepEditor({ loop, step, fixtures, lights, categories, onChange, onDialog, onBack, player }: StepEditorProps) {
  const [custom, setCustom] = useState(false);
  // the effect dialog: adding, or editing the effect of that id
  const [dialog, setDialog] = useState<{ edit: string | null } | null>(null);
  useReportOpen(dialog !== null, onDialog);
  const editing = dialog?.edit ? step.effects.find((e) => e.id === dialog.edit) : undefined;
  const gone = dialog?.edit != null && !editing;
  useEffect(() => {
    if (gone) setDialog(null);
  }, [gone]);

  const index = loop.steps.indexOf(step);
  const blocks = useMemo(() => layoutSteps(loop), [loop]);
  const colors = useMemo(() => stepColors(step, fixtures, lights.library), [step, fixtures, lights.library]);
  const changeStep = (change: (s: AutoloopStep) => AutoloopStep, key?: string, more?: boolean) =>
    onChange((l) => updateStep(l, step.id, change), key, more);
  const scope = useMemo(() => effectScope(fixtures, lights.library, categories), [fixtures, lights.library, categories]);
  const plain = !custom && PLAIN_BEATS.includes(step.beats);
  const choice: LengthChoice = plain ? ((step.beats / 4) as LengthChoice) : "custom";

  return (
    <div className="scene-editor autoloop-editor step-editor" aria-label={translate("Step")} role="region">
      <button type="button" className="step-back" title={translate("Back to the autoloop (Esc)")} onClick={onBack}>
        <span className="back-arrow" aria-hidden="true">
          <Icon name="chevronRight" size={14} />
        </span>
        <span>{loop.name}</span>
      </button>
      <header className="scene-editor-head">
        <label className="step-name-field">
          <span className="step-place">
            {translate("Step {0}", { 0: index + 1 })}
            {" ·"}
          </span>
          <input
            type="text"
            aria-label={translate("Step name")}
            placeholder={translate("Name")}
            value={step.name}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => changeStep((s) => ({ ...s, name: cleanName(e.target.value) }), `step:${step.id}:name`)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                e.currentTarget.blur();
              }
            }}
          />
        </label>
        <p className="scene-kind step-where">{whereText(loop, index, blocks)}</p>
        <ProjectLine soundSwitch={lights.soundSwitch} />
      </header>
      <StepTransport beats={step.beats} colors={colors} player={player} />
      <section className="step-length" aria-label={translate("Length")}>
        <div className="section-head">
          <h4>{translate("Length")}</h4>
          <span className="section-state">
            {plain ? (
              lengthText(step.beats)
            ) : (
              <ValueField
                label={translate("Length")}
                text={step.beats === 1 ? translate("1 beat") : translate("{0} beats", { 0: step.beats })}
                value={step.beats}
                mixed={false}
                unit={translate("beats")}
                min={1}
                max={512}
                decimals={0}
                onChange={(beats) => changeStep((s) => setStepBeats(s, beats))}
              />
            )}
          </span>
        </div>
        <SegmentedChoice
          label={translate("Length")}
          value={choice}
          values={LENGTH_CHOICES}
          text={(v) => (v === "custom" ? translate("scene fade\u0004Custom") : String(v))}
          onChange={(v) => {
            if (v === "custom") return setCustom(true);
            setCustom(false);
            changeStep((s) => setStepBeats(s, v * 4));
          }}
        />
      </section>
      <section className="step-effects" aria-label={translate("Effects")}>
        <div className="section-head">
          <h4>
            {translate("Effects")}
            {step.effects.length > 0 && <span className="section-count">{step.effects.length}</span>}
          </h4>
          <button type="button" className="add-effect wraps" onClick={() => setDialog({ edit: null })}>
            {translate("Add Effect…")}
          </button>
        </div>
        {step.effects.length > 0 && (
          <ul className="effect-list" aria-label={translate("Effects")}>
            {step.effects.map((effect) => {
              const name = effectShownName(effect);
              return (
                <li key={effect.id} className="effect-row">
                  <button type="button" className="effect-open" onClick={() => setDialog({ edit: effect.id })}>
                    <span className="effect-name">{name}</span>
                    <span className="effect-summary">{effectSummary(effect, step, scope)}</span>
                  </button>
                  <button
                    type="button"
                    className="effect-remove"
                    aria-label={translate("Remove {0}", { 0: name })}
                    title={translate("Remove {0}", { 0: name })}
                    onClick={() => changeStep((s) => removeEffect(s, effect.id))}
                  >
                    ×
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <SceneLightsEditor
        {...lights}
        scene={stepAsScene(step)}
        of="step"
        fixtures={fixtures}
        categories={categories}
        onChange={(scene, key, more) => changeStep((s) => editStepLights(s, () => scene), key, more)}
      />
      {dialog && !gone && (
        <EffectDialog
          editing={editing}
          where={stepPlaceText(blocks, index)}
          who={dialogWho(step, scope, editing)}
          categories={offeredCategories(categories, fixtures)}
          positions={
            lights.soundSwitch.read
              ? (lights.soundSwitch.read.file.positions ?? []).map(({ id, name, color }) => ({ id, name, color }))
              : lights.soundSwitch.reading
                ? "reading"
                : null
          }
          onAdd={(options, chosen) => {
            changeStep((s) => addEffect(s, effectToAdd(newId(), options, chosen, s, scope)));
            setDialog(null);
          }}
          onChange={(patch, key, more) => {
            if (editing) changeStep((s) => updateEffect(s, editing.id, patch), key === undefined ? undefined : `effect:${editing.id}:${key}`, more);
          }}
          onRemove={() => {
            if (editing) changeStep((s) => removeEffect(s, editing.id));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}
      <footer className="scene-editor-foot">
        <button
          type="button"
          className="danger"
          onClick={() => {
            onChange((l) => removeStep(l, step.id));
            onBack();
          }}
        >
          {translate("Delete Step")}
        </button>
        <button type="button" className="primary" title={translate("Back to the autoloop (Esc)")} onClick={onBack}>
          {translate("Done")}
        </button>
      </footer>
    </div>
  );
}
