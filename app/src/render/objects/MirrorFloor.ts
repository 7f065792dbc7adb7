// The glossy floor of the maximum quality: the scene drawn from the camera
// mirrored in the floor plane (beams included) into a half-size buffer, that
// picture blurred twice, and the floor materials taught to add it as a
// reflection, sharp on a polished floor and softer as the floor gets rougher.

import * as THREE from "three";
import { FullScreenQuad } from "three/examples/jsm/postprocessing/Pass.js";

/** Floors rougher than this reflect nothing, so they cost no mirror pass. */
export const MATTE = 0.75;

export interface MirrorUniforms {
  uMirror0: { value: THREE.Texture | null };
  uMirror1: { value: THREE.Texture | null };
  uMirror2: { value: THREE.Texture | null };
  uMirrorRes: { value: THREE.Vector2 };
  uMirrorRowY: { value: THREE.Vector4 };
  uMirrorOn: { value: number };
}

type Patchable = THREE.Material & { roughness?: number };

/** The top-level scene objects the mirror must not show: lines and the excluded ones, as far as they are shown. */
export function mirrorHidden(children: readonly THREE.Object3D[], exclude: ReadonlySet<THREE.Object3D>): THREE.Object3D[] {
  return children.filter((o) => o.visible && ((o as THREE.Line).isLine || exclude.has(o)));
}

/** Whether a floor material can show a reflection. */
export function reflects(material: Patchable): boolean {
  return (material.roughness ?? 1) < MATTE;
}

/** Adds the reflection to a standard material's fragment program. */
export function patchFragment(fragment: string): string {
  const declare = `
uniform sampler2D uMirror0;
uniform sampler2D uMirror1;
uniform sampler2D uMirror2;
uniform vec2 uMirrorRes;
uniform vec4 uMirrorRowY;
uniform float uMirrorOn;
`;
  const start = `void main() {
  if ( uMirrorOn > 1.5 ) discard;`;
  const add = `#include <lights_fragment_end>
  if ( uMirrorOn > 0.5 && roughnessFactor < ${MATTE.toFixed(2)} ) {
    vec2 mirrorUv = vec2( 1.0 - gl_FragCoord.x / uMirrorRes.x, gl_FragCoord.y / uMirrorRes.y );
    float mirrorB = clamp( ( roughnessFactor - 0.35 ) / 0.125, 0.0, 2.0 );
    vec3 mirrorSharp = texture2D( uMirror0, mirrorUv ).rgb;
    vec3 mirrorSoft = texture2D( uMirror1, mirrorUv ).rgb;
    vec3 mirrorSofter = texture2D( uMirror2, mirrorUv ).rgb;
    vec3 mirrorColor = mirrorB < 1.0 ? mix( mirrorSharp, mirrorSoft, mirrorB ) : mix( mirrorSoft, mirrorSofter, mirrorB - 1.0 );
    float mirrorCoat = 0.06 + 0.12 * mirrorB;
    vec3 mirrorUp = normalize( ( viewMatrix * vec4( 0.0, 1.0, 0.0, 0.0 ) ).xyz );
    float mirrorY = dot( uMirrorRowY, vec4( - vViewPosition, 1.0 ) );
    float mirrorFade = ( 1.0 - smoothstep( 0.55, 0.75, roughnessFactor ) )
      * smoothstep( 0.9, 0.99, dot( normal, mirrorUp ) )
      * ( 1.0 - smoothstep( 0.04, 0.1, mirrorY ) );
    reflectedLight.indirectSpecular += mirrorColor * EnvironmentBRDF( normal, normalize( vViewPosition ), vec3( 0.04 ), 1.0, mirrorCoat ) * mirrorFade;
  }`;
  return declare + fragment.replace("void main() {", start).replace("#include <lights_fragment_end>", add);
}

