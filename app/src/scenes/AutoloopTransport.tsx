// The transports of the autoloop editor: play and pause, the loop's track
// with its blocks, bar numbers and playhead, and the open step's bar. What
// follows the player on every display frame (playheads, the bar counter, the
// step label and the playing mark of the step list) is written straight into
// the page from one animation-frame callback, so the editor never draws
// again for it.

import { type RefObject, useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import type { PlayedStep } from "../effects/tracks";
import { translate, useLanguage } from "../shell/i18n";
import type { Rgb } from "../show/colors";
import { barNumbers, halfPixels, playheadKey, stepLines, trackBeat } from "./autoloopModel";

/** What the transports use of the autoloop player. */
export interface TransportPlayer {
  subscribe: (listener: () => void) => () => void;
  playing: () => boolean;
  stepSpan: () => PlayedStep | null;
  beats: () => number;
  position: () => number;
  playingStep: () => PlayedStep | null;
  play: () => void;
  pause: () => void;
  seek: (beats: number) => void;
}

/** Runs `draw` on every display frame while the component is shown, and `stop` when it goes away. */
export function useDisplayFrames(draw: () => void, stop?: () => void): void {
  const latest = useRef({ draw, stop });
  latest.current = { draw, stop };
  useEffect(() => {
    let frame = requestAnimationFrame(function tick() {
      latest.current.draw();
      frame = requestAnimationFrame(tick);
    });
    return () => {
      cancelAnimationFrame(frame);
      latest.current.stop?.();
    };
  }, []);
}

/** Tells the window whether a dialog or menu of the editor is open, and that none is once it goes away. */
export function useReportOpen(open: boolean, report: (open: boolean) => void): void {
  const latest = useRef(report);
  latest.current = report;
  useLayoutEffect(() => {
    latest.current(open);
  }, [open]);
  useEffect(() => () => latest.current(false), []);
}

const css = (c: Rgb) => `rgb(${c[0]} ${c[1]} ${c[2]})`;
const blockBackground = (colors: readonly Rgb[]) =>
  colors.length === 0 ? undefined : colors.length === 1 ? css(colors[0]) : `linear-gradient(90deg, ${colors.map(css).join(", ")})`;

function PlayButton({ player, disabled, play }: { player: TransportPlayer; disabled: boolean; play: string }) {
  const playing = useSyncExternalStore(player.subscribe, () => player.playing());
  return (
    <button
      type="button"
      className="transport-play"
      disabled={disabled}
      aria-label={translate(playing ? "Pause" : "Play")}
      title={translate(playing ? "Pause the preview" : play)}
      onClick={() => (player.playing() ? player.pause() : player.play())}
    >
      <span className={playing ? "transport-icon pause" : "transport-icon play"} aria-hidden="true" />
    </button>
  );
}

export interface LoopTransportProps {
  bars: number;
  blocks: readonly PlayedStep[];
  colorsOf: (index: number) => Rgb[];
  /** The step list, whose row of the playing step is marked. */
  list: RefObject<HTMLElement | null>;
  player: TransportPlayer;
}

export function LoopTransport({ bars, blocks, colorsOf, list, player }: LoopTransportProps) {
  useLanguage();
  const track = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const counter = useRef<HTMLSpanElement>(null);
  const label = useRef<HTMLSpanElement>(null);
  const shown = useRef({ bar: -1, px: NaN, index: -2, text: "" });
  // the list as last marked: it is gone from the ref by the time the frames stop
  const marked = useRef<HTMLElement | null>(null);
  const loopBeats = bars * 4;
  const empty = blocks.length === 0;

  useDisplayFrames(
    () => {
      const beats = player.beats();
      const last = shown.current;
      if (!(beats > 0)) {
        if (last.bar !== 0 && counter.current && label.current) {
          counter.current.textContent = "";
          label.current.textContent = "";
          last.bar = 0;
          last.index = -1;
        }
        marked.current = markPlaying(list.current, -1);
        return;
      }
      const at = player.position();
      const bar = Math.floor(at / 4) + 1;
      const text = translate("Bar {0} of {1}", { 0: bar, 1: beats / 4 });
      if (text !== last.text && counter.current && head.current) {
        counter.current.textContent = text;
        head.current.setAttribute("aria-valuenow", String(bar));
        head.current.setAttribute("aria-valuetext", text);
        last.text = text;
        last.bar = bar;
      }
      const px = halfPixels((at / beats) * (track.current?.clientWidth ?? 0));
      if (px !== last.px && head.current) {
        head.current.style.transform = `translateX(${px}px)`;
        last.px = px;
      }
      const index = player.playingStep()?.index ?? -1;
      if (index !== last.index && label.current) {
        label.current.textContent = index >= 0 ? translate("Step {0}", { 0: index + 1 }) : "";
        last.index = index;
      }
      marked.current = markPlaying(list.current, index);
    },
    () => markPlaying(marked.current, -1),
  );

  const seekTo = (e: React.PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    player.seek(trackBeat(e.clientX, box.left, box.width, player.beats() > 0 ? player.beats() : loopBeats));
  };

  const numbers = barNumbers(blocks, loopBeats);
  const pct = (beats: number) => `${(beats / loopBeats) * 100}%`;
  return (
    <div className="loop-transport">
      <div className="transport-row">
        <PlayButton player={player} disabled={empty} play="Play the autoloop on the stage" />
        <span className="transport-counter" ref={counter} />
        <span className="transport-step" ref={label} />
      </div>
      <div
        className="loop-track"
        ref={track}
        title={translate("Click or drag to move the playhead")}
        data-empty={empty || undefined}
        onPointerDown={(e) => {
          if (e.button !== 0 || empty) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          seekTo(e);
        }}
        onPointerMove={(e) => {
          if (e.currentTarget.hasPointerCapture?.(e.pointerId)) seekTo(e);
        }}
      >
        {blocks.map((b, i) => (
          <span
            key={i}
            className="loop-block"
            data-step-index={b.index}
            style={{ left: pct(b.start), width: pct(b.end - b.start), background: blockBackground(colorsOf(b.index)) }}
          />
        ))}
        <div
          className="playhead"
          ref={head}
          role="slider"
          tabIndex={empty ? -1 : 0}
          aria-label={translate("Playhead")}
          aria-valuemin={1}
          aria-valuemax={bars}
          onPointerDown={(e) => e.button === 0 && !empty && e.currentTarget.focus()}
          onKeyDown={(e) => {
            const bar = playheadKey(e.key, Math.floor(player.position() / 4), bars);
            if (bar === null) return;
            e.preventDefault();
            e.stopPropagation();
            player.seek(bar * 4);
          }}
        />
      </div>
      <div className="bar-numbers" aria-hidden="true">
        {numbers.map((n) => (
          <span key={n.from} style={{ left: pct(n.from), width: pct(n.to - n.from) }}>
            {n.bar}
            {n.total !== null && <span className="bar-total">{n.total}</span>}
          </span>
        ))}
      </div>
    </div>
  );
}

/** Marks the step list's row of the playing step (and only that one). */
function markPlaying(list: HTMLElement | null, index: number): HTMLElement | null {
  if (!list) return null;
  const want = index >= 0 ? list.querySelector<HTMLElement>(`:scope > [data-step-index="${index}"]`) : null;
  const had = list.querySelector<HTMLElement>(":scope > [data-playing]");
  if (had !== want) {
    had?.removeAttribute("data-playing");
    want?.setAttribute("data-playing", "");
  }
  return list;
}

export interface StepTransportProps {
  beats: number;
  colors: readonly Rgb[];
  player: TransportPlayer;
}

export function StepTransport({ beats, colors, player }: StepTransportProps) {
  useLanguage();
  const span = useSyncExternalStore(player.subscribe, () => player.stepSpan());
  const bar = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const shown = useRef(NaN);

  useDisplayFrames(() => {
    const now = player.stepSpan();
    if (!now || !head.current) return;
    const length = now.end - now.start;
    const px = halfPixels((length > 0 ? (player.position() - now.start) / length : 0) * (bar.current?.clientWidth ?? 0));
    if (px === shown.current) return;
    head.current.style.transform = `translateX(${px}px)`;
    shown.current = px;
  });

  return (
    <div className="step-transport">
      <PlayButton player={player} disabled={span === null} play="Play the step on the stage" />
      <div className="step-bar" ref={bar} style={{ background: blockBackground(colors) }}>
        {stepLines(beats).map((f) => (
          <span key={f} className="step-line" style={{ left: `${f * 100}%` }} />
        ))}
        <div className="playhead" ref={head} aria-hidden="true" hidden={span === null} />
      </div>
    </div>
  );
}
