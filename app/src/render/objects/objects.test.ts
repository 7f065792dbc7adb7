import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { booths } from "../../show/objects/catalog";
import { obstaclesOf } from "../../show/rays";
import type { StageObject } from "../../show/types";
import { festoonBulbs, FESTOON_BULB_SPACING } from "./builds";
import { MirrorFloor, mirrorHidden, reflects } from "./MirrorFloor";
import { groupKey, ObjectLayer } from "./ObjectLayer";
import { chairAround, poolCapacity, poolInstances } from "./pools";
import { coverPicture, totemVisual } from "./totem";

let serial = 0;
function object(kind: string, over: Partial<StageObject> = {}): StageObject {
  serial++;
  return {
    id: `00000000-0000-4000-8000-${String(serial).padStart(12, "0")}`,
    kind,
    ref: kind,
    position: [0, 0, 0],
    rotation: [0, 0, 0],
    ...over,
  };
}

const tables = (n: number, chairs = 10) =>
  Array.from({ length: n }, (_, i) => object("table", { position: [i * 3, 0, 0], params: { chairs } }));

const hit = (object: THREE.Object3D, instanceId?: number): THREE.Intersection => ({
  object,
  instanceId,
  distance: 1,
  point: new THREE.Vector3(),
});

function instancePosition(mesh: THREE.InstancedMesh, i: number): THREE.Vector3 {
  const m = new THREE.Matrix4();
  mesh.getMatrixAt(i, m);
  return new THREE.Vector3().setFromMatrixPosition(m);
}

describe("instance pools", () => {
  it.each([
    [0, 16],
    [1, 16],
    [16, 16],
    [17, 32],
    [170, 256],
    [256, 256],
    [257, 512],
  ])("room for %i instances is %i", (count, capacity) => {
    expect(poolCapacity(count)).toBe(capacity);
  });

  it("grows the chair pool of 17 tables to the next power of two and reuses it while the count fits", () => {
    const layer = new ObjectLayer();
    layer.setObjects(tables(17));
    const chairs = layer.pool("chair")!;
    expect(chairs.mesh.count).toBe(170);
    expect(chairs.capacity).toBe(256);
    expect(layer.pool("table")!.capacity).toBe(32);
    expect(chairs.mesh.frustumCulled).toBe(false);
    expect(chairs.mesh.parent).toBe(layer.group);

    const mesh = chairs.mesh;
    layer.setObjects(tables(5));
    expect(chairs.mesh).toBe(mesh);
    expect(chairs.mesh.count).toBe(50);

    layer.setObjects(tables(30));
    expect(chairs.mesh).not.toBe(mesh);
    expect(chairs.capacity).toBe(512);
    expect(mesh.parent).toBeNull();
    expect(chairs.mesh.parent).toBe(layer.group);

    layer.setObjects([]);
    expect(chairs.mesh.visible).toBe(false);
    expect(layer.pickables()).toEqual([]);
    layer.dispose();
  });

  it("seats a turned table's chairs around it, turned with the table", () => {
    const table = object("table", { position: [1, 0, 2], rotation: [0, 90, 0] });
    const chair = chairAround(table, 0, 1.2, 180);
    expect(chair.x).toBeCloseTo(2.2, 9);
    expect(chair.z).toBeCloseTo(2, 9);
    expect(chair.turn).toBe(270);
    // the same as turning the table's group in three.js
    const local = new THREE.Vector3(0, 0, 1.2).applyAxisAngle(new THREE.Vector3(0, 1, 0), Math.PI / 2);
    expect(chair.x).toBeCloseTo(1 + local.x, 9);
    expect(chair.z).toBeCloseTo(2 + local.z, 9);

    const layer = new ObjectLayer();
    layer.setObjects([object("table", { position: [0, 0, 0], params: { chairs: 4 } })]);
    const mesh = layer.pool("chair")!.mesh;
    for (let i = 0; i < 4; i++) expect(instancePosition(mesh, i).length()).toBeCloseTo(1.2, 6);
    layer.dispose();
  });

  it("makes a tree a trunk and a canopy scaled by its height, and leaves hidden objects out", () => {
    const tree = object("tree", { params: { height: 9 } });
    const hidden = object("chair", { hidden: true });
    const pools = poolInstances([tree, hidden, object("cocktail-table"), object("box")]);
    expect(pools.get("trunk")).toEqual([{ id: tree.id, x: 0, y: 0, z: 0, turn: 0, scale: 1.5 }]);
    expect(pools.get("canopy")![0].scale).toBe(1.5);
    expect(pools.get("chair")).toEqual([]);
    expect(pools.get("cocktail-table")).toHaveLength(1);
    expect(pools.get("table")).toEqual([]);
  });

  it("answers the object of a hit instance and of a hit group mesh", () => {
    const layer = new ObjectLayer();
    const [a, b] = tables(2, 0);
    const riser = object("riser");
    layer.setObjects([a, b, riser]);
    const pool = layer.pool("table")!.mesh;
    expect(layer.idAt(hit(pool, 1))).toBe(b.id);
    const mesh = layer.pickables().find((o) => o !== pool)!;
    expect(layer.idAt(hit(mesh))).toBe(riser.id);
    expect(layer.idAt(hit(new THREE.Mesh()))).toBeNull();
    layer.dispose();
  });
});

