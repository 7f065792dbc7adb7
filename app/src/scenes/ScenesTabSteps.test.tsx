// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openItem } from "../effects/openItem";
import { mount } from "../shell/testing";
import { emptyLight, newStep, type Autoloop } from "../show/scenes";
import { fixture } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import { makeNewAutoloop, useOpenStep } from "./AutoloopInspector";
import { useScenesTab, type ScenesTabState } from "./ScenesTab";

const a = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch" });
const b = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch" });
const loop: Autoloop = {
  id: "loop",
  name: "Mine",
  bars: 16,
  steps: [
    { ...newStep("s1"), lights: [{ ...emptyLight(b.id), intensity: 1 }, { ...emptyLight(a.id), intensity: 0.5 }] },
    { ...newStep("s2"), lights: [{ ...emptyLight(a.id), intensity: 1 }] },
  ],
};

afterEach(() => document.body.replaceChildren());

function harness(first: ShowDocument) {
  let show = first;
  let tab!: ScenesTabState;
  let step!: ReturnType<typeof useOpenStep>;
  const picks = vi.fn();
  const endPointing = vi.fn();
  const commit = (change: (s: ShowDocument) => ShowDocument) => {
    show = change(show);
    m.rerender(<Host />);
  };
  function Host() {
    tab = useScenesTab({ show, commit, onPick: picks, onEndPointing: endPointing, active: true, showId: "a" });
    step = useOpenStep(tab);
    return null;
  }
  const m = mount(<Host />);
  return { tab: () => tab, step: () => step, show: () => show, picks, endPointing };
}

describe("the open step of an autoloop", () => {
  it("picks the step's fixtures, hands the stage the step and leaves it clearing the selection", () => {
    const h = harness({ fixtures: [a, b], autoloops: [loop] } as ShowDocument);
    act(() => h.tab().open("loop"));
    expect(h.picks).toHaveBeenLastCalledWith([]);
    act(() => h.tab().openStep("s1"));
    expect(h.tab().stepId).toBe("s1");
    expect(h.picks).toHaveBeenLastCalledWith([b.id, a.id]);
    expect(openItem.get()).toMatchObject({ autoloop: { id: "loop" }, stepId: "s1" });
    // the step seen as a scene, its changes committed into the step
    act(() => h.step().commit((s) => ({ ...s, lights: s.lights.map((l) => ({ ...l, intensity: 0.25 })) })));
    expect(h.show().autoloops![0].steps[0].lights.map((l) => l.intensity)).toEqual([0.25, 0.25]);
    expect(h.step().scene?.lights.map((l) => l.intensity)).toEqual([0.25, 0.25]);
    act(() => h.tab().openStep(null));
    expect(h.tab().stepId).toBeNull();
    expect(openItem.get().stepId).toBeNull();
    expect(h.picks).toHaveBeenLastCalledWith([]);
    expect(h.endPointing).toHaveBeenCalled();
  });

  it("is gone when its step is deleted, and never reopens with its loop", () => {
    const h = harness({ fixtures: [a, b], autoloops: [loop] } as ShowDocument);
    act(() => h.tab().open("loop"));
    act(() => h.tab().openStep("s2"));
    act(() => h.tab().commitLoop("loop", (l) => ({ ...l, steps: l.steps.slice(0, 1) })));
    expect(h.tab().stepId).toBeNull();
    act(() => h.tab().openStep("s1"));
    act(() => h.tab().close());
    act(() => h.tab().open("loop"));
    expect(h.tab().stepId).toBeNull();
  });

  it("names new autoloops 'Autoloop n' after the ones there are", () => {
    expect(makeNewAutoloop({ autoloops: [] } as unknown as ShowDocument, "x")).toEqual({ id: "x", name: "Autoloop 1", bars: 16, steps: [] });
    expect(makeNewAutoloop({ autoloops: [loop, { ...loop, id: "l2", name: "Autoloop 3" }] } as unknown as ShowDocument, "y").name).toBe("Autoloop 4");
  });
});
