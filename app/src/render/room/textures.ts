// The room's texture cache: one albedo and one normal texture per surface
// texture, quality and tile height, shared by the surfaces that use them and
// kept across rebuilds of a space. Textures start as placeholders (white, flat)
// and are filled when the worker answers; materials waiting for one keep the
// surface's colour on average by dividing it by the texture's mean albedo.

import * as THREE from "three";
import { spaceRegistry } from "../../show/spaces";
import { type Texels, generateTexels, surfaceTextures, tileSize } from "./textureGen";
import type { TextureRequest } from "./roomTextures.worker";

interface Waiting {
  material: THREE.MeshStandardMaterial | THREE.MeshLambertMaterial;
  color: THREE.Color;
}

export interface TextureEntry {
  albedo: THREE.DataTexture;
  normal: THREE.DataTexture;
  tile: [number, number];
  mean: number;
  filling: boolean;
  waiting: Waiting[];
  ready: Promise<void>;
  resolve: () => void;
  kept: boolean;
}

type WorkerLike = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: ErrorEvent) => void) | null;
};

/** Wall heights of the built-in spaces: textures built for them stay in the cache. */
const builtInHeights = () => new Set(spaceRegistry.spaces.map((s) => s.heightM).filter((h) => h !== undefined));

function placeholder(data: [number, number, number, number], srgb: boolean): THREE.DataTexture {
  const t = new THREE.DataTexture(new Uint8Array(data), 1, 1, THREE.RGBAFormat, THREE.UnsignedByteType);
  t.wrapS = t.wrapT = THREE.RepeatWrapping;
  t.magFilter = THREE.LinearFilter;
  t.minFilter = THREE.LinearMipmapLinearFilter;
  t.generateMipmaps = true;
  t.anisotropy = 8;
  t.colorSpace = srgb ? THREE.SRGBColorSpace : THREE.NoColorSpace;
  t.needsUpdate = true;
  return t;
}

interface Level {
  width: number;
  height: number;
  data: Uint8Array;
}

/** Gives a texture its texels, `levels` its smaller mipmap levels (made with them, so the GPU need not). */
function fill(texture: THREE.DataTexture, width: number, height: number, data: Uint8Array, levels: readonly Level[]): void {
  // The GPU copy was made at the placeholder's size: free it so the texture is made afresh at its new size.
  texture.dispose();
  texture.image = { data, width, height } as unknown as typeof texture.image;
  texture.mipmaps = [texture.image, ...levels] as unknown as typeof texture.mipmaps;
  texture.generateMipmaps = false;
  // the levels serve this upload only (a later one, after a lost context, has the GPU make them from the texels)
  texture.onUpdate = () => {
    texture.onUpdate = null;
    texture.mipmaps = [];
    texture.generateMipmaps = true;
  };
  texture.needsUpdate = true;
}

/** Makes the worker, or answers null where workers can't be made. */
export function startTextureWorker(): WorkerLike | null {
  if (typeof Worker === "undefined") return null;
  try {
    return new Worker(new URL("./roomTextures.worker.ts", import.meta.url), { type: "module" }) as WorkerLike;
  } catch (e) {
    console.warn("room textures are made on the page:", e);
    return null;
  }
}

export class RoomTextures {
  private entries = new Map<string, TextureEntry>();
  private used = new Set<string>();
  private worker: WorkerLike | null | undefined;
  private pending = new Map<string, TextureRequest>();
  private disposed = false;
  /** Called whenever a texture arrives (its surfaces look different from then on). */
  onArrive: () => void = () => {};

  /** `makeWorker` answers the worker (null: compute on the page); it is called on the first request. */
  constructor(private readonly makeWorker: () => WorkerLike | null = startTextureWorker) {}

  /** Starts a build: which entries it uses is counted afresh. */
  beginBuild(): void {
    this.used.clear();
  }

