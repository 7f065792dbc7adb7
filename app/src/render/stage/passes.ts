// The stage's post-processing chain: the scene, the beam volumes in their own
// buffer, the air laid over both, the bloom and the output pass. The view
// drives it once a frame (`begin`, `end`, `render`) and compiles its materials
// ahead of drawing through `warmUpScene`.

import * as THREE from "three";
import { EffectComposer } from "three/examples/jsm/postprocessing/EffectComposer.js";
import { OutputPass } from "three/examples/jsm/postprocessing/OutputPass.js";
import { RenderPass } from "three/examples/jsm/postprocessing/RenderPass.js";
import { UnrealBloomPass } from "three/examples/jsm/postprocessing/UnrealBloomPass.js";
import { AirPass, BeamsPass } from "../beams";

const BLOOM = { strength: 0.85, radius: 0.55, threshold: 0.82 };

/**
 * The passes' full-screen triangle: positions and uvs, no normals, as the passes draw with (a program depends on
 * the attributes, so warming up on other geometry compiles programs the passes never use).
 */
const PASS_QUAD = new THREE.BufferGeometry()
  .setAttribute("position", new THREE.Float32BufferAttribute([-1, 3, 0, -1, -1, 0, 3, -1, 0], 3))
  .setAttribute("uv", new THREE.Float32BufferAttribute([0, 2, 0, 0, 2, 0], 2));

export class StagePasses {
  private readonly composer: EffectComposer;
  /** The beam volumes' own buffer, and the air pass that lays it and the air over the scene. */
  private readonly beams: BeamsPass;
  private readonly air: AirPass;
  private readonly bloom: UnrealBloomPass;
  private readonly output = new OutputPass();
  /** Full-screen quads carrying the passes' materials, compiled ahead with the scene. */
  private readonly quads = new THREE.Scene();
  private low = false;

  constructor(renderer: THREE.WebGLRenderer, scene: THREE.Scene, camera: THREE.PerspectiveCamera) {
    this.composer = new EffectComposer(renderer);
    this.composer.addPass(new RenderPass(scene, camera));
    this.beams = new BeamsPass(scene, camera);
    this.composer.addPass(this.beams);
    this.air = new AirPass(this.composer, camera);
    this.air.setBeams(this.beams.target.texture);
    this.composer.addPass(this.air);
    this.bloom = new UnrealBloomPass(new THREE.Vector2(256, 256), BLOOM.strength, BLOOM.radius, BLOOM.threshold);
    this.composer.addPass(this.bloom);
    this.composer.addPass(this.output);
  }

  /** The buffer the scene is drawn into: programs compiled for it are the ones the frames use. */
  get target(): THREE.WebGLRenderTarget {
    return this.composer.readBuffer;
  }

  /** Scales the bloom's strength (1: its normal strength). */
  setBloom(v: number): void {
    this.bloom.strength = BLOOM.strength * v;
  }

  /** Low quality goes without the bloom, with flat air and half-size beam buffers. */
  setLow(low: boolean): void {
    if (low === this.low) return;
    this.low = low;
    this.bloom.enabled = !low;
    this.air.setFlat(low);
    this.beams.scale = low ? 0.5 : 1;
  }

  /** Starts a frame's air; `light` is the light view's. */
  begin(now: number, light: boolean): void {
    this.air.begin(now, light);
  }

  /** Ends a frame's air at `haze`; true while the air still drifts (the next frame differs). */
  end(haze: number): boolean {
    this.air.end(haze);
    this.beams.enabled = this.air.enabled;
    return this.air.drifting;
  }

  /** Draws the picture; without `bloom` this one picture goes without it. */
  render(dt: number, bloom = true): void {
    const enabled = this.bloom.enabled;
    if (!bloom) this.bloom.enabled = false;
    this.composer.render(dt);
    this.bloom.enabled = enabled;
  }

  setSize(w: number, h: number): void {
    this.composer.setSize(w, h);
  }

  setPixelRatio(r: number): void {
    this.composer.setPixelRatio(r);
  }

  /** The air, output and (unless low) bloom materials on quads, as the composer will draw them next. */
  warmUpScene(): THREE.Scene {
    const defines = this.output.material.defines;
    if (Object.keys(defines).length === 0) {
      defines.SRGB_TRANSFER = "";
      defines.ACES_FILMIC_TONE_MAPPING = "";
    }
    const b = this.bloom;
    const materials: THREE.Material[] = [this.air.material, this.output.material];
    if (!this.low) materials.push(b.materialHighPassFilter, ...b.separableBlurMaterials, b.compositeMaterial, b.blendMaterial);
    const quads = this.quads;
    while (quads.children.length < materials.length) quads.add(new THREE.Mesh(PASS_QUAD));
    quads.children.forEach((q, i) => {
      q.visible = i < materials.length;
      if (q.visible) (q as THREE.Mesh).material = materials[i];
    });
    return quads;
  }

  /** Frees the render, beam, air, bloom and output passes and the shared quad. */
  dispose(): void {
    PASS_QUAD.dispose();
    for (const pass of this.composer.passes) pass.dispose();
    this.composer.dispose();
  }
}