describe("object groups", () => {
  it.each([
    ["box", { w: 2 }, [0, 0, 0], "box", { w: 3 }, [0, 0, 0], true],
    ["box", { w: 2 }, [0, 0, 0], "box", { w: 2 }, [4, 0.4, 1], false],
    ["speaker", { model: "generic/top-12" }, [0, 0, 0], "speaker", { model: "generic/top-12" }, [0, 0.66, 0], true],
    ["speaker", { model: "generic/top-12" }, [0, 0.66, 0], "speaker", { model: "generic/top-12" }, [2, 0.66, 0], false],
    ["riser", { h: 0.4 }, [0, 0, 0], "riser", { h: 0.4 }, [0, 0.4, 0], false],
    ["totem", { cover: "white" }, [0, 0, 0], "totem", { cover: "black" }, [0, 0, 0], true],
  ] as const)("%s %j at %j then %s %j at %j: rebuilt %s", (k1, p1, at1, k2, p2, at2, rebuilt) => {
    const a = object(k1, { params: { ...p1 }, position: [...at1] });
    const b = { ...a, kind: k2, params: { ...p2 }, position: [...at2] as [number, number, number] };
    expect(groupKey(a) !== groupKey(b)).toBe(rebuilt);
    const layer = new ObjectLayer();
    layer.setObjects([a]);
    const root = layer.rootOf(a.id)!;
    layer.setObjects([b]);
    expect(layer.rootOf(a.id) !== root).toBe(rebuilt);
    expect(layer.rootOf(a.id)!.position.toArray()).toEqual(at2);
    expect(root.parent === null).toBe(rebuilt);
    layer.dispose();
  });

  it("names each root after its kind, marks every node with the object id and turns the root", () => {
    const layer = new ObjectLayer();
    const kinds = ["booth", "speaker", "totem", "stand", "festoon", "truss", "box", "riser", "dance-floor", "lamp-post"];
    const list = kinds.map((k, i) => object(k, { position: [i, 0, 0], rotation: [0, 90, 0], params: k === "festoon" ? { poles: "yes" } : {} }));
    layer.setObjects(list);
    for (const o of list) {
      const root = layer.rootOf(o.id)!;
      expect(root.name).toBe(`object-${o.kind}`);
      expect(root.rotation.y).toBeCloseTo(Math.PI / 2, 9);
      let meshes = 0;
      root.traverse((n) => {
        expect(n.userData.objectId).toBe(o.id);
        if ((n as THREE.Mesh).isMesh) meshes++;
      });
      expect(meshes, o.kind).toBeGreaterThan(0);
    }
    expect(layer.group.children).toHaveLength(kinds.length);
    // gone from the list: removed and freed
    const booth = layer.rootOf(list[0].id)!;
    layer.setObjects(list.slice(1));
    expect(booth.parent).toBeNull();
    expect(layer.rootOf(list[0].id)).toBeUndefined();
    layer.dispose();
    expect(layer.group.children).toHaveLength(0);
  });

  it("marks dance floors, and only them, for the mirror", () => {
    const layer = new ObjectLayer();
    const styles = ["wood", "checker", "white"].map((style) => object("dance-floor", { params: { style } }));
    layer.setObjects([...styles, object("riser")]);
    const marked = (id: string) => {
      let any = false;
      layer.rootOf(id)!.traverse((n) => {
        const m = (n as THREE.Mesh).material as THREE.Material | undefined;
        if (m?.userData.mirrorFloor) any = true;
      });
      return any;
    };
    for (const s of styles) expect(marked(s.id)).toBe(true);
    expect(marked(layer.shown()[3].id)).toBe(false);
    const tiles = layer.rootOf(styles[1].id)!.getObjectByName("tiles") as THREE.InstancedMesh;
    expect(tiles.count).toBe(64); // 4 m by 4 m in 0.5 m tiles
    layer.dispose();
  });

  it("gives a turned object's box, and the default box for a kind it doesn't know", () => {
    const layer = new ObjectLayer();
    const riser = object("riser", { position: [1, 0.2, 2], rotation: [0, 90, 0], params: { w: 4, d: 2, h: 0.5 } });
    const odd = object("lamp-post", { position: [0, 0, 0] });
    layer.setObjects([riser, odd]);
    const box = new THREE.Box3();
    expect(layer.boxOf(riser.id, box)).toBe(true);
    expect(box.min.toArray()).toEqual([0, 0.2, 0].map((v) => expect.closeTo(v, 9)));
    expect(box.max.toArray()).toEqual([2, 0.7, 4].map((v) => expect.closeTo(v, 9)));
    expect(layer.boxOf(odd.id, box)).toBe(true);
    expect(box.max.toArray()).toEqual([0.25, 0.5, 0.25]);
    expect(layer.boxOf("missing", box)).toBe(false);
    layer.dispose();
  });

  it("draws a festoon's bulbs below the wire's inner points", () => {
    const bulbs = festoonBulbs(6, 3, 0.4);
    expect(bulbs).toHaveLength(Math.round(6 / FESTOON_BULB_SPACING) - 1);
    const middle = bulbs[(bulbs.length - 1) / 2];
    expect(middle[0]).toBeCloseTo(0, 9);
    expect(middle[1]).toBeCloseTo(3 - 0.4 - 0.08, 9);
    expect(Math.max(...bulbs.map((b) => Math.abs(b[0])))).toBeLessThan(3);
  });
});

