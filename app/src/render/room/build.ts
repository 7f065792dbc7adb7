// The 3D room of a space: floor, walls and roof from the room bounds with
// their finishes (procedural textures from the texture cache), the drapes,
// chandeliers under a flat roof and, for open-air spaces, the garden: sky and
// stars, hedges, string lights and a tree line.

import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import { type RoomBounds, roomBounds } from "../../show/room";
import type { Finish, Hedge, SpaceDefinition, StringLight } from "../../show/spaces";
import { drapeMesh } from "../drapes";
import { mulberry32 } from "../../shell/random";
import { hash3 } from "./textureGen";
import type { RoomTextures } from "./textures";

const MISSING_FINISH: Finish = { color: "#5a5a62", roughness: 0.92 };

type V3 = [number, number, number];
type UV = [number, number];

/** Triangles of one kind of surface, each turned to face the inside point. */
class Faces {
  positions: number[] = [];
  uvs: number[] = [];
  constructor(private readonly inside: V3) {}

  tri(a: V3, b: V3, c: V3, ua: UV, ub: UV, uc: UV): void {
    const e1 = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const e2 = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    const toInside = (this.inside[0] - a[0]) * n[0] + (this.inside[1] - a[1]) * n[1] + (this.inside[2] - a[2]) * n[2];
    if (toInside < 0) [b, c, ub, uc] = [c, b, uc, ub];
    this.positions.push(...a, ...b, ...c);
    this.uvs.push(...ua, ...ub, ...uc);
  }

  quad(a: V3, b: V3, c: V3, d: V3, uv: (p: V3) => UV): void {
    this.tri(a, b, c, uv(a), uv(b), uv(c));
    this.tri(a, c, d, uv(a), uv(c), uv(d));
  }

  geometry(): THREE.BufferGeometry | null {
    if (this.positions.length === 0) return null;
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", new THREE.Float32BufferAttribute(this.positions, 3));
    g.setAttribute("uv", new THREE.Float32BufferAttribute(this.uvs, 2));
    g.computeVertexNormals();
    return g;
  }
}

interface SurfaceOptions {
  finish: Finish | undefined;
  floor: boolean;
  light: boolean;
  textures: RoomTextures | null;
  wallM?: number;
}

function surfaceMaterial(o: SurfaceOptions): { material: THREE.Material; tile: [number, number] } {
  const finish = o.finish ?? MISSING_FINISH;
  const color = new THREE.Color(finish.color);
  const material =
    !o.floor && finish.roughness >= 0.75
      ? new THREE.MeshLambertMaterial({ color })
      : new THREE.MeshStandardMaterial({ color, roughness: finish.roughness, metalness: o.floor ? 0.05 : 0 });
  let tile: [number, number] = [1, 1];
  if (finish.texture && o.textures) {
    const entry = o.textures.entry(finish.texture, o.light, o.wallM);
    tile = entry.tile;
    o.textures.apply(entry, material, color);
  }
  return { material, tile };
}

function mesh(name: string, faces: Faces, material: THREE.Material): THREE.Mesh | null {
  const g = faces.geometry();
  if (!g) {
    material.dispose();
    return null;
  }
  const m = new THREE.Mesh(g, material);
  m.name = name;
  return m;
}