  /** Ends a build: entries it did not use have their textures freed, and are forgotten unless kept. */
  endBuild(): void {
    for (const [key, entry] of this.entries) {
      if (this.used.has(key)) continue;
      entry.albedo.dispose();
      entry.normal.dispose();
      if (!entry.kept) {
        this.entries.delete(key);
        this.pending.delete(key);
      }
    }
  }

  /** The entry of a texture for the build (created with placeholders and requested on first use). */
  entry(name: string, light: boolean, wallM?: number): TextureEntry {
    const spec = surfaceTextures[name];
    const fits = spec?.fitsHeight === true && wallM !== undefined && Number.isFinite(wallM);
    const tile = tileSize(name, fits ? wallM : undefined);
    const key = `${name}:${light ? "light" : "full"}:${tile[1]}`;
    this.used.add(key);
    let entry = this.entries.get(key);
    if (!entry) {
      let resolve!: () => void;
      const ready = new Promise<void>((r) => (resolve = r));
      entry = {
        albedo: placeholder([255, 255, 255, 255], true),
        normal: placeholder([128, 128, 255, 255], false),
        tile,
        mean: 1,
        filling: true,
        waiting: [],
        ready,
        resolve,
        kept: !fits || builtInHeights().has(wallM),
      };
      this.entries.set(key, entry);
      this.request({ key, name, light, wallM: fits ? wallM : undefined });
    }
    return entry;
  }

  /** Gives a material the texture's maps; its colour is divided by the mean albedo now or when it is known. */
  apply(entry: TextureEntry, material: THREE.MeshStandardMaterial | THREE.MeshLambertMaterial, color: THREE.Color): void {
    material.map = entry.albedo;
    material.normalMap = entry.normal;
    material.color.copy(color).multiplyScalar(1 / entry.mean);
    if (entry.filling) entry.waiting.push({ material, color: color.clone() });
  }

  /** Resolves when every texture asked for so far has arrived. */
  ready(): Promise<void> {
    return Promise.all([...this.entries.values()].map((e) => e.ready)).then(() => {});
  }

  get size(): number {
    return this.entries.size;
  }

  dispose(): void {
    this.disposed = true;
    this.worker?.terminate();
    this.worker = null;
    for (const entry of this.entries.values()) {
      entry.albedo.dispose();
      entry.normal.dispose();
    }
    this.entries.clear();
    this.pending.clear();
  }

  private request(request: TextureRequest): void {
    this.pending.set(request.key, request);
    if (this.worker === undefined) {
      this.worker = this.makeWorker();
      if (this.worker) {
        this.worker.onmessage = (e: MessageEvent<{ key: string; texels: Texels }>) => this.reply(e.data.key, e.data.texels);
        this.worker.onerror = (e) => {
          console.warn("room texture worker failed; textures are made on the page:", e.message);
          this.worker?.terminate();
          this.worker = null;
          for (const r of this.pending.values()) this.onPage(r);
        };
      }
    }
    if (this.worker) this.worker.postMessage(request);
    else this.onPage(request);
  }

  private onPage(request: TextureRequest): void {
    setTimeout(() => {
      if (this.disposed || !this.pending.has(request.key)) return;
      this.reply(request.key, generateTexels(request.name, request.light, request.wallM));
    }, 0);
  }

  private reply(key: string, texels: Texels): void {
    const entry = this.entries.get(key);
    if (!entry || !this.pending.has(key)) return;
    this.pending.delete(key);
    const levels = (map: "albedo" | "normal"): Level[] =>
      texels.levels.map((l) => ({ width: l.width, height: l.height, data: l[map] }));
    fill(entry.albedo, texels.width, texels.height, texels.albedo, levels("albedo"));
    fill(entry.normal, texels.width, texels.height, texels.normal, levels("normal"));
    entry.mean = texels.mean > 0 ? texels.mean : 1;
    entry.filling = false;
    for (const w of entry.waiting) w.material.color.copy(w.color).multiplyScalar(1 / entry.mean);
    entry.waiting = [];
    entry.resolve();
    this.onArrive();
  }
}
