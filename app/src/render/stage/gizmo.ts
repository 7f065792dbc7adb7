// The transform gizmo: three.js's transform controls, with their handles
// replaced by the stage's own: arrows with round glass heads carrying a
// chevron, a flat four-way disc for moving on the floor, and rings with a
// knob for turning. The controls keep doing the dragging; this module only
// builds the handles and keeps their look (hot, dimmed, hidden end-on).

import * as THREE from "three";
import { TransformControls } from "three/examples/jsm/controls/TransformControls.js";

const COLOURS = {
  line: "#b7d8f4",
  hot: "#15b8e8",
  glass: "#141d2d",
  glassHot: "#15b8e8",
  ring: "#b7d8f4",
  ringHot: "#a8e6fa",
  glyph: "#c7dcf0",
  glyphHot: "#0e131c",
  rim: "#0e131c",
};

const ORDER = { rim: 1e9, body: 1e9 + 1, glass: 1e9 + 2, glyph: 1e9 + 3 };

/** What a part of a handle is, for its colours and opacities. */
type Role = "line" | "lineRim" | "headRim" | "glass" | "ring" | "glyph";

interface PartStyle {
  role: Role;
  opacity: number;
  hotOpacity: number;
}

function material(color: string, opacity: number): THREE.MeshBasicMaterial {
  return new THREE.MeshBasicMaterial({
    color,
    transparent: true,
    opacity,
    depthTest: false,
    depthWrite: false,
    fog: false,
    toneMapped: false,
    side: THREE.DoubleSide,
  });
}

function part(geometry: THREE.BufferGeometry, role: Role, opacity: number, hotOpacity = opacity): THREE.Mesh {
  const colour = role === "line" ? COLOURS.line : role === "glass" ? COLOURS.glass : role === "ring" ? COLOURS.ring : role === "glyph" ? COLOURS.glyph : COLOURS.rim;
  const mesh = new THREE.Mesh(geometry, material(colour, opacity));
  mesh.renderOrder = role === "lineRim" || role === "headRim" ? ORDER.rim : role === "glass" ? ORDER.glass : role === "glyph" ? ORDER.glyph : ORDER.body;
  mesh.userData.style = { role, opacity, hotOpacity } satisfies PartStyle;
  return mesh;
}

/** A capsule along +y from a to b. */
function capsule(radius: number, a: number, b: number): THREE.BufferGeometry {
  const g = new THREE.CapsuleGeometry(radius, Math.max(0.001, b - a - 2 * radius), 4, 10);
  g.translate(0, (a + b) / 2, 0);
  return g;
}

function ringGeometry(inner: number, outer: number): THREE.BufferGeometry {
  return new THREE.RingGeometry(inner, outer, 40);
}

/** Two chevrons pointing up (+y) in the xy plane, about 0.1 across. */
function chevrons(): THREE.BufferGeometry {
  const shape = (dy: number) => {
    const s = new THREE.Shape();
    const w = 0.045;
    const t = 0.014;
    s.moveTo(-w, dy - 0.02);
    s.lineTo(0, dy + 0.025);
    s.lineTo(w, dy - 0.02);
    s.lineTo(w, dy - 0.02 - t);
    s.lineTo(0, dy + 0.025 - t * 1.3);
    s.lineTo(-w, dy - 0.02 - t);
    return s;
  };
  return new THREE.ShapeGeometry([shape(-0.018), shape(0.022)]);
}

/** Arrows out to four sides, lying in the xy plane. */
function fourWay(): THREE.BufferGeometry {
  const shapes: THREE.Shape[] = [];
  for (let i = 0; i < 4; i++) {
    const s = new THREE.Shape();
    const a = (i * Math.PI) / 2;
    const pt = (x: number, y: number) => new THREE.Vector2(x * Math.cos(a) - y * Math.sin(a), x * Math.sin(a) + y * Math.cos(a));
    s.setFromPoints([pt(-0.012, 0.015), pt(-0.012, 0.045), pt(-0.03, 0.045), pt(0, 0.075), pt(0.03, 0.045), pt(0.012, 0.045), pt(0.012, 0.015)]);
    shapes.push(s);
  }
  return new THREE.ShapeGeometry(shapes);
}

