// The stage's shader warm-up: after the first picture, the programs the
// frames will draw with (hidden parts, the objects' variants, the passes'
// materials) compile ahead, while the previous picture stays on the canvas
// for at most `HOLD_MS`. The view tells it what changed and asks it, each
// frame, whether to hold.

import * as THREE from "three";
import type { MirrorFloor, ObjectLayer } from "../objects";
import type { StagePasses } from "./passes";

/** The longest a frame holds the previous picture for shaders being compiled (ms). */
const HOLD_MS = 1000;

/** What the warm-up compiles with, lent by the view. */
export interface WarmUpParts {
  renderer: THREE.WebGLRenderer;
  scene: THREE.Scene;
  camera: THREE.Camera;
  objects: ObjectLayer;
  passes: StagePasses;
  mirror: () => MirrorFloor | null;
  /** A picture was rendered: warm-ups wait for the first one. */
  drawnOnce: () => boolean;
  /** Asks for a frame: the compiled programs are ready. */
  invalidate: () => void;
}

export class ShaderWarmUp {
  /** The whole scene is to compile again (new parts, another quality). */
  private scene = true;
  /** The objects are to compile again. */
  private objects = false;
  /** The first picture was drawn without its warm-up, which is still to run. */
  private pending = false;
  private lights = -1;
  private holdUntil = 0;
  /** Compiles started ahead and not done yet: the hold lasts until the last of them is done. */
  private compiling = 0;

  constructor(private readonly parts: WarmUpParts) {}

  /** Parts were added to the scene, or it is drawn another way. */
  sceneChanged(): void {
    this.scene = true;
  }

  objectsChanged(): void {
    this.objects = true;
  }

  /** True while a frame holds the previous picture for shaders being compiled, or their compiling is still to start. */
  get holding(): boolean {
    return this.compiling > 0 || this.pending;
  }

  /** True while a frame at `now` should keep the previous picture. */
  holds(now: number): boolean {
    return this.compiling > 0 && now < this.holdUntil;
  }

  /** The shader programs the renderer holds. */
  programCount(): number {
    return this.parts.renderer.info.programs?.length ?? 0;
  }

  /**
   * Before a frame is drawn: the first picture compiles only the programs it draws with; the rest (hidden parts,
   * the objects' variants) compile after it, while it stays on the canvas.
   */
  beforeDraw(now: number): void {
    if (!this.scene && !this.objects) return;
    if (this.parts.drawnOnce()) this.start(now);
    else this.pending = true;
  }

  /** Compiles the objects' shader variants again when the number of lights they are drawn with changed. */
  warmObjects(): void {
    const { renderer, scene, camera, objects, passes } = this.parts;
    if (!this.parts.drawnOnce()) return;
    let lights = 0;
    scene.traverseVisible((o) => {
      if ((o as THREE.Light).isLight) lights++;
    });
    if (lights === this.lights) return;
    this.lights = lights;
    void objects.warmUp(renderer, camera, scene, passes.target).catch(() => {});
  }

  private start(now: number): void {
    if (this.pending) {
      this.pending = false;
      this.warmObjects();
    }
    const whole = this.scene;
    this.scene = this.objects = false;
    const mirror = this.parts.mirror();
    mirror?.prepare();
    const before = this.programCount();
    const parts: THREE.Object3D[] = [whole ? this.parts.scene : this.parts.objects.group];
    if (whole && mirror) parts.push(mirror.ahead());
    const done = this.compileAhead(parts, whole);
    if (this.programCount() === before) return;
    this.holdUntil = now + HOLD_MS;
    // The hold ends when every compile under way is done, whichever of them ends last.
    this.compiling++;
    void done.then(() => {
      if (--this.compiling > 0) return;
      this.holdUntil = 0;
      this.parts.invalidate();
    });
  }

  /**
   * Starts compiling `parts` (lit by the scene) and, with `passes`, the passes' materials, as the composer draws
   * them: into its buffers, whose programs differ from the screen's. Resolves when they are ready to draw with.
   */
  private compileAhead(parts: readonly THREE.Object3D[], passes: boolean): Promise<unknown> {
    const { renderer, scene, camera } = this.parts;
    const target = renderer.getRenderTarget();
    renderer.setRenderTarget(this.parts.passes.target);
    try {
      const jobs = parts.map((part) => renderer.compileAsync(part, camera, scene));
      if (passes) jobs.push(renderer.compileAsync(this.parts.passes.warmUpScene(), camera));
      return Promise.all(jobs).catch(() => {});
    } finally {
      renderer.setRenderTarget(target);
    }
  }
}
