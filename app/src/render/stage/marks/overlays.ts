// Page elements laid over the stage: the pins over the places heads can be
// pointed at, the point tag beside a beam's spot, and the measure lines with
// their chips. Their look belongs to the style sheet; here they are made,
// filled and placed where the camera sees their points.

import * as THREE from "three";
import type { MeasureChip, MeasureLine } from "../../../plan";
import type { Vec3 } from "../../../show/types";
import type { Insets } from "../camera";
import type { PointTagContent } from "../context";
import { ThickLines } from "./lines";

const projected = new THREE.Vector3();

/** Page pixels (relative to the host) of a world point, or null outside the clip volume. */
export function toScreen(point: readonly number[], camera: THREE.Camera, width: number, height: number): { x: number; y: number } | null {
  projected.set(point[0], point[1], point[2]).project(camera);
  if (projected.z < -1 || projected.z > 1 || Math.abs(projected.x) > 1 || Math.abs(projected.y) > 1) return null;
  return { x: ((projected.x + 1) / 2) * width, y: ((1 - projected.y) / 2) * height };
}

function div(className: string): HTMLDivElement {
  const d = document.createElement("div");
  d.className = className;
  return d;
}

/** The bottom of the element with this class inside the host's window, relative to the host, or null. */
function edgeOf(host: HTMLElement, selector: string, side: "top" | "bottom"): number | null {
  const el = host.ownerDocument.querySelector(selector);
  if (!(el instanceof HTMLElement) || el.offsetParent === null) return null;
  const r = el.getBoundingClientRect();
  const h = host.getBoundingClientRect();
  return (side === "top" ? r.top : r.bottom) - h.top;
}

// ------------------------------------------------------------------ pins

export interface Pin {
  id: string;
  label: string;
  point: Vec3;
}

export class StagePins {
  readonly layer = div("stage-pins");
  private pins: Pin[] = [];
  private buttons: HTMLButtonElement[] = [];
  private key = "";
  private enabled = false;

  constructor(host: HTMLElement, private readonly onPin: (id: string) => void) {
    host.appendChild(this.layer);
  }

  get shown(): readonly Pin[] {
    return this.pins;
  }

  set(pins: readonly Pin[], enabled: boolean): void {
    this.pins = pins.map((p) => ({ ...p, point: [...p.point] as Vec3 }));
    const key = JSON.stringify(pins.map((p) => [p.id, p.label]));
    if (key !== this.key) {
      this.key = key;
      this.layer.replaceChildren();
      this.buttons = this.pins.map((p) => {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "stage-pin";
        b.dataset.pin = p.id;
        b.style.visibility = "hidden";
        const dot = document.createElement("span");
        dot.className = "stage-pin-dot";
        const label = document.createElement("span");
        label.className = "stage-pin-label";
        label.textContent = p.label;
        b.append(dot, label);
        b.addEventListener("click", (e) => {
          e.stopPropagation();
          this.onPin(p.id);
        });
        this.layer.appendChild(b);
        return b;
      });
    }
    this.enabled = enabled;
    for (const b of this.buttons) b.disabled = !enabled;
  }

  place(camera: THREE.Camera, width: number, height: number): void {
    this.pins.forEach((p, i) => {
      const b = this.buttons[i];
      const at = toScreen(p.point, camera, width, height);
      if (!at) {
        b.style.visibility = "hidden";
        return;
      }
      b.style.visibility = "visible";
      b.style.transform = `translate(${at.x}px, ${at.y}px)`;
    });
  }

  get buttonsEnabled(): boolean {
    return this.enabled;
  }

  dispose(): void {
    this.layer.remove();
  }
}

// ------------------------------------------------------------------ the point tag

const GAP = 12;

export class PointTag {
  readonly element = div("stage-tag");
  private readonly first = document.createElement("span");
  private readonly surface = document.createElement("span");
  private content: PointTagContent | null = null;
  /** Outline points (or the landing) of the throw shown. */
  private points: Vec3[] = [];

  constructor(host: HTMLElement) {
    this.element.dataset.pointTag = "";
    this.first.className = "stage-tag-first";
    this.surface.className = "stage-tag-surface";
    this.element.append(this.first, this.surface);
    this.element.hidden = true;
    host.appendChild(this.element);
  }

  get shown(): boolean {
    return !this.element.hidden && this.content !== null;
  }

  get text(): string {
    return this.element.hidden ? "" : (this.element.textContent ?? "");
  }

