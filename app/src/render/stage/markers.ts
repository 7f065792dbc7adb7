// Simple markers where the show's fixtures stand, until their own visuals
// draw them: a small ball per fixture, glowing in the colour its decoded
// channels give now, on a dim base so a dark fixture is still seen.

import * as THREE from "three";
import type { VisualState } from "../../decode";
import type { LinearRgb } from "../../library/profile/types";

const RADIUS = 0.09;
const BASE = 0.06;

function add(into: LinearRgb, c: readonly number[], k = 1): void {
  into[0] += c[0] * k;
  into[1] += c[1] * k;
  into[2] += c[2] * k;
}

function mean(into: LinearRgb, list: readonly (readonly number[])[], k = 1): void {
  if (list.length === 0) return;
  for (const c of list) add(into, c, k / list.length);
}

/** The one colour a fixture's visual state shows, added into `into`. */
export function stateColor(state: VisualState, into: LinearRgb, k = 1): LinearRgb {
  switch (state.kind) {
    case "uplight":
      add(into, state.color, k);
      break;
    case "pixel-tube":
    case "flash":
      mean(into, state.cells, k);
      break;
    case "moving-head":
      mean(into, state.lens, k);
      add(into, state.ring, k * 0.5);
      break;
    case "derby":
    case "laser":
      mean(into, state.colors, k);
      break;
    case "multi":
      for (const u of state.units) stateColor(u, into, k / Math.max(1, state.units.length));
      break;
  }
  return into;
}

export class FixtureMarkers {
  readonly mesh: THREE.InstancedMesh;
  private readonly geometry = new THREE.SphereGeometry(RADIUS, 16, 12);
  private readonly material = new THREE.MeshBasicMaterial({ color: 0xffffff });
  private readonly matrix = new THREE.Matrix4();
  private readonly color = new THREE.Color();
  private readonly rgb: LinearRgb = [0, 0, 0];

  constructor(capacity: number) {
    this.mesh = new THREE.InstancedMesh(this.geometry, this.material, Math.max(1, capacity));
    this.mesh.name = "fixture-markers";
    this.mesh.count = 0;
    this.mesh.frustumCulled = false;
  }

  get capacity(): number {
    return this.mesh.instanceMatrix.count;
  }

  setPositions(positions: readonly (readonly number[])[]): void {
    positions.forEach((p, i) => this.mesh.setMatrixAt(i, this.matrix.makeTranslation(p[0], p[1], p[2])));
    this.mesh.count = positions.length;
    this.mesh.instanceMatrix.needsUpdate = true;
  }

  /** The colour of marker i from the fixture's visual state (null: dark). */
  setState(i: number, state: VisualState | null): void {
    const rgb = this.rgb;
    rgb[0] = rgb[1] = rgb[2] = BASE;
    if (state) stateColor(state, rgb);
    this.mesh.setColorAt(i, this.color.setRGB(rgb[0], rgb[1], rgb[2], THREE.LinearSRGBColorSpace));
  }

  /** Marks the colours for upload after a frame's setState calls. */
  commit(): void {
    if (this.mesh.instanceColor) this.mesh.instanceColor.needsUpdate = true;
  }

  dispose(): void {
    this.mesh.dispose();
    this.geometry.dispose();
    this.material.dispose();
  }
}
