// The two timed camera behaviours of the stage view: the reveal (a short intro
// that comes up on the show's first hit) and show mode (full screen, the
// camera director filming the show). They run from the view's step, before
// the fixtures are updated, and only read the DMX store's version and total.
// Both count every frame that arrives, so while one runs the window takes
// every frame the controller sends, repeats of a still look included.

import * as THREE from "three";
import type { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { dmxUniverses, holdEveryFrame } from "../../live";
import { CameraDirector, type Random, type ShowFraming } from "./director";
import { KickDetector, RevealRun, type Pose, type V3 } from "./reveal";

export interface CameraWorkHost {
  readonly camera: THREE.PerspectiveCamera;
  readonly controls: OrbitControls;
  /** The box of the shown fixtures (pickables, or their positions), or null without fixtures. */
  fixturesBox(): { centre: V3; size: V3 } | null;
  /** What show mode films. */
  framing(): ShowFraming;
  /** The unscaled front view. */
  frontPose(): Pose;
  /** Cancels a camera animation and what is left of an orbit easing out; answers the animation's end pose when one ran. */
  stopAnimation(): Pose | null;
  setExposure(v: number): void;
  /** A factor on the bloom's strength. */
  setBloom(v: number): void;
  /** Frames the camera with or without the chrome's insets. */
  applyProjection(withInsets: boolean): void;
  /** Jumps to the front view. */
  jumpToFront(): void;
  /** The camera was moved (for the rest callback). */
  markMoved(): void;
  /** The user drags the gizmo, orbits or draws a box: the reveal waits. */
  userBusy(): boolean;
  onRevealEnd(): void;
  /** The page's clock in ms, for the director's seconds. */
  random: Random;
}

const BASE_FOV = 50;

export class CameraWork {
  private run: RevealRun | null = null;
  private show: {
    director: CameraDirector | null;
    started: boolean;
    version: number;
    kicks: KickDetector;
    saved: { position: THREE.Vector3; target: THREE.Vector3; fov: number; polar: number };
  } | null = null;
  /** Releases the window's hold on every DMX frame; null while it takes only changes. */
  private everyFrame: (() => void) | null = null;
  /** Factor on the show's haze from the reveal. */
  hazeFactor = 1;
  private readonly position: V3 = [0, 0, 0];
  private readonly target: V3 = [0, 0, 0];

  constructor(private readonly host: CameraWorkHost) {}

  get revealing(): boolean {
    return this.run !== null;
  }

  /** Seconds since the running reveal started, at its last step; null without one. */
  get revealElapsed(): number | null {
    return this.run?.started ? this.run.elapsed : null;
  }

  /** When the running reveal's light came up (seconds after its start), or null. */
  get revealLightOn(): number | null {
    return this.run?.lightOn ?? null;
  }

  get showing(): boolean {
    return this.show !== null;
  }

  /** The director of a running show mode, for checks. */
  get director(): CameraDirector | null {
    return this.show?.director ?? null;
  }

  reveal(moveCamera: boolean): void {
    this.endReveal();
    this.run = new RevealRun(moveCamera);
    this.followFrames();
  }

  /** Ends a running reveal early: exposure, bloom and haze back to normal, no end callback. */
  endReveal(): void {
    if (!this.run) return;
    this.run = null;
    this.restore();
    this.followFrames();
  }

  /** The view is gone: the window no longer needs every frame for it. */
  dispose(): void {
    this.endReveal();
    this.everyFrame?.();
    this.everyFrame = null;
  }

  /** Takes every DMX frame while the reveal or the director counts them, and only changes otherwise. */
  private followFrames(): void {
    const counting = this.run !== null || Boolean(this.show?.director);
    if (counting && !this.everyFrame) this.everyFrame = holdEveryFrame();
    else if (!counting && this.everyFrame) {
      this.everyFrame();
      this.everyFrame = null;
    }
  }

  private restore(): void {
    this.host.setExposure(1);
    this.host.setBloom(1);
    this.hazeFactor = 1;
  }

  setShowMode(on: boolean, directed: boolean): void {
    if (on === this.showing) return;
    const { camera, controls } = this.host;
    if (on) {
      this.endReveal();
      const end = this.host.stopAnimation();
      this.show = {
        director: directed ? new CameraDirector(this.host.random) : null,
        started: false,
        version: dmxUniverses.version,
        kicks: new KickDetector(),
        saved: {
          position: end ? new THREE.Vector3(...end.position) : camera.position.clone(),
          target: end ? new THREE.Vector3(...end.target) : controls.target.clone(),
          fov: camera.fov,
          polar: controls.maxPolarAngle,
        },
      };
      controls.maxPolarAngle = 0.95 * Math.PI;
      controls.enableDamping = false;
      controls.enabled = false;
      if (!directed) this.host.jumpToFront();
      this.host.applyProjection(false);
      this.followFrames();
    } else {
      const saved = this.show!.saved;
      this.show = null;
      camera.position.copy(saved.position);
      controls.target.copy(saved.target);
      camera.fov = saved.fov;
      controls.maxPolarAngle = saved.polar;
      controls.enableDamping = true;
      controls.enabled = true;
      camera.lookAt(controls.target);
      this.host.applyProjection(true);
      this.host.markMoved();
      this.followFrames();
    }
  }

  /** The director frames the show again (the space changed). */
  restartFraming(): void {
    if (this.show) this.show.started = false;
  }

  /** One step at `now` ms, before the fixtures are drawn. */
  step(now: number): void {
    if (this.run) this.stepReveal(now);
    if (this.show?.director) this.stepShow(now);
  }

  private stepReveal(now: number): void {
    const run = this.run!;
    const dmx = dmxUniverses;
    if (!run.started) {
      if (this.host.userBusy()) return;
      if (run.moveCamera) this.host.stopAnimation();
      run.start(now, run.moveCamera ? this.host.fixturesBox() : null, this.host.frontPose(), dmx);
    }
    const frame = run.step(now, dmx);
    this.host.setExposure(frame.exposure);
    this.host.setBloom(frame.bloom);
    this.hazeFactor = frame.haze;
    const { camera, controls } = this.host;
    if (frame.pose) {
      camera.position.set(...frame.pose.position);
      controls.target.set(...frame.pose.target);
      camera.lookAt(controls.target);
    }
    if (frame.done) {
      this.run = null;
      this.restore();
      this.followFrames();
      if (frame.pose) this.host.markMoved();
      if (run.moveCamera) this.host.onRevealEnd();
    }
  }

  private stepShow(now: number): void {
    const show = this.show!;
    const director = show.director!;
    const { camera, controls } = this.host;
    const s = now / 1000;
    let fov: number;
    if (!show.started) {
      show.started = true;
      show.version = dmxUniverses.version;
      show.kicks.reset();
      show.kicks.feed(dmxUniverses.byteTotal);
      fov = director.begin(this.host.framing(), camera.aspect, s, this.position, this.target);
    } else {
      let kick = false;
      if (dmxUniverses.version !== show.version) {
        show.version = dmxUniverses.version;
        kick = show.kicks.feed(dmxUniverses.byteTotal);
      }
      fov = director.update(s, kick, camera.aspect, this.position, this.target);
    }
    camera.position.set(...this.position);
    controls.target.set(...this.target);
    camera.lookAt(controls.target);
    if (Math.abs(camera.fov - fov) > 1e-4) {
      camera.fov = fov;
      camera.updateProjectionMatrix();
    }
  }

  /** The field of view show mode started from. */
  static readonly baseFov = BASE_FOV;
}
