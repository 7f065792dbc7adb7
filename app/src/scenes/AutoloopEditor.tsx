// The autoloop editor of the inspector: the loop's name, kind and length, its
// transport and the ordered list of its steps (dragged or moved with the
// arrow keys to reorder, "+ Add Step" from a scene or empty), or, while a
// step is open, the step view. It holds no copy of the loop: every render
// shows the loop as the show has it.

import { type RefObject, useEffect, useMemo, useRef, useState } from "react";
import { layoutSteps } from "../effects/engine";
import { autoloopPlayer } from "../effects/player";
import { translate } from "../shell/i18n";
import { menuKeys, useMenu } from "../shell/MenuButton";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import type { Rgb } from "../show/colors";
import type { LightCategory } from "../show/effectKinds";
import { insertStep, LOOP_BARS, moveStep, newStep, stepFromScene, type Autoloop, type AutoloopStep, type Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { newId } from "../show/util";
import { LoopTransport, useReportOpen, type TransportPlayer } from "./AutoloopTransport";
import { ProjectLine, type LoopChange, type StepLightsProps } from "./loopParts";
import { dropIndex, dropPlace, fillText, stepSubline, stepTitle } from "./autoloopModel";
import { effectShownName } from "./effectTexts";
import { NameField } from "./SceneEditor";
import { loopMarkLabel } from "./ScenesPanel";
import { ColorStrip } from "./SceneThumb";
import { StepEditor } from "./StepEditor";
import { stepColors } from "./thumbs";
import "./autoloopEditor.css";

export interface AutoloopEditorProps {
  loop: Autoloop;
  fixtures: readonly ShowFixture[];
  /** The user's scenes and the shown ready-made ones, to start steps from. */
  scenes: readonly Scene[];
  readyScenes: readonly Scene[];
  stepId: string | null;
  onStep: (id: string | null) => void;
  onChange: LoopChange;
  readyMade?: { edited: boolean; builtFor: number; onRestore: () => void };
  lights: StepLightsProps;
  /** The SoundSwitch category of each fixture's paired light. */
  categories: ReadonlyMap<string, LightCategory>;
  /** Whether a dialog or menu of the editor is open. */
  onDialog: (open: boolean) => void;
  onClose: () => void;
  player?: TransportPlayer;
}

export function AutoloopEditor(props: AutoloopEditorProps) {
  const { loop, stepId } = props;
  const player = props.player ?? autoloopPlayer;
  const index = stepId === null ? -1 : loop.steps.findIndex((s) => s.id === stepId);
  if (index >= 0)
    return (
      <StepEditor
        key={stepId}
        loop={loop}
        step={loop.steps[index]}
        fixtures={props.fixtures}
        lights={props.lights}
        categories={props.categories}
        onChange={props.onChange}
        onDialog={props.onDialog}
        onBack={() => props.onStep(null)}
        player={player}
      />
    );
  return <LoopView {...props} player={player} />;
}

function KindLine({ readyMade }: Pick<AutoloopEditorProps, "readyMade">) {
  return (
    <p className="scene-kind">
      {!readyMade ? (
        translate("Your autoloop")
      ) : !readyMade.edited ? (
        readyMade.builtFor === 1 ? (
          translate("autoloop kind\u0004Ready-made · built for your 1 fixture")
        ) : (
          translate("autoloop kind\u0004Ready-made · built for your {0} fixtures", { 0: readyMade.builtFor })
        )
      ) : (
        <>
          {translate("autoloop kind\u0004Ready-made")} {"· "}
          {translate("autoloops\u0004Edited")}{" "}
          <button type="button" className="link-button" title={translate("Back to the autoloop as lumiko builds it for your fixtures")} onClick={readyMade.onRestore}>
            {translate("Restore")}
          </button>
        </>
      )}
    </p>
  );
}

function LoopView(props: AutoloopEditorProps & { player: TransportPlayer }) {
  const { loop, fixtures, onChange, readyMade, lights, player } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  useReportOpen(menuOpen, props.onDialog);

  const blocks = useMemo(() => layoutSteps(loop), [loop]);
  const colors = useMemo(() => loop.steps.map((s) => stepColors(s, fixtures, lights.library)), [loop.steps, fixtures, lights.library]);
  const list = useRef<HTMLOListElement>(null);
  const fill = fillText(loop);
  const label = loopMarkLabel(loop.sent);

  return (
    <div className="scene-editor autoloop-editor" aria-label={translate("Autoloop")} role="region">
      <header className="scene-editor-head">
        {readyMade ? (
          <h3 className="scene-title">{loop.name}</h3>
        ) : (
          <NameField key={loop.id} name={loop.name} onName={(name) => onChange((l) => ({ ...l, name }), `autoloop:${loop.id}:name`)} />
        )}
        <KindLine readyMade={readyMade} />
        {label !== null && <p className="scene-sent">{translate("Autoloop in {0}", { 0: label })}</p>}
        <ProjectLine soundSwitch={lights.soundSwitch} />
      </header>
      <section className="loop-length" aria-label={translate("Length")}>
        <div className="section-head">
          <h4>{translate("Length")}</h4>
          <span className="section-state">{translate("{0} bars", { 0: loop.bars })}</span>
        </div>
        <SegmentedChoice
          label={translate("Length")}
          value={loop.bars}
          values={LOOP_BARS}
          text={String}
          onChange={(bars) => bars !== loop.bars && onChange((l) => ({ ...l, bars }))}
        />
      </section>
      <LoopTransport bars={loop.bars} blocks={blocks} colorsOf={(i) => colors[i] ?? []} list={list} player={player} />
      <section className="loop-steps" aria-label={translate("Steps")}>
        <div className="section-head">
          <h4>{translate("Steps")}</h4>
          <span className="section-state fill-text" data-exact={fill.exact || undefined}>
            {fill.text}
          </span>
        </div>
        <StepList loop={loop} colors={colors} list={list} onChange={onChange} onStep={props.onStep} />
        <AddStepMenu scenes={props.scenes} readyScenes={props.readyScenes} open={menuOpen} setOpen={setMenuOpen} onAdd={(step) => onChange((l) => insertStep(l, step))} />
      </section>
      <footer className="scene-editor-foot">
        <button type="button" className="primary" title={translate("Close the autoloop (Esc)")} onClick={props.onClose}>
          {translate("Done")}
        </button>
      </footer>
    </div>
  );
}

interface Drag {
  id: string;
  from: number;
  place: number | null;
}

function StepList({
  loop,
  colors,
  list,
  onChange,
  onStep,
}: {
  loop: Autoloop;
  colors: readonly (readonly Rgb[])[];
  list: RefObject<HTMLOListElement | null>;
  onChange: LoopChange;
  onStep: (id: string) => void;
}) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const steps = loop.steps;
  const count = steps.length;
  const shownPlace = drag && drag.place !== null && dropIndex(drag.from, drag.place) !== null ? drag.place : null;

  const placeAt = (y: number) => {
    const rows = [...(list.current?.children ?? [])] as HTMLElement[];
    return dropPlace(
      rows.map((r) => {
        const box = r.getBoundingClientRect();
        return box.top + box.height / 2;
      }),
      y,
    );
  };
  const moveTo = (step: AutoloopStep, index: number) => onChange((l) => moveStep(l, step.id, index));

  return (
    <ol className="step-list" ref={list} aria-label={translate("Steps")}>
      {steps.map((step, i) => {
        const title = stepTitle(step, i);
        const classes = ["step-row"];
        if (drag?.id === step.id) classes.push("dragged");
        if (shownPlace === i) classes.push("drop-before");
        if (shownPlace === count && i === count - 1) classes.push("drop-after");
        return (
          <li key={step.id} className={classes.join(" ")} data-step-index={i}>
            <button
              type="button"
              className="step-grip"
              aria-label={translate("Move {0}", { 0: title })}
              title={translate("Drag to reorder")}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                e.currentTarget.setPointerCapture?.(e.pointerId);
                setDrag({ id: step.id, from: i, place: null });
              }}
              onPointerMove={(e) => {
                if (!drag || drag.id !== step.id) return;
                const place = placeAt(e.clientY);
                if (place !== drag.place) setDrag({ ...drag, place });
              }}
              onPointerUp={() => {
                if (!drag || drag.id !== step.id) return;
                setDrag(null);
                const index = drag.place === null ? null : dropIndex(drag.from, drag.place);
                if (index !== null) moveTo(step, index);
              }}
              onPointerCancel={() => setDrag(null)}
              onKeyDown={(e) => {
                const to = e.key === "ArrowUp" ? i - 1 : e.key === "ArrowDown" ? i + 1 : null;
                if (to === null) return;
                e.preventDefault();
                e.stopPropagation();
                if (to >= 0 && to < count) moveTo(step, to);
              }}
            >
              <span className="grip-dots" aria-hidden="true" />
            </button>
            <button type="button" className="step-open" onClick={() => onStep(step.id)}>
              <ColorStrip colors={colors[i] ?? []} small />
              <span className="step-text">
                <span className="step-name">{title}</span>
                <span className="step-sub">{stepSubline(step, effectShownName)}</span>
              </span>
            </button>
          </li>
        );
      })}
    </ol>
  );
}

