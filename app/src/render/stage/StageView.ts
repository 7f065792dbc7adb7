// The 3D view of one show: renderer, scene, camera with orbit controls, the
// post-processing chain with bloom, the room of the show's space and a marker
// per fixture lit from its decoded channels. It runs its own frame loop while
// active, adapts its pixel ratio to the frame times and frees everything it
// made when disposed. The pointer interaction, the pointing marks and
// measures, the reveal and show mode, the passes of the post-processing chain
// and the shader warm-up live in the modules beside it; the view lends them
// its parts (`StageContext`) and forwards its members.

import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { type DecodedChannels, emptyDecoded, visualState } from "../../decode";
import { fixtureLibrary } from "../../library/shared";
import type { CompiledMode } from "../../library/compile/compile";
import type { FixtureProfile } from "../../library/profile/types";
import { channelSourcesAnimating, dmxUniverses, fixtureChannels, onChannelSourcesChanged } from "../../live";
import { releaseBeamResources, resetBeamStops, setBeamRoom, setBeamStops, volumeDepth } from "../beams";
import { type RoomBounds, roomBounds } from "../../show/room";
import { GENERIC_STAGE, type SpaceDefinition, spaceRegistry } from "../../show/spaces";
import type { ShowFixture, StageObject, Vec3 as ShowVec3 } from "../../show/types";
import { effectivePlacement, positionFor } from "../../show/placement";
import type { MeasureChip, MeasureLine, SurfaceObject } from "../../plan";
import type { Aim } from "../../decode";
import { CameraWork } from "./camerawork";
import type { DragPreview, PointTagContent, StageCallbacks, StageContext, ThrowInfo } from "./context";
import type { Box3Like, ShowFraming } from "./director";
import { StageInteraction, type Placing, type Tool } from "./interaction";
import { StageMarks, type AimSpot, type PathRequest, type Pin } from "./marks";
import { buildSpace, disposeObject, followCamera, setChandelierLight } from "../room/build";
import { RoomTextures } from "../room/textures";
import { MirrorFloor, ObjectLayer, type TotemVisual } from "../objects";
import { type CameraPreset, type Insets, type Vec3, cameraPresets, cameraReach, framing, scaledPreset } from "./camera";
import type { FrameTimeHistogram } from "./frameTimes";
import { markFirstPicture } from "./firstPicture";
import { QualityGovernor } from "./governor";
import { StagePasses } from "./passes";
import { ShaderWarmUp } from "./warmUp";
import { type FixtureVisual, type FrameContext, LIGHT_BUDGET, applyLightBudget, createFixtureVisual, lightsOf } from "../fixtures";

export interface StageViewOptions {
  quality?: string;
  manual?: boolean;
  active?: boolean;
  adaptive?: boolean;
  /** Makes the room texture worker (tests); default: the real one. */
  textureWorker?: ConstructorParameters<typeof RoomTextures>[0];
}

export type StageQuality = "max" | "standard" | "low";
type Picture = "none" | "drawn" | "cleared";

const BACKGROUND = "#07070a";
const AMBIENT = { sky: "#8890a8", ground: "#101014", intensity: 0.35 };
const ROOM_SKY = new THREE.Color("#fff2e0");
const ROOM_GROUND = new THREE.Color("#9a9080");
const ANIMATION_MS = 450;
const MAX_DECODE_STEP_MS = 100;
const FOCUS_BEAM_M = 2.5;
/** Camera poses closer than this (squared metres) are one: the orbit controls turn a pose a hair off its preset. */
const SAME_POSE = 1e-10;

interface Entry {
  fixture: ShowFixture;
  def: FixtureProfile;
  mode: CompiledMode;
  decoded: DecodedChannels;
  key: string;
  visual: FixtureVisual;
  /** The fixture record the visual was configured with. */
  configured: ShowFixture | null;
  /** The totem this fixture lights from inside, or none. */
  glow?: TotemVisual | null;
}

/** Pointer input on the canvas: hover, the gizmo, marks and drags may change the picture. */
const CANVAS_EVENTS = ["pointerdown", "pointermove", "pointerup", "pointerleave", "wheel", "dblclick"] as const;

/** The time one frame stands for in the first frame after a rest (ms). */
const REST_FRAME_MS = 1000 / 60;

/** Low quality draws the room without fixture lights. */
const NO_LIGHTS = { spot: 0, point: 0 };

const STANDARD_ROOM: RoomBounds = roomBounds(spaceRegistry.drawn(GENERIC_STAGE));

export class StageView implements StageCallbacks {
  readonly renderer: THREE.WebGLRenderer;
  readonly scene = new THREE.Scene();
  readonly camera: THREE.PerspectiveCamera;
  readonly controls: OrbitControls;
  /** Installed by the owner to collect frame times; sampled every drawn frame. */
  frameTimes: FrameTimeHistogram | null = null;
  /** Pictures drawn since the view was made (for checks and benchmarks). */
  framesDrawn = 0;
  /** Shader programs pictures after the first had to compile while drawing: ones the warm-ups missed (for checks). */
  compiledWhileDrawing = 0;
  /**
   * When nothing moves, the loop stops and the canvas keeps its last picture. Off, every animation frame is drawn:
   * a switch for the checks that compare the two, not a setting.
   */
  holdWhenStill = true;

  // The callbacks the owner sets; each does nothing until then.
  onCameraRest: () => void = () => {};
  onSelect: (id: string | null) => void = () => {};
  onToggleSelect: (id: string) => void = () => {};
  onBoxSelect: ((ids: string[]) => void) | null = null;
  onContextMenu: ((id: string | null) => void) | null = null;
  onTransform: (id: string, position: ShowVec3, rotation: ShowVec3) => void = () => {};
  onPlace: (x: number, z: number, objectId: string | null, y: number) => void = () => {};
  onPointAt: (point: ShowVec3, normal: ShowVec3) => void = () => {};
  onSpotClick: (id: string, toggle: boolean) => void = () => {};
  onSpotDrag: (points: Map<string, ShowVec3>, drag: number) => void = () => {};
  onPin: (id: string) => void = () => {};
  onDragPreview: ((preview: DragPreview | null) => void) | null = null;
  onHover: (id: string | null) => void = () => {};
  onRevealEnd: () => void = () => {};
  /** The camera view the stage shows changed: the preset the camera stands at or glides to, or null for none. */
  onViewShown: (id: CameraPreset["id"] | null) => void = () => {};
  onActiveSpot: (spot: { id: string; point: ShowVec3; normal: ShowVec3 } | null) => void = () => {};
  pointTagText: (info: ThrowInfo) => PointTagContent | null = () => null;

