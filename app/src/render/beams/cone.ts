// The cheaper beam of uplights, pars, fan bars and derbies: an open cone
// surface lit by how squarely it faces the camera, fading along its length,
// with the haze sampled at the surface and halfway through the cone.

import * as THREE from "three";
import { addToAir } from "./air";
import { LensGlow } from "./glow";
import { HAZE_GLSL, withHaze } from "./haze";

/** Radius of the cone at the lens and at its end (m). */
export function coneRadii(halfDeg: number, length: number, lens: number): { lens: number; end: number } {
  return { lens, end: lens + Math.tan((halfDeg * Math.PI) / 180) * length };
}

const VERTEX = /* glsl */ `
varying vec3 vWorld;
varying vec3 vNormal;
varying vec3 vAxis;
varying float vHeight;
varying float vRadius;
void main() {
  vec4 w = modelMatrix * vec4(position, 1.0);
  vWorld = w.xyz;
  vNormal = normalize(mat3(modelMatrix) * normal);
  vAxis = normalize((modelMatrix * vec4(0.0, 1.0, 0.0, 0.0)).xyz);
  vHeight = position.y;
  vRadius = length((modelMatrix * vec4(position.x, 0.0, position.z, 0.0)).xyz);
  gl_Position = projectionMatrix * viewMatrix * w;
}
`;

const FRAGMENT = /* glsl */ `
uniform vec3 uColor;
uniform float uIntensity;
uniform float uHaze;
uniform float uLength;
varying vec3 vWorld;
varying vec3 vNormal;
varying vec3 vAxis;
varying float vHeight;
varying float vRadius;
${HAZE_GLSL}
void main() {
  vec3 V = normalize(cameraPosition - vWorld);
  float facing = abs(dot(normalize(vNormal), V));
  float edge = pow(facing, 2.2);
  float axial = clamp(vHeight / uLength, 0.0, 1.0);
  float along = pow(1.0 - axial, 1.7) * smoothstep(0.0, 0.05, axial);
  float density = 0.5 * (hazeDensity(vWorld) + hazeDensity(vWorld - V * vRadius * facing));
  float a = uIntensity * uHaze * edge * along * density * hazePhase(dot(normalize(vAxis), V));
  gl_FragColor = vec4(uColor * a, 1.0);
}
`;

const third = new THREE.Vector3();
const start = new THREE.Vector3();
const end = new THREE.Vector3();

/** A beam cone along +y of `object` from the lens at its origin; the owner places and turns `object`. */
export class BeamCone {
  readonly object: THREE.Mesh<THREE.BufferGeometry, THREE.ShaderMaterial>;
  readonly glow: LensGlow;
  readonly length: number;
  readonly lens: number;
  private readonly u: Record<string, THREE.IUniform>;

  constructor(halfDeg: number, length: number, lens = 0.04) {
    this.length = length;
    this.lens = lens;
    const r = coneRadii(halfDeg, length, lens);
    const geometry = new THREE.CylinderGeometry(r.end, r.lens, length, 40, 1, true).translate(0, length / 2, 0);
    this.u = withHaze({
      uColor: { value: new THREE.Color(1, 1, 1) },
      uIntensity: { value: 0 },
      uHaze: { value: 0.35 },
      uLength: { value: length },
    });
    const material = new THREE.ShaderMaterial({
      name: "BeamCone",
      uniforms: this.u,
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      side: THREE.DoubleSide,
      transparent: true,
      blending: THREE.AdditiveBlending,
      depthWrite: false,
    });
    this.object = new THREE.Mesh(geometry, material);
    this.object.name = "beam-cone";
    // light, not a body: never picked, and no part of the fixture's box
    this.object.userData.noPick = true;
    this.object.renderOrder = 10;
    this.object.frustumCulled = false;
    this.object.visible = false;
    this.glow = new LensGlow(this.u as never, new THREE.Vector3(), Math.max(0.03, 7 * lens), 0.9);
    this.object.add(this.glow.mesh);
  }

  /** Colour (linear), intensity and haze; a visible cone adds its light to the air. */
  set(color: THREE.Color, intensity: number, haze: number): void {
    const u = this.u;
    (u.uColor.value as THREE.Color).copy(color);
    u.uIntensity.value = intensity;
    u.uHaze.value = haze;
    const visible = intensity > 0.001 && haze > 0.001;
    this.object.visible = visible;
    if (!visible) return;
    this.object.updateWorldMatrix(true, false);
    const m = this.object.matrixWorld;
    third.set(0, this.length / 3, 0).applyMatrix4(m);
    const length = start.set(0, 0, 0).applyMatrix4(m).distanceTo(end.set(0, this.length, 0).applyMatrix4(m));
    addToAir(intensity * Math.min(1, (this.lens / 0.04) ** 2), color, third, length / 3);
  }

  get visible(): boolean {
    return this.object.visible;
  }

  dispose(): void {
    this.object.removeFromParent();
    this.object.geometry.dispose();
    this.object.material.dispose();
    this.glow.dispose();
  }
}
