// Camera presets of the stage and how they follow the room: the wide and top
// views step back in a room larger than the default one, the orbit reaches a
// little beyond the farthest preset and the far plane covers the room.
// Also the framing of the camera for the part of the canvas the chrome leaves uncovered.

export type Vec3 = [number, number, number];

export interface CameraPreset {
  id: "front" | "wide" | "top" | "side";
  label: string;
  key: string;
  position: Vec3;
  target: Vec3;
}

export const cameraPresets: readonly CameraPreset[] = [
  { id: "front", label: "Front", key: "1", position: [0, 1.7, 7.8], target: [0, 1.4, -2.4] },
  { id: "wide", label: "Wide", key: "2", position: [5.4, 3.3, 5], target: [0, 1.1, -2.4] },
  { id: "top", label: "Top", key: "3", position: [0, 10.5, -1], target: [0, 0, -2.1] },
  { id: "side", label: "Side", key: "4", position: [7.2, 2.5, -0.9], target: [0, 1.3, -2.8] },
];

/** The preset id of a key "1" to "4", else undefined. */
export function presetForKey(key: string): CameraPreset["id"] | undefined {
  return cameraPresets.find((p) => p.key === key)?.id;
}

export interface RoomExtent {
  halfWidth: number;
  backZ: number;
  frontZ: number;
  height: number;
  ridge: number;
}

/** How much larger than the default room a room is (at least 1). */
export function roomScale(room: RoomExtent, standard: RoomExtent): number {
  return Math.max(
    1,
    room.halfWidth / standard.halfWidth,
    (room.frontZ - room.backZ) / (standard.frontZ - standard.backZ),
  );
}

/** A preset fitted to the room: `wide` and `top` step back in a larger room. */
export function scaledPreset(id: CameraPreset["id"], room: RoomExtent, standard: RoomExtent): { position: Vec3; target: Vec3 } {
  const preset = cameraPresets.find((p) => p.id === id)!;
  const s = roomScale(room, standard);
  if ((id !== "wide" && id !== "top") || s <= 1) return { position: [...preset.position], target: [...preset.target] };
  const centreZ = (room.backZ + room.frontZ) / 2;
  const [tx, ty, tz0] = preset.target;
  const tz = tz0 + (centreZ - tz0) * (1 - 1 / s);
  const [px, py, pz] = preset.position;
  // the direction from the original target, at s times the distance, from the new target
  const position: Vec3 = [tx + (px - tx) * s, ty + (py - ty) * s, tz + (pz - tz0) * s];
  return { position, target: [tx, ty, tz] };
}

/** Orbit maximum distance and camera far plane for a room. */
export function cameraReach(room: RoomExtent, standard: RoomExtent): { maxDistance: number; far: number } {
  let largest = 0;
  for (const p of cameraPresets) {
    const { position, target } = scaledPreset(p.id, room, standard);
    largest = Math.max(largest, Math.hypot(position[0] - target[0], position[1] - target[1], position[2] - target[2]));
  }
  const maxDistance = Math.max(30, 1.25 * largest);
  const top = Number.isFinite(room.ridge) ? room.ridge : Number.isFinite(room.height) ? room.height : 0;
  const far = Math.max(100, Math.ceil(maxDistance + Math.hypot(room.halfWidth, (room.frontZ - room.backZ) / 2) + top));
  return { maxDistance, far };
}

export interface Insets {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface Framing {
  aspect: number;
  /** The uncovered rectangle as the full view with the canvas inside it, or none without insets. */
  viewOffset: { fullWidth: number; fullHeight: number; x: number; y: number; width: number; height: number } | null;
  /** Orbit rotate and pan speed. */
  speed: number;
}

const MIN_UNCOVERED = 160;

function fitAxis(a: number, b: number, size: number): [number, number] {
  a = Math.max(0, a);
  b = Math.max(0, b);
  const room = size - Math.min(size, MIN_UNCOVERED);
  if (a + b > room) {
    const k = a + b > 0 ? room / (a + b) : 0;
    return [a * k, b * k];
  }
  return [a, b];
}

/** How the camera frames a canvas of width × height whose edges are covered by the insets. */
export function framing(width: number, height: number, insets: Insets | null): Framing {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  if (!insets) return { aspect: w / h, viewOffset: null, speed: 1 };
  const [left, right] = fitAxis(insets.left, insets.right, w);
  const [top, bottom] = fitAxis(insets.top, insets.bottom, h);
  if (left + right + top + bottom === 0) return { aspect: w / h, viewOffset: null, speed: 1 };
  const uw = Math.max(1, w - left - right);
  const uh = Math.max(1, h - top - bottom);
  return {
    aspect: uw / uh,
    viewOffset: { fullWidth: uw, fullHeight: uh, x: -left, y: -top, width: w, height: h },
    speed: h / uh,
  };
}
