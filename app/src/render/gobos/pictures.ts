// Gobo pictures: white on black inside a circle, drawn once per name and
// size on a small canvas. Drawings use units in which 630 units are the
// picture's radius (0.47 of the canvas); a polar position (ρ, θ) lies ρ
// units from the centre at θ degrees, 0° to the right and 90° down.

export type Canvas2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

/** A canvas as the pictures need it: a size and a 2D context. */
export interface PictureCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): Canvas2D | null;
}

export type CanvasFactory = (size: number) => PictureCanvas;

const defaultFactory: CanvasFactory = (size) => {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(size, size) as unknown as PictureCanvas;
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  return canvas as unknown as PictureCanvas;
};

let canvasFactory: CanvasFactory = defaultFactory;

/** Where new canvases come from (tests hand in their own); forgets the drawn pictures. */
export function setCanvasFactory(factory: CanvasFactory | null): void {
  canvasFactory = factory ?? defaultFactory;
  cache.clear();
}

export function createCanvas(size: number): PictureCanvas {
  return canvasFactory(size);
}

export function context2d(canvas: PictureCanvas): Canvas2D {
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas context");
  return ctx;
}

export const PICTURE_SIZE = 128;
const RADIUS_SHARE = 0.47;
const UNITS = 630;

type XY = [number, number];

const rad = (deg: number) => (deg * Math.PI) / 180;
const polar = (rho: number, deg: number): XY => [rho * Math.cos(rad(deg)), rho * Math.sin(rad(deg))];
const range = (n: number) => Array.from({ length: n }, (_, k) => k);

// ---- primitives, in units around the centre

function disc(ctx: Canvas2D, [x, y]: XY, r: number): void {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  ctx.fill();
}

/** An ellipse at a polar position, turned by its angle. */
function ellipse(ctx: Canvas2D, rho: number, deg: number, a: number, b: number): void {
  const [x, y] = polar(rho, deg);
  ctx.beginPath();
  ctx.ellipse(x, y, a, b, rad(deg), 0, 2 * Math.PI);
  ctx.fill();
}

function taperedBar(ctx: Canvas2D, deg: number, rho1: number, w1: number, rho2: number, w2: number): void {
  const [dx, dy] = [Math.cos(rad(deg)), Math.sin(rad(deg))];
  const [nx, ny] = [-dy, dx];
  ctx.beginPath();
  ctx.moveTo(rho1 * dx + w1 * nx, rho1 * dy + w1 * ny);
  ctx.lineTo(rho2 * dx + w2 * nx, rho2 * dy + w2 * ny);
  ctx.lineTo(rho2 * dx - w2 * nx, rho2 * dy - w2 * ny);
  ctx.lineTo(rho1 * dx - w1 * nx, rho1 * dy - w1 * ny);
  ctx.closePath();
  ctx.fill();
  disc(ctx, [rho1 * dx, rho1 * dy], w1);
  disc(ctx, [rho2 * dx, rho2 * dy], w2);
}

/** A leaf from P to Q: two quadratic curves bulging to the left of P→Q, filled and outlined. */
function leaf(ctx: Canvas2D, p: XY, q: XY, b1: number, b2: number, stroke: number): void {
  const [mx, my] = [(p[0] + q[0]) / 2, (p[1] + q[1]) / 2];
  const len = Math.hypot(q[0] - p[0], q[1] - p[1]) || 1;
  const [nx, ny] = [-(q[1] - p[1]) / len, (q[0] - p[0]) / len];
  ctx.beginPath();
  ctx.moveTo(p[0], p[1]);
  ctx.quadraticCurveTo(mx + nx * 2 * b1, my + ny * 2 * b1, q[0], q[1]);
  ctx.quadraticCurveTo(mx + nx * 2 * b2, my + ny * 2 * b2, p[0], p[1]);
  ctx.closePath();
  ctx.fill();
  ctx.lineWidth = stroke;
  ctx.lineJoin = "round";
  ctx.stroke();
}

function roundedRect(ctx: Canvas2D, rho: number, deg: number, w: number, h: number, r: number): void {
  const [x, y] = polar(rho, deg);
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rad(deg));
  const [x0, y0, x1, y1] = [-w / 2, -h / 2, w / 2, h / 2];
  ctx.beginPath();
  ctx.moveTo(x0 + r, y0);
  ctx.arcTo(x1, y0, x1, y1, r);
  ctx.arcTo(x1, y1, x0, y1, r);
  ctx.arcTo(x0, y1, x0, y0, r);
  ctx.arcTo(x0, y0, x1, y0, r);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