function AddStepMenu({
  scenes,
  readyScenes,
  open,
  setOpen,
  onAdd,
}: {
  scenes: readonly Scene[];
  readyScenes: readonly Scene[];
  open: boolean;
  setOpen: (open: boolean) => void;
  onAdd: (step: AutoloopStep) => void;
}) {
  const { anchor, button, menu } = useMenu(open, setOpen);
  // the list opens in the panel's flow: bring all of it into view
  useEffect(() => {
    if (open) menu.current?.scrollIntoView?.({ block: "nearest" });
  }, [open, menu]);

  const add = (step: AutoloopStep) => {
    setOpen(false);
    onAdd(step);
  };
  const item = (scene: Scene) => (
    <button key={scene.id} type="button" role="menuitem" className="menu-item" onClick={() => add(stepFromScene(newId(), scene))}>
      <span className="menu-label">{scene.name}</span>
    </button>
  );
  const group = (heading: string, list: readonly Scene[]) =>
    list.length > 0 && (
      <div role="group" aria-label={heading}>
        <div className="menu-heading" aria-hidden="true">
          {heading}
        </div>
        {list.map(item)}
      </div>
    );

  return (
    <div className="add-step" ref={anchor}>
      <button ref={button} type="button" className="add-step-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {translate("+ Add Step")}
      </button>
      {open && (
        <div ref={menu} className="menu ui-chrome glass add-step-menu" role="menu" aria-label={translate("Add Step")} onKeyDown={(e) => menuKeys(e, menu.current)}>
          {group(translate("Your scenes"), scenes)}
          {group(translate("Ready-made"), readyScenes)}
          {scenes.length + readyScenes.length > 0 && <div className="menu-separator" role="separator" />}
          <button type="button" role="menuitem" className="menu-item" onClick={() => add(newStep(newId()))}>
            <span className="menu-label">{translate("Empty Step")}</span>
          </button>
        </div>
      )}
    </div>
  );
}