const BLUR = {
  uniforms: { tSource: { value: null as THREE.Texture | null }, uStep: { value: new THREE.Vector2() } },
  vertexShader: `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4( position.xy, 0.0, 1.0 );
}`,
  fragmentShader: `
uniform sampler2D tSource;
uniform vec2 uStep;
varying vec2 vUv;
void main() {
  vec3 c = texture2D( tSource, vUv ).rgb * 0.22702703;
  c += texture2D( tSource, vUv + uStep * 1.38461538 ).rgb * 0.31621622;
  c += texture2D( tSource, vUv - uStep * 1.38461538 ).rgb * 0.31621622;
  c += texture2D( tSource, vUv + uStep * 3.23076923 ).rgb * 0.07027027;
  c += texture2D( tSource, vUv - uStep * 3.23076923 ).rgb * 0.07027027;
  gl_FragColor = vec4( c, 1.0 );
}`,
};

function target(depth: boolean): THREE.WebGLRenderTarget {
  return new THREE.WebGLRenderTarget(1, 1, {
    type: THREE.HalfFloatType,
    minFilter: THREE.LinearFilter,
    magFilter: THREE.LinearFilter,
    depthBuffer: depth,
    generateMipmaps: false,
  });
}

interface Saved {
  onBeforeCompile: THREE.Material["onBeforeCompile"];
  customProgramCacheKey: THREE.Material["customProgramCacheKey"];
}

const Y_FLIP = new THREE.Matrix4().makeScale(1, -1, 1);

export class MirrorFloor {
  readonly uniforms: MirrorUniforms = {
    uMirror0: { value: null },
    uMirror1: { value: null },
    uMirror2: { value: null },
    uMirrorRes: { value: new THREE.Vector2(1, 1) },
    uMirrorRowY: { value: new THREE.Vector4(0, 1, 0, 0) },
    uMirrorOn: { value: 0 },
  };
  /** Objects never mirrored (marks and tools). */
  readonly exclude: Set<THREE.Object3D>;
  /** Whether the last frame needed the mirror (a glossy floor was in view). */
  glossy = false;
  private readonly camera = new THREE.PerspectiveCamera();
  private readonly sharp = target(true);
  private readonly blurs = [target(false), target(false), target(false), target(false)];
  private readonly blur = new THREE.ShaderMaterial({
    uniforms: THREE.UniformsUtils.clone(BLUR.uniforms),
    vertexShader: BLUR.vertexShader,
    fragmentShader: BLUR.fragmentShader,
    depthTest: false,
    depthWrite: false,
  });
  private readonly quad = new FullScreenQuad(this.blur);
  private readonly patched = new Map<THREE.Material, Saved>();
  private hidden: THREE.Object3D[] = [];
  private readonly size = new THREE.Vector2();
  private readonly eye = new THREE.Vector3();
  private readonly plane = new THREE.Plane();
  private readonly clip = new THREE.Vector4();
  private readonly q = new THREE.Vector4();
  private disposed = false;
  private warm: THREE.Group | null = null;

  /**
   * @param eyeAt tells the beam volumes where the eye is for the mirror's draw (world space), and null after it,
   * when they go back to the real camera.
   */
  constructor(
    private readonly scene: THREE.Scene,
    excluded: Iterable<THREE.Object3D> = [],
    private readonly eyeAt: (eye: THREE.Vector3 | null) => void = () => {},
  ) {
    this.exclude = new Set(excluded);
    this.camera.matrixAutoUpdate = false;
    this.camera.matrixWorldAutoUpdate = false;
    this.camera.layers.enable(1);
  }

  /** Patches the floors marked for the mirror, so their programs can be compiled ahead. */
  prepare(): void {
    this.scene.traverse((o) => {
      for (const m of materialsOf(o)) if (m.userData.mirrorFloor) this.patch(m);
    });
  }