function shell(space: SpaceDefinition, b: RoomBounds, light: boolean, textures: RoomTextures | null): THREE.Object3D[] {
  const { halfWidth: w, backZ: bz, frontZ: fz, height: h, ridge: r } = b;
  const inside: V3 = [0, Math.min(1, h / 2), (bz + fz) / 2];
  const out: THREE.Object3D[] = [];

  const floorMat = surfaceMaterial({ finish: space.floor, floor: true, light, textures });
  const floor = new Faces(inside);
  const [ftx, ftz] = floorMat.tile;
  floor.quad([-w, 0, bz], [w, 0, bz], [w, 0, fz], [-w, 0, fz], (p) => [p[0] / ftx, p[2] / ftz]);
  const floorMesh = mesh("floor", floor, floorMat.material);
  if (floorMesh) out.push(floorMesh);

  if (Number.isFinite(h)) {
    const wallMat = surfaceMaterial({ finish: space.walls, floor: false, light, textures, wallM: h });
    const [tx, ty] = wallMat.tile;
    const walls = new Faces(inside);
    const alongX = (p: V3): UV => [p[0] / tx, p[1] / ty];
    const alongZ = (p: V3): UV => [p[2] / tx, p[1] / ty];
    for (const [on, z] of [
      [b.backWall, bz],
      [b.frontWall, fz],
    ] as const) {
      if (!on) continue;
      walls.quad([-w, 0, z], [w, 0, z], [w, h, z], [-w, h, z], alongX);
      if (b.roof === "pitched" && Number.isFinite(r) && r > h) {
        const a: V3 = [-w, h, z];
        const c: V3 = [w, h, z];
        const top: V3 = [0, r, z];
        walls.tri(a, c, top, alongX(a), alongX(c), alongX(top));
      }
    }
    for (const [on, x] of [
      [b.leftWall, -w],
      [b.rightWall, w],
    ] as const) {
      if (on) walls.quad([x, 0, bz], [x, 0, fz], [x, h, fz], [x, h, bz], alongZ);
    }
    const wallMesh = mesh("walls", walls, wallMat.material);
    if (wallMesh) out.push(wallMesh);

    if (b.roof !== "none") {
      const roofMat = surfaceMaterial({ finish: space.ceiling ?? space.walls, floor: false, light, textures });
      const [rx, rz] = roofMat.tile;
      const roof = new Faces(inside);
      if (b.roof === "flat") roof.quad([-w, h, bz], [w, h, bz], [w, h, fz], [-w, h, fz], (p) => [p[0] / rx, p[2] / rz]);
      else {
        const slope = Math.hypot(w, r - h);
        for (const side of [-1, 1]) {
          const along = (p: V3): UV => [p[2] / rx, ((1 - Math.abs(p[0]) / w) * slope) / rz];
          roof.quad([side * w, h, bz], [side * w, h, fz], [0, r, fz], [0, r, bz], along);
        }
      }
      const roofMesh = mesh("roof", roof, roofMat.material);
      if (roofMesh) out.push(roofMesh);
    }
  }
  return out;
}

// ---------------------------------------------------------------- chandeliers

function coloured(g: THREE.BufferGeometry, color: THREE.Color): THREE.BufferGeometry {
  const flat = g.index ? g.toNonIndexed() : g;
  if (flat !== g) g.dispose();
  const n = flat.getAttribute("position").count;
  const colors = new Float32Array(n * 3);
  for (let i = 0; i < n; i++) colors.set([color.r, color.g, color.b], i * 3);
  flat.setAttribute("color", new THREE.BufferAttribute(colors, 3));
  return flat;
}

function merged(parts: THREE.BufferGeometry[]): THREE.BufferGeometry {
  const g = mergeGeometries(parts);
  for (const p of parts) p.dispose();
  return g;
}

