// Thick screen-space lines for the marks on the stage (paths, outlines,
// measures), drawn over everything and never culled.

import * as THREE from "three";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { LineSegments2 } from "three/examples/jsm/lines/LineSegments2.js";
import { LineSegmentsGeometry } from "three/examples/jsm/lines/LineSegmentsGeometry.js";

export interface LineStyle {
  width: number;
  color: string;
  opacity: number;
  order: number;
  dashed?: { dash: number; gap: number };
  /** Colours per segment from `setSegments`. */
  vertexColors?: boolean;
}

export class ThickLines {
  readonly object: LineSegments2;
  readonly material: LineMaterial;

  constructor(style: LineStyle) {
    this.material = new LineMaterial({
      color: style.vertexColors ? 0xffffff : new THREE.Color(style.color).getHex(),
      linewidth: style.width,
      transparent: true,
      opacity: style.opacity,
      depthTest: false,
      depthWrite: false,
      dashed: style.dashed !== undefined,
      dashSize: style.dashed?.dash ?? 1,
      gapSize: style.dashed?.gap ?? 1,
      vertexColors: style.vertexColors === true,
      toneMapped: false,
    });
    this.object = new LineSegments2(new LineSegmentsGeometry(), this.material);
    this.object.renderOrder = style.order;
    this.object.frustumCulled = false;
    this.object.visible = false;
  }

  /** Segments as pairs of points (6 numbers each), with one colour per segment when the style asks. */
  setSegments(positions: readonly number[], colors?: readonly number[]): void {
    const old = this.object.geometry;
    const g = new LineSegmentsGeometry();
    if (positions.length > 0) {
      g.setPositions(positions as number[]);
      if (colors) g.setColors(colors as number[]);
    }
    this.object.geometry = g;
    old.dispose();
    this.object.visible = positions.length > 0;
    if (this.material.dashed && positions.length > 0) this.object.computeLineDistances();
  }

  setResolution(width: number, height: number): void {
    this.material.resolution.set(width, height);
  }

  dispose(): void {
    this.object.geometry.dispose();
    this.material.dispose();
    this.object.removeFromParent();
  }
}