  set(content: PointTagContent | null, points: Vec3[]): void {
    this.content = content;
    this.points = points;
    if (!content) {
      this.element.hidden = true;
      return;
    }
    const [before, bold, after] = content.first;
    const b = document.createElement("b");
    b.textContent = bold;
    this.first.replaceChildren(before, b, after);
    this.surface.textContent = content.surface ?? "";
    this.surface.hidden = content.surface === null;
    this.element.title = content.title;
  }

  place(camera: THREE.Camera, host: HTMLElement, insets: Insets): void {
    if (!this.content) return;
    const width = host.clientWidth;
    const height = host.clientHeight;
    let x0 = Infinity;
    let x1 = -Infinity;
    let y0 = Infinity;
    let y1 = -Infinity;
    for (const p of this.points) {
      const at = toScreen(p, camera, width, height);
      if (!at) continue;
      x0 = Math.min(x0, at.x);
      x1 = Math.max(x1, at.x);
      y0 = Math.min(y0, at.y);
      y1 = Math.max(y1, at.y);
    }
    if (!Number.isFinite(x0)) {
      this.element.hidden = true;
      return;
    }
    this.element.hidden = false;
    const left = insets.left + GAP;
    const right = width - insets.right - GAP;
    const barBottom = edgeOf(host, ".point-bar", "bottom");
    const toolsTop = edgeOf(host, ".stage-tools", "top");
    const top = barBottom !== null ? barBottom + GAP : insets.top + 64;
    const bottom = toolsTop !== null ? toolsTop - GAP : height - insets.bottom - 64;
    const w = this.element.offsetWidth;
    const h = this.element.offsetHeight;
    const centre = (x0 + x1) / 2;
    const leftSide = centre < (left + right) / 2;
    const atLeft = x0 - GAP - w;
    const atRight = x1 + GAP;
    let x = leftSide ? atLeft : atRight;
    if (leftSide && atLeft < left) x = atRight;
    else if (!leftSide && atRight + w > right) x = atLeft;
    x = Math.min(Math.max(x, left), Math.max(left, right - w));
    let y = (y0 + y1) / 2 - h / 2;
    y = Math.min(Math.max(y, top), Math.max(top, bottom - h));
    this.element.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
  }

  dispose(): void {
    this.element.remove();
  }
}

// ------------------------------------------------------------------ measures

const TICK = 0.1;

/** The line with its end ticks as segments (6 numbers each). */
export function measureSegments(line: MeasureLine): number[] {
  const [a, b] = [line.from, line.to];
  const out = [...a, ...b];
  const vertical = Math.abs(a[0] - b[0]) < 1e-6 && Math.abs(a[2] - b[2]) < 1e-6;
  let tick: Vec3;
  if (vertical) tick = [TICK, 0, 0];
  else if (a[1] > 0.05) tick = [0, TICK, 0];
  else {
    // across the line on the floor
    const dx = b[0] - a[0];
    const dz = b[2] - a[2];
    const l = Math.hypot(dx, dz) || 1;
    tick = [(-dz / l) * TICK, 0, (dx / l) * TICK];
  }
  for (const p of [a, b]) out.push(p[0] - tick[0], p[1] - tick[1], p[2] - tick[2], p[0] + tick[0], p[1] + tick[1], p[2] + tick[2]);
  return out;
}

interface ChipEntry {
  el: HTMLDivElement;
  /** The world point it is anchored at. */
  at: Vec3;
  lift: number;
  line: MeasureLine | null;
  w: number;
  h: number;
}

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const overlaps = (a: Rect, b: Rect, gap: number) =>
  a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;

export class MeasureMarks {
  readonly group = new THREE.Group();
  private readonly halo = new ThickLines({ width: 4, color: "#05080d", opacity: 0.7, order: 12 });
  private readonly line = new ThickLines({ width: 1.3, color: "#b7d8f4", opacity: 1, order: 13 });
  readonly layer = div("stage-measures");
  private chips: ChipEntry[] = [];
  private lines: MeasureLine[] = [];
  private chip: MeasureChip | null = null;

  constructor(host: HTMLElement) {
    this.group.name = "measure-marks";
    this.group.add(this.halo.object, this.line.object);
    host.appendChild(this.layer);
  }

  get drawn(): { lines: readonly MeasureLine[]; chip: MeasureChip | null } {
    return { lines: this.lines, chip: this.chip };
  }

  /** The chips' texts as shown. */
  get chipTexts(): string[] {
    return this.chips.map((c) => c.el.textContent ?? "");
  }

