// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { scenePreview } from "../effects/scenePreview";
import { setShowMode } from "../shell/showMode";
import { mount } from "../shell/testing";
import type { Scene } from "../show/scenes";
import { FadeEditor } from "./FadeEditor";

const light = { fixtureId: "a", intensity: 1, color: null, strobe: null, point: null, position: null, movement: null, attributes: null };
const sceneWith = (fadeIn: number, fadeOut: number, lights = [light]): Scene => ({ id: "s", name: "S", lights, fadeIn, fadeOut });

/** The editor over a scene that takes every change, as the window does. */
function setup(start: Scene) {
  let scene = start;
  const changes: { fadeIn: number; fadeOut: number; key?: string; more?: boolean }[] = [];
  const page = mount(<FadeEditor scene={scene} onChange={() => undefined} />);
  const render = () =>
    page.rerender(
      <FadeEditor
        scene={scene}
        onChange={(next, key, more) => {
          changes.push({ fadeIn: next.fadeIn, fadeOut: next.fadeOut, key, more });
          scene = next;
          render();
        }}
      />,
    );
  render();
  const pressed = () => page.all(".fade-presets button[aria-pressed='true']").map((b) => b.textContent);
  const slider = (name: string) => page.find<HTMLInputElement>(`input[type="range"][aria-label="${name}"]`);
  return { page, changes, pressed, slider, scene: () => scene };
}

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  setShowMode(false);
  scenePreview.stopFade();
});

describe("the fades editor", () => {
  it("shows Quick pressed and its state for 1 s in and out, without the custom rows", () => {
    const { page, pressed } = setup(sceneWith(1, 1));
    cleanup = page.unmount;
    expect(pressed()).toEqual(["Quick 1 s"]);
    expect(page.find(".fade-state").textContent).toBe("Quick · 1 s");
    expect(page.button("Custom …")).toBeTruthy();
    expect(page.host.querySelector(".fade-custom")).toBeNull();
  });

  it("shows 2 s in and 3 s out as custom, with the curve and both rows", () => {
    const { page, pressed } = setup(sceneWith(2, 3));
    cleanup = page.unmount;
    expect(pressed()).toEqual(["Custom 2/3 s"]);
    expect(page.find(".fade-state").textContent).toBe("In 2 s · Out 3 s");
    expect(page.all(".fade-curve-label").map((l) => l.textContent)).toEqual(["in 2 s", "out 3 s"]);
    expect(page.all(".fade-row .value-field").map((b) => b.textContent)).toEqual(["2 s", "3 s"]);
    expect(page.find<HTMLInputElement>(".fade-same input").checked).toBe(false);
  });

  it("takes both fades with one slider while Same is ticked: the middle is 5 s, 75 is 17.5 s", () => {
    const { page, changes, slider } = setup(sceneWith(1, 1));
    cleanup = page.unmount;
    page.click(page.button("Custom …"));
    expect(page.find<HTMLInputElement>(".fade-same input").checked).toBe(true);
    page.type(slider("Fade in"), "50");
    page.type(slider("Fade out"), "75");
    expect(changes).toEqual([
      { fadeIn: 5, fadeOut: 5, key: "scene:s:fade-in", more: false },
      { fadeIn: 17.5, fadeOut: 17.5, key: "scene:s:fade-out", more: false },
    ]);
    // the rows stay after a value that matches no preset and one that does
    expect(page.host.querySelector(".fade-custom")).not.toBeNull();
  });

  it("keeps a typed 45 to 30 s, and with Same unticked changes only its row", () => {
    const { page, changes } = setup(sceneWith(2, 3));
    cleanup = page.unmount;
    const field = () => page.all(".fade-row")[1];
    page.click(field().querySelector("button.value-field")!);
    page.type(field().querySelector("input.value-field-input")!, "45");
    page.key(field().querySelector("input.value-field-input")!, "Enter");
    expect(changes).toEqual([{ fadeIn: 2, fadeOut: 30, key: "scene:s:fade-out", more: undefined }]);
  });

  it("sets a preset's seconds without a key, and ticking Same copies fade in to fade out", () => {
    const { page, changes, pressed } = setup(sceneWith(2, 3));
    cleanup = page.unmount;
    page.click(page.find(".fade-same input"));
    page.click(page.button("Slow 4 s"));
    expect(changes).toEqual([
      { fadeIn: 2, fadeOut: 2, key: undefined, more: undefined },
      { fadeIn: 4, fadeOut: 4, key: undefined, more: undefined },
    ]);
    expect(pressed()).toEqual(["Slow 4 s"]);
    expect(page.host.querySelector(".fade-custom")).toBeNull();
  });

  it("plays the fade on the stage and stops it on a second press, when it goes away and when show mode turns on", () => {
    const { page } = setup(sceneWith(1, 2));
    const preview = page.find<HTMLButtonElement>(".fade-preview");
    page.click(preview);
    expect(scenePreview.fade).toMatchObject({ fadeIn: 1, fadeOut: 2 });
    expect(preview.getAttribute("aria-pressed")).toBe("true");
    expect(preview.title).toBe("Stop");
    page.click(preview);
    expect(scenePreview.fading()).toBe(false);
    expect(preview.title).toBe("Play the fade on the stage");

    page.click(preview);
    act(() => setShowMode(true));
    expect(scenePreview.fading()).toBe(false);
    act(() => setShowMode(false));

    page.click(preview);
    page.unmount();
    expect(scenePreview.fading()).toBe(false);
  });

  it("offers no preview for a scene without lights", () => {
    const { page } = setup(sceneWith(1, 1, []));
    cleanup = page.unmount;
    expect(page.find<HTMLButtonElement>(".fade-preview").disabled).toBe(true);
  });
});
