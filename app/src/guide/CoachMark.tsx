// A coach mark: a ring around one of the main window's controls (found by
// its data-coach value) and a short text beside it, until the next press or
// Escape.
import { useEffect, useState } from "react";
import { translate } from "../shell/i18n";
import "./guide.css";

export type CoachTarget = "show" | "connection" | "record" | "describe";

export interface Coach {
  target: CoachTarget;
  /** English; shown translated. */
  text: string;
}

const FIND_EVERY_MS = 200;
const BOX_WIDTH = 260;
const GAP = 12;
const ROOM_BELOW = 120;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface CoachPlacement {
  ring: Rect;
  /** The text box's left edge, and its top (below the element) or its bottom edge's distance from the window's bottom (above it). */
  left: number;
  below: boolean;
  top: number;
  bottom: number;
  /** Where the arrow sits in the box, from its left edge. */
  arrow: number;
}

/** Where the ring and the text box go for an element's rectangle in a window of the given size. */
export function coachPlacement(r: Rect, windowWidth: number, windowHeight: number): CoachPlacement {
  const ring = { left: r.left - 4, top: r.top - 4, width: r.width + 8, height: r.height + 8 };
  const below = windowHeight - (r.top + r.height) >= ROOM_BELOW;
  const left = Math.min(Math.max(r.left, 8), windowWidth - (BOX_WIDTH + 8));
  const arrow = Math.min(Math.max(r.left + r.width / 2 - left, 14), BOX_WIDTH - 14);
  return { ring, left, below, top: r.top + r.height + GAP, bottom: windowHeight - r.top + GAP, arrow };
}

function findRect(target: CoachTarget): Rect | null {
  const element = document.querySelector(`[data-coach="${target}"]`);
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return r.width > 0 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
}

export function CoachMark({ coach, onDone }: { coach: Coach; onDone: () => void }) {
  const [rect, setRect] = useState<Rect | null>(() => findRect(coach.target));
  useEffect(() => {
    const follow = () =>
      setRect((held) => {
        const next = findRect(coach.target);
        return held && next && JSON.stringify(held) === JSON.stringify(next) ? held : next;
      });
    follow();
    const timer = setInterval(follow, FIND_EVERY_MS);
    const press = () => onDone();
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onDone();
    };
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("keydown", key);
    return () => {
      clearInterval(timer);
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("keydown", key);
    };
  }, [coach.target, onDone]);

  if (!rect) return null;
  const p = coachPlacement(rect, window.innerWidth, window.innerHeight);
  return (
    <div className="coach">
      <div className="coach-ring" style={{ left: p.ring.left, top: p.ring.top, width: p.ring.width, height: p.ring.height }} />
      <div
        className={`coach-box ${p.below ? "below" : "above"}`}
        style={{ left: p.left, width: BOX_WIDTH, ...(p.below ? { top: p.top } : { bottom: p.bottom }), ["--arrow" as string]: `${p.arrow}px` }}
        aria-live="polite"
      >
        {translate(coach.text)}
      </div>
    </div>
  );
}