describe("booths", () => {
  it.each([
    ["box", "generic/wedding-booth"],
    ["facade", "adj/pro-event-table-ii"],
    ["podium", "bunn-gear/command-center-2-0"],
    ["panels", "rockville/rfaaw"],
  ])("a %s booth draws with one shader program, its scrim seen from both sides", (_shape, model) => {
    const layer = new ObjectLayer();
    const booth = object("booth", { params: { model } });
    layer.setObjects([booth]);
    const root = layer.rootOf(booth.id)!;
    root.updateMatrixWorld(true);
    const programs = new Set<string>();
    root.traverse((n) => {
      const m = (n as THREE.Mesh).material as THREE.MeshStandardMaterial | undefined;
      if ((n as THREE.Mesh).isMesh && m) programs.add(`${m.type} side ${m.side} colours ${m.vertexColors} map ${m.map !== null}`);
    });
    expect([...programs]).toHaveLength(1);
    // through the middle of the booth from the audience and from behind: the first face met is the scrim's or the
    // frame's, never nothing
    const box = new THREE.Box3().setFromObject(root);
    const y = (box.min.y + box.max.y) / 2;
    for (const from of [1, -1]) {
      const ray = new THREE.Raycaster(new THREE.Vector3(0.01, y, from * 10), new THREE.Vector3(0, 0, -from));
      expect(ray.intersectObject(root, true).length, `seen from ${from > 0 ? "the front" : "behind"}`).toBeGreaterThan(0);
    }
    layer.dispose();
  });

  it("shows the scrim of a facade booth, open at the back, from behind", () => {
    const layer = new ObjectLayer();
    const booth = object("booth", { params: { model: "adj/pro-event-table-ii" } });
    layer.setObjects([booth]);
    const root = layer.rootOf(booth.id)!;
    root.updateMatrixWorld(true);
    const scrim = new THREE.Color(booths.drawn("adj/pro-event-table-ii").colors[0].scrim);
    const y = new THREE.Box3().setFromObject(root).getCenter(new THREE.Vector3()).y;
    const first = new THREE.Raycaster(new THREE.Vector3(0.01, y, -10), new THREE.Vector3(0, 0, 1)).intersectObject(root, true)[0];
    expect(first, "nothing met from behind").toBeDefined();
    expect(((first.object as THREE.Mesh).material as THREE.MeshStandardMaterial).color.equals(scrim)).toBe(true);
    layer.dispose();
  });
});

