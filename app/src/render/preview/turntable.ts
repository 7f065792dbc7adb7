// One fixture or a few stage objects on a slowly turning disc: the preview of
// the fixture editor, the fixture dialogs and Add Objects. It owns its
// renderer, camera, lights and loop, and releases all of them when disposed.

import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { VisualState } from "../../decode";
import { type CompiledMode, compileMode } from "../../library/compile/compile";
import { modeChannelCount } from "../../library/profile/edit";
import type { FixtureProfile, ProfileMode } from "../../library/profile/types";
import { canonicalJson } from "../../library/compile/revision";
import type { ShowFixture, StageObject } from "../../show/types";
import { createFixtureVisual, type FixtureVisual, type FrameContext } from "../fixtures";
import { objectBox, ObjectLayer } from "../objects";

const TURN_DEG_PER_S = 24;
const MAX_STEP_S = 0.1;
const FOV_DEG = 32;
const VIEW_DIRECTION = new THREE.Vector3(0.45, 0.35, 1).normalize();

/** The mode of a profile with the largest footprint (the first of equals), compiled. */
export function largestMode(profile: FixtureProfile): { modeId: string; mode: CompiledMode } | undefined {
  let best: ProfileMode | undefined;
  let most = -1;
  for (const m of profile.modes) {
    const n = modeChannelCount(m);
    if (n > most) {
      best = m;
      most = n;
    }
  }
  return best ? { modeId: best.id, mode: compileMode(best, profile) } : undefined;
}

/**
 * What a profile's visual is built from: everything but its modes, names and
 * notes, and of its largest mode the cells, ring, lights and which channels it
 * has (not their order, so moving a channel keeps the visual).
 */
export function visualKey(profile: FixtureProfile, largest: CompiledMode | undefined): string {
  const { modes: _m, id: _i, manufacturer: _a, model: _b, description: _c, notes: _d, user: _e, checks: _f, soundswitch: _g, ...body } = profile;
  const channels = (mode: CompiledMode) => mode.slots.map((s) => `${s.part}|${s.cell}|${(s.units ?? []).join(",")}|${s.attr}`).sort();
  const shape = largest && {
    cells: largest.cellCount,
    ring: largest.hasRing,
    channels: channels(largest),
    units: largest.units.map((u) => [u.unit.id, u.mode.cellCount, u.mode.hasRing]),
  };
  return canonicalJson({ body, shape });
}

export interface Framing {
  centre: THREE.Vector3;
  distance: number;
  discScale: number;
}

/** Where the camera stands for a box: the whole box fits the smaller field of view with a margin. */
export function frameBox(box: THREE.Box3, aspect: number, fovDeg = FOV_DEG): Framing {
  const size = box.getSize(new THREE.Vector3());
  const radius = size.length() / 2;
  const vertical = THREE.MathUtils.degToRad(fovDeg);
  const horizontal = 2 * Math.atan(Math.tan(vertical / 2) * aspect);
  const distance = (radius * 1.15) / Math.sin(Math.min(vertical, horizontal) / 2);
  return { centre: box.getCenter(new THREE.Vector3()), distance, discScale: 0.9 * Math.max(size.x, size.z) };
}

const LIGHT_PARTS = new Set(["beam-cone", "beam-volume", "lens-glow"]);

function isLightPart(object: THREE.Object3D): boolean {
  for (let o: THREE.Object3D | null = object; o; o = o.parent) if (LIGHT_PARTS.has(o.name)) return true;
  return false;
}

/** The box of a visual's body: its pickable meshes without beams and glows. */
export function bodyBox(pickables: readonly THREE.Object3D[]): THREE.Box3 {
  const box = new THREE.Box3();
  const part = new THREE.Box3();
  for (const object of pickables) {
    const mesh = object as THREE.Mesh;
    if (!mesh.isMesh || !mesh.geometry || isLightPart(mesh)) continue;
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    const local = mesh.geometry.boundingBox;
    if (!local || local.isEmpty()) continue;
    box.union(part.copy(local).applyMatrix4(mesh.matrixWorld));
  }
  return box;
}

