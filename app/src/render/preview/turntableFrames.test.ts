// @vitest-environment jsdom
// When the turntable draws: every frame while it turns or its camera glides; once for a change while it stands
// still, and then it asks for no more frames; never while it is off the screen. Frames come from a clock the test
// drives; the renderer is a stand-in that counts its pictures (jsdom has no WebGL).
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { VisualState } from "../../decode";

vi.mock("three", async (original) => {
  const three = await original<typeof import("three")>();
  class CountingRenderer {
    readonly domElement = document.createElement("canvas");
    toneMapping = 0;
    outputColorSpace = "";
    setPixelRatio() {}
    setSize() {}
    render() {
      pictures.count += 1;
    }
    dispose() {}
  }
  return { ...three, WebGLRenderer: CountingRenderer };
});

const pictures = vi.hoisted(() => ({ count: 0 }));
const { Turntable } = await import("./turntable");

let frames: FrameRequestCallback[] = [];
let now = 0;
let onScreen: ((entries: { isIntersecting: boolean }[]) => void) | null = null;

/** The next display frame, 16 ms on: answers how many pictures it drew. */
function frame(): number {
  now += 16;
  const before = pictures.count;
  const due = frames;
  frames = [];
  for (const f of due) f(now);
  return pictures.count - before;
}

beforeEach(() => {
  pictures.count = 0;
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => {});
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
        onScreen = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
});

afterEach(() => vi.unstubAllGlobals());

it("draws every frame while it turns, and once for a change while it stands still", () => {
  const table = new Turntable(document.createElement("div"));
  table.camera.position.set(0, 1, 3);
  expect([frame(), frame(), frame()]).toEqual([1, 1, 1]);

  // the user takes the camera: the turn stops; still, it draws nothing and asks for no frame
  const controls = (table as unknown as { controls: { dispatchEvent(e: { type: "start" }): void; rotateLeft(angle: number): void } }).controls;
  controls.dispatchEvent({ type: "start" });
  expect([frame(), frames.length]).toEqual([0, 0]);

  // a new look: one picture, then nothing more
  table.setLook({} as VisualState);
  expect([frame(), frames.length]).toEqual([1, 0]);

  // the camera turned by the user glides to a halt, drawn all the way, then no frame is asked for
  controls.rotateLeft(0.2);
  let drawn = 0;
  for (let i = 0; i < 1000 && frames.length > 0; i++) drawn += frame();
  expect(frames).toEqual([]);
  expect(drawn).toBeGreaterThan(1);
  table.dispose();
});

it("draws nothing while it is off the screen and goes on once it is back", () => {
  const table = new Turntable(document.createElement("div"));
  expect(frame()).toBe(1);
  onScreen?.([{ isIntersecting: false }]);
  expect([frame(), frames.length]).toEqual([0, 0]);
  table.setLook({} as VisualState);
  expect(frames.length).toBe(0);
  onScreen?.([{ isIntersecting: true }]);
  expect([frame(), frame()]).toEqual([1, 1]);
  table.dispose();
});
