// The look of each object kind that is drawn as its own group: booths,
// speakers, stands, festoons, trusses, boxes, risers and dance floors (totems
// have their own module). Each build answers a group standing on y = 0 of
// the object, facing +z (the audience); sizes come from the catalogues in
// millimetres and are drawn in metres.

import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import { booths, speakers, stands, type BoothRecord } from "../../show/objects/catalog";
import { normalizeParams, speakerParts, TRUSS_HALF_SECTION } from "../../show/objects/kinds";
import type { Params, StageObject } from "../../show/types";
import { trussMesh } from "../truss";

/** Distance between a festoon's bulbs. */
export const FESTOON_BULB_SPACING = 0.6;
/** Side of a checkered dance floor's tile. */
export const DANCE_FLOOR_TILE = 0.5;
const DANCE_FLOOR_THICKNESS = 0.02;

const mm = (v: number) => v / 1000;
const text = (v: unknown) => (typeof v === "string" ? v : undefined);

function box(w: number, h: number, d: number, material: THREE.Material, x = 0, y = h / 2, z = 0): THREE.Mesh {
  const m = new THREE.Mesh(new THREE.BoxGeometry(w, h, d), material);
  m.position.set(x, y, z);
  return m;
}

function plane(w: number, h: number, material: THREE.Material, x: number, y: number, z: number, turn = 0): THREE.Mesh {
  const m = new THREE.Mesh(new THREE.PlaneGeometry(w, h), material);
  m.position.set(x, y, z);
  m.rotation.y = turn;
  return m;
}

/**
 * A plane seen from both sides, as two faces back to back drawn front side only: it shares the shader program of
 * the solid parts beside it, which a material drawn from both sides would not.
 */
function sheet(w: number, h: number, material: THREE.Material, x: number, y: number, z: number, turn = 0): THREE.Mesh {
  const m = plane(w, h, material, x, y, z, turn);
  const front = m.geometry;
  m.geometry = mergeGeometries([front, front.clone().rotateY(Math.PI)]);
  front.dispose();
  return m;
}

function rod(a: THREE.Vector3, b: THREE.Vector3, radius: number, material: THREE.Material): THREE.Mesh {
  const g = new THREE.CylinderGeometry(radius, radius, a.distanceTo(b), 8);
  const m = new THREE.Mesh(g, material);
  m.position.addVectors(a, b).multiplyScalar(0.5);
  m.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), b.clone().sub(a).normalize());
  return m;
}

// ------------------------------------------------------------------ booths

const POST = 0.035;

/** Corner posts and top rails of a frame w wide, h high and d deep, centred on x = z = 0. */
function frame(group: THREE.Group, w: number, h: number, d: number, material: THREE.Material): void {
  const hw = w / 2 - POST / 2;
  const hd = d / 2 - POST / 2;
  for (const x of [-hw, hw]) for (const z of [-hd, hd]) group.add(box(POST, h, POST, material, x, h / 2, z));
  const y = h - POST / 2;
  for (const z of [-hd, hd]) group.add(box(w, POST, POST, material, 0, y, z));
  for (const x of [-hw, hw]) group.add(box(POST, POST, d, material, x, y, 0));
}

function booth(params: Params): THREE.Group {
  const record: BoothRecord = booths.drawn(text(params.model));
  const colour = record.colors.find((c) => c.id === params.color) ?? record.colors[0];
  const frameMat = new THREE.MeshStandardMaterial({ color: colour.frame, roughness: 0.45, metalness: 0.3 });
  const scrimMat = new THREE.MeshStandardMaterial({ color: colour.scrim, roughness: 0.85 });
  const [w, h, d] = record.sizeMm.map(mm);
  const g = new THREE.Group();
  const worktop = record.worktop;
  const topHeight = worktop ? mm(worktop.heightMm) : h;
  switch (record.shape) {
    case "box":
      g.add(box(w, h, d, frameMat));
      g.add(sheet(0.96 * w, 0.9 * h, scrimMat, 0, h / 2, d / 2 + 0.002));
      break;
    case "facade": {
      frame(g, w, h, d, frameMat);
      if (worktop) {
        const [tw, td] = worktop.sizeMm.map(mm);
        const t = mm(worktop.thicknessMm ?? 20);
        g.add(box(tw, t, td, frameMat, 0, topHeight - t / 2, 0));
      }
      g.add(sheet(w - 2 * POST, h - POST, scrimMat, 0, (h - POST) / 2, d / 2 - POST / 2));
      for (const side of [-1, 1])
        g.add(sheet(d - 2 * POST, h - POST, scrimMat, side * (w / 2 - POST / 2), (h - POST) / 2, 0, Math.PI / 2));
      if (record.front) {
        const [fw, fh] = record.front.sizeMm.map(mm);
        g.add(box(fw, fh, 0.01, frameMat, 0, h / 2, d / 2 + 0.005));
      }
      break;
    }
    case "podium": {
      const [bw, bd] = record.base ? record.base.sizeMm.map(mm) : [0.7 * w, 0.7 * d];
      const [cw, cd] = record.column ? record.column.sizeMm.map(mm) : [0.4 * w, 0.5 * d];
      const [tw, td] = worktop ? worktop.sizeMm.map(mm) : [w, d];
      const t = mm(worktop?.thicknessMm ?? 60);
      const plate = 0.008;
      g.add(box(bw, plate, bd, frameMat));
      const columnHeight = Math.max(0.01, topHeight - t - plate);
      g.add(box(cw, columnHeight, cd, scrimMat, 0, plate + columnHeight / 2, 0));
      g.add(box(tw, t, td, frameMat, 0, topHeight - t / 2, 0));
      break;
    }
    case "panels": {
      const panels = record.panels ?? { count: 1, sizeMm: record.sizeMm.slice(0, 2) as [number, number], angleDeg: 0 };
      const [pw, ph] = panels.sizeMm.map(mm);
      const a = (panels.angleDeg * Math.PI) / 180;
      const across = panels.count * pw * Math.cos(a);
      for (let i = 0; i < panels.count; i++) {
        const turn = i % 2 === 0 ? a : -a;
        const panel = new THREE.Group();
        panel.position.set(-across / 2 + (i + 0.5) * pw * Math.cos(a), 0, 0);
        panel.rotation.y = turn;
        for (const x of [-pw / 2 + POST / 2, pw / 2 - POST / 2]) panel.add(box(POST, ph, POST, frameMat, x));
        for (const y of [POST / 2, ph - POST / 2]) panel.add(box(pw, POST, POST, frameMat, 0, y));
        panel.add(sheet(pw - 2 * POST, ph - 2 * POST, scrimMat, 0, ph / 2, 0));
        g.add(panel);
      }
      break;
    }
  }
  if (worktop) {
    const player = box(0.55, 0.05, 0.3, new THREE.MeshStandardMaterial({ color: "#222226", roughness: 0.5 }));
    player.position.y = topHeight + 0.025;
    g.add(player);
  }
  return g;
}