  private readonly host: HTMLElement;
  private readonly light: boolean;
  private readonly manual: boolean;
  private readonly adaptive: boolean;
  private readonly ceiling: number;
  private readonly passes: StagePasses;
  private readonly warm: ShaderWarmUp;
  private readonly ambient: THREE.HemisphereLight;
  private readonly house: THREE.DirectionalLight;
  private readonly stage = new THREE.Group();
  /** The show's objects; their beam stops feed the ray queries. */
  readonly objects = new ObjectLayer();
  /** The glossy floor of the maximum quality. */
  private mirror: MirrorFloor | null = null;
  private readonly textures: RoomTextures;
  private readonly resizeObserver: ResizeObserver | null;
  private governor: QualityGovernor | null = null;
  private quality: StageQuality = "standard";
  private entries = new Map<string, Entry>();
  private order: Entry[] = [];
  private space: SpaceDefinition | null = null;
  private spaceGroup: THREE.Group | null = null;
  private retired: THREE.Group | null = null;
  private bounds: RoomBounds = STANDARD_ROOM;
  /** The camera presets fitted to the room, to tell which one the camera shows. */
  private presetPoses: { id: CameraPreset["id"]; position: THREE.Vector3; target: THREE.Vector3 }[] = [];
  /** The preset the camera showed when last looked at, or null for none. */
  private viewShown: CameraPreset["id"] | null = null;
  private baseAmbient = { sky: new THREE.Color(AMBIENT.sky), ground: new THREE.Color(AMBIENT.ground), intensity: AMBIENT.intensity };
  private haze = 0.35;
  private roomLight = 0;
  private insets: Insets | null = null;
  private active = false;
  private frameId = 0;
  /** The next animation frame must be drawn: something changed what it shows. */
  private wanted = true;
  /** The previous animation frame was drawn and the loop went straight on (its gap is a frame time). */
  private drewLast = false;
  /** The first frame after a rest, for the decode window. */
  private rested = true;
  /** The universes of the shown fixtures: their DMX changes wake the loop. */
  private watched = new Set<number>();
  private readonly unsubscribes: (() => void)[] = [];
  private readonly reducedMotion: MediaQueryList | null =
    typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
  private lastStep: number | null = null;
  private picture: Picture = "none";
  /** The canvas's size in CSS pixels, as last applied. */
  private size: [number, number] = [0, 0];
  /** The camera's projection before it is worked out again. */
  private readonly projected = new THREE.Matrix4();
  /** A picture was rendered: warm-ups wait for the first one. */
  private drawnOnce = false;
  /** The timer of the first picture's drawing outside an animation frame, or 0. */
  private firstDraw = 0;
  private animation: { start: number; from: [THREE.Vector3, THREE.Vector3]; to: [THREE.Vector3, THREE.Vector3] } | null = null;
  private dragging = false;
  private moved = false;
  private lastPose: [THREE.Vector3, THREE.Vector3] = [new THREE.Vector3(), new THREE.Vector3()];
  private disposed = false;
  private readonly centerLines: THREE.LineSegments;
  private readonly frameContext: FrameContext;
  /** The lights of the shown fixture visuals; only the brightest few light the room. */
  private fixtureLights: THREE.Light[] = [];
  private records: readonly ShowFixture[] = [];
  private readonly marks: StageMarks;
  private readonly interaction: StageInteraction;
  private readonly work: CameraWork;

