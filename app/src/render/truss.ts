// A goalpost truss: two legs and a beam across, each a box truss of four
// chords with zig-zag lacing, on base plates; all merged into one geometry.

import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";

const CHORD_RADIUS = 0.024;
const LACING_RADIUS = 0.009;
const PLATE = { size: 0.6, thickness: 0.02 };
export const TRUSS_METAL = { color: "#b7bcc4", metalness: 0.75, roughness: 0.32 };

type V = THREE.Vector3;

function rod(a: V, b: V, radius: number): THREE.BufferGeometry {
  const length = a.distanceTo(b);
  const g = new THREE.CylinderGeometry(radius, radius, length, 6, 1, true);
  const dir = new THREE.Vector3().subVectors(b, a).normalize();
  g.applyQuaternion(new THREE.Quaternion().setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir));
  g.translate((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
  return g;
}

/** A box truss from a to b: chords at the corners of the section, lacing on each face. */
function member(a: V, b: V, section: number, out: THREE.BufferGeometry[]): void {
  const axis = new THREE.Vector3().subVectors(b, a);
  const length = axis.length();
  axis.normalize();
  const side = Math.abs(axis.y) > 0.9 ? new THREE.Vector3(1, 0, 0) : new THREE.Vector3(0, 1, 0);
  const p = new THREE.Vector3().crossVectors(axis, side).normalize();
  const q = new THREE.Vector3().crossVectors(axis, p).normalize();
  const h = section / 2 - CHORD_RADIUS;
  const corners = [
    [h, h],
    [-h, h],
    [-h, -h],
    [h, -h],
  ].map(([s, t]) => new THREE.Vector3().addScaledVector(p, s).addScaledVector(q, t));
  for (const c of corners) out.push(rod(a.clone().add(c), b.clone().add(c), CHORD_RADIUS));
  const bays = Math.max(2, Math.round(length / section));
  for (let k = 0; k < 4; k++) {
    const c0 = corners[k];
    const c1 = corners[(k + 1) % 4];
    for (let i = 0; i < bays; i++) {
      const t0 = (i / bays) * length;
      const t1 = ((i + 1) / bays) * length;
      const [from, to] = i % 2 === 0 ? [c0, c1] : [c1, c0];
      out.push(
        rod(a.clone().addScaledVector(axis, t0).add(from), a.clone().addScaledVector(axis, t1).add(to), LACING_RADIUS),
      );
    }
  }
}

/** A vertical box truss of the given section from height y0 to y1 on the y axis, as one geometry. */
export function trussColumn(y0: number, y1: number, section: number): THREE.BufferGeometry {
  const parts: THREE.BufferGeometry[] = [];
  member(new THREE.Vector3(0, y0, 0), new THREE.Vector3(0, y1, 0), section, parts);
  const merged = mergeGeometries(parts.map((g) => (g.index ? g.toNonIndexed() : g)));
  for (const g of parts) g.dispose();
  return merged;
}

/** A group named "truss" holding one mesh of the whole goalpost, standing on the floor around x = 0. */
export function trussMesh(width: number, height: number, section: number): THREE.Group {
  const parts: THREE.BufferGeometry[] = [];
  const top = height + section / 2;
  const half = width / 2;
  for (const x of [-half, half]) {
    member(new THREE.Vector3(x, PLATE.thickness, 0), new THREE.Vector3(x, top, 0), section, parts);
    const plate = new THREE.BoxGeometry(PLATE.size, PLATE.thickness, PLATE.size);
    plate.translate(x, PLATE.thickness / 2, 0);
    parts.push(plate.toNonIndexed());
  }
  member(new THREE.Vector3(-half - section / 2, height, 0), new THREE.Vector3(half + section / 2, height, 0), section, parts);
  const merged = mergeGeometries(parts.map((g) => (g.index ? g.toNonIndexed() : g)));
  for (const g of parts) g.dispose();
  const mesh = new THREE.Mesh(merged, new THREE.MeshStandardMaterial(TRUSS_METAL));
  const group = new THREE.Group();
  group.name = "truss";
  group.add(mesh);
  return group;
}
