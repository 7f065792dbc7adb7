// Light in the haze: beam volumes and cones, lens glows, the shared haze
// noise, the air and the passes that lay beams and air over the scene.

export { AIR_CLUSTERS, AirClusters, AirPass, addToAir } from "./air";
export { BeamCone, coneRadii } from "./cone";
export { LensGlow } from "./glow";
export { HAZE_GLSL, hazeContrast, hazeDrift, hazeUniforms, withHaze } from "./haze";
export { HazeNoise, hazeNoiseData } from "./noise";
export { resetBeamStops, selectObstacles, setBeamRoom, setBeamStops } from "./obstacles";
export { BeamsPass } from "./pass";
export { BEAM_LAYER, BeamVolume, volumeDepth, volumeShape } from "./volume";

import { disposeGlowQuad } from "./glow";
import { HazeNoise } from "./noise";
import { disposeVolumeCone } from "./volume";

/** Frees on the GPU what all beams share (the cone, the glow quad, the haze noise); it comes back on next use. */
export function releaseBeamResources(): void {
  disposeVolumeCone();
  disposeGlowQuad();
  HazeNoise.release();
}