function chandeliers(space: SpaceDefinition, b: RoomBounds): THREE.Mesh | null {
  const c = space.chandeliers;
  if (!c || b.roof !== "flat" || !Number.isFinite(b.height) || c.at.length === 0) return null;
  const metal = new THREE.Color(0.32, 0.22, 0.1).multiplyScalar(0.35);
  const glass = new THREE.Color(1, 0.85, 0.65).multiplyScalar(0.7);
  const flame = new THREE.Color(1, 0.62, 0.3).multiplyScalar(2.2);
  const parts: THREE.BufferGeometry[] = [];
  const R = c.diameterM / 2;
  const drop = c.dropM;
  const h = b.height;
  for (const [x, z] of c.at) {
    const rod = new THREE.CylinderGeometry(0.02, 0.02, drop, 6, 1, true);
    rod.translate(x, h - drop / 2, z);
    parts.push(coloured(rod, metal));
    const bodyH = 0.22 * drop;
    const body = new THREE.ConeGeometry(0.1 * R, bodyH, 12);
    body.rotateX(Math.PI);
    body.translate(x, h - drop - bodyH / 2, z);
    parts.push(coloured(body, metal));
    for (const [frac, arms, radius] of [
      [0.28, 10, R],
      [0.55, 6, 0.6 * R],
    ] as const) {
      const y = h - drop + frac * drop;
      const ring = new THREE.TorusGeometry(radius, 0.012, 6, 40);
      ring.rotateX(Math.PI / 2);
      ring.translate(x, y, z);
      parts.push(coloured(ring, metal));
      for (let k = 0; k < arms; k++) {
        const a = (k / arms) * 2 * Math.PI;
        const ax = x + radius * Math.cos(a);
        const az = z + radius * Math.sin(a);
        const candle = new THREE.CylinderGeometry(0.012, 0.012, 0.08, 6);
        candle.translate(ax, y + 0.04, az);
        parts.push(coloured(candle, glass));
        const bulb = new THREE.SphereGeometry(0.03, 8, 6);
        bulb.scale(1, 1.4, 1);
        bulb.translate(ax, y + 0.08 + 0.03, az);
        parts.push(coloured(bulb, flame));
        for (const f of [1 / 3, 2 / 3]) {
          const da = a + (f * 2 * Math.PI) / arms;
          const drip = new THREE.OctahedronGeometry(0.025);
          drip.scale(1, 2, 1);
          drip.translate(x + radius * Math.cos(da), y - 0.07, z + radius * Math.sin(da));
          parts.push(coloured(drip, glass));
        }
      }
    }
  }
  const m = new THREE.Mesh(merged(parts), new THREE.MeshBasicMaterial({ vertexColors: true }));
  m.name = "chandeliers";
  return m;
}

/** The chandeliers' colour factor follows the room light (0..1). */
export function setChandelierLight(space: THREE.Object3D, roomLight: number): void {
  const m = space.getObjectByName("chandeliers") as THREE.Mesh | undefined;
  if (m) (m.material as THREE.MeshBasicMaterial).color.setScalar(0.12 + 0.88 * roomLight);
}

// ---------------------------------------------------------------- garden

const SKY_RADIUS = 85;

function noise2(x: number, y: number, seed: number): number {
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const s = (t: number) => t * t * (3 - 2 * t);
  const fx = s(x - x0);
  const fy = s(y - y0);
  const a = hash3(x0, y0, seed);
  const b = hash3(x0 + 1, y0, seed);
  const c = hash3(x0, y0 + 1, seed);
  const d = hash3(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * fx + (c + (d - c) * fx - (a + (b - a) * fx)) * fy) * 2 - 1;
}

function sky(def: NonNullable<SpaceDefinition["sky"]>, light: boolean): THREE.Group {
  const group = new THREE.Group();
  group.name = "sky";
  const dome = new THREE.SphereGeometry(SKY_RADIUS, 32, 24);
  const zenith = new THREE.Color(def.zenith);
  const horizon = new THREE.Color(def.horizon);
  const pos = dome.getAttribute("position");
  const colors = new Float32Array(pos.count * 3);
  const c = new THREE.Color();
  for (let i = 0; i < pos.count; i++) {
    const t = pos.getY(i) / SKY_RADIUS;
    if (t >= 0) c.copy(horizon).lerp(zenith, Math.pow(t, 0.45));
    else c.copy(horizon).multiplyScalar(Math.max(0.15, 1 + 3 * t));
    colors.set([c.r, c.g, c.b], i * 3);
  }
  dome.setAttribute("color", new THREE.BufferAttribute(colors, 3));
  const domeMesh = new THREE.Mesh(
    dome,
    new THREE.MeshBasicMaterial({ vertexColors: true, side: THREE.BackSide, depthWrite: false, fog: false }),
  );
  domeMesh.renderOrder = -2;
  domeMesh.frustumCulled = false;
  group.add(domeMesh);

  const count = light ? Math.floor(def.stars / 2) : def.stars;
  const random = mulberry32(7);
  const starPos = new Float32Array(count * 3);
  const starCol = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const el = Math.asin(0.12 + 0.88 * random());
    const az = 2 * Math.PI * random();
    const r = 0.97 * SKY_RADIUS;
    starPos.set([r * Math.cos(el) * Math.cos(az), r * Math.sin(el), r * Math.cos(el) * Math.sin(az)], i * 3);
    const v = 0.12 + 0.6 * Math.pow(random(), 4);
    const tint = (random() * 2 - 1) * 0.1;
    starCol.set([v * (1 + tint), v, v * (1 - tint)], i * 3);
  }
  const stars = new THREE.BufferGeometry();
  stars.setAttribute("position", new THREE.BufferAttribute(starPos, 3));
  stars.setAttribute("color", new THREE.BufferAttribute(starCol, 3));
  const points = new THREE.Points(
    stars,
    new THREE.PointsMaterial({ size: 1.6, sizeAttenuation: false, vertexColors: true, depthWrite: false, fog: false }),
  );
  points.renderOrder = -1;
  points.frustumCulled = false;
  group.add(points);
  return group;
}

