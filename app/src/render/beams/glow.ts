// The glow at a lens: a camera-facing quad that shares its beam's colour,
// intensity and haze, strongest when looking into the lens, kept below the
// bloom's threshold so the lens's own bloom is not doubled.

import * as THREE from "three";

const QUAD = new THREE.PlaneGeometry(2, 2);

/** Frees the glows' shared quad on the GPU (it comes back on next use). */
export function disposeGlowQuad(): void {
  QUAD.dispose();
}

const VERTEX = /* glsl */ `
uniform vec3 uCentre;
uniform float uSize;
uniform float uHaze;
varying vec2 vUv;
varying float vPhase;
void main() {
  vec3 centre = (modelMatrix * vec4(uCentre, 1.0)).xyz;
  vec3 axis = normalize((modelMatrix * vec4(0.0, 1.0, 0.0, 0.0)).xyz);
  vec3 toCam = cameraPosition - centre;
  float fwd = max(0.0, dot(axis, normalize(toCam)));
  vPhase = 0.3 + 1.2 * fwd * fwd * fwd;
  float size = uSize * (0.55 + 0.9 * uHaze);
  vec4 view = viewMatrix * vec4(centre, 1.0);
  // pulled toward the camera so the lens's own face does not cut the glow
  view.xyz += normalize(-view.xyz) * min(0.12, 0.4 * size);
  view.xy += position.xy * size;
  vUv = position.xy;
  gl_Position = projectionMatrix * view;
}
`;

const FRAGMENT = /* glsl */ `
uniform vec3 uColor;
uniform float uIntensity;
uniform float uHaze;
uniform float uGain;
varying vec2 vUv;
varying float vPhase;
void main() {
  float r2 = dot(vUv, vUv);
  if (r2 >= 1.0) discard;
  float shape = (exp(-6.0 * r2) - 0.0025) * (1.0 - r2);
  float a = uGain * uIntensity * sqrt(uHaze) * vPhase * shape;
  a = 0.6 * (1.0 - exp(-a / 0.6));
  gl_FragColor = vec4(uColor * a, 1.0);
}
`;

export interface BeamLook {
  uColor: THREE.IUniform<THREE.Color>;
  uIntensity: THREE.IUniform<number>;
  uHaze: THREE.IUniform<number>;
}

export class LensGlow {
  readonly mesh: THREE.Mesh<THREE.PlaneGeometry, THREE.ShaderMaterial>;

  /** A glow sharing the beam's look; centre in the beam's space, size in metres at haze 0.5. */
  constructor(look: BeamLook, centre: THREE.Vector3, size: number, gain: number) {
    const material = new THREE.ShaderMaterial({
      name: "LensGlow",
      uniforms: {
        uColor: look.uColor,
        uIntensity: look.uIntensity,
        uHaze: look.uHaze,
        uCentre: { value: centre.clone() },
        uSize: { value: size },
        uGain: { value: gain },
      },
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      transparent: true,
      blending: THREE.AdditiveBlending,
      depthWrite: false,
      side: THREE.DoubleSide,
    });
    this.mesh = new THREE.Mesh(QUAD, material);
    this.mesh.name = "lens-glow";
    // light, not a body: never picked, and no part of the fixture's box
    this.mesh.userData.noPick = true;
    this.mesh.renderOrder = 11;
    this.mesh.frustumCulled = false;
  }

  /** Centre (in the beam's space) and size (m). */
  place(centre: THREE.Vector3 | null, size: number): void {
    const u = this.mesh.material.uniforms;
    if (centre) (u.uCentre.value as THREE.Vector3).copy(centre);
    u.uSize.value = size;
  }

  dispose(): void {
    this.mesh.removeFromParent();
    this.mesh.material.dispose();
  }
}
