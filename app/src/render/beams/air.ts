// The glow of the air around the rig. Every visible beam adds its light to
// one of six clusters by its x position; each cluster is then one soft light
// source that the air pass integrates along every pixel's ray, analytically,
// so the cost does not grow with the number of beams. The pass also lays the
// beams buffer over the scene (alone, without air, in the flat version).

import * as THREE from "three";
import type { EffectComposer } from "three/examples/jsm/postprocessing/EffectComposer.js";
import { FullScreenQuad, Pass } from "three/examples/jsm/postprocessing/Pass.js";
import { DRIFT_1, DRIFT_2, HAZE_GLSL, hazeContrast, hazeDrift, hazeUniforms, withHaze } from "./haze";

export const AIR_CLUSTERS = 6;

type V3 = { x: number; y: number; z: number };

/** The six accumulators and what they give the air pass. */
export class AirClusters {
  /** Per cluster: power, colour × power (3), point × power (3), |point|² × power, softness² × power. */
  readonly sums = new Float64Array(AIR_CLUSTERS * 9);
  /** xyz: where, w: size² (m²). */
  readonly air = Array.from({ length: AIR_CLUSTERS }, () => new THREE.Vector4(0, -100, 0, 1));
  /** Linear light. */
  readonly colors = Array.from({ length: AIR_CLUSTERS }, () => new THREE.Vector3());
  /** Whether any beam added light since the last clear. */
  power = 0;
  /** The power-weighted mean point of all clusters. */
  readonly rig = new THREE.Vector3();

  clear(): void {
    this.sums.fill(0);
    this.power = 0;
  }

  /** A beam of power p, linear colour c, at `point`, with softness s (m). */
  add(p: number, c: { r: number; g: number; b: number }, point: V3, s: number): void {
    if (!(p > 0)) return;
    const o = Math.min(5, Math.max(0, (point.x + 7.5) / 3));
    const i = Math.min(4, Math.floor(o));
    const f = o - i;
    this.addTo(i, (1 - f) * p, c, point, s);
    this.addTo(i + 1, f * p, c, point, s);
    this.power += p;
  }

  private addTo(i: number, w: number, c: { r: number; g: number; b: number }, p: V3, s: number): void {
    if (w <= 0) return;
    const k = i * 9;
    const a = this.sums;
    a[k] += w;
    a[k + 1] += c.r * w;
    a[k + 2] += c.g * w;
    a[k + 3] += c.b * w;
    a[k + 4] += p.x * w;
    a[k + 5] += p.y * w;
    a[k + 6] += p.z * w;
    a[k + 7] += (p.x * p.x + p.y * p.y + p.z * p.z) * w;
    a[k + 8] += s * s * w;
  }

  /** Turns the sums into the air uniforms for the given haze. */
  finish(haze: number): void {
    const a = this.sums;
    let total = 0;
    this.rig.set(0, 0, 0);
    for (let i = 0; i < AIR_CLUSTERS; i++) {
      const k = i * 9;
      const w = a[k];
      if (w > 0) {
        const mx = a[k + 4] / w;
        const my = a[k + 5] / w;
        const mz = a[k + 6] / w;
        const spread = Math.max(0, a[k + 7] / w - (mx * mx + my * my + mz * mz));
        this.air[i].set(mx, my, mz, a[k + 8] / w + spread);
        this.colors[i].set(a[k + 1], a[k + 2], a[k + 3]).multiplyScalar(0.005 * haze);
        this.rig.x += a[k + 4];
        this.rig.y += a[k + 5];
        this.rig.z += a[k + 6];
        total += w;
      } else {
        this.air[i].set(0, -100, 0, 1);
        this.colors[i].set(0, 0, 0);
      }
    }
    if (total > 0) this.rig.multiplyScalar(1 / total);
  }
}

/** The clusters of the view whose frame is being stepped: beams add their light here. */
let current: AirClusters | null = null;

/** Adds a beam's light to the air of the frame being stepped (nothing outside a frame). */
export function addToAir(p: number, c: { r: number; g: number; b: number }, point: V3, s: number): void {
  current?.add(p, c, point, s);
}

const reducedMotion: MediaQueryList | null =
  typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;

const AIR_VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
`;

const AIR_FRAGMENT = /* glsl */ `
#define CLUSTERS ${AIR_CLUSTERS}
uniform sampler2D tColor;
uniform sampler2D tDepth;
uniform sampler2D tBeams;
uniform mat4 uProjInv;
uniform mat4 uCamWorld;
uniform vec3 uCamPos;
uniform vec4 uAir[CLUSTERS];
uniform vec3 uAirColor[CLUSTERS];
uniform float uRigDist;
varying vec2 vUv;
${HAZE_GLSL}

vec3 worldAt(vec2 uv, float depth) {
  vec4 v = uProjInv * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
  return (uCamWorld * vec4(v.xyz / v.w, 1.0)).xyz;
}

