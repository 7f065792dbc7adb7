// The small pictures on the effect dialog's tiles: a palette's strip, a
// movement's path, three Positions, or a grid of four lights by eight beats
// drawn from the effect's own generated cues. The grid's random draws are
// seeded by the kind, so a tile looks the same every time.
import { memo } from "react";
import { seededRandom } from "../effects/engine";
import { generateEffect, orderGroups } from "../effects/generators";
import { BAR, BEAT, colorAt, intensityAt, type CueLists } from "../effects/tracks";
import { movementShape, type Aim } from "../decode/movement";
import type { Rgb } from "../show/colors";
import { effectKinds, effectPalettes, isEffectKind, paletteColors, type EffectOptions } from "../show/effectKinds";
import { newEffect } from "../show/scenes";
import { colorHex } from "./controls";

const round2 = (v: number) => Math.round(v * 100) / 100;

/** The colours of a palette's strip: the first palette's for "random" and for an id no palette has. */
export const paletteStrip = (palette: string): readonly Rgb[] => paletteColors(palette) ?? effectPalettes[0].colors;

/** The unit shape's path in a 100 × 34 picture: 97 points around one turn. */
export function movementPicturePath(shape: number): string {
  const at: Aim = { pan: 0, tilt: 0 };
  const points: string[] = [];
  for (let k = 0; k <= 96; k++) {
    movementShape(shape, (k / 96) * 2 * Math.PI, at);
    points.push(`${(50 + 30 * at.pan).toFixed(1)},${(17 - 13 * at.tilt).toFixed(1)}`);
  }
  return `M${points.join("L")}`;
}

// ------------------------------------------------------------------ the grid

const LIGHTS = 4;
const BEATS = 8;
const WARM_WHITE: Rgb = [244, 241, 232];
const EMPTY = "rgba(255, 255, 255, 0.1)";

interface Sample {
  level: number;
  color: Rgb | null;
}

/** A sample's colour: faint white when dark, else its colour (warm white without one) by its level. */
export function sampleColor({ level, color }: Sample): string {
  if (level <= 0) return EMPTY;
  const [r, g, b] = color ?? WARM_WHITE;
  return `rgba(${r}, ${g}, ${b}, ${round2(0.12 + 0.88 * level)})`;
}

function sampleAt(lists: Partial<CueLists> | undefined, t: number): Sample {
  const color = lists?.colors ? colorAt(lists.colors, t) : null;
  let level = 0;
  if (lists?.intensity) level = intensityAt(lists.intensity, t) ?? 0;
  else if (lists?.colors) level = color !== null ? 1 : 0;
  else if (lists?.strobes) level = lists.strobes.some((b) => b.start <= t && t < b.end) ? 1 : 0;
  return { level, color };
}

const sameSample = (a: Sample, b: Sample) =>
  a.level === b.level && (a.color === null ? b.color === null : b.color !== null && a.color.every((c, i) => c === b.color![i]));

/**
 * The grid of an effect's options: per light (4 rows) and beat (8 columns)
 * the colours of the cell, one when its four samples agree, else four bands.
 */
export function diagramCells(options: EffectOptions): string[][][] {
  const lights = Array.from({ length: LIGHTS }, (_, i) => ({ id: String(i), x: i, head: false }));
  const cues = generateEffect(newEffect("diagram", options), 0, 2 * BAR, lights, seededRandom(`diagram:${options.kind}`));
  const info = isEffectKind(options.kind) ? effectKinds[options.kind] : undefined;
  const strongest = info !== undefined && (info.category === "Chase" || info.cues.every((c) => c === "strobe"));
  return lights.map((light) =>
    Array.from({ length: BEATS }, (_, c) => {
      const samples = [0, 1, 2, 3].map((i) => sampleAt(cues.get(light.id), (c + (i + 0.5) / 4) * BEAT));
      if (strongest) {
        const best = samples.reduce((a, b) => (b.level > a.level ? b : a));
        return [sampleColor({ level: best.level > 0 ? 1 : 0, color: best.color })];
      }
      return samples.every((s) => sameSample(s, samples[0])) ? [sampleColor(samples[0])] : samples.map(sampleColor);
    }),
  );
}

/** How bright each of six lights in a row is drawn for an order: the k-th group of n fired at 1 − k/(n − 1)·0.8. */
export function orderDots(order: string): number[] {
  const groups = orderGroups(
    Array.from({ length: 6 }, (_, i) => ({ id: String(i), x: i, head: false })),
    order,
  );
  const dots = new Array<number>(6).fill(0.2);
  const n = groups.length;
  groups.forEach((group, k) => {
    for (const light of group) dots[light.x] = n === 1 ? 1 : round2(1 - (k / (n - 1)) * 0.8);
  });
  return dots;
}

// ------------------------------------------------------------------ drawing

/** CSS colours as equal hard bands from left to right. */
export function hardBands(colors: readonly string[]): string {
  if (colors.length === 1) return colors[0];
  const step = 100 / colors.length;
  return `linear-gradient(to right, ${colors.map((c, i) => `${c} ${round2(i * step)}% ${round2((i + 1) * step)}%`).join(", ")})`;
}

/** A strip of colours in equal hard bands. */
export function ColorStripe({ colors }: { colors: readonly Rgb[] }) {
  return <span className="effect-strip" aria-hidden="true" style={{ background: hardBands(colors.map(colorHex)) }} />;
}

function PositionsPicture({ kind }: { kind: string }) {
  const circles = [18, 50, 82];
  return (
    <svg className="effect-diagram-svg" viewBox="0 0 100 34" aria-hidden="true">
      {circles.map((x, i) => (
        <circle key={x} cx={x} cy={17} r={7} className={i === 1 && kind !== "position-chase" ? "filled" : undefined} />
      ))}
      {kind === "position-chase" && (
        <>
          <path className="arrow" d="M28,17H40M36,13.5L40,17L36,20.5" />
          <path className="arrow" d="M60,17H72M68,13.5L72,17L68,20.5" />
        </>
      )}
      {kind === "random-position" && <path className="arrow dashed" d="M22,9C34,-3 66,-3 78,9M72,8.5L78,9L77,3" />}
      {kind === "change-and-hold" && <path className="pause" d="M47.5,13.5V20.5M52.5,13.5V20.5" />}
    </svg>
  );
}

/** The picture of an effect's options on a tile. */
export const EffectDiagram = memo(function EffectDiagram({ options }: { options: EffectOptions }) {
  const kind = options.kind;
  if (kind === "palette") return <ColorStripe colors={paletteStrip(String(options.palette))} />;
  if (kind === "movement")
    return (
      <svg className="effect-diagram-svg" viewBox="0 0 100 34" aria-hidden="true">
        <path className="path" d={movementPicturePath(Number(options.shape))} />
      </svg>
    );
  if (kind === "random-position" || kind === "change-and-hold" || kind === "position-chase") return <PositionsPicture kind={kind} />;
  const cells = diagramCells(options);
  return (
    <span className="effect-grid" aria-hidden="true">
      {cells.map((row, r) => (
        <span key={r} className="effect-grid-row">
          {row.map((cell, c) => (
            <span key={c} className="effect-grid-cell" style={{ background: hardBands(cell) }} />
          ))}
        </span>
      ))}
    </span>
  );
});