/** A curved arrow for the rotate knobs. */
function curvedArrow(): THREE.BufferGeometry {
  const s = new THREE.Shape();
  const r0 = 0.035;
  const r1 = 0.05;
  s.absarc(0, 0, r1, 0.3, Math.PI + 0.4, false);
  s.lineTo(Math.cos(Math.PI + 0.4) * (r0 - 0.012), Math.sin(Math.PI + 0.4) * (r0 - 0.012));
  s.absarc(0, 0, r0, Math.PI + 0.4, 0.3, true);
  const head = new THREE.Shape();
  const hx = Math.cos(0.3) * ((r0 + r1) / 2);
  const hy = Math.sin(0.3) * ((r0 + r1) / 2);
  head.moveTo(hx - 0.03, hy + 0.005);
  head.lineTo(hx + 0.03, hy + 0.005);
  head.lineTo(hx, hy - 0.03);
  return new THREE.ShapeGeometry([s, head]);
}

/** A round head: rim, glass disc, ring and glyph, facing +z (turned to the camera every frame). */
function head(radius: number, glyph: THREE.BufferGeometry, glassOpacity: number, glassHot: number): THREE.Group {
  const g = new THREE.Group();
  g.name = "head";
  g.add(part(ringGeometry(radius, radius + 0.012), "headRim", 0.5, 0.5));
  g.add(part(new THREE.CircleGeometry(radius, 40), "glass", glassOpacity, glassHot));
  g.add(part(ringGeometry(radius - 0.012, radius), "ring", 0.9, 1));
  const mark = part(glyph, "glyph", 0.95, 1);
  mark.name = "glyph";
  g.add(mark);
  return g;
}

const AXIS_ROTATION: Record<"X" | "Y" | "Z", THREE.Euler> = {
  X: new THREE.Euler(0, 0, -Math.PI / 2),
  Y: new THREE.Euler(0, 0, 0),
  Z: new THREE.Euler(Math.PI / 2, 0, 0),
};

/** A translate arrow along +y turned onto its axis: the shaft is the handle, its rim and head ride on it. */
function arrow(axis: "X" | "Y" | "Z"): THREE.Mesh {
  const shaft = part(capsule(0.009, 0.15, 0.505), "line", 0.85, 1);
  shaft.add(part(capsule(0.017, 0.15, 0.505), "lineRim", 0.45, 0.45));
  const h = head(0.078, chevrons(), 0.82, 0.95);
  h.position.set(0, 0.585, 0);
  shaft.add(h);
  bake(shaft, AXIS_ROTATION[axis]);
  shaft.name = axis;
  return shaft;
}

/** Turns a handle's own geometry (not its children's) so the handle can stay unrotated, as the controls expect. */
function bake(handle: THREE.Mesh, rotation: THREE.Euler): void {
  const m = new THREE.Matrix4().makeRotationFromEuler(rotation);
  handle.geometry.applyMatrix4(m);
  for (const child of handle.children) {
    child.applyMatrix4(m);
  }
}

function planeHandle(): THREE.Mesh {
  const ring = part(ringGeometry(0.12 - 0.0075, 0.12 + 0.0075), "ring", 0.9, 1);
  ring.add(part(ringGeometry(0.12 + 0.0075, 0.12 + 0.0195), "headRim", 0.5, 0.5));
  ring.add(part(new THREE.CircleGeometry(0.1125, 40), "glass", 0.72, 0.9));
  ring.add(part(fourWay(), "glyph", 0.95, 1));
  const flat = new THREE.Euler(-Math.PI / 2, 0, 0);
  bake(ring, flat);
  ring.name = "XZ";
  return ring;
}

/** A rotate ring: the tube is the handle, with its rim and a knob 0.7 rad along it. */
function rotateRing(axis: "X" | "Y" | "Z"): THREE.Mesh {
  const arc = axis === "Y" ? Math.PI * 2 : Math.PI;
  const tube = part(new THREE.TorusGeometry(0.5, 0.008, 6, 64, arc), "ring", 0.9, 1);
  tube.add(part(new THREE.TorusGeometry(0.5, 0.017, 6, 64, arc), "lineRim", 0.45, 0.45));
  const knob = head(0.088, curvedArrow(), 0.82, 0.95);
  knob.name = "knob";
  knob.position.set(0.5 * Math.cos(0.7), 0.5 * Math.sin(0.7), 0);
  tube.add(knob);
  // rings lie in the plane square to their axis
  const turn = axis === "X" ? new THREE.Euler(0, Math.PI / 2, 0) : axis === "Y" ? new THREE.Euler(Math.PI / 2, 0, 0) : new THREE.Euler(0, 0, 0);
  bake(tube, turn);
  tube.name = axis;
  return tube;
}

const INVISIBLE = new THREE.MeshBasicMaterial({ transparent: true, opacity: 0.15, visible: false });

function picker(name: string, geometry: THREE.BufferGeometry): THREE.Mesh {
  const m = new THREE.Mesh(geometry, INVISIBLE);
  m.name = name;
  return m;
}

