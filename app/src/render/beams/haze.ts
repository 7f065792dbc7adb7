// What every haze shader shares: the noise texture, its two drifting offsets,
// the contrast that thin haze raises and the detail octave that light
// qualities turn off; the density and the forward-scattering phase in GLSL.

import * as THREE from "three";
import { HazeNoise } from "./noise";

/** Metres per repeat of the large and of the detail noise. */
export const HAZE_SCALE = 4.3;
export const HAZE_DETAIL_SCALE = 1.7;
/** Drift speeds in texture units per second. */
export const DRIFT_1: readonly [number, number, number] = [0.021, 0.007, -0.013];
export const DRIFT_2: readonly [number, number, number] = [-0.031, 0.021, 0.024];
/** Scattering asymmetry (Henyey–Greenstein g). */
export const HAZE_G = 0.35;

/** Thin haze shows more texture. */
export function hazeContrast(haze: number): number {
  return 0.48 - 0.26 * Math.min(1, Math.max(0, haze));
}

/** The drift offsets at t seconds of haze clock: fract(t × speed). */
export function hazeDrift(t: number, speed: readonly number[], out: THREE.Vector3): THREE.Vector3 {
  const f = (v: number) => v - Math.floor(v);
  return out.set(f(t * speed[0]), f(t * speed[1]), f(t * speed[2]));
}

export interface HazeUniforms {
  uHazeNoise: THREE.IUniform<THREE.Data3DTexture | null>;
  uHazeDrift1: THREE.IUniform<THREE.Vector3>;
  uHazeDrift2: THREE.IUniform<THREE.Vector3>;
  uHazeContrast: THREE.IUniform<number>;
  uHazeDetail: THREE.IUniform<number>;
}

/** The shared uniform objects; materials hold these very objects, so one update reaches all. */
export const hazeUniforms: HazeUniforms = {
  uHazeNoise: { value: null },
  uHazeDrift1: { value: new THREE.Vector3() },
  uHazeDrift2: { value: new THREE.Vector3() },
  uHazeContrast: { value: hazeContrast(0.35) },
  uHazeDetail: { value: 1 },
};

/**
 * The haze uniforms for a material; a beam's (`noise` true) builds the noise on first use, a material that draws
 * haze only where beams are (the air) leaves that to them.
 */
export function withHaze(own: Record<string, THREE.IUniform>, noise = true): Record<string, THREE.IUniform> {
  if (noise && !hazeUniforms.uHazeNoise.value) hazeUniforms.uHazeNoise.value = HazeNoise.texture();
  return { ...own, ...(hazeUniforms as unknown as Record<string, THREE.IUniform>) };
}

/** GLSL: hazeDensity(world point) in [0.05, 2.5] with mean 1, and hazePhase(cos) (Henyey–Greenstein × 4π). */
export const HAZE_GLSL = /* glsl */ `
uniform highp sampler3D uHazeNoise;
uniform vec3 uHazeDrift1;
uniform vec3 uHazeDrift2;
uniform float uHazeContrast;
uniform float uHazeDetail;

float hazeDensity(vec3 w) {
  float a = (texture(uHazeNoise, w / ${HAZE_SCALE.toFixed(1)} + uHazeDrift1).r - 0.502) * 7.97;
  float z = a;
  if (uHazeDetail > 0.5) {
    float b = texture(uHazeNoise, w / ${HAZE_DETAIL_SCALE.toFixed(1)} + uHazeDrift2 + 0.04 * a).r - 0.502;
    z = (0.35 * a + 0.65 * 7.97 * b) * 1.35;
  }
  return clamp(1.0 + uHazeContrast * z, 0.05, 2.5);
}

float hazePhase(float c) {
  float x = 1.1225 - 0.7 * c;
  return 0.8775 / (x * sqrt(x));
}
`;
