// The front mark of a selected fixture in rotate mode: a fading fan on the
// floor showing which way it faces, with a bar and an arrow at its front edge,
// and, for a head that pans, an arc showing which way a rising pan turns it.

import * as THREE from "three";

const BLUE = new THREE.Color("#15b8e8");
const PALE = new THREE.Color("#b7d8f4");
const WHITE = new THREE.Color("#ffffff");
const DEG = Math.PI / 180;

export interface FrontMarkState {
  visible: boolean;
  /** The forward direction on the floor [x, z]. */
  front: [number, number];
  /** Which way a rising pan turns the head seen from above (±1), 0 without pan. */
  pan: number;
}

class Mesher {
  positions: number[] = [];
  colors: number[] = [];
  tri(a: [number, number], b: [number, number], c: [number, number], ca: THREE.Color, aa: number, cb = ca, ab = aa, cc = ca, ac = aa): void {
    for (const [[x, z], col, alpha] of [
      [a, ca, aa],
      [b, cb, ab],
      [c, cc, ac],
    ] as const) {
      this.positions.push(x, 0, z);
      this.colors.push(col.r, col.g, col.b, alpha);
    }
  }
  quad(a: [number, number], b: [number, number], c: [number, number], d: [number, number], col: THREE.Color, alpha: number): void {
    this.tri(a, b, c, col, alpha);
    this.tri(a, c, d, col, alpha);
  }
  build(): THREE.BufferGeometry {
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", new THREE.Float32BufferAttribute(this.positions, 3));
    g.setAttribute("color", new THREE.Float32BufferAttribute(this.colors, 4));
    return g;
  }
}

/** The fan, bar and arrow in front of a face at z = 0, pointing +z. */
function fanGeometry(): THREE.BufferGeometry {
  const m = new Mesher();
  const near = 0.04;
  const far = near + 1.1;
  const halfNear = 0.07;
  const halfFar = 0.07 + 1.1 * Math.tan(26 * DEG);
  const slices = 16;
  for (let i = 0; i < slices; i++) {
    const u0 = -1 + (2 * i) / slices;
    const u1 = -1 + (2 * (i + 1)) / slices;
    const alpha = (u: number) => 0.5 * (0.45 + 0.55 * (1 - Math.abs(u)));
    const a: [number, number] = [u0 * halfNear, near];
    const b: [number, number] = [u1 * halfNear, near];
    const c: [number, number] = [u1 * halfFar, far];
    const d: [number, number] = [u0 * halfFar, far];
    m.tri(a, b, c, BLUE, alpha(u0), BLUE, alpha(u1), BLUE, 0);
    m.tri(a, c, d, BLUE, alpha(u0), BLUE, 0, BLUE, 0);
  }
  m.quad([-halfNear, near], [halfNear, near], [halfNear, near + 0.018], [-halfNear, near + 0.018], WHITE, 0.95);
  m.tri([-0.06, 0.16], [0.06, 0.16], [0, 0.26], WHITE, 0.95);
  return m.build();
}

/** The pan arc from 18° to 115° on a unit circle with its arrow head, turning toward +x (sense +1). */
function arcGeometry(): THREE.BufferGeometry {
  const m = new Mesher();
  const segments = 32;
  const from = 18 * DEG;
  const to = 115 * DEG;
  // angle 0 is straight ahead (+z); positive angles turn toward +x
  const at = (r: number, a: number): [number, number] => [r * Math.sin(a), r * Math.cos(a)];
  for (let i = 0; i < segments; i++) {
    const a0 = from + ((to - from) * i) / segments;
    const a1 = from + ((to - from) * (i + 1)) / segments;
    const al0 = 0.1 + (0.85 * i) / segments;
    const al1 = 0.1 + (0.85 * (i + 1)) / segments;
    m.tri(at(0.965, a0), at(1.035, a0), at(1.035, a1), PALE, al0, PALE, al0, PALE, al1);
    m.tri(at(0.965, a0), at(1.035, a1), at(0.965, a1), PALE, al0, PALE, al1, PALE, al1);
  }
  const tip = to + 8 * DEG;
  m.tri(at(0.9, to), at(1.1, to), at(1, tip), WHITE, 0.95);
  return m.build();
}