function hedgeGeometry(hedge: Hedge, seed: number, positions: number[], colors: number[], indices: number[]): void {
  const [x0, z0] = hedge.from;
  const [x1, z1] = hedge.to;
  const length = Math.hypot(x1 - x0, z1 - z0);
  if (length <= 0) return;
  const dir = [(x1 - x0) / length, (z1 - z0) / length];
  const side = [-dir[1], dir[0]];
  const d = hedge.depthM / 2;
  const H = hedge.heightM;
  const rc = Math.min(0.25, hedge.depthM / 3, H / 3);
  // outline across (a) and up (y), from the foot on one side over the top to the other
  const outline: [number, number][] = [];
  const half = (y: number) => d * (1 - 0.07 * (y / H));
  const push = (a: number, y: number) => outline.push([a, y]);
  for (let y = 0; y < H - rc; y += 0.2) push(-half(y), y);
  for (let k = 0; k <= 4; k++) {
    const t = Math.PI - (k / 4) * (Math.PI / 2);
    push(-half(H) + rc + rc * Math.cos(t), H - rc + rc * Math.sin(t));
  }
  for (let a = -half(H) + rc + 0.2; a < half(H) - rc; a += 0.2) push(a, H);
  for (let k = 0; k <= 4; k++) {
    const t = Math.PI / 2 - (k / 4) * (Math.PI / 2);
    push(half(H) - rc + rc * Math.cos(t), H - rc + rc * Math.sin(t));
  }
  for (let y = H - rc - 0.2; y >= 0; y -= 0.2) push(half(y), y);
  push(half(0), 0);
  const rings = Math.max(1, Math.ceil(length / 0.2));
  const base = positions.length / 3;
  const color = new THREE.Color(hedge.color);
  const n = outline.length;
  for (let i = 0; i <= rings; i++) {
    const s = (i / rings) * length;
    const toEnd = Math.min(s, length - s);
    for (const [a, y] of outline) {
      const wobble = 0.06 * (0.6 * noise2(s / 0.4, y / 0.4, seed) + 0.4 * noise2(s / 0.15, y / 0.15, seed + 1));
      const ground = Math.min(1, y / 0.5);
      const pinch = toEnd < 0.3 ? 0.4 * (0.3 - toEnd) : 0;
      const out = (wobble - pinch) * ground;
      const aa = a + Math.sign(a) * out;
      const yy = Math.max(0, y + (y > H - rc ? out : 0));
      positions.push(x0 + dir[0] * s + side[0] * aa, yy, z0 + dir[1] * s + side[1] * aa);
      const tone = (0.55 + 0.45 * Math.sqrt(Math.max(0, yy) / H)) * (0.85 + 0.3 * (0.5 + 0.5 * noise2(s / 0.3, y / 0.3, seed + 2)));
      colors.push(color.r * tone, color.g * tone, color.b * tone);
    }
  }
  for (let i = 0; i < rings; i++)
    for (let k = 0; k < n - 1; k++) {
      const a = base + i * n + k;
      const b2 = a + n;
      indices.push(a, b2, a + 1, a + 1, b2, b2 + 1);
    }
  // end caps: fans from the middle of each end ring
  for (const i of [0, rings]) {
    const centre = positions.length / 3;
    const s = (i / rings) * length;
    positions.push(x0 + dir[0] * s, H / 2, z0 + dir[1] * s);
    colors.push(color.r * 0.7, color.g * 0.7, color.b * 0.7);
    for (let k = 0; k < n - 1; k++) {
      const a = base + i * n + k;
      if (i === 0) indices.push(centre, a + 1, a);
      else indices.push(centre, a, a + 1);
    }
  }
}

