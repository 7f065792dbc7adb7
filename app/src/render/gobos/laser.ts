// Line drawings of laser patterns: polylines in the square −1..1. The two
// scattered pictures come from a seeded generator, so they are the same on
// every start.

import type { Canvas2D } from "./pictures";

export type Point = [number, number];
export type Polyline = Point[];

/** n + 1 points of a circle arc from `from` to `to` (radians). */
export function arc(cx: number, cy: number, radius: number, from: number, to: number, n = 24): Polyline {
  return Array.from({ length: n + 1 }, (_, k): Point => {
    const a = from + ((to - from) * k) / n;
    return [cx + radius * Math.cos(a), cy + radius * Math.sin(a)];
  });
}

/** The closed outline of a rectangle, five points. */
export function rect(x0: number, y0: number, x1: number, y1: number): Polyline {
  return [
    [x0, y0],
    [x1, y0],
    [x1, y1],
    [x0, y1],
    [x0, y0],
  ];
}

/** The point at distance d along a polyline. */
function along(line: Polyline, d: number): Point {
  let rest = d;
  for (let i = 1; i < line.length; i++) {
    const [x0, y0] = line[i - 1];
    const [x1, y1] = line[i];
    const len = Math.hypot(x1 - x0, y1 - y0);
    if (rest <= len || i === line.length - 1) {
      const f = len > 0 ? Math.min(1, rest / len) : 0;
      return [x0 + (x1 - x0) * f, y0 + (y1 - y0) * f];
    }
    rest -= len;
  }
  return line[line.length - 1];
}

/** `count` dashes along a polyline, each covering `duty` of its share and drawn as 5 points. */
export function dashes(line: Polyline, count: number, duty = 0.55): Polyline[] {
  let total = 0;
  for (let i = 1; i < line.length; i++) total += Math.hypot(line[i][0] - line[i - 1][0], line[i][1] - line[i - 1][1]);
  return Array.from({ length: count }, (_, k) => {
    const start = (k / count) * total;
    const span = (duty / count) * total;
    return Array.from({ length: 5 }, (_, i) => along(line, start + (span * i) / 4));
  });
}

/** The Park–Miller minimal standard generator: values in [0, 1). */
export function parkMiller(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 16807) % 2147483647;
    return (state - 1) / 2147483646;
  };
}

/** Short horizontal strokes at random places: x = x0 + xs·u1, y = y0 + ys·u2 (u1 drawn first). */
export function scatteredStrokes(count: number, seed: number, x0: number, xs: number, y0: number, ys: number, length: number): Polyline[] {
  const next = parkMiller(seed);
  return Array.from({ length: count }, () => {
    const x = x0 + xs * next();
    const y = y0 + ys * next();
    return [
      [x, y],
      [x + length, y],
    ];
  });
}

const PI = Math.PI;
const line: Polyline = [
  [-1, 0],
  [1, 0],
];