  /** A group of what the mirror draws with, for compiling its programs ahead. */
  ahead(): THREE.Group {
    this.dropAhead();
    const group = new THREE.Group();
    this.warm = group;
    const geometry = new THREE.BoxGeometry(0.1, 0.1, 0.1);
    const floor = new THREE.MeshStandardMaterial({ roughness: 0.4 });
    floor.userData.mirrorFloor = true;
    this.patch(floor);
    group.add(new THREE.Mesh(geometry, floor));
    const coloured = new THREE.InstancedMesh(geometry, floor, 1);
    coloured.setColorAt(0, new THREE.Color(1, 1, 1));
    group.add(coloured);
    const quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), this.blur);
    quad.frustumCulled = false;
    group.add(quad);
    return group;
  }

  private dropAhead(): void {
    if (!this.warm) return;
    this.warm.traverse((o) => {
      const m = o as THREE.Mesh;
      if (!m.isMesh) return;
      m.geometry.dispose();
      if (m.material !== this.blur) {
        this.patched.delete(m.material as THREE.Material);
        (m.material as THREE.Material).dispose();
      }
    });
    this.warm = null;
  }

  /** Draws the mirror picture for this frame; call before the frame's own render. */
  render(renderer: THREE.WebGLRenderer, camera: THREE.PerspectiveCamera): void {
    if (this.disposed) return;
    let glossy = false;
    this.scene.traverseVisible((o) => {
      for (const m of materialsOf(o)) {
        if (!m.userData.mirrorFloor) continue;
        this.patch(m);
        if (reflects(m as Patchable)) glossy = true;
      }
    });
    this.glossy = glossy;
    if (!glossy) {
      this.uniforms.uMirrorOn.value = 0;
      return;
    }

    renderer.getDrawingBufferSize(this.size);
    const w = Math.max(1, Math.round(this.size.x / 2));
    const h = Math.max(1, Math.round(this.size.y / 2));
    if (this.sharp.width !== w || this.sharp.height !== h) {
      this.sharp.setSize(w, h);
      const [a, b, c, d] = this.blurs;
      a.setSize(Math.max(1, Math.round(w / 2)), Math.max(1, Math.round(h / 2)));
      b.setSize(a.width, a.height);
      c.setSize(Math.max(1, Math.round(w / 4)), Math.max(1, Math.round(h / 4)));
      d.setSize(c.width, c.height);
    }

    camera.updateMatrixWorld();
    this.mirrorCamera(camera);

    const before = renderer.getRenderTarget();
    const autoClear = renderer.autoClear;
    renderer.autoClear = true;
    this.hidden = mirrorHidden(this.scene.children, this.exclude);
    for (const o of this.hidden) o.visible = false;
    this.eyeAt(this.eye.setFromMatrixPosition(this.camera.matrixWorld));
    this.uniforms.uMirrorOn.value = 2;
    try {
      renderer.setRenderTarget(this.sharp);
      renderer.clear();
      renderer.render(this.scene, this.camera);
    } finally {
      for (const o of this.hidden) o.visible = true;
      this.hidden = [];
      this.eyeAt(null);
    }

    const [b1, b2, b3, b4] = this.blurs;
    this.pass(renderer, this.sharp, b1, 2, 0);
    this.pass(renderer, b1, b2, 0, 2.2);
    this.pass(renderer, b2, b3, 2, 0);
    this.pass(renderer, b3, b4, 0, 2.2);
    renderer.setRenderTarget(before);
    renderer.autoClear = autoClear;

    this.uniforms.uMirror0.value = this.sharp.texture;
    this.uniforms.uMirror1.value = b2.texture;
    this.uniforms.uMirror2.value = b4.texture;
    this.uniforms.uMirrorRes.value.copy(this.size);
    const e = camera.matrixWorld.elements;
    this.uniforms.uMirrorRowY.value.set(e[1], e[5], e[9], e[13]);
    this.uniforms.uMirrorOn.value = 1;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.dropAhead();
    for (const [m, saved] of this.patched) {
      m.onBeforeCompile = saved.onBeforeCompile;
      m.customProgramCacheKey = saved.customProgramCacheKey;
      m.needsUpdate = true;
    }
    this.patched.clear();
    this.sharp.dispose();
    for (const b of this.blurs) b.dispose();
    this.blur.dispose();
    this.quad.dispose();
    this.uniforms.uMirrorOn.value = 0;
    this.uniforms.uMirror0.value = this.uniforms.uMirror1.value = this.uniforms.uMirror2.value = null;
  }

  /** Whether a material carries the mirror's program. */
  isPatched(material: THREE.Material): boolean {
    return this.patched.has(material);
  }

  private patch(material: THREE.Material): void {
    if (this.patched.has(material) || !(material as THREE.MeshStandardMaterial).isMeshStandardMaterial) return;
    const saved: Saved = { onBeforeCompile: material.onBeforeCompile, customProgramCacheKey: material.customProgramCacheKey };
    this.patched.set(material, saved);
    const uniforms = this.uniforms;
    material.onBeforeCompile = function (shader, renderer) {
      saved.onBeforeCompile.call(this, shader, renderer);
      Object.assign(shader.uniforms, uniforms);
      shader.fragmentShader = patchFragment(shader.fragmentShader);
    };
    // the default key is the hook's source, which is now ours: key by the material's own hook instead
    const own = saved.customProgramCacheKey === THREE.Material.prototype.customProgramCacheKey;
    material.customProgramCacheKey = function () {
      return `${own ? saved.onBeforeCompile.toString() : saved.customProgramCacheKey.call(this)}|mirror`;
    };
    material.needsUpdate = true;
  }

  /** The real camera reflected in y = 0, its picture flipped left to right, clipped at the floor. */
  private mirrorCamera(camera: THREE.PerspectiveCamera): void {
    const c = this.camera;
    c.matrixWorld.multiplyMatrices(Y_FLIP, camera.matrixWorld);
    c.matrixWorldInverse.copy(c.matrixWorld).invert();
    c.projectionMatrix.copy(camera.projectionMatrix);
    // an oblique near plane on the floor, so nothing below it is drawn
    this.plane.set(new THREE.Vector3(0, 1, 0), 0).applyMatrix4(c.matrixWorldInverse);
    this.clip.set(this.plane.normal.x, this.plane.normal.y, this.plane.normal.z, this.plane.constant);
    const p = c.projectionMatrix.elements;
    this.q.set(
      (Math.sign(this.clip.x) + p[8]) / p[0],
      (Math.sign(this.clip.y) + p[9]) / p[5],
      -1,
      (1 + p[10]) / p[14],
    );
    this.clip.multiplyScalar(2 / this.clip.dot(this.q));
    p[2] = this.clip.x;
    p[6] = this.clip.y;
    p[10] = this.clip.z + 1;
    p[14] = this.clip.w;
    // flipped in x, which also keeps the mirrored faces turned the right way
    p[0] = -p[0];
    p[4] = -p[4];
    p[8] = -p[8];
    p[12] = -p[12];
    c.projectionMatrixInverse.copy(c.projectionMatrix).invert();
    c.layers.mask = camera.layers.mask;
    c.layers.enable(1);
  }

  private pass(renderer: THREE.WebGLRenderer, from: THREE.WebGLRenderTarget, to: THREE.WebGLRenderTarget, sx: number, sy: number): void {
    this.blur.uniforms.tSource.value = from.texture;
    (this.blur.uniforms.uStep.value as THREE.Vector2).set(sx / from.width, sy / from.height);
    renderer.setRenderTarget(to);
    this.quad.render(renderer);
  }
}

function materialsOf(o: THREE.Object3D): THREE.Material[] {
  const m = (o as THREE.Mesh).material;
  if (!m) return [];
  return Array.isArray(m) ? m : [m];
}
