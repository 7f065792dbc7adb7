// A totem: a truss column between a base and a top plate, bare or under a
// fabric cover that glows in the colour of the uplight inside it. The cover's
// glow and shade pictures carry the truss's silhouette, as light through
// stretched fabric shows it.

import * as THREE from "three";
import {
  normalizeParams,
  TOTEM_BASE_PLATE,
  TOTEM_COVER_WIDTH,
  TOTEM_SECTION,
  TOTEM_TOP_PLATE,
} from "../../show/objects/kinds";
import type { Params } from "../../show/types";
import { TRUSS_METAL, trussColumn } from "../truss";

export interface TotemVisual {
  group: THREE.Group;
  pickables: THREE.Mesh[];
  /** The cover's emissive colour; none for a bare truss. */
  glow: THREE.Color | null;
  setGlow(rgb: readonly [number, number, number] | readonly number[]): void;
  dispose(): void;
}

export const TOTEM_COVERS = {
  white: { color: "#f2f2ee", glow: 1.5 },
  black: { color: "#151518", glow: 0.08 },
} as const;

const TEXTURE_WIDTH = 64;
const SIDE_LINE = 0.048;
const DIAGONAL_LINE = 0.018;

export interface Picture {
  width: number;
  height: number;
  /** RGBA rows from the bottom up. */
  data: Uint8Array;
}

/** Grey level 0..255 of the glow's gradient at v (0 bottom, 1 top) of a cover `height` m high. */
export function glowGradient(v: number, height: number): number {
  const knee = Math.min(0.5, 0.35 / height);
  const [bottom, middle, top] = [255, 0xe6, 0x3a];
  if (v <= knee) return bottom + (middle - bottom) * (knee > 0 ? v / knee : 1);
  return middle + (top - middle) * ((v - knee) / (1 - knee));
}

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l = dx * dx + dy * dy;
  const t = l > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / l)) : 0;
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

/**
 * The cover picture of a totem `height` m high: `glow` is the emissive gradient with the truss drawn at 55 %
 * black, `shade` plain white with the truss at 8 % black.
 */
export function coverPicture(height: number, kind: "glow" | "shade"): Picture {
  const width = TEXTURE_WIDTH;
  const rows = Math.max(32, Math.round(160 * height));
  const data = new Uint8Array(width * rows * 4);
  const side = TOTEM_SECTION / 2 - SIDE_LINE / 2;
  const bays = Math.max(2, Math.round(height / TOTEM_SECTION));
  const darken = kind === "glow" ? 0.55 : 0.08;
  for (let r = 0; r < rows; r++) {
    const v = (r + 0.5) / rows;
    const y = v * height;
    const base = kind === "glow" ? glowGradient(v, height) : 255;
    const bay = Math.min(bays - 1, Math.floor((y / height) * bays));
    const y0 = (bay / bays) * height;
    const y1 = ((bay + 1) / bays) * height;
    const [xa, xb] = bay % 2 === 0 ? [-side, side] : [side, -side];
    for (let c = 0; c < width; c++) {
      const x = ((c + 0.5) / width - 0.5) * TOTEM_COVER_WIDTH;
      const onTruss =
        Math.abs(Math.abs(x) - side) <= SIDE_LINE / 2 || segmentDistance(x, y, xa, y0, xb, y1) <= DIAGONAL_LINE / 2;
      const g = Math.round(onTruss ? base * (1 - darken) : base);
      const i = (r * width + c) * 4;
      data[i] = data[i + 1] = data[i + 2] = g;
      data[i + 3] = 255;
    }
  }
  return { width, height: rows, data };
}

function texture(p: Picture): THREE.DataTexture {
  const t = new THREE.DataTexture(p.data, p.width, p.height, THREE.RGBAFormat);
  t.colorSpace = THREE.SRGBColorSpace;
  t.magFilter = THREE.LinearFilter;
  t.minFilter = THREE.LinearFilter;
  t.needsUpdate = true;
  return t;
}

/** The totem of an object's parameters, standing on y = 0 of its group. */
export function totemVisual(params: Params): TotemVisual {
  const p = normalizeParams("totem", params);
  const height = p.height as number;
  const cover = p.cover as "white" | "black" | "none";
  const group = new THREE.Group();
  const metal = new THREE.MeshStandardMaterial({ ...TRUSS_METAL });
  const base = new THREE.Mesh(
    new THREE.BoxGeometry(TOTEM_BASE_PLATE.size, TOTEM_BASE_PLATE.thickness, TOTEM_BASE_PLATE.size),
    metal,
  );
  base.position.y = TOTEM_BASE_PLATE.thickness / 2;
  const top = new THREE.Mesh(
    new THREE.BoxGeometry(TOTEM_TOP_PLATE.size, TOTEM_TOP_PLATE.thickness, TOTEM_TOP_PLATE.size),
    metal,
  );
  top.position.y = height - TOTEM_TOP_PLATE.thickness / 2;
  base.name = "base-plate";
  top.name = "top-plate";
  group.add(base, top);
  const pickables: THREE.Mesh[] = [base, top];
  const textures: THREE.Texture[] = [];
  let glow: THREE.Color | null = null;
  let strength = 0;
  const bottom = TOTEM_BASE_PLATE.thickness;
  const coverHeight = Math.max(0.01, height - TOTEM_TOP_PLATE.thickness - bottom);
  if (cover === "none") {
    const truss = new THREE.Mesh(trussColumn(bottom, height - TOTEM_TOP_PLATE.thickness, TOTEM_SECTION), metal);
    truss.name = "truss";
    group.add(truss);
    pickables.push(truss);
  } else {
    const look = TOTEM_COVERS[cover];
    const emissiveMap = texture(coverPicture(coverHeight, "glow"));
    textures.push(emissiveMap);
    const material = new THREE.MeshStandardMaterial({
      color: look.color,
      roughness: 0.92,
      emissive: "#000000",
      emissiveMap,
    });
    if (p.truss === "yes") {
      material.map = texture(coverPicture(coverHeight, "shade"));
      textures.push(material.map);
    }
    const box = new THREE.Mesh(new THREE.BoxGeometry(TOTEM_COVER_WIDTH, coverHeight, TOTEM_COVER_WIDTH), material);
    box.position.y = bottom + coverHeight / 2;
    box.name = "cover";
    group.add(box);
    pickables.push(box);
    glow = material.emissive;
    strength = look.glow;
  }
  return {
    group,
    pickables,
    glow,
    setGlow(rgb) {
      glow?.setRGB(rgb[0] * strength, rgb[1] * strength, rgb[2] * strength);
    },
    dispose() {
      group.traverse((o) => {
        const m = o as THREE.Mesh;
        if (m.isMesh) {
          m.geometry.dispose();
          (m.material as THREE.Material).dispose();
        }
      });
      for (const t of textures) t.dispose();
      group.removeFromParent();
    },
  };
}
