// A scene's thumbnail (its gradient, with the picture of a ready-made scene
// drawn over it) and the colour strips of autoloops and steps.

import type { ReactNode } from "react";
import { useFixtureLibrary } from "../library/shared";
import type { Rgb } from "../show/colors";
import type { Scene } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { thumbGradient, thumbStops, type Picture } from "./thumbs";

const INK = { light: "#f4f6fb", dark: "#1b2130" };
const css = (c: Rgb) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

/** The pictures in a 68 × 48 frame, drawn in the ink colour. */
const PICTURES: Record<Picture, (ink: string) => ReactNode> = {
  rings: (ink) => (
    <g fill="none" stroke={ink} strokeWidth={2.5}>
      <circle cx={28} cy={25} r={9} />
      <circle cx={40} cy={25} r={9} />
    </g>
  ),
  sparkle: (ink) => <path fill={ink} d="M34 8 Q36 22 50 24 Q36 26 34 40 Q32 26 18 24 Q32 22 34 8 Z" />,
  cutlery: (ink) => (
    <g fill="none" stroke={ink} strokeWidth={2.2}>
      <path d="M24 10 V18 M28 10 V18 M32 10 V18 M24 18 Q28 23 32 18 M28 21 V38" />
      <path d="M42 10 Q48 17 43 26 L43 38 M43 10 V26" />
    </g>
  ),
  glasses: (ink) => (
    <g fill="none" stroke={ink} strokeWidth={2}>
      <g transform="rotate(-14 25 26)">
        <path d="M20 14 H30 L29 25 A4 4 0 0 1 21 25 Z M25 29 V38 M21 38 H29" />
      </g>
      <g transform="rotate(14 43 26)">
        <path d="M38 14 H48 L47 25 A4 4 0 0 1 39 25 Z M43 29 V38 M39 38 H47" />
      </g>
      <path d="M34 6 V10 M29.5 8 L31 11 M38.5 8 L37 11" />
    </g>
  ),
  heart: (ink) => <path fill={ink} d="M34 38 C20 29 18 20 24 15 C28 12 32 14 34 18 C36 14 40 12 44 15 C50 20 48 29 34 38 Z" />,
  spotlight: (ink) => (
    <g fill={ink}>
      <path d="M26 14 L42 14 L60 40 L8 40 Z" opacity={0.45} />
      <rect x={27} y={6} width={14} height={8} rx={2} />
      <ellipse cx={34} cy={40} rx={26} ry={4} />
    </g>
  ),
  disco: (ink) => (
    <g fill="none" stroke={ink} strokeWidth={1.8}>
      <circle cx={34} cy={24} r={13} />
      <ellipse cx={34} cy={24} rx={13} ry={5} />
      <ellipse cx={34} cy={24} rx={5} ry={13} />
      <path d="M21 24 H47 M34 11 V37" />
    </g>
  ),
  moon: (ink) => <path fill={ink} d="M37 10 A14 14 0 1 0 37 38 A11 14 0 0 1 37 10 Z" />,
  sun: (ink) => (
    <g stroke={ink} strokeWidth={2.2} fill={ink}>
      <circle cx={34} cy={24} r={7} />
      {[0, 45, 90, 135, 180, 225, 270, 315].map((a) => {
        const r = (a * Math.PI) / 180;
        const p = (d: number) => `${(34 + Math.cos(r) * d).toFixed(2)} ${(24 + Math.sin(r) * d).toFixed(2)}`;
        return <path key={a} d={`M${p(10.5)} L${p(15)}`} />;
      })}
    </g>
  ),
  power: (ink) => (
    <g fill="none" stroke={ink} strokeWidth={2.6}>
      <path d="M27.5 15.5 A11 11 0 1 0 40.5 15.5" />
      <path d="M34 10 V23" />
    </g>
  ),
};

export function SceneThumb({ scene, fixtures }: { scene: Pick<Scene, "id" | "lights">; fixtures: readonly ShowFixture[] }) {
  const library = useFixtureLibrary();
  const t = thumbStops(scene, fixtures, library);
  return (
    <span className="scene-thumb" style={{ background: thumbGradient(t.stops) }} data-stops={JSON.stringify(t.stops)} aria-hidden="true">
      {t.picture && (
        <svg viewBox="0 0 68 48" strokeLinecap="round" strokeLinejoin="round" data-picture={t.picture}>
          {PICTURES[t.picture](INK[t.ink])}
        </svg>
      )}
    </span>
  );
}

/** An empty thumbnail, for the rows waiting for fixtures. */
export const EmptyThumb = () => <span className="scene-thumb empty" aria-hidden="true" />;

/** Equal bands of the colours. */
export function ColorStrip({ colors, small }: { colors: readonly Rgb[]; small?: boolean }) {
  return (
    <span className={small ? "color-strip small" : "color-strip"} aria-hidden="true" data-colors={JSON.stringify(colors)}>
      {colors.map((c, i) => (
        <span key={i} style={{ background: css(c) }} />
      ))}
    </span>
  );
}
