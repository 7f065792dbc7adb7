// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { fixtureLibrary } from "../library/shared";
import type { Scene } from "../show/scenes";
import { mount } from "../shell/testing";
import { SceneEditor, type SceneEditorProps } from "./SceneEditor";
import { testPar } from "./testing";

const base: Scene = { id: "sc", name: "Warm", lights: [], fadeIn: 0, fadeOut: 0 };

function setup(scene: Scene, extra: Partial<SceneEditorProps> = {}) {
  const changes: { scene: Scene; key?: string }[] = [];
  const props: SceneEditorProps = {
    scene,
    fixtures: [testPar("a", "Par A")],
    library: fixtureLibrary,
    onAddFixtures: () => undefined,
    picked: [],
    onPick: () => undefined,
    warnings: { unreachable: [], pastRange: [] },
    places: [],
    arrangement: "same",
    onArrangement: () => undefined,
    soundSwitch: { read: null, reading: false },
    onChange: (next, key) => changes.push({ scene: next, key }),
    onPoint: () => undefined,
    onFitMovement: () => undefined,
    onClose: () => undefined,
    ...extra,
  };
  const page = mount(<SceneEditor {...props} />);
  return { page, changes };
}

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

describe("the scene editor's head", () => {
  it("stores a typed name with its key, never a blank one, and shows the stored name on leaving", () => {
    const { page, changes } = setup(base);
    cleanup = page.unmount;
    const name = page.find<HTMLInputElement>(".scene-name input");
    page.type(name, "Blue wash");
    page.type(name, "   ");
    expect(changes.map((c) => [c.scene.name, c.key])).toEqual([["Blue wash", "scene:sc:name"]]);
    act(() => name.blur());
    expect(name.value).toBe("Warm");
  });

  it("keeps a name to what the show reader keeps, without splitting a surrogate pair", () => {
    const { page, changes } = setup(base);
    cleanup = page.unmount;
    const long = `${"a".repeat(299)}😀tail`;
    page.type(page.find(".scene-name input"), long);
    const stored = changes[0].scene.name;
    expect(stored).toBe("a".repeat(299));
    expect(stored.length).toBeLessThanOrEqual(300);
  });

  it.each([
    [undefined, "Your scene"],
    [{ edited: false, builtFor: 1 }, "Ready-made · built for your 1 fixture"],
    [{ edited: false, builtFor: 6 }, "Ready-made · built for your 6 fixtures"],
    [{ edited: true, builtFor: 6 }, "Ready-made · Edited Restore"],
  ])("says what kind of scene it is: %j", (ready, text) => {
    const { page } = setup(base, { readyMade: ready && { ...ready, onRestore: () => undefined } });
    cleanup = page.unmount;
    expect(page.find(".scene-kind").textContent?.replace(/\s+/g, " ").trim()).toBe(text);
    expect(page.host.querySelector(".scene-name input") === null).toBe(ready !== undefined);
  });

  it.each([
    [{ project: "/p", venue: "v", slot: 35 }, "Static Look in Bank 2 · 3"],
    [{ project: "/p", venue: "v", slot: 1, bank: "Club" }, "Static Look in Club · 1"],
    [{ project: "/p", venue: "v", slot: 1, undone: true as const }, null],
  ])("says where it was sent: %j", (sent, text) => {
    const { page } = setup({ ...base, sent });
    cleanup = page.unmount;
    expect(page.host.querySelector(".scene-sent")?.textContent ?? null).toBe(text);
  });
});