// ------------------------------------------------------------------ speakers

const GRILLE = { cabinet: [0.9, 0.86], array: [0.84, 0.97] } as const;

function speaker(object: StageObject, params: Params): THREE.Group {
  const record = speakers.drawn(text(params.model));
  const colour = record.colors.find((c) => c.id === params.color) ?? record.colors[0];
  const body = new THREE.MeshStandardMaterial({ color: colour.body, roughness: 0.55 });
  const grille = new THREE.MeshStandardMaterial({ color: colour.grille, roughness: 0.9 });
  const g = new THREE.Group();
  // a top's parts are measured from the floor; the object stands on what carries it
  g.position.y = record.kind === "top" ? -Math.max(0, object.position[1]) : 0;
  for (const part of speakerParts({ params, position: object.position })) {
    const [w, h, d] = part.size;
    if (part.kind === "legs") {
      const top = new THREE.Vector3(part.x, part.y0 + h, part.z);
      for (let k = 0; k < 3; k++) {
        const a = (k / 3) * Math.PI * 2;
        const foot = new THREE.Vector3(part.x + Math.sin(a) * (w / 2), part.y0, part.z + Math.cos(a) * (w / 2));
        g.add(rod(top, foot, 0.011, body));
      }
      continue;
    }
    g.add(box(w, h, d, body, part.x, part.y0 + h / 2, part.z));
    if (part.kind === "cabinet" || part.kind === "array") {
      const [fw, fh] = GRILLE[part.kind];
      g.add(plane(fw * w, fh * h, grille, part.x, part.y0 + h / 2, part.z + d / 2 + 0.002));
    }
  }
  return g;
}

// ------------------------------------------------------------------ stands

function stand(params: Params): THREE.Group {
  const record = stands.drawn(text(params.model));
  const colour = record.colors.find((c) => c.id === params.color) ?? record.colors[0];
  const material = new THREE.MeshStandardMaterial({ color: colour.hex, roughness: 0.5, metalness: 0.15 });
  const height = params.height as number;
  const [bw, bd] = record.base.sizeMm.map(mm);
  const baseT = mm(record.base.thicknessMm);
  const [tw, td] = record.top.sizeMm.map(mm);
  const topT = mm(record.top.thicknessMm);
  const pole = mm(record.pole.diameterMm);
  const extension = mm(record.pole.extensionMm);
  const g = new THREE.Group();
  g.add(box(bw, baseT, bd, material));
  const available = Math.max(0.05, height - baseT);
  const lower = Math.min(available, Math.max(0.3, 0.6 * available));
  const cylinder = (r: number, h: number, y0: number) => {
    const m = new THREE.Mesh(new THREE.CylinderGeometry(r, r, h, 16), material);
    m.position.y = y0 + h / 2;
    return m;
  };
  g.add(cylinder(pole / 2, lower, baseT));
  const upper = Math.max(0.01, height - baseT - lower);
  g.add(cylinder(extension / 2, upper, baseT + lower));
  g.add(cylinder(pole / 2 + 0.006, 0.05, baseT + lower - 0.025));
  g.add(cylinder(extension / 2 + 0.008, 0.03, height - 0.03));
  g.add(box(tw, topT, td, material, 0, height + topT / 2, 0));
  return g;
}

// ------------------------------------------------------------------ festoons

