// What the stage view lends the modules beside it (pointer interaction,
// pointing marks and measures, camera work): its camera, elements, objects,
// fixtures and room, and the callbacks its owner set.

import type * as THREE from "three";
import type { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { Aim } from "../../decode";
import type { FixtureProfile } from "../../library/profile/types";
import type { Surface, SurfaceObject } from "../../plan";
import type { RoomBounds } from "../../show/room";
import type { ShowFixture, Vec3 } from "../../show/types";
import type { FixtureVisual } from "../fixtures";
import type { ObjectLayer } from "../objects";
import type { Insets } from "./camera";

/** One fixture as the view holds it. */
export interface StageEntry {
  readonly fixture: ShowFixture;
  readonly def: FixtureProfile;
  readonly visual: FixtureVisual;
}

export interface DragPreview {
  id: string;
  position: Vec3;
  rotation: Vec3;
}

/** A head's beam where it lands, with its outline and size, for the point tag. */
export interface ThrowInfo {
  id: string;
  distance: number;
  size: { long: number; short: number } | null;
  surface: Surface | null;
}

export interface PointTagContent {
  first: [string, string, string];
  surface: string | null;
  title: string;
}

/** The callbacks the owner of a stage view sets on it; each defaults to doing nothing. */
export interface StageCallbacks {
  onSelect: (id: string | null) => void;
  onToggleSelect: (id: string) => void;
  /** Null: box selection off. */
  onBoxSelect: ((ids: string[]) => void) | null;
  /** Null: no context menu. */
  onContextMenu: ((id: string | null) => void) | null;
  onTransform: (id: string, position: Vec3, rotation: Vec3) => void;
  onPlace: (x: number, z: number, objectId: string | null, y: number) => void;
  onPointAt: (point: Vec3, normal: Vec3) => void;
  onSpotClick: (id: string, toggle: boolean) => void;
  onSpotDrag: (points: Map<string, Vec3>, drag: number) => void;
  onPin: (id: string) => void;
  /** Null: no drag previews. */
  onDragPreview: ((preview: DragPreview | null) => void) | null;
  onHover: (id: string | null) => void;
  onCameraRest: () => void;
  onRevealEnd: () => void;
  onActiveSpot: (spot: { id: string; point: Vec3; normal: Vec3 } | null) => void;
  pointTagText: (info: ThrowInfo) => PointTagContent | null;
}

export interface StageContext {
  readonly scene: THREE.Scene;
  readonly camera: THREE.PerspectiveCamera;
  readonly controls: OrbitControls;
  readonly host: HTMLElement;
  readonly canvas: HTMLCanvasElement;
  readonly objects: ObjectLayer;
  readonly callbacks: StageCallbacks;
  /** A fixture the view holds, shown or hidden. */
  entry(id: string): StageEntry | undefined;
  /** The fixtures shown. */
  shownEntries(): Iterable<StageEntry>;
  bounds(): RoomBounds;
  /** The insets of the chrome, or zeros. */
  insets(): Insets;
  /** Ends a running reveal (user input). */
  endReveal(): void;
  /** Pins, chips and the point tag are placed again at the next frame. */
  markDirty(): void;
  /** The surface objects pointing marks land on. */
  surfaceObjects(): readonly SurfaceObject[];
  /** The orbit controls are being dragged. */
  orbitDragging(): boolean;
  /** Every fixture record the view was given. */
  fixtureRecords(): readonly ShowFixture[];
  /** Puts a fixture's visual where a record says (its own record when none is given). */
  placeFixture(id: string, record?: ShowFixture): void;
}

/** A head's aim toward a point, or null when its visual can't aim there. */
export function aimOf(entry: StageEntry | undefined, point: THREE.Vector3): Aim | null {
  return entry?.visual.aimAt?.(point) ?? null;
}
