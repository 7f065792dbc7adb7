// The ray-marched beam of a moving head: a cone mesh whose back faces march
// the camera's ray through the beam inside the shader, with the gobo across
// it, the drifting haze along it and a stop at the first surface of the scene
// (read from the depth buffer while the beams pass draws it). The volumes sit
// on camera layer 1, which only the beams pass draws.

import * as THREE from "three";
import { addToAir } from "./air";
import { LensGlow } from "./glow";
import { HAZE_GLSL, withHaze } from "./haze";

/** The camera layer of the beam volumes. */
export const BEAM_LAYER = 1;
export const VOLUME_STEPS = 14;
export const VOLUME_STEPS_GOBO = 22;
export const MAX_VOLUME_STEPS = 32;

/** Unit cone: tip at the origin, radius 1 at y = 1, open. */
const CONE = new THREE.CylinderGeometry(1, 0, 1, 24, 1, true).translate(0, 0.5, 0);

/** Frees the volumes' shared cone on the GPU (it comes back on next use). */
export function disposeVolumeCone(): void {
  CONE.dispose();
}

/** The depth input all volumes share; the beams pass fills it while it draws. */
export const volumeDepth = {
  uDepth: { value: null as THREE.Texture | null },
  uDepthTexel: { value: new THREE.Vector2(1, 1) },
  uDepthOn: { value: 0 },
  /** Every live volume material: their depth test is on only while the depth input is off. */
  materials: new Set<THREE.ShaderMaterial>(),
  /** Every live volume. */
  volumes: new Set<BeamVolume>(),
  /** Turns the depth input on (stop inside the shader) or off (depth test). */
  use(texture: THREE.Texture | null, width: number, height: number): void {
    this.uDepth.value = texture;
    this.uDepthOn.value = texture ? 1 : 0;
    this.uDepthTexel.value.set(1 / Math.max(1, width), 1 / Math.max(1, height));
    for (const m of this.materials) m.depthTest = !texture;
  },
  /** Views every volume from another eye (world space; a mirrored camera), or back from its own camera (null). */
  eyeAt(eye: THREE.Vector3 | null): void {
    for (const v of this.volumes) v.eyeAt(eye);
  },
};

export interface VolumeShape {
  /** tan of the half angle (at least 0.3°). */
  k: number;
  /** How far the apex sits behind the lens (m). */
  apex: number;
  /** Length of the cone from its apex (m). */
  length: number;
  /** The lens plane in the cone's height units. */
  y0: number;
  /** The lens glow's size (m). */
  glowSize: number;
}

/** The cone of a beam of half angle `halfDeg` from a lens of radius `lens` that stops `stop` m out. */
export function volumeShape(halfDeg: number, lens: number, stop: number): VolumeShape {
  const k = Math.tan((Math.max(0.3, halfDeg) * Math.PI) / 180);
  const apex = lens / k;
  const length = apex + Math.max(0.05, stop);
  return { k, apex, length, y0: apex / length, glowSize: Math.max(0.12, 6 * lens) };
}

const VERTEX = /* glsl */ `
varying vec3 vLocal;
void main() {
  vLocal = position;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
`;