  constructor(host: HTMLElement, options: StageViewOptions = {}) {
    this.host = host;
    this.light = options.quality === "light";
    this.manual = options.manual === true;
    this.adaptive = !(this.manual || this.light || options.adaptive === false);
    this.ceiling = this.manual || this.light ? 1 : Math.min(globalThis.devicePixelRatio || 1, 2);

    const canvas = document.createElement("canvas");
    canvas.style.display = "block";
    canvas.style.width = "100%";
    canvas.style.height = "100%";
    const context = canvas.getContext("webgl2", {
      antialias: false,
      powerPreference: "high-performance",
      preserveDrawingBuffer: this.manual,
    });
    if (!context) throw new Error("WebGL 2 is not available");
    this.renderer = new THREE.WebGLRenderer({
      canvas,
      context,
      antialias: false,
      powerPreference: "high-performance",
      preserveDrawingBuffer: this.manual,
    });
    this.renderer.toneMapping = THREE.ACESFilmicToneMapping;
    this.renderer.toneMappingExposure = 1;
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    this.renderer.setPixelRatio(this.ceiling);
    canvas.dataset.stageQuality = "standard";
    host.appendChild(canvas);

    this.camera = new THREE.PerspectiveCamera(50, 1, 0.05, 100);
    this.frameContext = { haze: this.haze, dt: 0, now: 0, camera: this.camera };
    this.scene.background = new THREE.Color(BACKGROUND);
    this.ambient = new THREE.HemisphereLight(AMBIENT.sky, AMBIENT.ground, AMBIENT.intensity);
    this.house = new THREE.DirectionalLight("#fff2e0", 0);
    this.house.position.set(3, 12, 9);
    this.scene.add(this.ambient, this.house, this.house.target);
    this.stage.name = "stage";
    this.scene.add(this.stage);
    this.scene.add(this.objects.group);
    const lineGeometry = new THREE.BufferGeometry();
    lineGeometry.setAttribute("position", new THREE.Float32BufferAttribute(new Array(12).fill(0), 3));
    this.centerLines = new THREE.LineSegments(
      lineGeometry,
      new THREE.LineBasicMaterial({ color: "#b7d8f4", transparent: true, opacity: 0.6 }),
    );
    this.centerLines.name = "center-lines";
    this.centerLines.renderOrder = 10;
    this.centerLines.visible = false;
    this.scene.add(this.centerLines);

    this.passes = new StagePasses(this.renderer, this.scene, this.camera);
    this.warm = new ShaderWarmUp({
      renderer: this.renderer,
      scene: this.scene,
      camera: this.camera,
      objects: this.objects,
      passes: this.passes,
      mirror: () => this.mirror,
      drawnOnce: () => this.drawnOnce,
      invalidate: () => this.invalidate(),
    });

    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enableDamping = true;
    this.controls.dampingFactor = 0.12;
    this.controls.maxPolarAngle = 0.495 * Math.PI;
    this.controls.minDistance = 1;
    this.controls.addEventListener("start", this.onStart);
    this.controls.addEventListener("end", this.onEnd);
    this.controls.addEventListener("change", this.onChange);

    this.textures = new RoomTextures(options.textureWorker);
    const stageContext: StageContext = {
      scene: this.scene,
      camera: this.camera,
      controls: this.controls,
      host,
      canvas,
      objects: this.objects,
      callbacks: this,
      entry: (id) => this.entries.get(id),
      shownEntries: () => this.order,
      bounds: () => this.bounds,
      insets: () => this.insets ?? { left: 0, right: 0, top: 0, bottom: 0 },
      endReveal: () => this.work.endReveal(),
      markDirty: () => {
        this.marks.markDirty();
        this.invalidate();
      },
      surfaceObjects: () => this.marks.surfaceObjects,
      orbitDragging: () => this.dragging,
      fixtureRecords: () => this.records,
      placeFixture: (id, record) => {
        const entry = this.entries.get(id);
        if (entry) this.placeRoot(entry, record ?? entry.fixture);
      },
    };
    this.marks = new StageMarks(stageContext);
    this.interaction = new StageInteraction(stageContext, this.marks);
    this.work = new CameraWork({
      camera: this.camera,
      controls: this.controls,
      fixturesBox: () => this.fixturesBox(),
      framing: () => this.showFraming(),
      frontPose: () => scaledPreset("front", STANDARD_ROOM, STANDARD_ROOM),
      stopAnimation: () => {
        const a = this.animation;
        this.animation = null;
        this.stopOrbit();
        return a ? { position: a.to[0].toArray() as Vec3, target: a.to[1].toArray() as Vec3 } : null;
      },
      setExposure: (v) => (this.renderer.toneMappingExposure = v),
      setBloom: (v) => this.passes.setBloom(v),
      applyProjection: () => this.applyProjection(),
      jumpToFront: () => {
        const { position, target } = scaledPreset("front", this.bounds, STANDARD_ROOM);
        this.setPose(position, target);
      },
      markMoved: () => (this.moved = true),
      userBusy: () => this.dragging || this.interaction.busy,
      onRevealEnd: () => this.onRevealEnd(),
      random: Math.random,
    });
    window.addEventListener("pointerdown", this.onUserInput, true);
    window.addEventListener("wheel", this.onUserInput, true);
    window.addEventListener("keydown", this.onUserInput, true);
    for (const type of CANVAS_EVENTS) canvas.addEventListener(type, this.invalidate);
    document.addEventListener("visibilitychange", this.invalidate);
    this.reducedMotion?.addEventListener?.("change", this.invalidate);
    this.textures.onArrive = this.invalidate;
    this.unsubscribes.push(
      dmxUniverses.onChange((universe) => {
        if (universe < 0 || this.watched.has(universe)) this.invalidate();
      }),
      onChannelSourcesChanged(this.invalidate),
    );
    this.setSpace(spaceRegistry.drawn(GENERIC_STAGE));
    this.jumpToView("front");
    if (this.adaptive) this.governor = new QualityGovernor(this.ceiling);

    this.resizeObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => this.resize());
    this.resizeObserver?.observe(host);
    this.resize();
    if (options.active !== false) this.setActive(true);
  }

  // ------------------------------------------------------------ show input

  setFixtures(list: readonly ShowFixture[]): void {
    this.invalidate();
    this.drawFirstSoon();
    this.records = list;
    const next = new Map<string, Entry>();
    for (const fixture of list) {
      const def = fixtureLibrary.get(fixture.fixtureId);
      const mode = def && fixtureLibrary.mode(fixture.fixtureId, fixture.modeId);
      if (!def || !mode) continue;
      const key = `${def.id}#${fixture.modeId}#${fixtureLibrary.revisionKey(def.id)}`;
      if (next.has(fixture.id)) continue;
      const old = this.entries.get(fixture.id);
      let entry: Entry;
      if (old && old.key === key) entry = old;
      else {
        const visual = createFixtureVisual(fixture.id, def, mode);
        visual.root.name = `fixture:${fixture.id}`;
        this.stage.add(visual.root);
        entry = { fixture, def, mode, decoded: emptyDecoded(), key, visual, configured: null };
        this.warm.sceneChanged();
      }
      entry.fixture = fixture;
      entry.def = def;
      entry.mode = mode;
      next.set(fixture.id, entry);
    }
    for (const [id, old] of this.entries) if (next.get(id) !== old) this.dropVisual(old);
    this.entries = next;
    this.order = [...next.values()].filter((e) => !e.fixture.hidden);
    this.watched = new Set(this.order.map((e) => e.fixture.universe));
    this.fixtureLights = this.order.flatMap((e) => lightsOf(e.visual.root));
    applyLightBudget(this.fixtureLights, this.quality === "low" ? NO_LIGHTS : LIGHT_BUDGET);
    for (const entry of next.values()) this.placeVisual(entry);
    this.linkTotems();
    this.interaction.refresh();
    this.warm.warmObjects();
  }

  /** Puts a fixture's visual where the record says and configures it when the record changed. */
  private placeVisual(entry: Entry): void {
    const { fixture, visual } = entry;
    const root = visual.root;
    const hidden = fixture.hidden === true;
    if (root.visible === hidden) {
      root.visible = !hidden;
      // a hidden fixture's lights go dark, so they count for nothing until it shows again
      if (hidden) for (const light of lightsOf(root)) light.intensity = 0;
    }
    if (entry.configured !== fixture) {
      visual.configure?.(fixture);
      entry.configured = fixture;
    }
    if (this.interaction.draggingId !== fixture.id) this.placeRoot(entry, fixture);
  }

  /** Puts a visual's root at a record's place (a profile's placement decides it without an attachment) and turn. */
  private placeRoot(entry: Entry, fixture: ShowFixture): void {
    const root = entry.visual.root;
    const placed = (entry.def.placements?.length ?? 0) > 0 && !fixture.attach;
    const position = placed ? positionFor(fixture.position, effectivePlacement(fixture, entry.def), undefined) : fixture.position;
    root.position.set(...position);
    const [rx, ry, rz] = fixture.rotation ?? [0, 0, 0];
    root.rotation.set(THREE.MathUtils.degToRad(rx), THREE.MathUtils.degToRad(ry), THREE.MathUtils.degToRad(rz), "YXZ");
    root.updateMatrixWorld(true);
  }

  private dropVisual(entry: Entry): void {
    this.stage.remove(entry.visual.root);
    entry.visual.dispose();
  }

  setObjects(list: readonly StageObject[]): void {
    this.invalidate();
    this.drawFirstSoon();
    this.objects.setObjects(list);
    this.warm.objectsChanged();
    setBeamStops(this.objects.stops, this.objects.boothFront());
    this.linkTotems();
    this.warm.warmObjects();
    this.interaction.refresh();
  }

  /** Uplights inside a covered totem light the cover instead of the room; unlit totems go dark. */
  private linkTotems(): void {
    const lit = new Set<TotemVisual>();
    for (const entry of this.entries.values()) {
      const attach = entry.fixture.attach;
      const totem = attach?.mount === "inside" && entry.def.category === "uplight" ? this.objects.totemVisual(attach.to) : undefined;
      const glow = totem?.glow ? totem : null;
      if (glow || entry.glow) entry.visual.setEnclosed?.(glow !== null);
      entry.glow = glow;
      if (glow && !entry.fixture.hidden) lit.add(glow);
    }
    for (const totem of this.objects.totemVisuals().values()) if (!lit.has(totem)) totem.setGlow([0, 0, 0]);
  }

  setSpace(space: SpaceDefinition): void {
    if (space === this.space) return;
    this.invalidate();
    this.space = space;
    const group = buildSpace(space, this.light, this.textures);
    if (this.retired) disposeObject(this.retired);
    this.retired = this.spaceGroup;
    if (this.retired) this.scene.remove(this.retired);
    this.spaceGroup = group;
    const floor = group.getObjectByName("floor") as THREE.Mesh | undefined;
    if (floor) (floor.material as THREE.Material).userData.mirrorFloor = true;
    this.scene.add(group);
    this.warm.sceneChanged();
    this.drawFirstSoon();
    this.bounds = roomBounds(space);
    setBeamRoom(this.bounds, space.drapes);
    const b = this.bounds;
    const lines = this.centerLines.geometry.getAttribute("position") as THREE.BufferAttribute;
    lines.array.set([-b.halfWidth, 0.005, 0, b.halfWidth, 0.005, 0, 0, 0.005, b.backZ, 0, 0.005, b.frontZ]);
    lines.needsUpdate = true;
    this.centerLines.geometry.computeBoundingSphere();
    this.marks.roomChanged();
    this.work.restartFraming();
    const { maxDistance, far } = cameraReach(this.bounds, STANDARD_ROOM);
    this.presetPoses = cameraPresets.map(({ id }) => {
      const { position, target } = scaledPreset(id, this.bounds, STANDARD_ROOM);
      return { id, position: new THREE.Vector3(...position), target: new THREE.Vector3(...target) };
    });
    this.controls.maxDistance = maxDistance;
    this.camera.far = far;
    this.camera.updateProjectionMatrix();
    (this.scene.background as THREE.Color).set(space.background);
    this.baseAmbient = {
      sky: new THREE.Color(space.ambient.sky),
      ground: new THREE.Color(space.ambient.ground),
      intensity: space.ambient.intensity,
    };
    this.setRoomLight(this.roomLight);
  }

  setHaze(v: number): void {
    this.invalidate();
    this.haze = Math.min(1, Math.max(0, v));
  }

  get hazeLevel(): number {
    return this.haze;
  }

  setRoomLight(v: number): void {
    this.invalidate();
    this.roomLight = Math.min(1, Math.max(0, v));
    const r = this.roomLight;
    this.ambient.color.copy(this.baseAmbient.sky).lerp(ROOM_SKY, r);
    this.ambient.groundColor.copy(this.baseAmbient.ground).lerp(ROOM_GROUND, r);
    this.ambient.intensity = this.baseAmbient.intensity + 1.6 * r + (this.quality === "low" ? 0.6 : 0);
    this.house.intensity = 2.2 * r;
    if (this.spaceGroup) setChandelierLight(this.spaceGroup, r);
  }

  setStageQuality(q: string): void {
    const next: StageQuality = q === "max" && !this.light ? "max" : q === "low" && !this.light ? "low" : "standard";
    if (next === this.quality) return;
    this.invalidate();
    const wasLow = this.quality === "low";
    this.quality = next;
    this.renderer.domElement.dataset.stageQuality = next;
    if (next === "max")
      this.mirror = new MirrorFloor(this.scene, [...this.interaction.mirrorless, ...this.marks.mirrorless], (eye) => volumeDepth.eyeAt(eye));
    else {
      this.mirror?.dispose();
      this.mirror = null;
    }
    this.passes.setLow(next === "low");
    if (next === "low") {
      this.governor = null;
      this.setPixelRatio(1);
      this.setRoomLight(this.roomLight);
    } else if (wasLow) {
      if (this.adaptive) this.governor = new QualityGovernor(this.ceiling);
      this.setPixelRatio(this.ceiling);
      this.setRoomLight(this.roomLight);
    }
    this.warm.sceneChanged();
    this.drawFirstSoon();
  }

  setCenterLines(on: boolean): void {
    this.invalidate();
    this.centerLines.visible = on;
  }

  get centerLinesShown(): boolean {
    return this.centerLines.visible;
  }

  setActive(on: boolean): void {
    if (on === this.active || this.disposed) return;
    this.active = on;
    if (on) {
      this.lastStep = null;
      this.drewLast = false;
      this.invalidate();
      this.drawFirstSoon();
    } else {
      this.onCameraRest();
      cancelAnimationFrame(this.frameId);
      this.frameId = 0;
    }
  }

  /**
   * Something changed what the next picture shows: the loop, stopped while nothing moves, draws it in the next
   * animation frame. Every source of change calls it (DMX, channel sources, camera, pointer, show input).
   */
  invalidate = (): void => {
    this.wanted = true;
    if (this.frameId === 0 && this.active && !this.manual && !this.disposed) this.frameId = requestAnimationFrame(this.frame);
  };

  /** Whether the loop asks for animation frames (it stops when the next picture would not differ). */
  get looping(): boolean {
    return this.frameId !== 0;
  }

  setInsets(insets: Insets | null): void {
    this.insets = insets;
    this.applyProjection();
  }

  chromeResized(): void {
    this.resize();
  }

  resize(): void {
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    // setting the canvas's size clears it even to the same size: the picture on it stays when nothing changed
    if (w === this.size[0] && h === this.size[1]) return this.applyProjection();
    this.size = [w, h];
    this.invalidate();
    this.renderer.setSize(w, h, false);
    this.passes.setSize(w, h);
    this.marks.resized(w, h);
    this.applyProjection();
    this.picture = "cleared";
  }

  // ------------------------------------------------------------ camera

  jumpToView(id: CameraPreset["id"]): void {
    this.invalidate();
    this.work.endReveal();
    this.animation = null;
    this.stopOrbit();
    const { position, target } = scaledPreset(id, this.bounds, STANDARD_ROOM);
    this.setPose(position, target);
    this.followViewShown();
  }

  setView(id: CameraPreset["id"]): void {
    this.invalidate();
    this.work.endReveal();
    this.stopOrbit();
    const { position, target } = scaledPreset(id, this.bounds, STANDARD_ROOM);
    this.animation = {
      start: performance.now(),
      from: [this.camera.position.clone(), this.controls.target.clone()],
      to: [new THREE.Vector3(...position), new THREE.Vector3(...target)],
    };
    this.followViewShown();
  }

  setCamera(position: Vec3, target: Vec3): void {
    this.invalidate();
    this.work.endReveal();
    this.animation = null;
    this.stopOrbit();
    this.setPose(position, target);
    this.followViewShown();
  }

  /**
   * Stops what is left of an orbit easing out, the camera staying where it is: a view, a glide or a reveal the camera
   * is given then ends where it was told, not turned on by the rest of a flick.
   */
  private stopOrbit(): void {
    const position = this.camera.position.clone();
    const target = this.controls.target.clone();
    const damping = this.controls.enableDamping;
    // without damping the controls take what is left in one update and clear it
    this.controls.enableDamping = false;
    this.controls.update();
    this.controls.enableDamping = damping;
    this.camera.position.copy(position);
    this.controls.target.copy(target);
    this.camera.lookAt(target);
  }

  cameraPose(): { position: Vec3; target: Vec3 } {
    return { position: this.camera.position.toArray() as Vec3, target: this.controls.target.toArray() as Vec3 };
  }

  get cameraTarget(): Vec3 {
    return this.controls.target.toArray() as Vec3;
  }

  /**
   * The camera stands still: no glide to a view or a fixture, no drag, no orbit still easing out (it rests once a
   * frame left it where it was), no reveal or show mode moving it. For checks, which read a pose only then.
   */
  get cameraResting(): boolean {
    return !this.animation && !this.moved && !this.dragging && !this.work.revealing && this.work.director === null;
  }

  /**
   * Turns the camera to a fixture, framing its pickable meshes and the point 2.5 m along its beam, keeping the
   * camera's direction; animated.
   */
  focus(id: string): void {
    this.invalidate();
    this.work.endReveal();
    const entry = this.entries.get(id);
    if (!entry) return;
    this.stopOrbit();
    const box = this.interaction.fixtureBox(id, new THREE.Box3());
    const beam = entry.visual.beamPoint?.(FOCUS_BEAM_M, new THREE.Vector3());
    if (beam) box.expandByPoint(beam.setY(Math.max(0, beam.y)));
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    const halfV = THREE.MathUtils.degToRad(this.camera.fov / 2);
    const halfH = Math.atan(Math.tan(halfV) * this.camera.aspect);
    const distance = Math.min(
      this.controls.maxDistance,
      Math.max(this.controls.minDistance + 0.2, (sphere.radius / Math.sin(Math.min(halfV, halfH))) * 1.15),
    );
    const direction = this.camera.position.clone().sub(this.controls.target);
    if (direction.lengthSq() < 1e-12) direction.set(0, 0.2, 1);
    direction.normalize();
    const position = sphere.center.clone().addScaledVector(direction, distance);
    position.y = Math.max(0.2, position.y);
    this.animation = {
      start: performance.now(),
      from: [this.camera.position.clone(), this.controls.target.clone()],
      to: [position, sphere.center.clone()],
    };
    this.followViewShown();
  }

  /** Starts the reveal (ending a running one); `moveCamera` false keeps the camera where it is. */
  reveal(moveCamera: boolean): void {
    this.invalidate();
    this.work.reveal(moveCamera);
  }

  get revealing(): boolean {
    return this.work.revealing;
  }

  /** How far the running reveal has come, seconds; null without one. */
  get revealElapsed(): number | null {
    return this.work.revealElapsed;
  }

  /** When the running reveal's light came up, seconds after it started; null before that or without a reveal. */
  get revealLightOn(): number | null {
    return this.work.revealLightOn;
  }

  /** Show mode: full-screen framing without insets, the director filming the show unless told not to. */
  setShowMode(on: boolean, directed = true): void {
    this.invalidate();
    this.work.setShowMode(on, directed);
    if (on) this.interaction.setSelected(null, []);
    this.followViewShown();
  }

  get showing(): boolean {
    return this.work.showing;
  }

  /** The kind of the director's current shot and how many cuts it made, for checks. */
  get showShot(): { kind: string; cuts: number } | null {
    const d = this.work.director;
    return d?.current ? { kind: d.current.kind, cuts: d.cuts } : null;
  }

  // ------------------------------------------------------------ selection and tools

  setSelected(id: string | null, also: readonly string[] = []): void {
    this.invalidate();
    this.interaction.setSelected(id, also);
  }

  setPreview(ids: readonly string[]): void {
    this.invalidate();
    this.interaction.setPreview(ids);
  }

  setTool(tool: Tool): void {
    this.invalidate();
    this.interaction.setTool(tool);
  }

  setHandles(on: boolean): void {
    this.invalidate();
    this.interaction.setHandles(on);
  }

  setSnap(step: number, angle: number): void {
    this.invalidate();
    this.interaction.setSnap(step, angle);
  }

  setPlacing(mode: Placing): void {
    this.invalidate();
    this.interaction.setPlacing(mode);
  }

  setHoverWanted(on: boolean): void {
    this.invalidate();
    this.interaction.setHoverWanted(on);
  }

  /** Blinks a fixture's selection box for 1.6 s; null ends a blink. */
  identify(id: string | null): void {
    this.invalidate();
    this.interaction.identify(id);
  }

  idsInBox(x1: number, y1: number, x2: number, y2: number): string[] {
    return this.interaction.idsInBox(x1, y1, x2, y2);
  }

  pickAt(event: { clientX: number; clientY: number }): string | null {
    return this.interaction.pickAt(event);
  }

  ndcOf(x: number, y: number, z: number): [number, number] {
    return this.interaction.ndcOf(x, y, z);
  }

  frontMarkState() {
    return this.interaction.frontMarkState;
  }

  /** Page coordinates of a gizmo handle's head ("X", "Y", "Z", "XZ"), or null when it isn't shown. */
  handlePosition(name: string): { x: number; y: number } | null {
    return this.interaction.handlePosition(name);
  }

  /** The handles the gizmo shows now. */
  get handlesShown(): string[] {
    return this.interaction.handlesShown;
  }

  /** What the view shows selected. */
  get selection(): { id: string | null; also: string[] } {
    return this.interaction.selection;
  }

  /** The box of a fixture's pickable meshes or of an object, or null. */
  itemBox(id: string): { min: Vec3; max: Vec3 } | null {
    const box = new THREE.Box3();
    if (this.entries.has(id)) this.interaction.fixtureBox(id, box);
    else if (!this.objects.boxOf(id, box)) return null;
    return box.isEmpty() ? null : { min: box.min.toArray() as Vec3, max: box.max.toArray() as Vec3 };
  }

  /** Whether the box-selection marquee is drawn. */
  get marqueeShown(): boolean {
    return this.interaction.marqueeShown;
  }

  // ------------------------------------------------------------ pointing and measures

  setPointSpots(spots: readonly AimSpot[] | null): void {
    this.invalidate();
    this.marks.setPointSpots(spots);
  }

  setPointPaths(paths: readonly PathRequest[] | null): void {
    this.invalidate();
    this.marks.setPointPaths(paths);
  }

  setPointThrows(throws: readonly { id: string; point: ShowVec3 }[] | null): void {
    this.invalidate();
    this.marks.setPointThrows(throws);
  }

  movePointThrows(points: ReadonlyMap<string, ShowVec3>): void {
    this.invalidate();
    this.marks.movePointThrows(points);
  }

  setSurfaceObjects(objects: readonly SurfaceObject[]): void {
    this.invalidate();
    this.marks.setSurfaceObjects(objects);
  }

  setPointGrid(on: boolean): void {
    this.invalidate();
    this.marks.setPointGrid(on);
  }

  refreshPointTag(): void {
    this.invalidate();
    this.marks.refreshPointTag();
  }

  setPins(pins: readonly Pin[], enabled: boolean): void {
    this.invalidate();
    this.marks.setPins(pins, enabled);
  }

  setMeasure(lines: readonly MeasureLine[] | null, chip: MeasureChip | null): void {
    this.invalidate();
    this.marks.setMeasure(lines, chip);
  }

  aimsToward(point: readonly number[], ids: readonly string[]): Map<string, Aim> {
    return this.marks.aimsToward(point, ids);
  }

  landings(points: ReadonlyMap<string, readonly number[]>): Map<string, ShowVec3> {
    return this.marks.landings(points);
  }

  get pointPathsDrawn() {
    return this.marks.pointPathsDrawn;
  }

  get pointSpotsShown() {
    return this.marks.pointSpotsShown;
  }

  get pointOutlines() {
    return this.marks.pointOutlines;
  }

  get pointGridShown(): boolean {
    return this.marks.pointGridShown;
  }

  get pointTagShown() {
    return this.marks.pointTagShown;
  }

  get pinsShown() {
    return this.marks.pinsShown;
  }

  /** How many items of the preview set have their box drawn. */
  get previewBoxesDrawn() {
    return this.interaction.previewBoxesDrawn;
  }

  get measureDrawn() {
    return this.marks.measureDrawn;
  }

  // ------------------------------------------------------------ queries

  stats(): { lights: number; lit: number; programs: number } {
    let lights = 0;
    let lit = 0;
    this.scene.traverse((o) => {
      if ((o as THREE.Light).isLight) {
        lights++;
        if (o.visible && (o as THREE.Light).intensity > 0) lit++;
      }
    });
    return { lights, lit, programs: this.warm.programCount() };
  }

  /** The fixture's visual state now, from a fresh decoded record (null for a fixture the view does not hold). */
  lookOf(id: string): ReturnType<typeof visualState> | null {
    const entry = this.entries.get(id);
    if (!entry) return null;
    const decoded = fixtureChannels(entry.fixture, entry.mode, emptyDecoded());
    return visualState(entry.def, entry.mode, decoded, performance.now(), entry.fixture.address);
  }

  /** Page coordinates of where the fixture stands, or null. */
  screenPosition(id: string): { x: number; y: number } | null {
    const entry = this.entries.get(id);
    if (!entry) return null;
    entry.visual.root.updateWorldMatrix(true, false);
    const p = entry.visual.root.getWorldPosition(new THREE.Vector3()).project(this.camera);
    const rect = this.canvas.getBoundingClientRect();
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
  }

  /** Page coordinates of the centre of an object's box, or null. */
  objectScreenPosition(id: string): { x: number; y: number } | null {
    const box = new THREE.Box3();
    if (!this.objects.boxOf(id, box)) return null;
    const p = box.getCenter(new THREE.Vector3()).project(this.camera);
    const rect = this.canvas.getBoundingClientRect();
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
  }

  /** The id of the object of that name, or null. */
  objectIdByName(name: string): string | null {
    return this.objects.idByName(name);
  }

  /** The glow colour of the totem the fixture lights from inside, or null. */
  totemGlow(id: string): [number, number, number] | null {
    const glow = this.entries.get(id)?.glow?.glow;
    return glow ? [glow.r, glow.g, glow.b] : null;
  }

  get canvas(): HTMLCanvasElement {
    return this.renderer.domElement;
  }

  get pixelRatio(): number {
    return this.renderer.getPixelRatio();
  }

  /** The id of the space the room shows. */
  get spaceId(): string | null {
    return this.space?.id ?? null;
  }

  /** True while a frame holds the previous picture for shaders being compiled, or their compiling is still to start. */
  get holding(): boolean {
    return this.warm.holding;
  }

  /** The fixtures whose visuals moved on at the last frame (a head on its way, a wheel turning), for checks. */
  get movingFixtures(): string[] {
    return this.order.filter((e) => e.visual.animating).map((e) => e.fixture.id);
  }

  /** How many fixtures stand on the stage (hidden ones not counted). */
  get markerCount(): number {
    return this.order.length;
  }

  /** Resolves when the room's textures have arrived. */
  texturesReady(): Promise<void> {
    return this.textures.ready();
  }

  // ------------------------------------------------------------ frames

  // The loop keeps `frameId` set while a frame runs, so that changes made during it only mark the next one wanted.
  private frame = (now: number, early = false): void => {
    if (!this.active || this.disposed) {
      this.frameId = 0;
      return;
    }
    if (document.hidden) {
      // nothing is drawn while the page is hidden; showing it again wakes the loop
      this.frameTimes?.sample(now, true);
      this.governor?.sample(now, true);
      this.drewLast = false;
      this.frameId = 0;
      return;
    }
    // a picture drawn before this animation frame is on the screen with it
    if (!early && this.picture === "drawn") markFirstPicture();
    if (this.warm.holds(now) && this.picture !== "cleared") {
      // the previous picture stays while shaders compile
      this.drewLast = false;
      this.frameId = requestAnimationFrame(this.frame);
      return;
    }
    // frame times count drawn frames only: the first after a rest or a hold starts a new run
    if (!this.drewLast) {
      this.frameTimes?.sample(now, true);
      this.governor?.sample(now, true);
      this.rested = true;
    }
    this.wanted = false;
    this.frameTimes?.sample(now, false);
    if (this.governor?.sample(now, false)) this.setPixelRatio(this.governor.ratio);
    const moving = this.step(now);
    this.rested = false;
    if (!early) markFirstPicture();
    this.picture = "drawn";
    this.framesDrawn++;
    const again = moving || this.wanted || !this.holdWhenStill || this.warm.holds(now);
    this.drewLast = again;
    this.frameId = again ? requestAnimationFrame(this.frame) : 0;
  };

  /**
   * One step of the view at `now` ms: camera, decoding, fixture visuals and (unless told not to) a render. Answers
   * whether the next step would draw something else with nothing changed from outside: the camera moves, a visual
   * animates, the haze drifts.
   */
  step(now: number, render = true): boolean {
    this.work.step(now);
    let moving = this.work.revealing || this.work.director !== null;
    if (this.animation) {
      const t = Math.min(1, (now - this.animation.start) / ANIMATION_MS);
      const e = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) ** 2 / 2;
      this.camera.position.lerpVectors(this.animation.from[0], this.animation.to[0], e);
      this.controls.target.lerpVectors(this.animation.from[1], this.animation.to[1], e);
      if (t >= 1) this.animation = null;
      else moving = true;
    }
    if (this.controls.update()) moving = true;
    const [p, q] = this.lastPose;
    if (
      this.moved &&
      !this.dragging &&
      !this.animation &&
      p.distanceToSquared(this.camera.position) < 1e-12 &&
      q.distanceToSquared(this.controls.target) < 1e-12
    ) {
      this.moved = false;
      this.onCameraRest();
    }
    p.copy(this.camera.position);
    q.copy(this.controls.target);
    this.followViewShown();
    // the rest is reported once the camera stood still for a frame
    if (this.moved) moving = true;

    const dt = this.lastStep === null ? 0 : (now - this.lastStep) / 1000;
    this.lastStep = now;
    // after a rest the frame stands for one frame's time, not for the rest
    const decodeStep = Math.min(this.rested ? Math.min(dt * 1000, REST_FRAME_MS) : dt * 1000, MAX_DECODE_STEP_MS);
    this.passes.begin(now, this.light);
    const context = this.frameContext;
    context.haze = this.haze * this.work.hazeFactor;
    context.dt = dt;
    context.now = now;
    for (const entry of this.order) {
      const f = entry.fixture;
      fixtureChannels(f, entry.mode, entry.decoded);
      const state = visualState(entry.def, entry.mode, entry.decoded, now, f.address, decodeStep);
      entry.visual.update(state, context);
      if (state.timed || entry.visual.animating) moving = true;
      if (entry.glow && state.kind === "uplight") entry.glow.setGlow(state.color);
    }
    if (this.order.length > 0 && channelSourcesAnimating()) moving = true;
    applyLightBudget(this.fixtureLights, this.quality === "low" ? NO_LIGHTS : LIGHT_BUDGET);
    if (this.passes.end(context.haze)) moving = true;
    this.interaction.frame(now);
    this.marks.frame(now, this.camera);
    if (this.interaction.animating || this.marks.waiting) moving = true;
    if (!render) return moving;
    if (this.spaceGroup) followCamera(this.spaceGroup, this.camera);
    this.warm.beforeDraw(now);
    if (this.drawnOnce) {
      const programs = this.warm.programCount();
      this.mirror?.render(this.renderer, this.camera);
      this.passes.render(dt);
      this.compiledWhileDrawing += this.warm.programCount() - programs;
    } else this.renderFirst(dt);
    if (this.retired) {
      disposeObject(this.retired);
      this.retired = null;
    }
    return moving;
  }

  /**
   * The first picture goes without the bloom, whose passes cost about as much again in software GL and add nothing
   * to a room without bright lights; the next frame, asked for here, draws the whole picture. Views stepped by
   * their caller draw the whole picture at once.
   */
  private renderFirst(dt: number): void {
    this.mirror?.prepare();
    this.mirror?.render(this.renderer, this.camera);
    this.passes.render(dt, this.manual);
    this.drawnOnce = true;
    this.invalidate();
  }

  /**
   * The first picture is drawn as soon as the show's inputs are in, without waiting for an animation frame: a
   * page's first animation frame waits for its first painting, and the picture is then ready for it.
   */
  private drawFirst = (): void => {
    this.firstDraw = 0;
    if (this.drawnOnce || !this.active || this.disposed) return;
    cancelAnimationFrame(this.frameId);
    // set while the frame runs, as in an animation frame; the frame sets it when it ends
    this.frameId = -1;
    this.frame(performance.now(), true);
    // the next animation frame starts a new run of frame times
    this.drewLast = false;
  };

  /** Asks for `drawFirst` once the current changes are in (several show inputs arrive together). */
  private drawFirstSoon(): void {
    if (this.drawnOnce || this.manual || !this.active || this.firstDraw !== 0) return;
    this.firstDraw = window.setTimeout(this.drawFirst, 0);
  }

  private setPixelRatio(r: number): void {
    this.invalidate();
    this.renderer.setPixelRatio(r);
    this.passes.setPixelRatio(r);
    this.picture = "cleared";
  }

  private applyProjection(): void {
    const f = framing(this.host.clientWidth, this.host.clientHeight, this.work?.showing ? null : this.insets);
    this.projected.copy(this.camera.projectionMatrix);
    this.camera.aspect = f.aspect;
    if (f.viewOffset) {
      const o = f.viewOffset;
      this.camera.setViewOffset(o.fullWidth, o.fullHeight, o.x, o.y, o.width, o.height);
    } else this.camera.clearViewOffset();
    this.camera.updateProjectionMatrix();
    this.controls.rotateSpeed = f.speed;
    this.controls.panSpeed = f.speed;
    // a projection that came out as it was (the same size measured again) leaves the picture as it is
    if (this.camera.projectionMatrix.equals(this.projected)) return;
    this.invalidate();
    this.picture = "cleared";
    this.marks?.markDirty();
  }

  private setPose(position: Vec3, target: Vec3): void {
    this.camera.position.set(...position);
    this.controls.target.set(...target);
    this.camera.lookAt(this.controls.target);
    this.controls.update();
  }

  private onStart = () => {
    this.work.endReveal();
    this.dragging = true;
    this.invalidate();
  };
  private onEnd = () => {
    this.dragging = false;
    this.invalidate();
  };
  private onChange = () => {
    this.moved = true;
    this.marks.markDirty();
    this.invalidate();
  };

  /**
   * Tells the owner when the view the camera shows changes: a preset is shown while the camera stands at it or glides
   * to it, and none while anything else moved it away (the reveal's close-up, an orbit, a focus, a director's shot).
   * Every step looks, and every camera command at once: a glide that a reveal cuts short before any step is told too.
   */
  private followViewShown(): void {
    const [position, target] = this.animation ? this.animation.to : [this.camera.position, this.controls.target];
    const shown =
      this.presetPoses.find((p) => p.position.distanceToSquared(position) < SAME_POSE && p.target.distanceToSquared(target) < SAME_POSE)?.id ??
      null;
    if (shown === this.viewShown) return;
    this.viewShown = shown;
    this.onViewShown(shown);
  }

  /** Any press, wheel or key in the window ends a reveal. */
  private onUserInput = () => {
    this.work.endReveal();
    this.invalidate();
  };

  /** The box of every shown fixture's pickable meshes (their positions when they have none), or null. */
  private fixturesBox(): { centre: Vec3; size: Vec3 } | null {
    if (this.order.length === 0) return null;
    const box = new THREE.Box3();
    for (const e of this.order) box.union(this.interaction.fixtureBox(e.fixture.id, new THREE.Box3()));
    return { centre: box.getCenter(new THREE.Vector3()).toArray() as Vec3, size: box.getSize(new THREE.Vector3()).toArray() as Vec3 };
  }

  /** What show mode films: the trusses and booths, the lights, what the camera must keep clear of, the room. */
  private showFraming(): ShowFraming {
    const asBox = (b: THREE.Box3): Box3Like => ({ min: b.min.toArray() as Vec3, max: b.max.toArray() as Vec3 });
    let stage: THREE.Box3 | null = null;
    const obstacles: Box3Like[] = [];
    const box = new THREE.Box3();
    for (const o of this.objects.shown()) {
      if (!this.objects.boxOf(o.id, box)) continue;
      if (o.kind === "truss" || o.kind === "booth") stage = (stage ?? new THREE.Box3()).union(box);
      if (o.kind !== "festoon" && o.kind !== "dance-floor") obstacles.push(asBox(box));
    }
    const lights = this.order.map((e) => asBox(this.interaction.fixtureBox(e.fixture.id, new THREE.Box3())));
    return { stage: stage ? asBox(stage) : null, lights, obstacles, room: this.bounds };
  }

  // ------------------------------------------------------------ disposal

  dispose(): void {
    if (this.disposed) return;
    this.work.dispose();
    this.setActive(false);
    this.disposed = true;
    clearTimeout(this.firstDraw);
    window.removeEventListener("pointerdown", this.onUserInput, true);
    window.removeEventListener("wheel", this.onUserInput, true);
    window.removeEventListener("keydown", this.onUserInput, true);
    for (const type of CANVAS_EVENTS) this.canvas.removeEventListener(type, this.invalidate);
    document.removeEventListener("visibilitychange", this.invalidate);
    this.reducedMotion?.removeEventListener?.("change", this.invalidate);
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    this.interaction.dispose();
    this.marks.dispose();
    this.resizeObserver?.disconnect();
    this.controls.removeEventListener("start", this.onStart);
    this.controls.removeEventListener("end", this.onEnd);
    this.controls.removeEventListener("change", this.onChange);
    this.controls.dispose();
    if (this.spaceGroup) disposeObject(this.spaceGroup);
    if (this.retired) disposeObject(this.retired);
    this.spaceGroup = this.retired = null;
    this.textures.dispose();
    this.mirror?.dispose();
    this.mirror = null;
    this.objects.dispose();
    resetBeamStops();
    releaseBeamResources();
    for (const entry of this.entries.values()) this.dropVisual(entry);
    this.centerLines.geometry.dispose();
    (this.centerLines.material as THREE.Material).dispose();
    this.entries.clear();
    this.order = [];
    this.passes.dispose();
    this.renderer.renderLists.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    this.renderer.domElement.remove();
  }
}