  set(lines: readonly MeasureLine[] | null, chip: MeasureChip | null): void {
    this.lines = lines ? [...lines] : [];
    this.chip = chip;
    const segments = this.lines.flatMap(measureSegments);
    this.halo.setSegments(segments);
    this.line.setSegments(segments);
    this.layer.replaceChildren();
    this.chips = this.lines.map((l) => {
      const el = div("measure-chip");
      el.textContent = l.label;
      const mid: Vec3 = [(l.from[0] + l.to[0]) / 2, (l.from[1] + l.to[1]) / 2, (l.from[2] + l.to[2]) / 2];
      return { el, at: mid, lift: 0, line: l, w: 0, h: 0 };
    });
    if (chip) {
      const el = div("measure-chip sel");
      const name = document.createElement("b");
      name.textContent = chip.name;
      el.append(name);
      if (chip.detail) el.append(` · ${chip.detail}`);
      this.chips.push({ el, at: chip.at, lift: chip.lift, line: null, w: 0, h: 0 });
    }
    for (const c of this.chips) this.layer.appendChild(c.el);
    for (const c of this.chips) {
      c.w = c.el.offsetWidth;
      c.h = c.el.offsetHeight;
    }
  }

  setResolution(width: number, height: number): void {
    this.halo.setResolution(width, height);
    this.line.setResolution(width, height);
  }

  place(camera: THREE.Camera, host: HTMLElement, insets: Insets): void {
    if (this.chips.length === 0) return;
    const width = host.clientWidth;
    const height = host.clientHeight;
    const toolsTop = edgeOf(host, ".stage-tools", "top");
    const lowest = (toolsTop !== null ? toolsTop - 12 : height - insets.bottom) - 6;
    const left = insets.left + 6;
    const right = width - insets.right - 6;
    const top = insets.top + 6;
    const room = (() => {
      const el = host.ownerDocument.querySelector(".measure-room-chip");
      if (!(el instanceof HTMLElement) || el.offsetParent === null) return null;
      const r = el.getBoundingClientRect();
      const h = host.getBoundingClientRect();
      return { x: r.left - h.left, y: r.top - h.top, w: r.width, h: r.height };
    })();
    // chips without a direction (the selection's) stay where they are; line chips make way for them
    const chips = this.chips.map((c) => {
      const at = toScreen(c.at, camera, width, height);
      let dir: [number, number] | null = null;
      if (at && c.line) {
        const a = toScreen(c.line.from, camera, width, height);
        const b = toScreen(c.line.to, camera, width, height);
        if (a && b && Math.hypot(b.x - a.x, b.y - a.y) > 1) {
          const l = Math.hypot(b.x - a.x, b.y - a.y);
          dir = [(b.x - a.x) / l, (b.y - a.y) / l];
        }
      }
      return { c, at, dir };
    });
    const placed: Rect[] = [];
    const inside = (r: Rect) => r.x >= left && r.x + r.w <= right && r.y >= top && r.y + r.h <= lowest;
    const clash = (r: Rect) => (room !== null && overlaps(r, room, 3)) || placed.some((p) => overlaps(r, p, 3));
    for (const pass of [false, true]) {
      for (const { c, at, dir } of chips) {
        if ((dir !== null) !== pass) continue;
        if (!at) {
          c.el.style.visibility = "hidden";
          continue;
        }
        const x = Math.min(Math.max(at.x, left + c.w / 2), right - c.w / 2);
        const y = Math.min(Math.max(at.y - c.lift, top + c.h / 2), lowest - c.h / 2);
        let rect: Rect = { x: x - c.w / 2, y: y - c.h / 2, w: c.w, h: c.h };
        if (room && overlaps(rect, room, 0)) rect = { ...rect, y: Math.min(room.y + room.h + 3, lowest - c.h) };
        if (dir && clash(rect)) {
          const step = Math.max(c.w, c.h) / 2 + 3;
          const tries: Rect[] = [];
          for (let k = 1; k <= 6; k++) for (const s of [1, -1]) tries.push({ ...rect, x: rect.x + dir[0] * step * k * s, y: rect.y + dir[1] * step * k * s });
          for (let k = 1; k <= 4; k++) for (const s of [1, -1]) tries.push({ ...rect, x: rect.x - dir[1] * step * k * s, y: rect.y + dir[0] * step * k * s });
          const free = tries.find((r) => inside(r) && !clash(r));
          if (free) rect = free;
        }
        placed.push(rect);
        c.el.style.visibility = "visible";
        c.el.style.transform = `translate(${Math.round(rect.x)}px, ${Math.round(rect.y)}px)`;
      }
    }
  }

  dispose(): void {
    this.halo.dispose();
    this.line.dispose();
    this.layer.remove();
    this.group.removeFromParent();
  }
}
