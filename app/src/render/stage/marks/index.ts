// The pointing marks and measures of one stage view: aim spots, movement
// paths, beam throws with their outlines and tag, pins over the places, the
// floor grid and the measure lines with their chips. The view forwards its
// members here and calls `frame` on every step.

import * as THREE from "three";
import type { Aim } from "../../../decode";
import { surfaceAt, type MeasureChip, type MeasureLine, type SurfaceObject } from "../../../plan";
import { rayDistance } from "../../../show/rays";
import type { Vec3 } from "../../../show/types";
import type { StageContext } from "../context";
import { MeasureMarks, PointTag, StagePins, type Pin } from "./overlays";
import {
  beamAngleOf,
  disposeSpotGeometry,
  FloorGrid,
  PointPaths,
  PointSpots,
  SpotOutlines,
  throwOf,
  tracePath,
  type AimSpot,
  type DrawnPath,
  type PathRequest,
  type Throw,
} from "./pointing";

export type { AimSpot, DrawnPath, PathRequest, Pin, Throw };

const ZOOM_WATCH_DEG = 0.25;
const ZOOM_REDRAW_MS = 100;
const LANDING_SLACK = 0.05;

const root = new THREE.Vector3();
const point = new THREE.Vector3();

export class StageMarks {
  readonly spots = new PointSpots();
  readonly paths = new PointPaths();
  readonly outlines = new SpotOutlines();
  readonly grid = new FloorGrid();
  readonly measures: MeasureMarks;
  private readonly pins: StagePins;
  private readonly tag: PointTag;
  private throws: Throw[] = [];
  private throwRequests: { id: string; point: Vec3 }[] = [];
  private surfaces: SurfaceObject[] = [];
  private redrawAt: number | null = null;
  /** The spot being dragged (once moved) and the hovered one, for the tag. */
  private dragged: string | null = null;
  private hovered: string | null = null;
  private activeKey = "";
  private dirty = true;

  constructor(private readonly ctx: StageContext) {
    this.measures = new MeasureMarks(ctx.host);
    this.pins = new StagePins(ctx.host, (id) => ctx.callbacks.onPin(id));
    this.tag = new PointTag(ctx.host);
    ctx.scene.add(this.spots.group, this.paths.lines.object, this.outlines.lines.object, this.grid.lines, this.measures.group);
  }

  /** The scene objects the mirror must not show. */
  get mirrorless(): THREE.Object3D[] {
    return [this.spots.group, this.paths.lines.object, this.outlines.lines.object, this.measures.group];
  }

  roomChanged(): void {
    this.grid.build(this.ctx.bounds());
    this.dirty = true;
  }

  resized(width: number, height: number): void {
    for (const l of [this.paths.lines, this.outlines.lines]) l.setResolution(width, height);
    this.measures.setResolution(width, height);
    this.dirty = true;
  }

  markDirty(): void {
    this.dirty = true;
  }

  // ------------------------------------------------------------ spots and paths

  setPointSpots(spots: readonly AimSpot[] | null): void {
    this.spots.set(spots, (id) => this.ctx.entry(id));
    this.refreshPointTag();
  }

  setPointPaths(requests: readonly PathRequest[] | null): void {
    const paths: DrawnPath[] = [];
    for (const r of requests ?? []) {
      const entry = this.ctx.entry(r.id);
      const path = entry && tracePath(entry, r);
      if (path) paths.push(path);
    }
    this.paths.set(paths);
  }

  /** Rebuilds every throw, unless a moved spot drag holds exactly these heads (the drag moves them itself). */
  setPointThrows(requests: readonly { id: string; point: Vec3 }[] | null): void {
    const list = requests ?? [];
    const ids = list.map((r) => r.id).sort().join(",");
    const held = this.throwRequests.map((r) => r.id).sort().join(",");
    if (this.dragged !== null && ids === held && list.length > 0) return;
    this.throwRequests = list.map((r) => ({ id: r.id, point: [...r.point] as Vec3 }));
    this.computeThrows();
  }

  /** Recomputes the throws of the given heads toward new points. */
  movePointThrows(points: ReadonlyMap<string, Vec3>): void {
    for (const r of this.throwRequests) {
      const p = points.get(r.id);
      if (p) r.point = [...p] as Vec3;
    }
    this.computeThrows(new Set(points.keys()));
  }

  /** Recomputes the throws (only those of `ids` when given; the others stay as they are). */
  private computeThrows(ids: ReadonlySet<string> | null = null): void {
    if (ids === null) this.redrawAt = null;
    const next: Throw[] = [];
    for (const r of this.throwRequests) {
      const kept = ids !== null && !ids.has(r.id) ? this.throws.find((t) => t.id === r.id) : undefined;
      const entry = kept ? undefined : this.ctx.entry(r.id);
      const t = kept ?? (entry && throwOf(entry, r.id, r.point));
      if (t) next.push(t);
    }
    this.throws = next;
    this.outlines.set(next);
    this.refreshPointTag();
  }

  setSurfaceObjects(objects: readonly SurfaceObject[]): void {
    this.surfaces = [...objects];
    this.refreshPointTag();
  }

  get surfaceObjects(): readonly SurfaceObject[] {
    return this.surfaces;
  }

  setPointGrid(on: boolean): void {
    this.grid.lines.visible = on;
  }

  setPins(pins: readonly Pin[], enabled: boolean): void {
    this.pins.set(pins, enabled);
    this.dirty = true;
  }

