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