function ring(ctx: Canvas2D, rho: number, width: number): void {
  ctx.beginPath();
  ctx.arc(0, 0, rho, 0, 2 * Math.PI);
  ctx.lineWidth = width;
  ctx.stroke();
}

function stroke(ctx: Canvas2D, points: XY[], width: number): void {
  ctx.beginPath();
  points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
  ctx.lineWidth = width;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.stroke();
}

function square(ctx: Canvas2D, x: number, y: number, side: number): void {
  ctx.beginPath();
  ctx.rect(x, y, side, side);
  ctx.fill();
}

// ---- the pictures

const DOT_CLOUD: readonly [number, number, number][] = [
  [-235, -500, 52], [-80, -525, 45], [105, -530, 45], [-360, -330, 50], [-55, -295, 45], [75, -310, 45],
  [200, -255, 42], [455, -290, 60], [-160, -205, 48], [-470, -160, 45], [75, -145, 45], [285, -140, 42],
  [385, -160, 45], [-210, -65, 50], [-30, -65, 45], [170, -55, 45], [475, -50, 42], [-385, 15, 55],
  [-100, 15, 48], [310, 0, 40], [-185, 90, 50], [5, 70, 45], [140, 65, 45], [270, 135, 42], [500, 165, 58],
  [-505, 140, 55], [-85, 200, 48], [45, 250, 45], [175, 225, 42], [310, 315, 72], [-360, 295, 45],
  [-175, 365, 50], [180, 445, 42], [315, 475, 40], [5, 530, 42],
];

function snowflake(ctx: Canvas2D): void {
  for (const k of range(6)) {
    const a = -90 + 60 * k + 2;
    const b = a + 56;
    const p = polar(590, a);
    const q = polar(590, b);
    const m = polar(330, a + 28);
    ctx.beginPath();
    ctx.moveTo(p[0], p[1]);
    ctx.quadraticCurveTo(2 * m[0] - (p[0] + q[0]) / 2, 2 * m[1] - (p[1] + q[1]) / 2, q[0], q[1]);
    for (let j = 1; j <= 23; j++) {
      const f = j / 24;
      const x = q[0] + (p[0] - q[0]) * f;
      const y = q[1] + (p[1] - q[1]) * f;
      const pull = 18 * Math.sin(Math.PI * f) + 12 * Math.sin(5 * Math.PI * f);
      const r = Math.hypot(x, y) || 1;
      ctx.lineTo(x - (x / r) * pull, y - (y / r) * pull);
    }
    ctx.closePath();
    ctx.fill();
  }
  for (const k of range(6)) ellipse(ctx, 250, -90 + 60 * k, 85, 45);
  for (const a of [-112, -68, 0, 68, 112, 180]) ellipse(ctx, 150, a, 58, 28);
}