describe("beam stops and the booth front", () => {
  it("gathers the boxes of the visible solid objects, a new list on each change", () => {
    const layer = new ObjectLayer();
    const booth = object("booth", { position: [0, 0, -2] });
    const column = object("speaker", { position: [3, 0, -2], params: { model: "generic/column" } });
    const list = [booth, column, object("totem"), object("box", { hidden: true }), object("table")];
    layer.setObjects(list);
    expect(layer.stops).toEqual(obstaclesOf(list));
    expect(layer.stops.length).toBe(1 + 3); // the booth, the column's cabinet, pole and array
    expect(layer.stops[0]).toMatchObject({ cx: 0, cz: -2, halfW: 1, halfD: 0.4, y0: 0, y1: 1 });
    expect(layer.stopBoxes()).toBe(layer.stops);
    expect(layer.boothFront()).toBeCloseTo(-1.6, 9);
    const before = layer.stops;
    layer.setObjects([column]);
    expect(layer.stops).not.toBe(before);
    expect(layer.boothFront()).toBeNull();
    layer.dispose();
  });

  it("moves what stands on an object with it while it is dragged", () => {
    const layer = new ObjectLayer();
    const riser = object("riser", { params: { w: 2, d: 2, h: 0.4 } });
    const box = object("box", { position: [0, 0.4, 0], attach: { to: riser.id, mount: "top", at: [0.5, 0] } });
    layer.setObjects([riser, box]);
    layer.preview(riser.id, [3, 0, 1], 90);
    expect(layer.objectOf(riser.id)!.position).toEqual([3, 0, 1]);
    const carried = layer.objectOf(box.id)!;
    expect(carried.position[0]).toBeCloseTo(3, 4);
    expect(carried.position[2]).toBeCloseTo(0.5, 4);
    expect(layer.rootOf(box.id)!.position.y).toBeCloseTo(0.4, 6);
    layer.dispose();
  });
});

describe("totems", () => {
  it.each([
    ["white", 1.5],
    ["black", 0.08],
  ])("a %s cover glows at %s of the uplight's colour", (cover, strength) => {
    const t = totemVisual({ cover, height: 1.5 });
    t.setGlow([1, 0.5, 0]);
    expect(t.glow!.r).toBeCloseTo(strength, 6);
    expect(t.glow!.g).toBeCloseTo(strength / 2, 6);
    expect(t.glow!.b).toBe(0);
    t.dispose();
  });

  it("has no glow as a bare truss, and a truss between its plates", () => {
    const t = totemVisual({ cover: "none", height: 2 });
    expect(t.glow).toBeNull();
    t.setGlow([1, 1, 1]);
    expect(t.group.getObjectByName("truss")).toBeDefined();
    expect(t.group.getObjectByName("cover")).toBeUndefined();
    const top = t.group.getObjectByName("top-plate")!;
    expect(top.position.y + 0.005).toBeCloseTo(2, 9);
    t.dispose();
  });

  it("links the layer's totem visuals by object id", () => {
    const layer = new ObjectLayer();
    const totem = object("totem", { params: { cover: "black" } });
    layer.setObjects([totem]);
    expect(layer.totemVisual(totem.id)!.glow).not.toBeNull();
    layer.setObjects([{ ...totem, params: { cover: "white" } }]);
    expect(layer.totemVisuals().size).toBe(1);
    layer.setObjects([]);
    expect(layer.totemVisual(totem.id)).toBeUndefined();
    layer.dispose();
  });

  it("draws the cover pictures with the truss showing through", () => {
    const glow = coverPicture(1.5, "glow");
    expect([glow.width, glow.height]).toEqual([64, 240]);
    expect(coverPicture(0.1, "glow").height).toBe(32);
    const grey = (p: typeof glow, col: number, row: number) => p.data[(row * p.width + col) * 4];
    // white at the bottom, dark at the top, the middle columns between the truss lines untouched at mid height
    const centre = 31;
    expect(grey(glow, 0, 0)).toBe(255);
    expect(grey(glow, 0, glow.height - 1)).toBeLessThan(0x40);
    // the side lines sit 0.121 m from the middle: column of x = 0.121 m in a 0.34 m wide picture
    const side = Math.floor((0.121 / 0.34 + 0.5) * 64);
    expect(grey(glow, side, 10)).toBe(Math.round(grey(glow, 0, 10) * 0.45));
    const shade = coverPicture(1.5, "shade");
    expect(grey(shade, 0, 100)).toBe(255);
    expect(grey(shade, side, 100)).toBe(Math.round(255 * 0.92));
    expect(grey(shade, centre, 5) === 255 || grey(shade, centre, 5) === Math.round(255 * 0.92)).toBe(true);
  });
});

