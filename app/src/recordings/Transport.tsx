// The transport over the stage while a recording plays: play and pause, the
// position with its slider, loop, the music's delay, the speed, and the way
// back to live DMX.
import { useEffect, useRef, useState } from "react";
import type { PlaybackState } from "../api";
import { translate } from "../shell/i18n";
import { NumberField } from "../shell/NumberField";
import { formatDuration, runningPosition } from "./format";

const TICK_MS = 100;
export const SPEEDS = [0.25, 0.5, 1, 2] as const;

export interface TransportProps {
  playback: PlaybackState;
  musicOffsetMs: number;
  onPlayback: (action: "play" | "pause" | "seek" | "loop" | "speed", value?: number) => void;
  onBackToLive: () => void;
  onMusicOffset: (ms: number) => void;
}

/** The position shown: the status record's, moving with the wall clock while playing. */
function useRunningPosition(playback: PlaybackState): number {
  const { positionMs, playing, speed, durationMs } = playback;
  const [shown, setShown] = useState(positionMs);
  useEffect(() => {
    const since = performance.now();
    setShown(runningPosition(positionMs, 0, speed, playing, durationMs));
    if (!playing) return;
    const timer = setInterval(() => setShown(runningPosition(positionMs, performance.now() - since, speed, playing, durationMs)), TICK_MS);
    return () => clearInterval(timer);
  }, [positionMs, playing, speed, durationMs]);
  return shown;
}

export function Transport({ playback, musicOffsetMs, onPlayback, onBackToLive, onMusicOffset }: TransportProps) {
  const running = useRunningPosition(playback);
  const [dragged, setDragged] = useState<number | null>(null);
  const draggedRef = useRef<number | null>(null);
  const shown = dragged ?? running;
  const max = Math.max(1, playback.durationMs);

  const release = () => {
    const value = draggedRef.current;
    draggedRef.current = null;
    setDragged(null);
    if (value !== null) onPlayback("seek", value);
  };

  return (
    <div className="transport ui-chrome glass" role="group" aria-label={translate("Playback")}>
      <button
        type="button"
        className="transport-play primary"
        title={playback.playing ? translate("Pause") : translate("Play")}
        aria-label={playback.playing ? translate("Pause") : translate("Play")}
        onClick={() => onPlayback(playback.playing ? "pause" : "play")}
      >
        {playback.playing ? "❚❚" : "▶"}
      </button>
      <span className="transport-time mono">{formatDuration(shown)}</span>
      <input
        type="range"
        className="transport-slider"
        aria-label={translate("Position")}
        min={0}
        max={max}
        step={10}
        value={Math.min(shown, max)}
        onChange={(e) => {
          const value = Number(e.target.value);
          draggedRef.current = value;
          setDragged(value);
        }}
        onPointerUp={release}
        onKeyUp={release}
      />
      <span className="transport-time mono">{formatDuration(playback.durationMs)}</span>
      <label className="transport-loop">
        <input type="checkbox" checked={playback.looping} onChange={(e) => onPlayback("loop", e.target.checked ? 1 : 0)} />
        <span>{translate("Loop")}</span>
      </label>
      {playback.music && (
        <label
          className="transport-delay"
          title={translate("How much later than the music the DMX plays, for speakers that are later than they say, such as Bluetooth ones")}
        >
          <span>{translate("DMX delay")}</span>
          <NumberField label={translate("DMX delay")} value={musicOffsetMs} min={-1000} max={1000} step={10} unit="ms" stepper strict onChange={onMusicOffset} />
        </label>
      )}
      <select
        aria-label={translate("Speed")}
        value={playback.speed}
        disabled={playback.music}
        title={playback.music ? translate("A recording with its music plays at 1×") : undefined}
        onChange={(e) => onPlayback("speed", Number(e.target.value))}
      >
        {SPEEDS.map((s) => (
          <option key={s} value={s}>
            {`${s}×`}
          </option>
        ))}
      </select>
      <button type="button" className="transport-live" onClick={onBackToLive}>
        {translate("Back to Live")}
      </button>
    </div>
  );
}