const DRAWINGS: Record<string, (ctx: Canvas2D) => void> = {
  open: (ctx) => disc(ctx, [0, 0], UNITS),
  snowflake,
  ovalRings: (ctx) => {
    for (const k of range(20)) ellipse(ctx, 540, -81 + 18 * k, 75, 48);
    for (const k of range(20)) ellipse(ctx, 405, -90 + 18 * k, 42, 32);
    for (const k of range(10)) ellipse(ctx, 265, -72 + 36 * k, 60, 45);
  },
  commas: (ctx) => {
    for (const k of range(12)) {
      const a = -90 + 30 * k;
      leaf(ctx, polar(220, a), polar(560, a), -80, -20, 50);
    }
  },
  dotCloud: (ctx) => {
    for (const [x, y, r] of DOT_CLOUD) disc(ctx, [x, y], r);
  },
  teardrops: (ctx) => {
    for (const k of range(12)) taperedBar(ctx, -90 + 30 * k, 120, 15, 500, 62);
  },
  pinwheel: (ctx) => {
    for (const k of range(9)) {
      const a = -85 + 40 * k;
      leaf(ctx, polar(150, a + 32), polar(540, a), 65, 35, 100);
    }
  },
  pebbles: (ctx) => {
    for (const k of range(8)) roundedRect(ctx, 460, 22.5 + 45 * k, 215, 260, 80);
    for (const k of range(10)) taperedBar(ctx, -108 + 36 * k, 90, 22, 178, 50);
  },
  beamDot: (ctx) => disc(ctx, [0, 0], 70),
  beamRingTiny: (ctx) => ring(ctx, 90, 60),
  beamRingSmall: (ctx) => ring(ctx, 200, 70),
  beamRingMedium: (ctx) => ring(ctx, 360, 70),
  beamRingLarge: (ctx) => ring(ctx, 540, 60),
  beamSticks: (ctx) => {
    const lines: XY[][] = [
      [[-430, -40], [-260, 230], [-60, -320]],
      [[-360, -260], [-20, -170]],
      [[140, -260], [-40, 330]],
      [[140, 330], [430, -330]],
      [[150, 30], [450, 100]],
    ];
    for (const l of lines) stroke(ctx, l, 60);
  },
  beamCross: (ctx) => {
    stroke(ctx, [[0, -600], [0, 600]], 90);
    stroke(ctx, [[-600, 0], [600, 0]], 90);
  },
  beamDotRing: (ctx) => {
    for (const k of range(12)) disc(ctx, polar(470, 30 * k), 55);
  },
  beamSwirl: (ctx) => {
    for (const k of range(3)) leaf(ctx, polar(60, 120 * k + 60), polar(540, 120 * k), 150, 70, 120);
  },
  beamBlobs: (ctx) => {
    disc(ctx, [0, 0], 170);
    for (const k of range(4)) {
      stroke(ctx, [[0, 0], polar(330, 45 + 90 * k)], 110);
      disc(ctx, polar(360, 45 + 90 * k), 150);
    }
  },
  beamDotRings: (ctx) => {
    for (const k of range(14)) disc(ctx, polar(500, (360 * k) / 14), 40);
    for (const k of range(8)) disc(ctx, polar(270, 45 * k + 22), 40);
  },
  beamSquares: (ctx) => {
    for (const x of [40, -300]) for (const y of [40, -300]) square(ctx, x, y, 260);
  },
  beamWave: (ctx) =>
    stroke(
      ctx,
      range(33).map((k): XY => {
        const x = -520 + (1040 * k) / 32;
        return [x, -110 * Math.sin((x / 520) * Math.PI)];
      }),
      60,
    ),
  beamDotClusters: (ctx) => {
    disc(ctx, [0, 0], 80);
    for (const k of range(6)) {
      disc(ctx, polar(330, 60 * k + 10), 70);
      disc(ctx, polar(480, 60 * k + 40), 40);
      disc(ctx, polar(200, 60 * k + 40), 35);
    }
  },
  beamArrows: (ctx) => {
    for (const k of range(3)) {
      const a = -150 + 120 * k;
      stroke(ctx, [polar(120, a), polar(520, a)], 55);
      stroke(ctx, [polar(380, a - 22), polar(520, a), polar(380, a + 22)], 55);
    }
  },
  beamDotRow: (ctx) => {
    for (const x of [-390, -130, 130, 390]) disc(ctx, [x, 0], 70);
  },
};

/** The picture names, in table order. */
export const GOBO_PICTURES: readonly string[] = Object.keys(DRAWINGS);

/** Draws a picture into a square canvas of the given size; unknown or missing names draw "open". */
export function drawGobo(ctx: Canvas2D, name: string | undefined, size: number): void {
  const k = size / PICTURE_SIZE;
  const centre = 64 * k;
  const radius = RADIUS_SHARE * PICTURE_SIZE * k;
  ctx.save();
  ctx.globalCompositeOperation = "source-over";
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, size, size);
  ctx.beginPath();
  ctx.arc(centre, centre, radius, 0, 2 * Math.PI);
  ctx.clip();
  ctx.translate(centre, centre);
  ctx.scale(radius / UNITS, radius / UNITS);
  ctx.fillStyle = "#fff";
  ctx.strokeStyle = "#fff";
  const draw = (name !== undefined && Object.hasOwn(DRAWINGS, name) ? DRAWINGS[name] : DRAWINGS.open)!;
  draw(ctx);
  ctx.restore();
}

const cache = new Map<string, PictureCanvas>();

/** The picture on a canvas of its own, drawn once per name and size. */
export function goboPicture(name: string | undefined, size = PICTURE_SIZE): PictureCanvas {
  const known = name !== undefined && Object.hasOwn(DRAWINGS, name) ? name : "open";
  const key = `${known}|${size}`;
  let canvas = cache.get(key);
  if (!canvas) {
    canvas = createCanvas(size);
    drawGobo(context2d(canvas), known, size);
    cache.set(key, canvas);
  }
  return canvas;
}