// ------------------------------------------------------------------ mirror

interface Call {
  target: unknown;
  mirrorOn: number;
  visible: boolean[];
  eye: number[] | null;
  camera: THREE.Camera;
}

/** A renderer that records what it was asked to draw, with the state the mirror set for it. */
function recorder(mirror: () => MirrorFloor, watched: THREE.Object3D[], eye: () => THREE.Vector3 | null) {
  const calls: Call[] = [];
  let target: unknown = null;
  const renderer = {
    autoClear: true,
    getDrawingBufferSize: (v: THREE.Vector2) => v.set(800, 400),
    getRenderTarget: () => target,
    setRenderTarget: (t: unknown) => {
      target = t;
    },
    clear: () => {},
    render: (_scene: THREE.Object3D, camera: THREE.Camera) =>
      calls.push({
        target,
        camera,
        mirrorOn: mirror().uniforms.uMirrorOn.value,
        visible: watched.map((o) => o.visible),
        eye: eye()?.toArray() ?? null,
      }),
  };
  return { calls, renderer: renderer as unknown as THREE.WebGLRenderer };
}

function mirrorScene(roughness: number) {
  const scene = new THREE.Scene();
  const floorMaterial = new THREE.MeshStandardMaterial({ roughness });
  floorMaterial.userData.mirrorFloor = true;
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(4, 4), floorMaterial);
  const lines = new THREE.LineSegments(new THREE.BufferGeometry(), new THREE.LineBasicMaterial());
  const mark = new THREE.Group();
  scene.add(floor, lines, mark);
  const camera = new THREE.PerspectiveCamera(50, 2, 0.05, 100);
  camera.position.set(1, 2, 6);
  camera.lookAt(0, 1, 0);
  camera.updateMatrixWorld();
  // what the beam volumes were told of the eye
  let eye: THREE.Vector3 | null = null;
  const eyeAt = (e: THREE.Vector3 | null) => {
    eye = e && e.clone();
  };
  return { scene, floor, floorMaterial, lines, mark, camera, eyeAt, eye: () => eye };
}