function hedges(list: readonly Hedge[]): THREE.Mesh {
  const positions: number[] = [];
  const colors: number[] = [];
  const indices: number[] = [];
  list.forEach((h, i) => hedgeGeometry(h, 300 + i * 13, positions, colors, indices));
  const g = new THREE.BufferGeometry();
  g.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
  g.setAttribute("color", new THREE.Float32BufferAttribute(colors, 3));
  g.setIndex(indices);
  g.computeVertexNormals();
  const m = new THREE.Mesh(g, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.95, side: THREE.DoubleSide }));
  m.name = "hedges";
  return m;
}

function stringLights(list: readonly StringLight[]): THREE.Group {
  const group = new THREE.Group();
  group.name = "string-lights";
  const posts: THREE.BufferGeometry[] = [];
  const wire: number[] = [];
  const bulbs: V3[] = [];
  for (const s of list) {
    const [x0, z0] = s.from;
    const [x1, z1] = s.to;
    const length = Math.hypot(x1 - x0, z1 - z0);
    const spans = Math.max(1, Math.round(length / s.spanM));
    const at = (f: number): [number, number] => [x0 + (x1 - x0) * f, z0 + (z1 - z0) * f];
    for (let k = 0; k <= spans; k++) {
      const [x, z] = at(k / spans);
      const post = new THREE.CylinderGeometry(0.035, 0.045, s.heightM + 0.1, 8);
      post.translate(x, (s.heightM + 0.1) / 2, z);
      posts.push(post.toNonIndexed());
      post.dispose();
    }
    const samples = Math.max(2, Math.ceil(length / 0.5));
    let prev: V3 | null = null;
    for (let i = 0; i <= samples; i++) {
      const f = i / samples;
      const inSpan = (f * spans) % 1;
      const [x, z] = at(f);
      const y = s.heightM - s.sagM * 4 * inSpan * (1 - inSpan);
      const p: V3 = [x, y, z];
      if (prev) wire.push(...prev, ...p);
      prev = p;
      const nearPost = Math.min(inSpan, 1 - inSpan) < 0.02;
      if (!nearPost) bulbs.push([x, y - 0.07, z]);
    }
  }
  if (posts.length > 0) {
    const m = new THREE.Mesh(merged(posts), new THREE.MeshStandardMaterial({ color: "#1c1c20", roughness: 0.6 }));
    m.name = "posts";
    group.add(m);
  }
  const wireGeometry = new THREE.BufferGeometry();
  wireGeometry.setAttribute("position", new THREE.Float32BufferAttribute(wire, 3));
  group.add(new THREE.LineSegments(wireGeometry, new THREE.LineBasicMaterial({ color: "#0e0e0e" })));
  const bulb = new THREE.SphereGeometry(0.03, 8, 6);
  const bulbMaterial = new THREE.MeshBasicMaterial({ color: new THREE.Color("#ffb35c").multiplyScalar(1.8) });
  const inst = new THREE.InstancedMesh(bulb, bulbMaterial, Math.max(1, bulbs.length));
  const m4 = new THREE.Matrix4();
  bulbs.forEach((p, i) => inst.setMatrixAt(i, m4.makeTranslation(p[0], p[1], p[2])));
  inst.count = bulbs.length;
  inst.computeBoundingSphere();
  group.add(inst);
  return group;
}

