// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { effectKinds, type EffectKind, type EffectOptions as Options } from "../show/effectKinds";
import type { PositionRef } from "../show/scenes";
import { mount } from "../shell/testing";
import { EffectOptions, PositionsPicker, type VenuePosition } from "./effectOptions";

let page: ReturnType<typeof mount> | undefined;
afterEach(() => {
  page?.unmount();
  page = undefined;
});

const defaults = (kind: EffectKind, over: Record<string, unknown> = {}) => ({ ...structuredClone(effectKinds[kind].options), ...over }) as Options;
const rowTitles = () => [...document.querySelectorAll(".effect-option")].map((r) => r.querySelector("h4, .switch-row > span")?.textContent);
const pressed = (title: string) =>
  [...document.querySelectorAll(`[aria-label='${title}'] [aria-pressed='true']`)].map((b) => b.textContent?.trim());

describe("the options panel", () => {
  it("shows the rows of the options the effect has, in the panel's order", () => {
    // [kind, editing, row titles]
    const cases: [EffectKind, boolean, string[]][] = [
      ["random-intensity", false, []],
      ["flash-pulse", false, ["Pulse", "Beat length"]],
      ["color-chase", false, ["Chase color", "Background color", "Beat length", "Direction", "Order on the stage"]],
      ["color-drop", false, ["Color"]],
      ["alternating-chase", false, ["Pulse", "Beat length", "Direction", "Pattern", "Light count", "Order on the stage"]],
      ["follow-chase", false, ["Pulse", "Beat length", "Light count", "Wrap", "Order on the stage"]],
      ["multiple-pulse-chase", false, ["Pulse", "Beat length", "Direction", "Pulse count", "Order on the stage"]],
      ["palette", false, ["Beat length"]],
      ["palette", true, ["Palette", "Beat length"]],
      ["break-down", false, ["Palette", "Pulsing"]],
      ["strobe-generator", false, ["Duration", "Spacing"]],
      ["position-chase", false, ["Beat length", "Positions"]],
      ["change-and-hold", false, ["Spacing", "Positions"]],
      ["movement", false, ["Size", "Speed"]],
      ["movement", true, ["Shape", "Size", "Speed"]],
    ];
    for (const [kind, editing, titles] of cases) {
      page = mount(<EffectOptions options={defaults(kind)} positions={null} editing={editing} onPatch={() => undefined} />);
      expect([kind, editing, rowTitles()]).toEqual([kind, editing, titles]);
      page.unmount();
      page = undefined;
    }
  });

  it("offers each option's own values and reads lengths as fractions of a bar", () => {
    page = mount(<EffectOptions options={defaults("strobe-generator", { spacing: 1 / 2 })} positions={null} editing={false} onPatch={() => undefined} />);
    const texts = (title: string) => [...document.querySelectorAll(`[aria-label='${title}'] button`)].map((b) => b.textContent);
    expect(texts("Duration")).toEqual(["1/32", "1/16", "1/8", "1/4", "1/2", "1"]);
    expect(texts("Spacing")).toEqual(["1/2", "1", "2", "4", "8", "16"]);
    expect(pressed("Spacing")).toEqual(["1/2"]);
    expect(document.querySelector("[aria-label='Spacing'] .effect-option-state")?.textContent).toBe("2 beats");
    page.rerender(<EffectOptions options={defaults("position-chase")} positions={null} editing={false} onPatch={() => undefined} />);
    expect(texts("Beat length")).toEqual(["1/4", "1/2", "1", "2", "4"]);
    page.rerender(<EffectOptions options={defaults("alternating-chase")} positions={null} editing={false} onPatch={() => undefined} />);
    expect(texts("Direction")).toEqual(["Forward", "Backward"]);
    page.rerender(<EffectOptions options={defaults("strobe-chase", { direction: "random" })} positions={null} editing={false} onPatch={() => undefined} />);
    expect(texts("Direction")).toEqual(["Forward", "Backward", "Bounce", "Random"]);
    expect(pressed("Direction")).toEqual(["Random"]);
  });

  it("marks the palette card of the effect, a palette no card has by its id", () => {
    page = mount(<EffectOptions options={defaults("build-up", { palette: "random" })} positions={null} editing={true} onPatch={() => undefined} />);
    expect(pressed("Palette")).toEqual(["Random Colors"]);
    expect(document.querySelectorAll("[aria-label='Palette'] .palette-card")).toHaveLength(11);
    page.rerender(<EffectOptions options={defaults("build-up", { palette: "nowhere" })} positions={null} editing={true} onPatch={() => undefined} />);
    expect(pressed("Palette")).toEqual([]);
    expect(document.querySelector("section[aria-label='Palette'] .effect-option-state")?.textContent).toBe("nowhere");
  });
});

describe("the Positions picker", () => {
  const venue: VenuePosition[] = [
    { id: "11111111-1111-1111-1111-111111111111", name: "Crowd", color: [255, 0, 0] },
    { id: "22222222-2222-2222-2222-222222222222", name: "Booth", color: [0, 0, 255] },
  ];
  const gone: PositionRef = { id: "33333333-3333-3333-3333-333333333333", name: "Old" };

  it("lists the venue's Positions with their turns, then chosen ones the project no longer holds", () => {
    const changes: PositionRef[][] = [];
    page = mount(<PositionsPicker positions={venue} chosen={[{ id: venue[1].id, name: "Booth" }, gone]} onChange={(c) => changes.push(c)} />);
    const rows = () =>
      [...document.querySelectorAll(".position-toggle")].map((b) => [b.querySelector(".position-name")?.textContent, b.querySelector(".position-turn")?.textContent ?? null, b.getAttribute("aria-pressed")]);
    expect(rows()).toEqual([
      ["Crowd", null, "false"],
      ["Booth", "1", "true"],
      ["Old", "2", "true"],
    ]);
    expect(document.querySelector(".position-toggle.missing")?.getAttribute("title")).toBe("Old isn’t in this SoundSwitch project.");
    expect(document.querySelector(".effect-option-state")?.textContent).toBe("2 chosen");
    const [crowd, booth, old] = document.querySelectorAll(".position-toggle");
    page.click(crowd);
    page.click(booth);
    page.click(old);
    expect(changes).toEqual([
      [{ id: venue[1].id, name: "Booth" }, gone, { id: venue[0].id, name: "Crowd" }],
      [gone],
      [{ id: venue[1].id, name: "Booth" }],
    ]);
  });

  it("says why there is nothing to choose", () => {
    const cases: [VenuePosition[] | null | "reading", string][] = [
      ["reading", "Reading the project…"],
      [[], "No Positions in this SoundSwitch project."],
      [null, "No SoundSwitch project found."],
    ];
    for (const [positions, text] of cases) {
      page = mount(<PositionsPicker positions={positions} chosen={[]} onChange={() => undefined} />);
      expect(document.querySelector(".effect-positions .note")?.textContent).toBe(text);
      page.unmount();
      page = undefined;
    }
  });
});