describe("mirror floor", () => {
  it("hides the lines and the excluded objects among the shown top-level ones", () => {
    const mesh = new THREE.Mesh();
    const line = new THREE.Line();
    const segments = new THREE.LineSegments();
    const hiddenLine = new THREE.Line();
    hiddenLine.visible = false;
    const excluded = new THREE.Group();
    const nested = new THREE.Line();
    mesh.add(nested);
    expect(mirrorHidden([mesh, line, segments, hiddenLine, excluded], new Set([excluded]))).toEqual([line, segments, excluded]);
  });

  it.each([
    [0.74, true],
    [0.75, false],
    [0.95, false],
  ])("a floor of roughness %s reflects: %s", (roughness, yes) => {
    expect(reflects(new THREE.MeshStandardMaterial({ roughness }))).toBe(yes);
  });

  it("costs no pass over a matte floor, even patched", () => {
    const s = mirrorScene(0.8);
    const mirror = new MirrorFloor(s.scene, [s.mark], s.eyeAt);
    const { calls, renderer } = recorder(() => mirror, [], s.eye);
    mirror.render(renderer, s.camera);
    expect(calls).toEqual([]);
    expect(mirror.glossy).toBe(false);
    expect(mirror.uniforms.uMirrorOn.value).toBe(0);
    expect(mirror.isPatched(s.floorMaterial)).toBe(true);
    mirror.dispose();
  });

  it("draws the scene from below the floor without lines, marks or floors, then blurs it four times", () => {
    const s = mirrorScene(0.4);
    const mirror = new MirrorFloor(s.scene, [s.mark], s.eyeAt);
    const { calls, renderer } = recorder(() => mirror, [s.lines, s.mark, s.floor], s.eye);
    mirror.render(renderer, s.camera);
    expect(mirror.glossy).toBe(true);
    expect(calls).toHaveLength(5);
    const [scene, ...blurs] = calls;
    expect(scene.mirrorOn).toBe(2);
    expect(scene.visible).toEqual([false, false, true]);
    expect(scene.eye).toEqual([1, -2, 6].map((v) => expect.closeTo(v, 9)));
    expect(scene.camera.layers.isEnabled(1)).toBe(true);
    expect(new Set(blurs.map((b) => b.target)).size).toBe(4);
    expect(blurs.every((b) => b.target !== scene.target)).toBe(true);

    // afterwards everything is back and the floor reads the pictures
    expect([s.lines.visible, s.mark.visible]).toEqual([true, true]);
    expect(s.eye()).toBeNull();
    const u = mirror.uniforms;
    expect(u.uMirrorOn.value).toBe(1);
    expect(u.uMirrorRes.value.toArray()).toEqual([800, 400]);
    expect(u.uMirror0.value).toBe((scene.target as THREE.WebGLRenderTarget).texture);
    expect((scene.target as THREE.WebGLRenderTarget).width).toBe(400);
    expect(u.uMirror1.value).not.toBeNull();
    expect(u.uMirror2.value).not.toBe(u.uMirror1.value);
    const y = new THREE.Vector4(...[0.3, -0.2, -5].map((v) => v), 1).applyMatrix4(s.camera.matrixWorld).y;
    expect(u.uMirrorRowY.value.dot(new THREE.Vector4(0.3, -0.2, -5, 1))).toBeCloseTo(y, 9);

    // the mirrored camera sees a point above the floor where the real one sees its reflection, flipped left to right
    const cam = scene.camera;
    const above = new THREE.Vector3(0.7, 0.5, 1);
    const mirrored = above.clone().applyMatrix4(cam.matrixWorldInverse).applyMatrix4(cam.projectionMatrix);
    const real = new THREE.Vector3(0.7, -0.5, 1).project(s.camera);
    expect(mirrored.x).toBeCloseTo(-real.x, 6);
    expect(mirrored.y).toBeCloseTo(real.y, 6);
    // and clips what lies below the floor at its near plane
    const clip = (p: THREE.Vector3) => new THREE.Vector4(p.x, p.y, p.z, 1).applyMatrix4(cam.matrixWorldInverse).applyMatrix4(cam.projectionMatrix);
    const under = clip(new THREE.Vector3(0, -0.3, 0));
    expect(under.z).toBeLessThan(-under.w);
    const over = clip(new THREE.Vector3(0, 0.3, 0));
    expect(over.z).toBeGreaterThan(-over.w);
    mirror.dispose();
  });

  it("gives the floors their own programs back when disposed", () => {
    const s = mirrorScene(0.3);
    const hook = s.floorMaterial.onBeforeCompile;
    const key = s.floorMaterial.customProgramCacheKey();
    const mirror = new MirrorFloor(s.scene);
    mirror.prepare();
    expect(s.floorMaterial.customProgramCacheKey()).toBe(`${key}|mirror`);
    // a material with a hook of its own keeps a program apart from a plain one
    const own = new THREE.MeshStandardMaterial({ roughness: 0.3 });
    own.onBeforeCompile = (shader) => {
      shader.fragmentShader = `// own\n${shader.fragmentShader}`;
    };
    own.userData.mirrorFloor = true;
    s.scene.add(new THREE.Mesh(new THREE.PlaneGeometry(), own));
    mirror.prepare();
    expect(own.customProgramCacheKey()).not.toBe(s.floorMaterial.customProgramCacheKey());
    expect(own.customProgramCacheKey().endsWith("|mirror")).toBe(true);
    const shader = { uniforms: {}, fragmentShader: "void main() {\n#include <lights_fragment_end>\n}", vertexShader: "" };
    s.floorMaterial.onBeforeCompile(shader as unknown as THREE.WebGLProgramParametersWithUniforms, {} as THREE.WebGLRenderer);
    expect(Object.keys(shader.uniforms).sort()).toEqual(["uMirror0", "uMirror1", "uMirror2", "uMirrorOn", "uMirrorRes", "uMirrorRowY"]);
    expect(shader.fragmentShader).toContain("if ( uMirrorOn > 1.5 ) discard;");
    expect(shader.fragmentShader).toContain("reflectedLight.indirectSpecular +=");
    mirror.dispose();
    expect(s.floorMaterial.onBeforeCompile).toBe(hook);
    expect(s.floorMaterial.customProgramCacheKey()).toBe(key);
    expect(mirror.uniforms.uMirrorOn.value).toBe(0);
  });
});