export const LASER_PICTURES: Readonly<Record<string, readonly Polyline[]>> = {
  circle: [arc(0, 0, 1, 0, 2 * PI, 48)],
  "circle-gaps": [0, 1, 2, 3].map((k) => arc(0, 0, 1, (k * PI) / 2 + 0.2, ((k + 1) * PI) / 2 - 0.2, 12)),
  triangle: [
    [
      [-1, 0.85],
      [1, 0.85],
      [0, -0.95],
      [-1, 0.85],
    ],
  ],
  square: [rect(-0.9, -0.9, 0.9, 0.9)],
  "square-dashed": dashes(rect(-0.9, -0.9, 0.9, 0.9), 12),
  "square-in-square": [rect(-0.9, -0.9, 0.9, 0.9), rect(-0.45, -0.45, 0.45, 0.45)],
  plus: [
    [
      [-0.3, 0.9],
      [0.3, 0.9],
      [0.3, 0.3],
      [0.9, 0.3],
      [0.9, -0.3],
      [0.3, -0.3],
      [0.3, -0.9],
      [-0.3, -0.9],
      [-0.3, -0.3],
      [-0.9, -0.3],
      [-0.9, 0.3],
      [-0.3, 0.3],
      [-0.3, 0.9],
    ],
  ],
  star: [
    Array.from({ length: 11 }, (_, k): Point => {
      const a = PI / 2 + (k * PI) / 5;
      const r = k % 2 === 0 ? 1 : 0.42;
      return [r * Math.cos(a), r * Math.sin(a)];
    }),
  ],
  step: [
    [
      [-0.9, -0.9],
      [0.9, -0.9],
      [0.9, 0.9],
      [0.3, 0.9],
      [0.3, -0.3],
      [-0.9, -0.3],
      [-0.9, -0.9],
    ],
  ],
  bowtie: [
    [
      [-1, 0.8],
      [1, -0.8],
      [1, 0.8],
      [-1, -0.8],
      [-1, 0.8],
    ],
  ],
  spiral: [
    Array.from({ length: 73 }, (_, k): Point => {
      const f = k / 72;
      const a = 5.2 * PI * f;
      const r = 0.12 + 0.88 * f;
      return [r * Math.cos(a), r * Math.sin(a)];
    }),
  ],
  "arcs-apart": [arc(-1.2, 0, 0.9, -0.9, 0.9, 16), arc(1.2, 0, 0.9, PI - 0.9, PI + 0.9, 16)],
  hook: [arc(0, 0, 0.8, -0.3, 1.6 * PI, 28)],
  "arcs-diagonal": [arc(0.2, -0.2, 1, 0.55 * PI, 0.9 * PI, 12), arc(-0.2, 0.2, 1, -0.45, -0.1, 12)],
  "two-triangles": [
    [
      [-1, 0.5],
      [1, 0.5],
      [0.5, -0.4],
      [0, 0.5],
      [-0.5, -0.4],
      [-1, 0.5],
    ],
  ],
  zigzag: [Array.from({ length: 9 }, (_, k): Point => [-1 + 0.25 * k, k % 2 === 0 ? 0.25 : -0.25])],
  v: [
    [
      [-0.7, 0.9],
      [0, -0.9],
      [0.7, 0.9],
    ],
  ],
  m: [
    [
      [-0.8, -0.9],
      [-0.5, 0.9],
      [0, -0.4],
      [0.5, 0.9],
      [0.8, -0.9],
    ],
  ],
  meander: [
    [
      [-0.6, 0.9],
      [0.6, 0.9],
      [0.6, 0.3],
      [-0.6, 0.3],
      [-0.6, -0.3],
      [0.6, -0.3],
      [0.6, -0.9],
      [-0.6, -0.9],
    ],
  ],
  line: [line],
  "line-dashed": dashes(line, 3, 0.7),
  "line-dashed-bold": dashes(line, 3, 0.85),
  "two-lines": [
    [
      [-1, 0.7],
      [1, 0.7],
    ],
    [
      [-1, -0.7],
      [1, -0.7],
    ],
  ],
  cross: [
    [
      [-1, 0],
      [1, 0],
    ],
    [
      [0, 1],
      [0, -1],
    ],
  ],
  "two-dashes": [
    [
      [0.3, 0.7],
      [1, 0.7],
    ],
    [
      [-1, -0.7],
      [-0.3, -0.7],
    ],
  ],
  "four-corners": [
    [
      [-1, 0.3],
      [-0.4, 0.9],
    ],
    [
      [0.4, 0.9],
      [1, 0.3],
    ],
    [
      [1, -0.3],
      [0.4, -0.9],
    ],
    [
      [-0.4, -0.9],
      [-1, -0.3],
    ],
  ],
  "two-squares": [rect(0.55, 0.45, 0.8, 0.7), rect(-0.8, -0.7, -0.55, -0.45)],
  "four-squares": [
    rect(-0.8, 0.45, -0.55, 0.7),
    rect(0.55, 0.45, 0.8, 0.7),
    rect(-0.8, -0.7, -0.55, -0.45),
    rect(0.55, -0.7, 0.8, -0.45),
  ],
  "small-circle": [arc(0, -0.3, 0.18, 0, 2 * PI, 20)],
  "line-dotted": dashes(line, 12, 0.4),
  "arc-dashed": dashes(arc(0, 0.9, 1.2, 1.2 * PI, 1.8 * PI, 24), 8, 0.6),
  dots: scatteredStrokes(64, 11, -1, 1.97, -1, 2, 0.03),
  scatter: scatteredStrokes(14, 7, -0.6, 1.2, -0.8, 1.6, 0.12),
};

/** A laser picture drawn in a colour on black into a square of the given size; an unknown name draws nothing on the black. */
export function drawLaserPicture(ctx: Canvas2D, name: string | undefined, size: number, colour: string): void {
  ctx.save();
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, size, size);
  const lines = name !== undefined && Object.hasOwn(LASER_PICTURES, name) ? LASER_PICTURES[name] : [];
  const scale = size * 0.4;
  ctx.strokeStyle = colour;
  ctx.lineWidth = Math.max(1, size / 24);
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  for (const line of lines) {
    ctx.beginPath();
    line.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(size / 2 + x * scale, size / 2 + y * scale) : ctx.lineTo(size / 2 + x * scale, size / 2 + y * scale)));
    ctx.stroke();
  }
  ctx.restore();
}
