// The beams pass: the beam volumes alone (camera layer 1) drawn into a buffer
// of their own, at half resolution in low quality, with the scene's depth as
// an input so each volume stops at the first surface inside its shader. It
// leaves the composer's buffers as they are; the air pass adds the result.

import * as THREE from "three";
import { Pass } from "three/examples/jsm/postprocessing/Pass.js";
import { BEAM_LAYER, volumeDepth } from "./volume";

const clear = new THREE.Color();

export class BeamsPass extends Pass {
  readonly target: THREE.WebGLRenderTarget;
  private readonly scene: THREE.Scene;
  private readonly camera: THREE.Camera;
  private width = 1;
  private height = 1;
  private _scale = 1;
  private readonly layers = new THREE.Layers();

  constructor(scene: THREE.Scene, camera: THREE.Camera) {
    super();
    this.scene = scene;
    this.camera = camera;
    this.needsSwap = false;
    this.target = new THREE.WebGLRenderTarget(1, 1, { type: THREE.HalfFloatType, depthBuffer: false });
    this.target.texture.name = "beams";
    this.enabled = false;
  }

  /** 1, or 0.5 in low quality. */
  get scale(): number {
    return this._scale;
  }

  set scale(s: number) {
    this._scale = s;
    this.setSize(this.width, this.height);
  }

  override setSize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.target.setSize(Math.max(1, Math.round(width * this._scale)), Math.max(1, Math.round(height * this._scale)));
  }

  override render(renderer: THREE.WebGLRenderer, _write: THREE.WebGLRenderTarget, readBuffer: THREE.WebGLRenderTarget): void {
    const clearAlpha = renderer.getClearAlpha();
    renderer.getClearColor(clear);
    const autoClear = renderer.autoClear;
    const background = this.scene.background;
    this.layers.mask = this.camera.layers.mask;
    this.camera.layers.set(BEAM_LAYER);
    this.scene.background = null;
    volumeDepth.use(readBuffer.depthTexture, this.target.width, this.target.height);
    try {
      renderer.setRenderTarget(this.target);
      renderer.setClearColor(0x000000, 0);
      renderer.clear(true, false, false);
      renderer.autoClear = false;
      renderer.render(this.scene, this.camera);
    } finally {
      volumeDepth.use(null, 1, 1);
      this.camera.layers.mask = this.layers.mask;
      this.scene.background = background;
      renderer.autoClear = autoClear;
      renderer.setClearColor(clear, clearAlpha);
    }
  }

  override dispose(): void {
    this.target.dispose();
  }
}