const FRAGMENT = /* glsl */ `
uniform mat4 projectionMatrix;
uniform vec3 uColor;
uniform float uIntensity;
uniform float uHaze;
uniform vec3 uCam;
uniform vec3 uScale;
uniform float uY0;
uniform sampler2D uGobo;
uniform float uUseGobo;
uniform float uBlur;
uniform float uSoft;
uniform float uGlare;
uniform int uSteps;
uniform mat4 uModel;
uniform sampler2D uDepth;
uniform vec2 uDepthTexel;
uniform float uDepthOn;
varying vec3 vLocal;
${HAZE_GLSL}

float hash12(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}

void main() {
  vec3 o = uCam;
  vec3 toFrag = vLocal - o;
  float tB = length(toFrag);
  vec3 d = toFrag / tB;
  float tA = 0.0;
  // the slab between the lens plane and the end
  if (abs(d.y) > 1e-6) {
    float t0 = (uY0 - o.y) / d.y;
    float t1 = (1.0 - o.y) / d.y;
    tA = max(tA, min(t0, t1));
    tB = min(tB, max(t0, t1));
  } else if (o.y < uY0 || o.y > 1.0) discard;
  // the inside of the cone
  float A = d.x * d.x + d.z * d.z - d.y * d.y;
  if (A > 0.0) {
    float B = 2.0 * (o.x * d.x + o.z * d.z - o.y * d.y);
    float C = o.x * o.x + o.z * o.z - o.y * o.y;
    float disc = B * B - 4.0 * A * C;
    if (disc < 0.0) discard;
    float r = sqrt(disc);
    tA = max(tA, (-B - r) / (2.0 * A));
    tB = min(tB, (-B + r) / (2.0 * A));
  }
  // the first surface of the scene
  if (uDepthOn > 0.5) {
    float depth = texture2D(uDepth, gl_FragCoord.xy * uDepthTexel).r;
    if (depth < 1.0) {
      float ahead = projectionMatrix[3][2] / (2.0 * depth - 1.0 + projectionMatrix[2][2]);
      float forward = -(viewMatrix * (uModel * vec4(d, 0.0))).z;
      if (forward > 1e-6) tB = min(tB, ahead / forward);
    }
  }
  if (tB <= tA) discard;

  vec3 back = normalize(-d * uScale);
  float dt = (tB - tA) / float(uSteps);
  float j = hash12(gl_FragCoord.xy);
  float sum = 0.0;
  for (int i = 0; i < ${MAX_VOLUME_STEPS}; i++) {
    if (i >= uSteps) break;
    vec3 p = o + d * (tA + (float(i) + j) * dt);
    if (p.y <= 0.0) continue;
    vec2 q = p.xz / p.y;
    float ql = length(q);
    if (ql > 1.0) continue;
    float edge = 1.0 - smoothstep(1.0 - uSoft, 1.0, ql);
    float r = p.y * uScale.x;
    float density = 1.0 / (1.0 + 40.0 * r * r);
    float start = smoothstep(uY0, uY0 + 0.04, p.y);
    float g = uUseGobo > 0.5 ? textureLod(uGobo, q * 0.5 + 0.5, 3.0 * uBlur).r : 1.0;
    g *= hazeDensity((uModel * vec4(p, 1.0)).xyz);
    g *= hazePhase(dot(normalize(p * uScale), back));
    sum += edge * density * start * g;
  }
  float path = sum * dt * length(d * uScale);
  float a = uIntensity * uHaze * path;
  a = uGlare * (1.0 - exp(-a / uGlare));
  gl_FragColor = vec4(uColor * a, 1.0);
}
`;

const inverse = new THREE.Matrix4();
const up = new THREE.Vector3(0, 1, 0);
const dir = new THREE.Vector3();
const mid = new THREE.Vector3();

/** One moving-head beam: `object` goes under the head's group (the beam's parent space). */
export class BeamVolume {
  readonly object = new THREE.Group();
  readonly mesh: THREE.Mesh<THREE.BufferGeometry, THREE.ShaderMaterial>;
  readonly glow: LensGlow;
  private readonly u: Record<string, THREE.IUniform>;
  private shapeNow = volumeShape(10, 0.05, 1);
  private readonly ownEye = new THREE.Vector3();

  constructor() {
    this.u = withHaze({
      uColor: { value: new THREE.Color(1, 1, 1) },
      uIntensity: { value: 0 },
      uHaze: { value: 0.35 },
      uCam: { value: new THREE.Vector3() },
      uScale: { value: new THREE.Vector3(1, 1, 1) },
      uY0: { value: 0 },
      uGobo: { value: null },
      uUseGobo: { value: 0 },
      uBlur: { value: 0 },
      uSoft: { value: 0.25 },
      uGlare: { value: 1.5 },
      uSteps: { value: VOLUME_STEPS },
      uModel: { value: new THREE.Matrix4() },
      uDepth: volumeDepth.uDepth,
      uDepthTexel: volumeDepth.uDepthTexel,
      uDepthOn: volumeDepth.uDepthOn,
    });
    const material = new THREE.ShaderMaterial({
      name: "BeamVolume",
      uniforms: this.u,
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      side: THREE.BackSide,
      transparent: true,
      blending: THREE.AdditiveBlending,
      depthWrite: false,
      depthTest: volumeDepth.uDepthOn.value === 0,
    });
    volumeDepth.materials.add(material);
    volumeDepth.volumes.add(this);
    this.mesh = new THREE.Mesh(CONE, material);
    this.mesh.name = "beam-volume";
    // light, not a body: never picked, and no part of the fixture's box
    this.mesh.userData.noPick = true;
    this.mesh.layers.set(BEAM_LAYER);
    this.mesh.renderOrder = 10;
    this.mesh.frustumCulled = false;
    this.mesh.visible = false;
    this.glow = new LensGlow(this.u as never, new THREE.Vector3(), 0.12, 0.06);
    this.mesh.add(this.glow.mesh);
    this.object.add(this.mesh);
  }

