// One fixture or a few stage objects on a slowly turning disc: the preview of
// the fixture editor, the fixture dialogs and Add Objects. It owns its
// renderer, camera, lights and loop, and releases all of them when disposed.
// It draws only when its picture would change (the turn, the camera moving, a
// new look, profile, objects or size, a visual on its way) and only while it
// is on the screen: a preview left still keeps its last picture and asks for
// no frames, where a software-drawn one cost the page most of a processor.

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
  private drawnLook: VisualState | null = null;
  private turning = true;
  /** Whether the picture must be drawn again though nothing turns or moves (shown anew, resized, re-dressed). */
  private stale = true;
  private animating = false;
  private onScreen = true;
  private frame = 0;
  private last: number | null = null;
  private readonly resizeObserver: ResizeObserver | null;
  private readonly intersectionObserver: IntersectionObserver | null;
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
    this.controls.addEventListener("change", this.wake);
    this.context = { haze: 0.3, dt: 0, now: 0, camera: this.camera };

    this.resizeObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => this.resize());
    this.resizeObserver?.observe(host);
    this.intersectionObserver =
      typeof IntersectionObserver === "undefined"
        ? null
        : new IntersectionObserver((entries) => {
            const entry = entries.at(-1);
            if (!entry) return;
            this.onScreen = entry.isIntersecting;
            if (this.onScreen) this.wake();
          });
    this.intersectionObserver?.observe(host);
    this.resize();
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
        this.wake();
      }
      return;
    }
    this.dropVisual();
    this.dropObjects();
    this.shownKey = key;
    this.shownProfile = profile;
    this.housing = housing;
    this.wake();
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
    this.wake();
  }

  /** The look the visual shows (drawn with haze 0.3 at time 0). */
  setLook(look: VisualState | null): void {
    if (look === this.look) return;
    this.look = look;
    this.wake();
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
    // a new size clears the canvas
    this.wake();
  }

  private stopTurning = () => {
    this.turning = false;
  };

  /** Something changed the picture: a frame is asked for, unless one is asked for already or it is off the screen. */
  private wake = () => {
    this.stale = true;
    if (this.frame !== 0 || this.disposed || !this.onScreen) return;
    this.frame = requestAnimationFrame(this.tick);
  };

  private tick = (now: number) => {
    if (this.disposed || !this.onScreen) {
      // back on the screen it goes on from where it was
      this.frame = 0;
      this.last = null;
      return;
    }
    const dt = this.last === null ? 0 : Math.min(MAX_STEP_S, (now - this.last) / 1000);
    this.last = now;
    // (the frame asked for stays set while it draws: the controls' change during it asks for none)
    const more = this.draw(dt);
    this.frame = more ? requestAnimationFrame(this.tick) : 0;
    if (!more) this.last = null;
  };

  /**
   * One frame: the turn, the controls and the look, and a render when the picture changed. Answers whether the next
   * frame will differ too (turning, the camera still gliding, a visual on its way).
   */
  draw(dt: number): boolean {
    if (this.turning) this.turntable.rotation.y += THREE.MathUtils.degToRad(TURN_DEG_PER_S) * dt;
    const moved = this.controls.update();
    this.context.dt = dt;
    const wasAnimating = this.animating;
    if (this.visual && this.look) this.visual.update(this.look, this.context);
    this.animating = this.visual?.animating === true;
    if (this.turning || moved || this.stale || this.look !== this.drawnLook || wasAnimating || this.animating) this.renderer.render(this.scene, this.camera);
    this.stale = false;
    this.drawnLook = this.look;
    return this.turning || moved || this.animating;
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
    this.intersectionObserver?.disconnect();
    this.controls.removeEventListener("start", this.stopTurning);
    this.controls.removeEventListener("change", this.wake);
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