/** The bulbs of a festoon `length` long: points 0.08 m below the wire at its inner points, in the object's frame. */
export function festoonBulbs(length: number, height: number, sag: number): [number, number, number][] {
  const n = Math.max(2, Math.round(length / FESTOON_BULB_SPACING));
  return Array.from({ length: n - 1 }, (_, k) => {
    const t = (k + 1) / n;
    return [(t - 0.5) * length, height - sag * 4 * t * (1 - t) - 0.08, 0];
  });
}

function festoon(params: Params): THREE.Group {
  const length = params.length as number;
  const height = params.height as number;
  const sag = params.sag as number;
  const g = new THREE.Group();
  const n = Math.max(2, Math.round(length / FESTOON_BULB_SPACING)) * 4;
  const points = Array.from({ length: n + 1 }, (_, k) => {
    const t = k / n;
    return new THREE.Vector3((t - 0.5) * length, height - sag * 4 * t * (1 - t), 0);
  });
  const wire = new THREE.Line(
    new THREE.BufferGeometry().setFromPoints(points),
    new THREE.LineBasicMaterial({ color: "#111111" }),
  );
  wire.name = "wire";
  g.add(wire);
  const bulbs = festoonBulbs(length, height, sag);
  if (bulbs.length > 0) {
    const bulb = new THREE.InstancedMesh(
      new THREE.SphereGeometry(0.04, 10, 8),
      new THREE.MeshBasicMaterial({ color: new THREE.Color("#ffb35c").multiplyScalar(2.2) }),
      bulbs.length,
    );
    const m = new THREE.Matrix4();
    bulbs.forEach((p, i) => bulb.setMatrixAt(i, m.makeTranslation(p[0], p[1], p[2])));
    bulb.computeBoundingSphere();
    bulb.name = "bulbs";
    g.add(bulb);
  }
  if (params.poles === "yes") {
    const material = new THREE.MeshStandardMaterial({ color: "#2a2a2e", metalness: 0.6, roughness: 0.5 });
    for (const x of [-length / 2, length / 2]) {
      const h = height + 0.15;
      const pole = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.05, h, 10), material);
      pole.position.set(x, h / 2, 0);
      g.add(pole);
    }
  }
  return g;
}

// ------------------------------------------------------------------ floors and boxes

function markMirror(material: THREE.Material): THREE.Material {
  material.userData.mirrorFloor = true;
  return material;
}

function danceFloor(params: Params): THREE.Group {
  const w = params.w as number;
  const d = params.d as number;
  const t = DANCE_FLOOR_THICKNESS;
  const g = new THREE.Group();
  if (params.style === "checker") {
    const nx = Math.max(1, Math.round(w / DANCE_FLOOR_TILE));
    const nz = Math.max(1, Math.round(d / DANCE_FLOOR_TILE));
    const sx = w / nx;
    const sz = d / nz;
    const tiles = new THREE.InstancedMesh(
      new THREE.BoxGeometry(sx, t, sz),
      markMirror(new THREE.MeshStandardMaterial({ color: "#ffffff", roughness: 0.35 })),
      nx * nz,
    );
    const m = new THREE.Matrix4();
    const light = new THREE.Color("#dcdcdc");
    const dark = new THREE.Color("#141416");
    for (let i = 0; i < nx; i++)
      for (let k = 0; k < nz; k++) {
        const n = i * nz + k;
        tiles.setMatrixAt(n, m.makeTranslation(-w / 2 + (i + 0.5) * sx, t / 2, -d / 2 + (k + 0.5) * sz));
        tiles.setColorAt(n, (i + k) % 2 === 0 ? light : dark);
      }
    tiles.computeBoundingSphere();
    tiles.name = "tiles";
    g.add(tiles);
  } else {
    const [color, roughness] = params.style === "white" ? ["#e6e6e6", 0.6] : ["#8a5a34", 0.4];
    g.add(box(w, t, d, markMirror(new THREE.MeshStandardMaterial({ color, roughness }))));
  }
  return g;
}

function plainBox(params: Params): THREE.Group {
  const g = new THREE.Group();
  const material = new THREE.MeshStandardMaterial({ color: params.color as string, roughness: 0.8 });
  g.add(box(params.w as number, params.h as number, params.d as number, material));
  return g;
}

function unknown(): THREE.Group {
  const g = new THREE.Group();
  g.add(box(0.5, 0.5, 0.5, new THREE.MeshBasicMaterial({ color: "#55555c", wireframe: true })));
  return g;
}

/** The group of an object drawn on its own (not a totem, which has its own visual). */
export function buildObject(object: StageObject): THREE.Group {
  const params = normalizeParams(object.kind, object.params);
  switch (object.kind) {
    case "booth":
      return booth(params);
    case "speaker":
      return speaker(object, params);
    case "stand":
      return stand(params);
    case "festoon":
      return festoon(params);
    case "truss":
      return trussMesh(params.width as number, params.height as number, 2 * TRUSS_HALF_SECTION);
    case "box":
    case "riser":
      return plainBox(params);
    case "dance-floor":
      return danceFloor(params);
    default:
      return unknown();
  }
}