function material(): THREE.MeshBasicMaterial {
  return new THREE.MeshBasicMaterial({
    vertexColors: true,
    transparent: true,
    side: THREE.DoubleSide,
    depthTest: false,
    depthWrite: false,
    toneMapped: false,
  });
}

const box = new THREE.Box3();
const part = new THREE.Box3();
const inverse = new THREE.Matrix4();
const q = new THREE.Quaternion();
const forward = new THREE.Vector3();

export class FrontMark {
  readonly group = new THREE.Group();
  private readonly fan: THREE.Mesh;
  private readonly arc: THREE.Mesh;
  private front: [number, number] = [0, 1];
  private sense = 0;

  constructor() {
    this.group.name = "front-mark";
    this.fan = new THREE.Mesh(fanGeometry(), material());
    this.arc = new THREE.Mesh(arcGeometry(), material());
    for (const m of [this.fan, this.arc]) {
      m.renderOrder = 10;
      m.frustumCulled = false;
      this.group.add(m);
    }
    this.group.visible = false;
  }

  hide(): void {
    this.group.visible = false;
  }

  /** Puts the mark under a fixture's root, in front of its face, turned with it; sense ±1 shows the pan arc. */
  follow(root: THREE.Object3D, pickables: readonly THREE.Object3D[], panSense: number | undefined): void {
    root.updateWorldMatrix(true, true);
    root.getWorldQuaternion(q);
    forward.set(0, 0, 1).applyQuaternion(q);
    forward.y = 0;
    if (forward.lengthSq() < 1e-9) forward.set(0, 0, 1);
    forward.normalize();
    this.front = [forward.x, forward.z];
    const yaw = Math.atan2(forward.x, forward.z);
    // the pickables' box in the frame of the root turned by yaw only, and their lowest world point
    box.makeEmpty();
    let lowest = Infinity;
    const frame = new THREE.Matrix4().makeRotationY(yaw).setPosition(root.getWorldPosition(new THREE.Vector3()));
    inverse.copy(frame).invert();
    for (const p of pickables) {
      const mesh = p as THREE.Mesh;
      if (!mesh.geometry) continue;
      if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
      part.copy(mesh.geometry.boundingBox!).applyMatrix4(mesh.matrixWorld);
      lowest = Math.min(lowest, part.min.y);
      part.copy(mesh.geometry.boundingBox!).applyMatrix4(inverse.clone().multiply(mesh.matrixWorld));
      box.union(part);
    }
    if (box.isEmpty()) {
      box.set(new THREE.Vector3(-0.1, 0, -0.1), new THREE.Vector3(0.1, 0.1, 0.1));
      lowest = frame.elements[13];
    }
    const faceZ = box.max.z;
    this.group.position.setFromMatrixPosition(frame);
    this.group.position.y = lowest + 0.005;
    this.group.rotation.set(0, yaw, 0);
    this.fan.position.set(0, 0, faceZ);
    const radius = Math.hypot(Math.max(-box.min.x, box.max.x), Math.max(-box.min.z, box.max.z)) + 0.08;
    this.sense = panSense === 1 || panSense === -1 ? panSense : 0;
    this.arc.visible = this.sense !== 0;
    this.arc.scale.set(radius * this.sense, 1, radius);
    this.group.visible = true;
  }

  get state(): FrontMarkState {
    return { visible: this.group.visible, front: [...this.front], pan: this.group.visible ? this.sense : 0 };
  }

  dispose(): void {
    for (const m of [this.fan, this.arc]) {
      m.geometry.dispose();
      (m.material as THREE.Material).dispose();
    }
    this.group.removeFromParent();
  }
}
