// The drapes of a room as one pleated mesh: each drape hangs on its wall (or,
// under a pitched roof, along both slopes), in pleats of random width and
// depth from a seeded stream, so a room always looks the same.

import * as THREE from "three";
import type { RoomBounds } from "../show/room";
import type { Drape } from "../show/spaces";
import { mulberry32 } from "../shell/random";

const COLUMNS = 8;
const ROWS = 12;
const WALL_OFFSET = 0.02;
const WOBBLE = 0.012;
const MAX_FOLD = 0.08;
const ROOF_BILLOW = 0.03;

type V = [number, number, number];

interface Panel {
  /** Top-left corner seen from the room. */
  origin: V;
  /** Across the panel (unit). */
  across: V;
  /** Down the panel (unit). */
  down: V;
  /** Into the room (unit). */
  normal: V;
  width: number;
  length: number;
  billow: number;
}

const add = (a: V, b: V, s = 1): V => [a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s];
const cross = (a: V, b: V): V => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a: V, b: V) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a: V): V => {
  const l = Math.hypot(...a);
  return [a[0] / l, a[1] / l, a[2] / l];
};

function panelsOf(d: Drape, b: RoomBounds): Panel[] {
  const roomHeight = Number.isFinite(b.height) ? b.height : 3;
  const length = Math.min(d.heightM ?? roomHeight, roomHeight);
  if (d.wall === "roof") {
    if (b.roof !== "pitched") return [];
    const z0 = Math.max(b.backZ, d.fromM ?? b.backZ);
    const z1 = Math.min(b.frontZ, d.toM ?? b.frontZ);
    if (z1 <= z0) return [];
    return [-1, 1].map((side) => {
      // from the eaves up to the ridge, the panel's "down" runs from the ridge to the eaves
      const slope: V = [side * b.halfWidth, b.height - b.ridge, 0];
      const down = unit(slope);
      const across: V = [0, 0, side];
      const start = side < 0 ? z1 : z0;
      return {
        origin: [0, b.ridge, start],
        across,
        down,
        normal: unit(cross(across, down)[1] < 0 ? cross(across, down) : cross(down, across)),
        width: z1 - z0,
        length: Math.hypot(b.halfWidth, b.ridge - b.height),
        billow: ROOF_BILLOW,
      };
    });
  }
  const along = d.wall === "back" || d.wall === "front";
  const [lo, hi] = along ? [-b.halfWidth, b.halfWidth] : [b.backZ, b.frontZ];
  const from = Math.max(lo, d.fromM ?? lo);
  const to = Math.min(hi, d.toM ?? hi);
  if (to <= from || length <= 0) return [];
  const down: V = [0, -1, 0];
  let origin: V;
  let across: V;
  let normal: V;
  switch (d.wall) {
    case "back":
      [origin, across, normal] = [[from, length, b.backZ], [1, 0, 0], [0, 0, 1]];
      break;
    case "front":
      [origin, across, normal] = [[to, length, b.frontZ], [-1, 0, 0], [0, 0, -1]];
      break;
    case "left":
      [origin, across, normal] = [[-b.halfWidth, length, to], [0, 0, -1], [1, 0, 0]];
      break;
    default:
      [origin, across, normal] = [[b.halfWidth, length, from], [0, 0, 1], [-1, 0, 0]];
  }
  return [{ origin, across, down, normal, width: to - from, length, billow: 0 }];
}

/** The pleated geometry of one panel, appended to the lists. */
function pleat(
  panel: Panel,
  seed: number,
  drape: Drape,
  color: THREE.Color,
  positions: number[],
  colors: number[],
  indices: number[],
): void {
  const random = mulberry32(seed);
  const pitch = drape.pitchM ?? 0.25;
  const count = Math.max(1, Math.round(panel.width / pitch));
  const raw = Array.from({ length: count }, () => 0.55 + 0.9 * random());
  const total = raw.reduce((a, b) => a + b, 0);
  const widths = raw.map((w) => (w / total) * panel.width);
  const cap = MAX_FOLD - panel.billow;
  const phase = random() * 2 * Math.PI;
  const base = positions.length / 3;
  const factors: number[] = [];
  const columnCount = count * COLUMNS + 1;
  let start = 0;
  for (let p = 0; p < count; p++) {
    const w = widths[p];
    const position = start + w / 2;
    const wave = 1 + 0.22 * Math.sin((position / 1.9) * 2 * Math.PI + phase) + 0.12 * Math.sin((position / 0.7) * 2 * Math.PI);
    const fold = Math.min(Math.min(drape.foldM ?? 0.07, cap) * (0.6 + 0.6 * random()) * wave, cap);
    const peak = 0.5 + 0.2 * (2 * random() - 1);
    const wobblePhase = random() * 2 * Math.PI;
    const columns = p === count - 1 ? COLUMNS + 1 : COLUMNS;
    for (let c = 0; c < columns; c++) {
      const a = c / COLUMNS;
      // a raised cosine across the pleat, its peak off the middle
      const rel = a <= peak ? (a / peak) * 0.5 : 0.5 + ((a - peak) / (1 - peak)) * 0.5;
      const profile = 0.5 - 0.5 * Math.cos(rel * 2 * Math.PI);
      for (let r = 0; r <= ROWS; r++) {
        const down = r / ROWS;
        const depth = WALL_OFFSET + panel.billow + fold * profile * (0.75 + 0.25 * down);
        const sideways = start + a * w + WOBBLE * Math.sin(down * 3 * Math.PI + wobblePhase) * profile;
        let v = add(panel.origin, panel.across, sideways);
        v = add(v, panel.down, down * panel.length);
        v = add(v, panel.normal, depth);
        positions.push(v[0], v[1], v[2]);
        factors.push(0.55 + 0.45 * Math.sqrt(profile));
      }
    }
    start += w;
  }
  const mean = factors.reduce((a, b) => a + b, 0) / factors.length;
  for (const f of factors) colors.push((color.r * f) / mean, (color.g * f) / mean, (color.b * f) / mean);
  const faceRoom = dot(cross(panel.across, panel.down), panel.normal) > 0;
  const at = (c: number, r: number) => base + c * (ROWS + 1) + r;
  for (let c = 0; c < columnCount - 1; c++)
    for (let r = 0; r < ROWS; r++) {
      const [a, b, d, e] = [at(c, r), at(c + 1, r), at(c, r + 1), at(c + 1, r + 1)];
      if (faceRoom) indices.push(a, b, d, b, e, d);
      else indices.push(a, d, b, b, d, e);
    }
}

/** One mesh named "drapes" of all the room's drapes, or none when there is nothing to hang. */
export function drapeMesh(drapes: readonly Drape[], bounds: RoomBounds): THREE.Mesh | null {
  const positions: number[] = [];
  const colors: number[] = [];
  const indices: number[] = [];
  drapes.forEach((d, di) => {
    const color = new THREE.Color(d.color);
    panelsOf(d, bounds).forEach((panel, pi) => pleat(panel, 1 + di * 7919 + pi * 104729, d, color, positions, colors, indices));
  });
  if (positions.length === 0) return null;
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
  geometry.setAttribute("color", new THREE.Float32BufferAttribute(colors, 3));
  geometry.setIndex(indices);
  geometry.computeVertexNormals();
  const mesh = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.95 }));
  mesh.name = "drapes";
  return mesh;
}