  /** Origin and direction (unit) in the parent's space; half angle in degrees, lens radius and stop in metres. */
  shape(origin: THREE.Vector3, direction: THREE.Vector3, halfDeg: number, lens: number, stop: number): void {
    const s = volumeShape(halfDeg, lens, stop);
    this.shapeNow = s;
    dir.copy(direction).normalize();
    this.mesh.position.copy(origin).addScaledVector(dir, -s.apex);
    this.mesh.quaternion.setFromUnitVectors(up, dir);
    this.mesh.scale.set(s.k * s.length, s.length, s.k * s.length);
    this.u.uY0.value = s.y0;
    mid.set(0, s.y0, 0);
    this.glow.place(mid, s.glowSize);
    this.mesh.updateMatrix();
  }

  /** Colour (linear), intensity, haze and a glare scale; a visible beam adds its light to the air. */
  set(color: THREE.Color, intensity: number, haze: number, glareScale = 1): void {
    const u = this.u;
    (u.uColor.value as THREE.Color).copy(color);
    u.uIntensity.value = intensity;
    u.uHaze.value = haze;
    u.uGlare.value = 1.5 * glareScale;
    const visible = intensity > 0.002 && haze > 0.001;
    this.mesh.visible = visible;
    if (!visible) return;
    this.mesh.updateWorldMatrix(true, false);
    mid.set(0, 0.5, 0).applyMatrix4(this.mesh.matrixWorld);
    addToAir(intensity / 7, color, mid, 0.3 * this.shapeNow.length);
  }

  /** A gobo picture across the beam (none: open), and its focus blur 0..1. */
  gobo(texture: THREE.Texture | null, blur: number): void {
    const u = this.u;
    u.uGobo.value = texture;
    u.uUseGobo.value = texture ? 1 : 0;
    u.uBlur.value = blur;
    u.uSoft.value = 0.12 + 0.5 * blur;
    u.uSteps.value = Math.min(MAX_VOLUME_STEPS, texture ? VOLUME_STEPS_GOBO : VOLUME_STEPS);
  }

  /** The camera in the cone's space and the cone's scale; call after `shape` and `set` in the frame. */
  updateCamera(camera: THREE.Camera): void {
    if (!this.mesh.visible) return;
    const m = this.mesh.matrixWorld;
    (this.u.uModel.value as THREE.Matrix4).copy(m);
    inverse.copy(m).invert();
    camera.getWorldPosition(this.u.uCam.value as THREE.Vector3).applyMatrix4(inverse);
    this.ownEye.copy(this.u.uCam.value as THREE.Vector3);
    const scale = this.u.uScale.value as THREE.Vector3;
    const e = m.elements;
    scale.set(Math.hypot(e[0], e[1], e[2]), Math.hypot(e[4], e[5], e[6]), Math.hypot(e[8], e[9], e[10]));
  }

  /** The eye in world space for one draw (a mirrored camera), or back to the camera of `updateCamera`. */
  eyeAt(eye: THREE.Vector3 | null): void {
    const cam = this.u.uCam.value as THREE.Vector3;
    if (!eye) {
      cam.copy(this.ownEye);
      return;
    }
    inverse.copy(this.mesh.matrixWorld).invert();
    cam.copy(eye).applyMatrix4(inverse);
  }

  get visible(): boolean {
    return this.mesh.visible;
  }

  dispose(): void {
    this.object.removeFromParent();
    volumeDepth.materials.delete(this.mesh.material);
    volumeDepth.volumes.delete(this);
    this.mesh.material.dispose();
    this.glow.dispose();
  }
}