/** The box around stage objects standing where they are, each turned by its turn. */
export function objectsBox(objects: readonly StageObject[]): THREE.Box3 {
  const box = new THREE.Box3();
  const one = new THREE.Box3();
  for (const o of objects) box.union(objectBox(o, one));
  return box;
}

export class Turntable {
  readonly renderer: THREE.WebGLRenderer;
  readonly scene = new THREE.Scene();
  readonly camera = new THREE.PerspectiveCamera(FOV_DEG, 1, 0.01, 50);
  readonly turntable = new THREE.Group();
  private readonly controls: OrbitControls;
  private readonly disc: THREE.Mesh<THREE.CylinderGeometry, THREE.MeshStandardMaterial>;
  private readonly lights: THREE.Light[];
  private visual: FixtureVisual | null = null;
  private objects: ObjectLayer | null = null;
  private shownKey = "";
  private shownProfile: FixtureProfile | null = null;
  private housing: string | undefined;
  private look: VisualState | null = null;
  private turning = true;
  private frame = 0;
  private last: number | null = null;
  private readonly resizeObserver: ResizeObserver | null;
  private readonly context: FrameContext;
  private disposed = false;

  constructor(private readonly host: HTMLElement) {
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.toneMapping = THREE.ACESFilmicToneMapping;
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.renderer.domElement.className = "turntable-canvas";
    host.append(this.renderer.domElement);

    this.scene.background = new THREE.Color("#3a3c44");
    const sky = new THREE.HemisphereLight("#eef1f8", "#3a3a40", 3);
    const key = new THREE.DirectionalLight("#ffffff", 4);
    key.position.set(-2, 3, 4);
    const rim = new THREE.DirectionalLight("#c8d2ff", 2.5);
    rim.position.set(2, 2, -3);
    this.lights = [sky, key, rim];
    this.disc = new THREE.Mesh(
      new THREE.CylinderGeometry(1, 1, 0.01, 48),
      new THREE.MeshStandardMaterial({ color: "#55575f", roughness: 0.9 }),
    );
    this.disc.position.y = -0.006;
    this.scene.add(...this.lights, this.disc, this.turntable);

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.enablePan = false;
    this.controls.enableZoom = false;
    this.controls.enableDamping = true;
    this.controls.maxPolarAngle = 0.49 * Math.PI;
    this.controls.addEventListener("start", this.stopTurning);
    this.context = { haze: 0.3, dt: 0, now: 0, camera: this.camera };

    this.resizeObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => this.resize());
    this.resizeObserver?.observe(host);
    this.resize();
    this.frame = requestAnimationFrame(this.tick);
  }

  /** Shows a profile: the same profile only takes the housing, another replaces the visual and is framed anew. */
  show(profile: FixtureProfile, housing?: string): void {
    const largest = profile === this.shownProfile ? undefined : largestMode(profile);
    const key = profile === this.shownProfile ? this.shownKey : visualKey(profile, largest?.mode);
    if (key === this.shownKey && this.visual) {
      this.shownProfile = profile;
      if (housing !== this.housing) {
        this.housing = housing;
        this.visual.configure?.(this.record(profile));
      }
      return;
    }
    this.dropVisual();
    this.dropObjects();
    this.shownKey = key;
    this.shownProfile = profile;
    this.housing = housing;
    if (!largest) return;
    const visual = createFixtureVisual(`preview:${profile.id}`, profile, largest.mode);
    visual.configure?.(this.record(profile));
    this.turntable.add(visual.root);
    this.visual = visual;
    if (this.look) visual.update(this.look, this.context);
    this.turning = true;
    this.turntable.rotation.y = 0;
    this.turntable.updateMatrixWorld(true);
    this.frameView(bodyBox(visual.pickables));
  }

  /**
   * Shows stage objects (their attachments resolved) turning about the middle of their boxes. A new `key`
   * starts the turn again; the same key keeps the turn and only redraws what changed, framed anew.
   */
  showObjects(objects: readonly StageObject[], key: string): void {
    this.dropVisual();
    if (!this.objects) {
      this.objects = new ObjectLayer();
      this.turntable.add(this.objects.group);
    }
    this.objects.setObjects(objects);
    const box = objectsBox(objects);
    if (!box.isEmpty()) this.objects.group.position.set(-(box.min.x + box.max.x) / 2, 0, -(box.min.z + box.max.z) / 2);
    if (key !== this.shownKey) {
      this.shownKey = key;
      this.turning = true;
      this.turntable.rotation.y = 0;
    }
    this.frameView(box.isEmpty() ? box : box.translate(this.objects.group.position));
  }

  /** The look the visual shows (drawn with haze 0.3 at time 0). */
  setLook(look: VisualState | null): void {
    this.look = look;
  }

  private record(profile: FixtureProfile): ShowFixture {
    const fixture: ShowFixture = {
      id: "preview",
      name: profile.model,
      fixtureId: profile.id,
      modeId: profile.modes[0]?.id ?? "",
      universe: 0,
      address: 1,
      position: [0, 0, 0],
      rotation: [0, 0, 0],
      placement: "floor",
    };
    if (this.housing !== undefined) fixture.housing = this.housing;
    return fixture;
  }

  private frameView(box: THREE.Box3): void {
    if (box.isEmpty()) box.setFromCenterAndSize(new THREE.Vector3(0, 0.15, 0), new THREE.Vector3(0.3, 0.3, 0.3));
    const f = frameBox(box, this.camera.aspect);
    this.camera.position.copy(f.centre).addScaledVector(VIEW_DIRECTION, f.distance);
    this.camera.near = f.distance / 100;
    this.camera.far = f.distance * 10;
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(f.centre);
    this.controls.minDistance = f.distance * 0.5;
    this.controls.maxDistance = f.distance * 2.5;
    this.camera.lookAt(f.centre);
    this.controls.update();
    this.disc.scale.set(Math.max(f.discScale, 0.01), 1, Math.max(f.discScale, 0.01));
  }

  private resize(): void {
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    this.renderer.setSize(w, h, false);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
  }

  private stopTurning = () => {
    this.turning = false;
  };

  private tick = (now: number) => {
    if (this.disposed) return;
    this.frame = requestAnimationFrame(this.tick);
    const dt = this.last === null ? 0 : Math.min(MAX_STEP_S, (now - this.last) / 1000);
    this.last = now;
    this.draw(dt);
  };

  /** One frame: the turn, the controls, the look and a render. */
  draw(dt: number): void {
    if (this.turning) this.turntable.rotation.y += THREE.MathUtils.degToRad(TURN_DEG_PER_S) * dt;
    this.controls.update();
    this.context.dt = dt;
    if (this.visual && this.look) this.visual.update(this.look, this.context);
    this.renderer.render(this.scene, this.camera);
  }

  private dropObjects(): void {
    if (!this.objects) return;
    this.objects.dispose();
    this.objects = null;
    this.shownKey = "";
  }

  private dropVisual(): void {
    if (!this.visual) return;
    this.turntable.remove(this.visual.root);
    this.visual.dispose();
    this.visual = null;
    this.shownKey = "";
    this.shownProfile = null;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    cancelAnimationFrame(this.frame);
    this.resizeObserver?.disconnect();
    this.controls.removeEventListener("start", this.stopTurning);
    this.controls.dispose();
    this.dropVisual();
    this.dropObjects();
    this.disc.geometry.dispose();
    this.disc.material.dispose();
    for (const light of this.lights) light.dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
  }
}
