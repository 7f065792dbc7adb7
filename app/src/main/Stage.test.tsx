// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  getStageVisible: vi.fn(async () => true),
  onStageVisible: vi.fn(async () => () => {}),
  trackUsage: vi.fn(async () => null),
  setFullscreen: vi.fn(async () => null),
}));
vi.mock("../api", () => ({ api: fake, isNativePage: () => false }));

import { channelTester } from "../fixtures/channelTester";
import { fixtureLibrary } from "../library/shared";
import { newShow } from "../show/document";
import type { ShowDocument } from "../show/types";
import { Stage, type StageProps } from "./Stage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
// jsdom has no WebGL (nor any canvas context): the view cannot start, as on a computer without it
vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

function props(show: ShowDocument, over: Partial<StageProps> = {}): StageProps {
  const none = () => {};
  return {
    show,
    loaded: true,
    preview: () => show,
    selectedId: null,
    alsoIds: [],
    tool: "translate",
    snap: { step: 0.05, angle: 5 },
    identify: { id: null, nonce: 0 },
    view: { name: "front", nonce: 0 },
    focus: { id: null, nonce: 0 },
    reveal: 0,
    pointing: false,
    pointIds: [],
    placing: null,
    measure: false,
    measuring: false,
    shareStats: false,
    onSelect: none,
    onToggleSelect: none,
    onBoxSelect: none,
    onTransform: none,
    onCancelPlace: none,
    onTool: none,
    onMeasure: none,
    onHaze: none,
    onRoomLight: none,
    canUndo: false,
    canRedo: true,
    onUndo: none,
    onRedo: none,
    onShowMode: none,
    ...over,
  };
}

async function mount(p: StageProps): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<Stage {...p} />));
  return host;
}

describe("Stage", () => {
  it("without WebGL shows the failure card, reports it once, and offers neither show mode nor the empty card", async () => {
    const onRendererFailure = vi.fn();
    const host = await mount(props({ ...newShow(), fixtures: [], objects: [] }, { onRendererFailure }));
    expect(host.querySelector(".failure-card")?.textContent).toContain("WebGL isn't available on this computer:");
    expect(onRendererFailure).toHaveBeenCalledTimes(1);
    expect(host.querySelector(".show-mode-button")).toBeNull();
    expect(host.querySelector(".empty-card")).toBeNull();
  });

  it("draws the tool bar with its tools, sliders and history, Point only when there is something to point", async () => {
    const onTool = vi.fn();
    const onRedo = vi.fn();
    const host = await mount(props({ ...newShow(), haze: 0.4 }, { onTool, onRedo, measure: true }));
    const bar = host.querySelector('.stage-tools[role="toolbar"]')!;
    const labels = [...bar.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(labels).toEqual(["Move", "Rotate", "Measure", "Undo", "Redo"]);
    expect(bar.querySelector('button[title="Show measures (hold Alt)"]')?.getAttribute("aria-pressed")).toBe("true");
    expect((bar.querySelector('input[aria-label="Haze"]') as HTMLInputElement).value).toBe("0.4");
    expect((bar.querySelector('button[aria-label="Undo"]') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => (bar.querySelector('button[title="Rotate (E)"]') as HTMLButtonElement).click());
    await act(async () => (bar.querySelector('button[aria-label="Redo"]') as HTMLButtonElement).click());
    expect(onTool).toHaveBeenCalledWith("rotate");
    expect(onRedo).toHaveBeenCalledTimes(1);

    await act(async () => root!.render(<Stage {...props(newShow(), { onPointing: () => {} })} />));
    expect(host.querySelector('button[title="Point the selected heads on the stage"]')).not.toBeNull();
  });

  it("shows the placing bar with its cancel, and the pointing bar with the spreads for several heads", async () => {
    const onCancelPlace = vi.fn();
    const show = newShow();
    const host = await mount(props(show, { placing: "Par 1", onCancelPlace }));
    expect(host.querySelector(".viewport-placing")?.getAttribute("aria-label")).toBe("Placing the Par 1");
    await act(async () => (host.querySelector(".viewport-placing button") as HTMLButtonElement).click());
    expect(onCancelPlace).toHaveBeenCalled();
    // once placed, the work under way is said where the bar was
    await act(async () => root!.render(<Stage {...props(show, { working: "Adding 4 fixtures…" })} />));
    expect(host.querySelector('.viewport-working[role="status"]')?.textContent).toBe("Adding 4 fixtures…");

    const head = (id: string, name: string) => ({ id, name, fixtureId: "generic/spot", modeId: "11ch", universe: 0, address: 1, position: [0, 2.8, -2.9] as [number, number, number], rotation: [0, 0, 0] as [number, number, number] });
    const heads = { ...show, fixtures: [head("a", "Spot 1"), head("b", "Spot 2")] };
    await act(async () => root!.render(<Stage {...props(heads, { pointing: true, pointIds: ["a"] })} />));
    expect(host.querySelector(".point-bar")?.textContent).toContain("Pointing Spot 1");
    expect(host.querySelector('.point-bar [role="group"]')).toBeNull();
    await act(async () => root!.render(<Stage {...props(heads, { pointing: true, pointIds: ["a", "b"] })} />));
    expect(host.querySelector(".point-bar")?.textContent).toContain("Pointing 2 heads");
    const spreads = [...host.querySelectorAll('.point-bar [role="group"] button')].map((b) => b.textContent);
    expect(spreads).toEqual(["Same Point", "Fan", "Mirror", "Cross"]);
  });

  it("shows the corner's card once the show has loaded, and not while placing, pointing or adding what was placed", async () => {
    const corner = <div className="guide-card">Get Started</div>;
    const cases: [string, Partial<StageProps>, boolean][] = [
      ["before the show has loaded", { loaded: false }, false],
      ["loaded", {}, true],
      ["placing", { placing: "Par 1" }, false],
      ["pointing", { pointing: true, pointIds: [] }, false],
      // the click that placed them ends placing; the card stays away until the fixtures are there
      ["adding", { working: "Adding 4 fixtures…" }, false],
    ];
    const host = await mount(props(newShow(), { corner, loaded: false }));
    for (const [when, over, shown] of cases) {
      await act(async () => root!.render(<Stage {...props(newShow(), { corner, ...over })} />));
      expect(host.querySelector(".viewport-corner .guide-card") !== null, when).toBe(shown);
    }
  });

  it("shows the channel test bar while fixtures are tested, and All Back to Live ends every test", async () => {
    const mode = fixtureLibrary.mode("generic/spot", "11ch")!;
    const host = await mount(props(newShow()));
    expect(host.querySelector(".viewport-testing")).toBeNull();
    await act(async () => channelTester.start("a", mode, null));
    expect(host.querySelector(".viewport-testing")?.textContent).toBe("Testing channels on 1 fixture: they ignore the show.All Back to Live");
    await act(async () => channelTester.start("b", mode, null));
    expect(host.querySelector(".viewport-testing span")?.textContent).toBe("Testing channels on 2 fixtures: they ignore the show.");
    await act(async () => (host.querySelector(".viewport-testing button") as HTMLButtonElement).click());
    expect(channelTester.testing()).toEqual([]);
    expect(host.querySelector(".viewport-testing")).toBeNull();
  });
});
