// A spot's gobo picture as the beam carries it: the fixed and the rotating
// gobo combined, and the light it throws with the prism's copies.

import { CanvasTexture, ClampToEdgeWrapping, SRGBColorSpace } from "three";
import { type PictureCanvas, PICTURE_SIZE, context2d, createCanvas, goboPicture } from "./pictures";

export interface GoboPictureState {
  fixed?: string;
  fixedDeg: number;
  rotating?: string;
  rotatingDeg: number;
  /** Prism facet count; 0 = no prism. */
  facets: number;
  prismDeg: number;
  prismSpread: number;
}

function drawRotated(ctx: ReturnType<typeof context2d>, image: PictureCanvas, deg: number, size: number): void {
  ctx.save();
  ctx.translate(size / 2, size / 2);
  ctx.rotate((deg * Math.PI) / 180);
  ctx.drawImage(image as unknown as CanvasImageSource, -size / 2, -size / 2, size, size);
  ctx.restore();
}

/** Draws the combined picture into the beam canvas and the thrown light into the light canvas (both of one size). */
export function composeGobo(state: GoboPictureState, beam: PictureCanvas, light: PictureCanvas): void {
  const r = beam.width;
  const b = context2d(beam);
  b.save();
  b.globalCompositeOperation = "source-over";
  b.fillStyle = "#000";
  b.fillRect(0, 0, r, r);
  drawRotated(b, goboPicture(state.fixed ?? "open", r), state.fixedDeg, r);
  // Light passes only where both pictures are white.
  b.globalCompositeOperation = "multiply";
  drawRotated(b, goboPicture(state.rotating ?? "open", r), state.rotatingDeg, r);
  b.restore();

  const l = context2d(light);
  l.save();
  l.globalCompositeOperation = "source-over";
  l.fillStyle = "#000";
  l.fillRect(0, 0, r, r);
  l.globalCompositeOperation = "lighter";
  if (state.facets > 0) {
    const n = 1 / (1 + state.prismSpread);
    for (let k = 0; k < state.facets; k++) {
      const angle = ((state.prismDeg + (k / state.facets) * 360) * Math.PI) / 180;
      const shift = 0.47 * r * state.prismSpread * n;
      const cx = r / 2 + Math.cos(angle) * shift;
      const cy = r / 2 + Math.sin(angle) * shift;
      const side = r * n;
      l.drawImage(beam as unknown as CanvasImageSource, cx - side / 2, cy - side / 2, side, side);
    }
  } else {
    l.drawImage(beam as unknown as CanvasImageSource, 0, 0, r, r);
  }
  l.restore();
}

/** The key of what a state shows: angles in whole degrees, the spread in hundredths. */
export function goboKey(state: GoboPictureState): string {
  return [
    state.fixed ?? "",
    Math.round(state.fixedDeg),
    state.rotating ?? "",
    Math.round(state.rotatingDeg),
    state.facets,
    Math.round(state.prismDeg),
    state.prismSpread.toFixed(2),
  ].join("|");
}

/** The two textures of one spot visual, recomposed only when the picture changes. */
export class GoboTextures {
  readonly beam: CanvasTexture;
  readonly light: CanvasTexture;
  private readonly beamCanvas: PictureCanvas;
  private readonly lightCanvas: PictureCanvas;
  key = "";

  constructor(size = PICTURE_SIZE) {
    this.beamCanvas = createCanvas(size);
    this.lightCanvas = createCanvas(size);
    this.beam = GoboTextures.texture(this.beamCanvas);
    this.light = GoboTextures.texture(this.lightCanvas);
  }

  private static texture(canvas: PictureCanvas): CanvasTexture {
    const texture = new CanvasTexture(canvas as unknown as HTMLCanvasElement);
    texture.colorSpace = SRGBColorSpace;
    texture.wrapS = ClampToEdgeWrapping;
    texture.wrapT = ClampToEdgeWrapping;
    return texture;
  }

  /** Redraws both textures when the state's key changed; answers whether it did. */
  update(state: GoboPictureState): boolean {
    const key = goboKey(state);
    if (key === this.key) return false;
    this.key = key;
    composeGobo(state, this.beamCanvas, this.lightCanvas);
    this.beam.needsUpdate = true;
    this.light.needsUpdate = true;
    return true;
  }

  /** True when neither picture is set or both are "open". */
  static isOpen(state: Pick<GoboPictureState, "fixed" | "rotating">): boolean {
    const open = (name: string | undefined) => name === undefined || name === "open";
    return open(state.fixed) && open(state.rotating);
  }

  dispose(): void {
    this.beam.dispose();
    this.light.dispose();
  }
}
