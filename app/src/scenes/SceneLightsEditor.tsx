// The lights editor of a scene or an autoloop step: the fixture picker
// (groups by model, chips, Select All/None) with the line that says who is
// being edited, then the value cards for the picked fixtures.
import { useMemo, useState } from "react";
import type { Spread, PlaceTarget } from "../plan/pointing";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { macOrOther } from "../shell/platform";
import { offeredCategories, type LightCategory } from "../show/effectKinds";
import { editLights, sceneFixtureIds, type LightChange, type Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { colorHex } from "./controls";
import { lightCategoryText } from "./effectTexts";
import { ValueCards, type HeadWarnings, type RecentColors, type SoundSwitchRead } from "./cards";
import { chipDot, chipLabel, colorWheelOf, editingLine, fixtureGroups, pickClick, type Dot, type EditorLibrary, type Of } from "./model";
import "./sceneEditor.css";

export interface SceneLightsEditorProps {
  scene: Scene;
  of: Of;
  fixtures: readonly ShowFixture[];
  library: EditorLibrary;
  onAddFixtures: () => void;
  picked: readonly string[];
  onPick: (ids: string[]) => void;
  warnings: HeadWarnings;
  places: readonly PlaceTarget[];
  arrangement: Spread;
  onArrangement: (how: Spread) => void;
  soundSwitch: SoundSwitchRead;
  /** `more` marks the later moves of one slider drag: they join the drag's first change whatever the time. */
  onChange: (scene: Scene, key?: string, more?: boolean) => void;
  onPoint: (on: boolean) => void;
  onFitMovement: (ids: string[]) => void;
  /** Steps only: the SoundSwitch category of each fixture's paired light. */
  categories?: ReadonlyMap<string, LightCategory>;
}

const NO_RECENT: RecentColors = { colors: [], fromPicker: false };

function dotWord(dot: Dot | null): string | null {
  if (!dot) return null;
  if (dot.kind === "off") return translate("Off");
  if (dot.kind === "thru") return translate("Color at Thru");
  if (dot.swatch) return translate("{0} on its color wheel", { 0: dot.swatch });
  return dot.named ? translate(dot.named) : null;
}

export function SceneLightsEditor(props: SceneLightsEditorProps) {
  const { scene, of, fixtures, library, picked, onPick, warnings } = props;
  const [recent, setRecent] = useState<RecentColors>(NO_RECENT);
  const [filter, setFilter] = useState("");
  const groups = useMemo(() => fixtureGroups(fixtures, library), [fixtures, library]);
  const byId = useMemo(() => new Map(fixtures.map((f) => [f.id, f])), [fixtures]);
  const pickedIds = picked.filter((id) => byId.has(id));
  const pickedFixtures = pickedIds.map((id) => byId.get(id)!);
  const allIds = fixtures.map((f) => f.id);
  const sceneIds = sceneFixtureIds(scene, fixtures);
  const lightOf = new Map(scene.lights.map((l) => [l.fixtureId, l]));
  const pickedSet = new Set(pickedIds);

  const apply = (ids: readonly string[], change: LightChange, key?: string, more?: boolean) =>
    props.onChange(editLights(scene, ids, change, of === "step"), key, more);
  const click = (targets: string[], e: React.MouseEvent) =>
    onPick(pickClick(pickedIds, targets, { alt: e.altKey, shift: e.shiftKey, meta: e.metaKey, ctrl: e.ctrlKey }, sceneIds, allIds));

  if (fixtures.length === 0)
    return (
      <section className="scene-picker" aria-label={translate("Fixtures")}>
        <h4>{translate("Fixtures")}</h4>
        <p className="note">{translate(of === "scene" ? "Add fixtures to the show to edit this scene." : "Add fixtures to the show to edit this step.")}</p>
        <button type="button" onClick={props.onAddFixtures}>
          {translate("Add Fixtures…")}
        </button>
      </section>
    );

  const everything = pickedIds.length === allIds.length;
  const offered = of === "step" && props.categories ? offeredCategories(props.categories, fixtures) : [];
  const line = editingLine(pickedIds, allIds, sceneIds, groups);
  const bold =
    line.kind === "all"
      ? translate("all {0} fixtures", { 0: line.count })
      : line.kind === "own"
        ? translate(of === "scene" ? "the scene’s {0} fixtures" : "the step’s {0} fixtures", { 0: line.count })
        : line.kind === "who"
          ? line.text
          : "";

  return (
    <div className="scene-lights-editor">
      <section className="scene-picker" aria-label={translate("Fixtures")}>
        <div className="scene-picker-head">
          <h4
            title={macOrOther(
              translate("Click adds or takes out, Option-click picks only that, or click them on the stage"),
              translate("Click adds or takes out, Alt-click picks only that, or click them on the stage"),
            )}
          >
            {translate("Fixtures")}
          </h4>
          {fixtures.length > 1 &&
            (everything ? (
              <button type="button" className="link-button" onClick={() => onPick([])}>
                {translate("Select None")}
              </button>
            ) : (
              <button
                type="button"
                className="link-button"
                title={translate(
                  of === "scene"
                    ? "Every fixture of the show: a value you set adds the ones not in the scene"
                    : "Every fixture of the show: a value you set adds the ones not in the step",
                )}
                onClick={() => onPick(allIds)}
              >
                {translate("Select All")}
              </button>
            ))}
        </div>
        {offered.length > 0 && (
          <div className="category-bar" role="group" aria-label={translate("Categories")}>
            <span className="category-bar-label">{translate("Categories")}</span>
            <button type="button" aria-pressed={everything} onClick={() => onPick(allIds)}>
              {translate("effect lights\u0004All")}
            </button>
            {offered.map((c) => {
              const ids = fixtures.filter((f) => (props.categories!.get(f.id) ?? "default") === c).map((f) => f.id);
              const exactly = ids.length === pickedIds.length && ids.every((id) => pickedSet.has(id));
              return (
                <button key={c} type="button" aria-pressed={exactly} onClick={() => onPick(ids)}>
                  {lightCategoryText(c)}
                </button>
              );
            })}
          </div>
        )}
        {groups.map((g) => {
          const ids = g.fixtures.map((f) => f.id);
          const count = ids.filter((id) => pickedSet.has(id)).length;
          const pressed = count === 0 ? "false" : count === ids.length ? "true" : "mixed";
          const wheel = colorWheelOf(library.get(g.profileId), g.fixtures[0] ? library.mode(g.profileId, g.fixtures[0].modeId) : undefined);
          return (
            <div key={g.profileId} className="picker-group">
              <button
                type="button"
                className="picker-group-row"
                aria-pressed={pressed}
                title={macOrOther(translate("Option-click picks only these"), translate("Alt-click picks only these"))}
                onClick={(e) => click(ids, e)}
              >
                <span className={`group-box box-${pressed}`} aria-hidden="true" />
                <span className="group-model">{g.model}</span>
                <span className="group-count">{`${count}/${ids.length}`}</span>
              </button>
              <div className="chips">
                {g.fixtures.map((f) => {
                  const light = lightOf.get(f.id);
                  const fixtureWheel = f.modeId === g.fixtures[0].modeId ? wheel : colorWheelOf(library.get(f.fixtureId), library.mode(f.fixtureId, f.modeId));
                  const dot = chipDot(light, fixtureWheel);
                  const word = dotWord(dot);
                  const title = light
                    ? word
                      ? `${f.name} · ${word}`
                      : f.name
                    : translate(of === "scene" ? "{0} · not in the scene" : "{0} · not in the step", { 0: f.name });
                  const warn = warnings.unreachable.includes(f.id)
                    ? translate("{0} can’t reach its point", { 0: f.name })
                    : warnings.pastRange.includes(f.id)
                      ? translate("{0}’s movement runs past the end of its range", { 0: f.name })
                      : null;
                  const classes = ["chip"];
                  if (pickedSet.has(f.id)) classes.push("picked");
                  if (!light) classes.push("out");
                  if (warn) classes.push("warned");
                  return (
                    <span key={f.id} className={classes.join(" ")}>
                      <button type="button" className="chip-pick" aria-pressed={pickedSet.has(f.id)} title={title} onClick={(e) => click([f.id], e)}>
                        {dot && (
                          <span
                            className={`chip-dot dot-${dot.kind}`}
                            style={dot.kind === "color" ? { background: colorHex(dot.color) } : undefined}
                            aria-hidden="true"
                          />
                        )}
                        <span className="chip-label">{chipLabel(f.name, g.model)}</span>
                        {warn && (
                          <span className="chip-warn" title={warn} role="img" aria-label={warn}>
                            <Icon name="warn" size={12} />
                          </span>
                        )}
                      </button>
                      {light && (
                        <button
                          type="button"
                          className="chip-remove"
                          aria-label={translate("Remove {0}", { 0: f.name })}
                          title={translate("Remove {0}", { 0: f.name })}
                          onClick={() => props.onChange({ ...scene, lights: scene.lights.filter((l) => l.fixtureId !== f.id) })}
                        >
                          ×
                        </button>
                      )}
                    </span>
                  );
                })}
              </div>
            </div>
          );
        })}
        <p className="editing-line" aria-live="polite">
          {line.kind === "none" ? (
            translate("Select fixtures to edit them")
          ) : (
            <>
              {translate("Editing")} <b>{bold}</b>
            </>
          )}
        </p>
      </section>
      {pickedFixtures.length > 0 && (
        <ValueCards
          scene={scene}
          of={of}
          picked={pickedFixtures}
          fixtures={fixtures}
          groups={groups}
          library={library}
          apply={apply}
          recent={recent}
          onRecent={setRecent}
          warnings={warnings}
          places={props.places}
          arrangement={props.arrangement}
          onArrangement={props.onArrangement}
          soundSwitch={props.soundSwitch}
          onPoint={props.onPoint}
          onFitMovement={props.onFitMovement}
          filter={filter}
          onFilter={setFilter}
        />
      )}
    </div>
  );
}