function arrowPicker(axis: "X" | "Y" | "Z"): THREE.Mesh {
  const g = new THREE.CylinderGeometry(0.11, 0.11, 0.6, 8);
  g.translate(0, 0.36, 0);
  g.applyMatrix4(new THREE.Matrix4().makeRotationFromEuler(AXIS_ROTATION[axis]));
  return picker(axis, g);
}

function ringPicker(axis: "X" | "Y" | "Z"): THREE.Mesh {
  const arc = axis === "Y" ? Math.PI * 2 : Math.PI;
  const g = new THREE.TorusGeometry(0.5, 0.08, 4, 24, arc);
  const turn = axis === "X" ? new THREE.Euler(0, Math.PI / 2, 0) : axis === "Y" ? new THREE.Euler(Math.PI / 2, 0, 0) : new THREE.Euler(0, 0, 0);
  g.applyMatrix4(new THREE.Matrix4().makeRotationFromEuler(turn));
  return picker(axis, g);
}

function knobPicker(axis: "X" | "Y" | "Z"): THREE.Mesh {
  const g = new THREE.SphereGeometry(0.088 + 0.017 + 0.02, 10, 8);
  g.translate(0.5 * Math.cos(0.7), 0.5 * Math.sin(0.7), 0);
  const turn = axis === "X" ? new THREE.Euler(0, Math.PI / 2, 0) : axis === "Y" ? new THREE.Euler(Math.PI / 2, 0, 0) : new THREE.Euler(0, 0, 0);
  g.applyMatrix4(new THREE.Matrix4().makeRotationFromEuler(turn));
  const m = picker(axis, g);
  m.userData.knob = true;
  return m;
}

interface GizmoInternals {
  gizmo: Record<string, THREE.Object3D>;
  picker: Record<string, THREE.Object3D>;
  helper: Record<string, THREE.Object3D>;
  updateMatrixWorld: (force?: boolean) => void;
  eye: THREE.Vector3;
}

type Controls = TransformControls & {
  _gizmo: GizmoInternals;
  _plane: THREE.Object3D;
};

function replaceChildren(group: THREE.Object3D, children: THREE.Object3D[]): void {
  for (const old of [...group.children]) {
    group.remove(old);
    old.traverse((o) => {
      const m = o as THREE.Mesh;
      if (m.isMesh || (o as THREE.Line).isLine) m.geometry?.dispose();
    });
  }
  for (const c of children) group.add(c);
}

const raycaster = new THREE.Raycaster();
const camDir = new THREE.Vector3();
const worldQ = new THREE.Quaternion();
const parentQ = new THREE.Quaternion();
const v1 = new THREE.Vector3();
const v2 = new THREE.Vector3();

/**
 * Makes the transform controls with the stage's handles (translation snap 0.05 m, rotation snap 5°, size 0.8).
 * The display object (`getHelper()`) is added to the scene by the caller.
 */
export function createGizmo(camera: THREE.Camera, canvas: HTMLElement): TransformControls {
  const controls = new TransformControls(camera, canvas) as Controls;
  controls.setTranslationSnap(0.05);
  controls.setRotationSnap((5 * Math.PI) / 180);
  controls.setSize(0.8);
  controls.setSpace("world");
  const g = controls._gizmo;
  replaceChildren(g.gizmo.translate, [arrow("X"), arrow("Y"), arrow("Z"), planeHandle()]);
  replaceChildren(g.picker.translate, [
    arrowPicker("X"),
    arrowPicker("Y"),
    arrowPicker("Z"),
    picker("XZ", new THREE.CircleGeometry(0.15, 24).rotateX(-Math.PI / 2)),
  ]);
  replaceChildren(g.gizmo.rotate, [rotateRing("X"), rotateRing("Y"), rotateRing("Z")]);
  replaceChildren(g.picker.rotate, [knobPicker("X"), knobPicker("Y"), knobPicker("Z"), ringPicker("X"), ringPicker("Y"), ringPicker("Z")]);
  for (const h of [...g.helper.translate.children, ...g.helper.rotate.children]) {
    const m = (h as THREE.Mesh).material as THREE.LineBasicMaterial;
    m.color.set(COLOURS.hot);
    m.opacity = 0.6;
    m.transparent = true;
  }
  for (const mode of ["translate", "rotate"]) {
    g.gizmo[mode].traverse((o) => (o.renderOrder = Math.max(o.renderOrder, ORDER.rim)));
  }

  // Knobs are hit first in rotate mode, the nearest of them.
  const hover = controls.pointerHover.bind(controls);
  controls.pointerHover = (pointer) => {
    if (controls.object === undefined || controls.dragging) return;
    if (controls.mode === "rotate" && pointer) {
      raycaster.setFromCamera(new THREE.Vector2(pointer.x, pointer.y), camera);
      const knobs = g.picker.rotate.children.filter((c) => c.userData.knob && visibleHandle(g.gizmo.rotate, c.name));
      const hit = raycaster.intersectObjects(knobs, false)[0];
      if (hit) {
        (controls as { axis: string | null }).axis = hit.object.name;
        return;
      }
    }
    hover(pointer);
  };

  // After the controls place and colour the handles: the stage's look.
  const update = g.updateMatrixWorld.bind(g);
  g.updateMatrixWorld = (force?: boolean) => {
    update(force);
    style(controls, camera);
    THREE.Object3D.prototype.updateMatrixWorld.call(g, true);
  };
  return controls;
}

