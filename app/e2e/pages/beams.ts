// A test page for the beams in the haze: the stage's pass chain (scene,
// beams, air, bloom, output) over a floor, a back wall and an optional grey
// screen in front of the beams, with a row of red beam volumes hanging from
// the truss and green beam cones standing on the floor. The end-to-end test
// steps it through window.__beams and counts coloured pixels.
import * as THREE from "three";
import { EffectComposer } from "three/examples/jsm/postprocessing/EffectComposer.js";
import { OutputPass } from "three/examples/jsm/postprocessing/OutputPass.js";
import { RenderPass } from "three/examples/jsm/postprocessing/RenderPass.js";
import { UnrealBloomPass } from "three/examples/jsm/postprocessing/UnrealBloomPass.js";
import { AirPass, BeamCone, BeamsPass, BeamVolume } from "../../src/render/beams";

interface Setup {
  haze: number;
  quality: "standard" | "low";
  /** A grey screen in front of the lower half of the beams. */
  screen?: boolean;
  /** The camera inside the middle beam volume, looking down its axis. */
  inside?: boolean;
  cones?: boolean;
}

const W = 480;
const H = 270;
let current: { dispose(): void } | null = null;

function setup(s: Setup) {
  current?.dispose();
  const host = document.getElementById("host")!;
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  renderer.setSize(W, H);
  host.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color("#000000");
  const grey = new THREE.MeshBasicMaterial({ color: "#202020" });
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(30, 20), grey);
  floor.rotation.x = -Math.PI / 2;
  const wall = new THREE.Mesh(new THREE.PlaneGeometry(30, 10), grey);
  wall.position.set(0, 5, -6);
  scene.add(floor, wall);
  if (s.screen) {
    // covers the lower half of the picture, 2 m in front of the beams
    const screen = new THREE.Mesh(new THREE.PlaneGeometry(30, 1.6), new THREE.MeshBasicMaterial({ color: "#404040" }));
    screen.position.set(0, 0.8, 0);
    scene.add(screen);
  }
  const camera = new THREE.PerspectiveCamera(50, W / H, 0.05, 100);
  if (s.inside) {
    camera.position.set(0, 2.5, -2);
    camera.lookAt(0, 0, -2);
  } else {
    camera.position.set(0, 1.6, 7);
    camera.lookAt(0, 1.6, -2);
  }
  camera.updateMatrixWorld();
  const composer = new EffectComposer(renderer);
  composer.addPass(new RenderPass(scene, camera));
  const beams = new BeamsPass(scene, camera);
  composer.addPass(beams);
  const air = new AirPass(composer, camera);
  air.setBeams(beams.target.texture);
  composer.addPass(air);
  const bloom = new UnrealBloomPass(new THREE.Vector2(W, H), 0.85, 0.55, 0.82);
  composer.addPass(bloom);
  composer.addPass(new OutputPass());
  composer.setSize(W, H);
  if (s.quality === "low") {
    air.setFlat(true);
    beams.scale = 0.5;
    bloom.enabled = false;
  }
  const red = new THREE.Color(1, 0, 0);
  const green = new THREE.Color(0, 1, 0);
  const volumes = [-3, -1.5, 0, 1.5, 3].map((x) => {
    const v = new BeamVolume();
    scene.add(v.object);
    return { v, origin: new THREE.Vector3(x, 3, -2) };
  });
  const cones = (s.cones ? [-2.25, 2.25] : []).map((x) => {
    const c = new BeamCone(10, 3.4, 0.05);
    c.object.position.set(x, 0.05, -2.5);
    scene.add(c.object);
    return c;
  });
  const down = new THREE.Vector3(0, -1, 0);
  const frame = (now: number) => {
    air.begin(now);
    for (const { v, origin } of volumes) {
      v.shape(origin, down, 8, 0.05, 3); // down to the floor
      v.set(red, 14, s.haze);
      v.updateCamera(camera);
    }
    for (const c of cones) c.set(green, 0.9, s.haze);
    air.end(s.haze);
    beams.enabled = air.enabled;
    composer.render(0.016);
  };
  for (let i = 0; i < 3; i++) frame(1000 + 16 * i);
  current = {
    dispose() {
      for (const { v } of volumes) v.dispose();
      for (const c of cones) c.dispose();
      for (const p of composer.passes) p.dispose();
      composer.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
      renderer.domElement.remove();
    },
  };
  return {
    air: air.enabled,
    beams: beams.enabled,
    flat: air.isFlat,
    beamsBuffer: [beams.target.width, beams.target.height],
    visible: volumes.filter(({ v }) => v.visible).length + cones.filter((c) => c.visible).length,
    ...figures(renderer.domElement),
  };
}

/** Red and green pixels in the upper and the lower half of the picture, and the brightest grey level. */
function figures(canvas: HTMLCanvasElement) {
  const c = document.createElement("canvas");
  c.width = W;
  c.height = H;
  const g = c.getContext("2d")!;
  g.drawImage(canvas, 0, 0, W, H);
  const { data } = g.getImageData(0, 0, W, H);
  const out = { redTop: 0, redBottom: 0, green: 0, brightest: 0 };
  for (let i = 0; i < data.length; i += 4) {
    const [r, gr, b] = [data[i], data[i + 1], data[i + 2]];
    const top = i / 4 < (W * H) / 2;
    if (r > 60 && r > 2 * gr && r > 2 * b) {
      if (top) out.redTop++;
      else out.redBottom++;
    }
    if (gr > 60 && gr > 2 * r && gr > 2 * b) out.green++;
    out.brightest = Math.max(out.brightest, r, gr, b);
  }
  return out;
}

declare global {
  interface Window {
    __beams?: { setup: typeof setup };
  }
}
window.__beams = { setup };
