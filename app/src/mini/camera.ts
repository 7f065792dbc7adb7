// The mini stage's own camera pose, kept in the webview's storage between showings.
import type { Vec3 } from "../render/stage/camera";
import { readStored, writeStored } from "../shell/storage";

export const MINI_CAMERA_KEY = "lumiko-mini-camera";

export interface CameraPose {
  position: Vec3;
  target: Vec3;
}

function isVec3(value: unknown): value is Vec3 {
  return Array.isArray(value) && value.length === 3 && value.every((n) => typeof n === "number" && Number.isFinite(n));
}

/** The pose in a stored text: an object with `position` and `target`, three finite numbers each; else null. */
export function readCameraPose(text: string | null): CameraPose | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { position, target } = value as { position?: unknown; target?: unknown };
  if (!isVec3(position) || !isVec3(target)) return null;
  return { position: [...position], target: [...target] };
}

export function storedCameraPose(): CameraPose | null {
  return readCameraPose(readStored(MINI_CAMERA_KEY));
}

/** Stores the pose; a storage that refuses is ignored. */
export function storeCameraPose(pose: CameraPose): void {
  writeStored(MINI_CAMERA_KEY, JSON.stringify({ position: pose.position, target: pose.target }));
}