function treeLine(def: NonNullable<SpaceDefinition["treeLine"]>, b: RoomBounds): THREE.Mesh {
  const random = mulberry32(911);
  const parts: THREE.BufferGeometry[] = [];
  const base = new THREE.Color(def.color);
  const trunkColor = new THREE.Color("#1e1712");
  const edges: { from: [number, number]; to: [number, number]; out: [number, number] }[] = [
    { from: [-b.halfWidth, b.backZ], to: [b.halfWidth, b.backZ], out: [0, -1] },
    { from: [-b.halfWidth, b.frontZ], to: [b.halfWidth, b.frontZ], out: [0, 1] },
    { from: [-b.halfWidth, b.backZ], to: [-b.halfWidth, b.frontZ], out: [-1, 0] },
    { from: [b.halfWidth, b.backZ], to: [b.halfWidth, b.frontZ], out: [1, 0] },
  ];
  for (const edge of edges) {
    const dx = edge.to[0] - edge.from[0];
    const dz = edge.to[1] - edge.from[1];
    const len = Math.hypot(dx, dz);
    const dir = [dx / len, dz / len];
    for (const [row, extra, spacing] of [
      [0, 0, 3.2],
      [1, 3.5, 3.2],
      [2, 1.7, 2.2],
    ] as const) {
      const offset = def.offsetM + extra;
      const total = len + 2 * offset;
      for (let s = 0; s <= total; s += spacing) {
        const along = s - offset + (random() * 2 - 1) * 0.25 * spacing;
        const outward = offset + random() * 1.5;
        const x = edge.from[0] + dir[0] * along + edge.out[0] * outward;
        const z = edge.from[1] + dir[1] * along + edge.out[1] * outward;
        const height = row === 2 ? 3 + 1.5 * random() : def.heightM[0] + (def.heightM[1] - def.heightM[0]) * random();
        const radius = height * (0.27 + 0.06 * random());
        const crown = new THREE.IcosahedronGeometry(radius, 1);
        const p = crown.getAttribute("position");
        for (let i = 0; i < p.count; i++) {
          const bump = 1 + 0.22 * noise2(p.getX(i) * 0.8 + x, p.getY(i) * 0.8 + z, 77);
          p.setXYZ(i, p.getX(i) * bump, p.getY(i) * bump * 1.3, p.getZ(i) * bump);
        }
        const trunkTop = height - radius * 1.3;
        crown.translate(x, trunkTop + radius * 1.3 * 0.9, z);
        parts.push(coloured(crown, base.clone().multiplyScalar(0.8 + 0.4 * random())));
        const tr = 0.12 + 0.08 * random();
        const trunk = new THREE.CylinderGeometry(tr * 0.8, tr, Math.max(0.5, trunkTop + radius * 0.4), 6);
        trunk.translate(x, Math.max(0.5, trunkTop + radius * 0.4) / 2, z);
        parts.push(coloured(trunk, trunkColor));
      }
    }
  }
  const g = merged(parts.map((p) => (p.getAttribute("uv") ? p : p)));
  const m = new THREE.Mesh(g, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 1, flatShading: true }));
  m.name = "tree-line";
  return m;
}

/** The whole room of a space as a group named "space". */
export function buildSpace(space: SpaceDefinition, light: boolean, textures: RoomTextures | null = null): THREE.Group {
  const group = new THREE.Group();
  group.name = "space";
  const b = roomBounds(space);
  textures?.beginBuild();
  for (const o of shell(space, b, light, textures)) group.add(o);
  textures?.endBuild();
  const drapes = space.drapes && drapeMesh(space.drapes, b);
  if (drapes) group.add(drapes);
  const ch = chandeliers(space, b);
  if (ch) group.add(ch);
  if (space.sky || space.hedges?.length || space.stringLights?.length || space.treeLine) {
    const garden = new THREE.Group();
    garden.name = "garden";
    if (space.sky) garden.add(sky(space.sky, light));
    if (space.hedges?.length) garden.add(hedges(space.hedges));
    if (space.stringLights?.length) garden.add(stringLights(space.stringLights));
    if (space.treeLine) garden.add(treeLine(space.treeLine, b));
    group.add(garden);
  }
  return group;
}

/** Moves the sky to the camera: it never comes nearer. */
export function followCamera(space: THREE.Object3D, camera: THREE.Camera): void {
  const s = space.getObjectByName("sky");
  if (s) {
    s.position.copy(camera.position);
    s.updateMatrixWorld();
  }
}

/** Frees every geometry and material below the group (textures belong to the cache). */
export function disposeObject(root: THREE.Object3D): void {
  root.traverse((o) => {
    const m = o as THREE.Mesh;
    if (m.geometry) m.geometry.dispose();
    const mat = m.material as THREE.Material | THREE.Material[] | undefined;
    if (Array.isArray(mat)) mat.forEach((x) => x.dispose());
    else mat?.dispose();
    if ((o as THREE.InstancedMesh).isInstancedMesh) (o as THREE.InstancedMesh).dispose();
  });
}