  setMeasure(lines: readonly MeasureLine[] | null, chip: MeasureChip | null): void {
    this.measures.set(lines, chip);
    this.dirty = true;
  }

  /** The spot being dragged (once it moved) and the hovered spot, which the tag follows. */
  setTagFocus(dragged: string | null, hovered: string | null): void {
    if (dragged === this.dragged && hovered === this.hovered) return;
    this.dragged = dragged;
    this.hovered = hovered;
    this.refreshPointTag();
  }

  /** Fills the tag again (units, language or names changed, or the throws moved). */
  refreshPointTag(): void {
    const shown =
      (this.dragged !== null ? this.throws.find((t) => t.id === this.dragged) : undefined) ??
      (this.hovered !== null ? this.throws.find((t) => t.id === this.hovered) : undefined) ??
      (this.throws.length === 1 ? this.throws[0] : undefined);
    const active = shown ? { id: shown.id, point: shown.landing, normal: shown.normal } : null;
    const key = active ? JSON.stringify(active) : "";
    if (key !== this.activeKey) {
      this.activeKey = key;
      this.ctx.callbacks.onActiveSpot(active);
    }
    if (!shown) {
      this.tag.set(null, []);
      return;
    }
    const content = this.ctx.callbacks.pointTagText({
      id: shown.id,
      distance: shown.distance,
      size: shown.size ? { long: shown.size.long, short: shown.size.short } : null,
      surface: surfaceAt(shown.landing, shown.normal, this.ctx.bounds(), this.surfaces),
    });
    const outline = shown.outline.filter((p): p is Vec3 => p !== null);
    this.tag.set(content, outline.length > 0 ? outline : [shown.landing]);
    this.dirty = true;
  }

  // ------------------------------------------------------------ aims

  /** The aims of the heads whose visual can point at the point. */
  aimsToward(target: readonly number[], ids: readonly string[]): Map<string, Aim> {
    const out = new Map<string, Aim>();
    point.set(target[0], target[1], target[2]);
    for (const id of ids) {
      const aim = this.ctx.entry(id)?.visual.aimAt?.(point);
      if (aim) out.set(id, aim);
    }
    return out;
  }

  /** Where the line from each fixture toward its point first meets the room (up to 0.05 m past it), else the point. */
  landings(points: ReadonlyMap<string, readonly number[]>): Map<string, Vec3> {
    const out = new Map<string, Vec3>();
    for (const [id, p] of points) {
      const entry = this.ctx.entry(id);
      if (!entry) continue;
      entry.visual.root.getWorldPosition(root);
      const d = [p[0] - root.x, p[1] - root.y, p[2] - root.z];
      const length = Math.hypot(d[0], d[1], d[2]);
      if (length < 1e-6) continue;
      const dir = d.map((v) => v / length);
      const t = rayDistance([root.x, root.y, root.z], dir, length + LANDING_SLACK);
      out.set(id, t < length + LANDING_SLACK ? [root.x + dir[0] * t, root.y + dir[1] * t, root.z + dir[2] * t] : [p[0], p[1], p[2]]);
    }
    return out;
  }

  // ------------------------------------------------------------ every frame

  /** A redraw of the throws waits for its time, so frames must go on until then. */
  get waiting(): boolean {
    return this.redrawAt !== null;
  }

  frame(now: number, camera: THREE.Camera): void {
    if (this.redrawAt !== null && now >= this.redrawAt) this.computeThrows();
    else if (this.redrawAt === null)
      for (const t of this.throws) {
        const entry = this.ctx.entry(t.id);
        if (entry && Math.abs(beamAngleOf(entry) - t.beamDeg) > ZOOM_WATCH_DEG) {
          this.redrawAt = now + ZOOM_REDRAW_MS;
          break;
        }
      }
    if (!this.dirty) return;
    this.dirty = false;
    const host = this.ctx.host;
    const insets = this.ctx.insets();
    this.pins.place(camera, host.clientWidth, host.clientHeight);
    this.measures.place(camera, host, insets);
    this.tag.place(camera, host, insets);
  }

  // ------------------------------------------------------------ what is drawn

  get pointPathsDrawn(): DrawnPath[] {
    return this.paths.drawn;
  }

  get pointSpotsShown(): { id: string; point: Vec3; selected: boolean; mark: boolean; warning: boolean }[] {
    return this.spots.shown.map((s) => ({ id: s.id, point: [...s.point] as Vec3, selected: s.selected, mark: s.mark === true, warning: this.spots.warned(s.id) }));
  }

  get pointOutlines(): Throw[] {
    return this.throws;
  }

  get pointGridShown(): boolean {
    return this.grid.lines.visible;
  }

  get pointTagShown(): { text: string } | null {
    return this.tag.shown ? { text: this.tag.text } : null;
  }

  get pinsShown(): { pins: readonly Pin[]; enabled: boolean } {
    return { pins: this.pins.shown, enabled: this.pins.buttonsEnabled };
  }

  get measureDrawn(): { lines: readonly MeasureLine[]; chip: MeasureChip | null; chips: string[] } {
    return { ...this.measures.drawn, chips: this.measures.chipTexts };
  }

  dispose(): void {
    this.spots.dispose();
    this.paths.dispose();
    this.outlines.dispose();
    this.grid.dispose();
    this.measures.dispose();
    this.pins.dispose();
    this.tag.dispose();
    disposeSpotGeometry();
  }
}
