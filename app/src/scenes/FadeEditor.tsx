// The fades editor at the top of the scene editor: how long the fixtures take
// to reach the scene in SoundSwitch and to leave it, as a preset or two custom
// rows with the drawn curve, and a preview that plays the fade on the stage.
import { useEffect, useState, useSyncExternalStore } from "react";
import { scenePreview } from "../effects/scenePreview";
import { fadeCurveBox, fadeFromSlider, fadeSliderValue, FADE_MAX_S } from "../effects/fades";
import { SegmentedChoice } from "../shell/SegmentedChoice";
import { translate } from "../shell/i18n";
import { isShowMode, subscribeShowMode } from "../shell/showMode";
import type { Scene } from "../show/scenes";
import { SceneSlider, ValueField } from "./controls";
import {
  changeRow,
  choosePreset,
  customNote,
  customShown,
  FADE_CURVE_HEIGHT,
  FADE_MODE_START,
  fadeCurveShape,
  fadeDuration,
  fadePresets,
  fadeSeconds,
  fadeStateText,
  matchingPreset,
  sameTicked,
  tickSame,
  type FadeMode,
  type FadePreset,
  type FadeStep,
} from "./fadeModel";

export interface FadeEditorProps {
  scene: Scene;
  /** `more` marks the later moves of one slider drag. */
  onChange: (scene: Scene, key?: string, more?: boolean) => void;
}

const fading = () => scenePreview.fading();

/** The fade drawn as a ramp up, a hold and a ramp down, with the two durations under it. */
export function FadeCurve({ fadeIn, fadeOut }: { fadeIn: number; fadeOut: number }) {
  const shape = fadeCurveShape(fadeIn, fadeOut);
  const at = (x: number) => `${(x / fadeCurveBox.width) * 100}%`;
  return (
    <div className="fade-curve" style={{ height: FADE_CURVE_HEIGHT }}>
      <svg viewBox={`0 0 ${fadeCurveBox.width} ${FADE_CURVE_HEIGHT}`} preserveAspectRatio="none" aria-hidden="true">
        <path className="fade-curve-area" d={shape.area} />
        <path className="fade-curve-base" d={shape.base} vectorEffect="non-scaling-stroke" />
        <path className="fade-curve-line" d={shape.line} vectorEffect="non-scaling-stroke" />
      </svg>
      <span className="fade-curve-label" style={{ left: at(shape.inLabelX) }}>
        {translate("in {0}", { 0: fadeDuration(fadeIn, translate) })}
      </span>
      <span className="fade-curve-label" style={{ left: at(shape.outLabelX) }}>
        {translate("out {0}", { 0: fadeDuration(fadeOut, translate) })}
      </span>
    </div>
  );
}

type Choice = FadePreset | "custom";

export function FadeEditor({ scene, onChange }: FadeEditorProps) {
  const [mode, setMode] = useState<FadeMode>(FADE_MODE_START);
  const playing = useSyncExternalStore(scenePreview.subscribe, fading, fading);
  // a fade preview ends with the editor, and whenever show mode turns on
  useEffect(() => {
    const off = subscribeShowMode(() => {
      if (isShowMode()) scenePreview.stopFade();
    });
    return () => {
      off();
      scenePreview.stopFade();
    };
  }, []);

  const step = ({ mode: next, fade, key }: FadeStep, more?: boolean) => {
    setMode(next);
    if (fade) onChange({ ...scene, ...fade }, key, more);
  };
  const matching = matchingPreset(scene);
  const custom = customShown(mode, scene);
  const state = fadeStateText(scene, translate);
  const note = customNote(scene);
  const row = (which: "in" | "out") => {
    const seconds = which === "in" ? scene.fadeIn : scene.fadeOut;
    const label = translate(which === "in" ? "Fade in" : "Fade out");
    return (
      <div className="scene-card-row fade-row">
        <span className="row-label">{translate(which === "in" ? "scene fade\u0004In" : "scene fade\u0004Out")}</span>
        <SceneSlider
          label={label}
          summary={{ value: fadeSliderValue(seconds) / 100, mixed: false }}
          rest={0}
          onChange={(v, more) => step(changeRow(which, fadeFromSlider(v * 100), mode, scene, scene.id), more)}
        />
        <ValueField
          label={label}
          text={`${fadeSeconds(seconds)} s`}
          value={fadeSeconds(seconds)}
          mixed={false}
          unit="s"
          min={0}
          max={FADE_MAX_S}
          decimals={1}
          step={0.1}
          onChange={(s) => step(changeRow(which, s, mode, scene, scene.id))}
        />
      </div>
    );
  };

  return (
    <section className="fade-editor" aria-label={translate("scene fade\u0004Fade")}>
      <header className="scene-card-head">
        <h4 title={translate("How long the fixtures take to reach this scene in SoundSwitch, and to leave it")}>{translate("scene fade\u0004Fade")}</h4>
        <span className="scene-card-state fade-state" title={state}>
          {state}
        </span>
        <button
          type="button"
          className="fade-preview"
          aria-pressed={playing}
          disabled={scene.lights.length === 0}
          title={translate(playing ? "Stop" : "Play the fade on the stage")}
          onClick={() => (playing ? scenePreview.stopFade() : scenePreview.playFade(fadeSeconds(scene.fadeIn), fadeSeconds(scene.fadeOut)))}
        >
          <span aria-hidden="true">▶</span> {translate("Preview")}
        </button>
      </header>
      <SegmentedChoice<Choice>
        label={translate("scene fade\u0004Fade")}
        className="fade-presets"
        value={null}
        values={[...fadePresets, "custom"]}
        text={(c) => (c === "custom" ? translate("scene fade\u0004Custom") : translate(c.label))}
        note={(c) => (c === "custom" ? (note.startsWith(" ") ? note : ` ${note}`) : ` ${c.seconds} s`)}
        pressed={(c) => (c === "custom" ? custom : c === matching)}
        onChange={(c) => (c === "custom" ? setMode({ ...mode, custom: true }) : step(choosePreset(c, scene)))}
      />
      {custom && (
        <div className="fade-custom">
          <FadeCurve fadeIn={scene.fadeIn} fadeOut={scene.fadeOut} />
          <label className="fade-same">
            <input type="checkbox" checked={sameTicked(mode, scene)} onChange={(e) => step(tickSame(e.target.checked, mode, scene))} />
            <span>{translate("Same in and out")}</span>
          </label>
          {row("in")}
          {row("out")}
        </div>
      )}
    </section>
  );
}