function visibleHandle(group: THREE.Object3D, name: string): boolean {
  return group.children.some((c) => c.name === name && c.visible);
}

/** Hot and dimmed parts, arrows hidden end-on, heads and knobs turned to the camera. */
function style(controls: Controls, camera: THREE.Camera): void {
  const g = controls._gizmo;
  const group = g.gizmo[controls.mode];
  if (!group) return;
  camera.getWorldDirection(camDir);
  for (const handle of group.children) {
    if (!handle.visible) continue;
    const name = handle.name;
    const axis = controls.axis;
    const hot = axis !== null && (axis === name || (name.length === 1 && axis.length > 1 && axis.includes(name)));
    const dim = controls.dragging && !hot;
    if (controls.mode === "translate" && name.length === 1) {
      // an arrow pointing (nearly) at the camera is hidden
      const dir = v1.set(name === "X" ? 1 : 0, name === "Y" ? 1 : 0, name === "Z" ? 1 : 0);
      if (Math.abs(dir.dot(g.eye)) > 0.9) {
        handle.visible = false;
        continue;
      }
    }
    handle.traverse((o) => {
      const style = o.userData.style as PartStyle | undefined;
      if (!style) return;
      const m = (o as THREE.Mesh).material as THREE.MeshBasicMaterial;
      const colour =
        style.role === "line"
          ? hot
            ? COLOURS.hot
            : COLOURS.line
          : style.role === "glass"
            ? hot
              ? COLOURS.glassHot
              : COLOURS.glass
            : style.role === "ring"
              ? hot
                ? COLOURS.ringHot
                : COLOURS.ring
              : style.role === "glyph"
                ? hot
                  ? COLOURS.glyphHot
                  : COLOURS.glyph
                : COLOURS.rim;
      m.color.set(colour);
      m.opacity = (hot ? style.hotOpacity : style.opacity) * (dim ? 0.25 : 1);
    });
    // heads and knobs face the camera; a head's chevrons point along the arrow as seen on screen
    handle.updateMatrixWorld(true);
    handle.getWorldQuaternion(parentQ);
    for (const child of handle.children) {
      if (child.name !== "head" && child.name !== "knob") continue;
      child.getWorldPosition(v2);
      worldQ.copy((camera as THREE.PerspectiveCamera).quaternion);
      if (child.name === "head" && name.length === 1) {
        // the arrow's direction on screen
        const axisDir = v1.set(name === "X" ? 1 : 0, name === "Y" ? 1 : 0, name === "Z" ? 1 : 0).transformDirection(camera.matrixWorldInverse);
        const angle = Math.atan2(axisDir.y, axisDir.x) - Math.PI / 2;
        worldQ.multiply(new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 0, 1), angle));
      }
      child.quaternion.copy(parentQ.clone().invert().multiply(worldQ));
    }
  }
}

/** The page position of a handle's head (for tests and checks), or null when the gizmo shows no such handle. */
export function handlePagePosition(controls: TransformControls, name: string, camera: THREE.Camera, canvas: HTMLElement): { x: number; y: number } | null {
  const c = controls as Controls;
  if (c.object === undefined) return null;
  const group = c._gizmo.gizmo[c.mode];
  c._gizmo.updateMatrixWorld(true);
  const handle = group.children.find((h) => h.name === name && h.visible);
  if (!handle) return null;
  const target = handle.children.find((h) => h.name === "head" || h.name === "knob") ?? handle;
  const p = target.getWorldPosition(new THREE.Vector3()).project(camera);
  const rect = canvas.getBoundingClientRect();
  return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
}

/** The names of the handles the gizmo shows now. */
export function shownHandles(controls: TransformControls): string[] {
  const c = controls as Controls;
  if (c.object === undefined || !c.getHelper().visible) return [];
  c._gizmo.updateMatrixWorld(true);
  return c._gizmo.gizmo[c.mode].children.filter((h) => h.visible).map((h) => h.name);
}