void main() {
  vec4 base = texture2D(tColor, vUv);
  vec3 beams = texture2D(tBeams, vUv).rgb;
#ifdef AIR_FLAT
  gl_FragColor = vec4(base.rgb + beams, base.a);
#else
  float depth = texture2D(tDepth, vUv).r;
  vec3 far = worldAt(vUv, depth < 1.0 ? depth : 0.999);
  vec3 ray = far - uCamPos;
  vec3 dir = normalize(ray);
  float T = depth < 1.0 ? min(length(ray), 40.0) : 40.0;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < CLUSTERS; i++) {
    vec3 toC = uAir[i].xyz - uCamPos;
    float tc = dot(toC, dir);
    float closest2 = max(0.0, dot(toC, toC) - tc * tc);
    float h = sqrt(closest2 + uAir[i].w);
    sum += uAirColor[i] * (atan((T - tc) / h) + atan(tc / h)) / h * exp(-h / 3.5);
  }
  sum *= mix(1.0, hazeDensity(uCamPos + dir * min(T, uRigDist)), 0.5);
  vec3 air = 0.02 * (1.0 - exp(-sum / 0.02));
  gl_FragColor = vec4(base.rgb + beams + air, base.a);
#endif
}
`;

/** The air: its clusters, its clock and its full-screen pass. */
export class AirPass extends Pass {
  readonly clusters = new AirClusters();
  readonly material: THREE.ShaderMaterial;
  private readonly quad: FullScreenQuad;
  private readonly camera: THREE.Camera;
  private beams: THREE.Texture | null = null;
  private clock = 0;
  private last: number | null = null;
  private flat = false;
  private readonly depthTextures: THREE.DepthTexture[] = [];

  /** Gives both buffers of the composer depth textures, which this pass and the beams pass read. */
  constructor(composer: EffectComposer, camera: THREE.Camera) {
    super();
    this.camera = camera;
    for (const target of [composer.renderTarget1, composer.renderTarget2]) {
      const depth = new THREE.DepthTexture(target.width, target.height);
      target.depthTexture = depth;
      this.depthTextures.push(depth);
    }
    this.material = new THREE.ShaderMaterial({
      name: "AirPass",
      uniforms: withHaze(
        {
          tColor: { value: null },
          tDepth: { value: null },
          tBeams: { value: null },
          uProjInv: { value: new THREE.Matrix4() },
          uCamWorld: { value: new THREE.Matrix4() },
          uCamPos: { value: new THREE.Vector3() },
          uAir: { value: this.clusters.air },
          uAirColor: { value: this.clusters.colors },
          uRigDist: { value: 8 },
        },
        // drawn only when beams add light, whose materials made the noise: a page without beams never works it out
        false,
      ),
      vertexShader: AIR_VERTEX,
      fragmentShader: AIR_FRAGMENT,
      depthTest: false,
      depthWrite: false,
    });
    this.quad = new FullScreenQuad(this.material);
    this.enabled = false;
  }

  /** The texture of the beams buffer laid over the scene. */
  setBeams(texture: THREE.Texture | null): void {
    this.beams = texture;
  }

  /** The flat version: beams over the scene, no air, no haze detail. */
  setFlat(on: boolean): void {
    if (on === this.flat) return;
    this.flat = on;
    if (on) this.material.defines.AIR_FLAT = "";
    else delete this.material.defines.AIR_FLAT;
    this.material.needsUpdate = true;
  }

  get isFlat(): boolean {
    return this.flat;
  }

  /** After `end`: the haze shows and drifts, so the next frame differs (not under reduced motion). */
  get drifting(): boolean {
    return this.enabled && !reducedMotion?.matches;
  }

  /**
   * Before the fixtures update: the haze clock advances (not under reduced
   * motion), the drifts follow it and the clusters are cleared. `light`
   * turns the detail octave off as the flat version does.
   */
  begin(now: number, light = false): void {
    if (this.last !== null && !reducedMotion?.matches) this.clock += Math.max(0, now - this.last);
    this.last = now;
    const t = this.clock / 1000;
    hazeDrift(t, DRIFT_1, hazeUniforms.uHazeDrift1.value);
    hazeDrift(t, DRIFT_2, hazeUniforms.uHazeDrift2.value);
    hazeUniforms.uHazeDetail.value = light || this.flat ? 0 : 1;
    this.clusters.clear();
    current = this.clusters;
  }

  /** After the fixtures update: the air uniforms from what the beams added; enables the pass when there is light. */
  end(haze: number): void {
    if (current === this.clusters) current = null;
    hazeUniforms.uHazeContrast.value = hazeContrast(haze);
    this.clusters.finish(haze);
    this.enabled = this.clusters.power > 0 && haze > 0.001;
    const cam = this.camera.getWorldPosition(this.material.uniforms.uCamPos.value as THREE.Vector3);
    this.material.uniforms.uRigDist.value = this.clusters.power > 0 ? cam.distanceTo(this.clusters.rig) : 8;
  }

  override render(renderer: THREE.WebGLRenderer, writeBuffer: THREE.WebGLRenderTarget, readBuffer: THREE.WebGLRenderTarget): void {
    const u = this.material.uniforms;
    u.tColor.value = readBuffer.texture;
    u.tDepth.value = readBuffer.depthTexture;
    u.tBeams.value = this.beams;
    (u.uProjInv.value as THREE.Matrix4).copy(this.camera.projectionMatrixInverse);
    (u.uCamWorld.value as THREE.Matrix4).copy(this.camera.matrixWorld);
    this.camera.getWorldPosition(u.uCamPos.value as THREE.Vector3);
    renderer.setRenderTarget(this.renderToScreen ? null : writeBuffer);
    this.quad.render(renderer);
    u.tColor.value = u.tDepth.value = u.tBeams.value = null;
  }

  override dispose(): void {
    if (current === this.clusters) current = null;
    this.material.dispose();
    this.quad.dispose();
    for (const d of this.depthTextures) d.dispose();
  }
}
