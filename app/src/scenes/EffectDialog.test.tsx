// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { effectMenu, type EffectOptions, type LightCategory } from "../show/effectKinds";
import type { AutoloopEffect } from "../show/scenes";
import { mount } from "../shell/testing";
import { EffectDialog, type EffectDialogProps } from "./EffectDialog";

const menu = effectMenu();

function open(over: Partial<EffectDialogProps> = {}) {
  const calls = {
    added: [] as { options: EffectOptions; categories: LightCategory[] }[],
    changes: [] as { patch: Partial<AutoloopEffect>; key?: string; more?: boolean }[],
    closed: 0,
    removed: 0,
  };
  const page = mount(
    <EffectDialog
      where="Step 1 · bars 1–4"
      who={() => "the step’s 3 fixtures"}
      categories={[]}
      positions={null}
      onAdd={(options, categories) => calls.added.push({ options, categories })}
      onChange={(patch, key, more) => calls.changes.push({ patch, key, more })}
      onRemove={() => calls.removed++}
      onClose={() => calls.closed++}
      {...over}
    />,
  );
  const categories = () => page.all(".effect-category");
  const tiles = () => page.all(".effect-tile");
  const pressed = (list: HTMLElement[]) => list.findIndex((b) => b.getAttribute("aria-pressed") === "true");
  const focused = () => {
    const a = document.activeElement as HTMLElement;
    const c = categories().indexOf(a);
    if (c >= 0) return `category ${c}`;
    const t = tiles().indexOf(a);
    return t >= 0 ? `tile ${t}` : a.textContent;
  };
  return { ...page, calls, categories, tiles, pressed, focused };
}

let page: ReturnType<typeof open> | undefined;
afterEach(() => {
  page?.unmount();
  page = undefined;
});

describe("the effect dialog's keys", () => {
  it("walks the categories and the tiles (two to a row) with the arrows", () => {
    page = open();
    const p = page;
    expect(p.focused()).toBe("tile 0");
    // [key, where the focus ends, chosen category, selected tile]
    const walk: [string, string, number, number][] = [
      ["ArrowRight", "tile 1", 0, 1],
      ["ArrowDown", "tile 3", 0, 3],
      ["ArrowDown", "tile 5", 0, 5],
      ["ArrowDown", "tile 5", 0, 5], // no tile 7 in Intensity
      ["ArrowLeft", "tile 4", 0, 4],
      ["ArrowLeft", "category 0", 0, 4], // first column: to the categories
      ["ArrowUp", "category 0", 0, 4], // no category before the first
      ["ArrowDown", "category 1", 1, 0], // a category chosen selects its first entry
      ["ArrowDown", "category 2", 2, 0],
      ["ArrowRight", "tile 0", 2, 0],
      ["ArrowRight", "tile 1", 2, 1],
      ["ArrowUp", "tile 1", 2, 1], // no row above
      ["ArrowLeft", "tile 0", 2, 0], // second tile of the row: the first
      ["ArrowLeft", "category 2", 2, 0],
    ];
    for (const [key, focus, category, tile] of walk) {
      p.key(document.activeElement!, key);
      expect([key, p.focused(), p.pressed(p.categories()), p.pressed(p.tiles())]).toEqual([key, focus, category, tile]);
    }
    expect(p.find(".effect-options-area h3").textContent).toBe(menu[2].entries[0].name);
    // Enter adds the selected tile's options, Escape closes
    p.key(document.activeElement!, "Enter");
    expect(p.calls.added.map((a) => a.options.kind)).toEqual(["forward-chase"]);
    p.key(document.activeElement!, "Escape");
    expect(p.calls.closed).toBe(1);
  });

  it("adds on Enter unless a field, Cancel or Close has it; edits close on Enter", () => {
    page = open();
    const p = page;
    p.click(p.categories()[1]); // Color
    p.click(p.tiles()[1]); // Color Chase
    const cases: [string, Element, number][] = [
      ["a tile", p.tiles()[1], 1],
      ["Cancel", p.button("Cancel"), 1],
      ["Close", p.find("[aria-label='Close']"), 1],
      ["a swatch", p.find("[aria-label='Red']"), 2],
      ["the colour input", p.find("input[type='color']"), 2],
      ["Add to Step", p.button("Add to Step"), 3],
    ];
    for (const [what, target, count] of cases) {
      p.key(target, "Enter");
      expect([what, p.calls.added.length]).toEqual([what, count]);
    }
    expect(p.calls.added.every((a) => a.options.kind === "color-chase")).toBe(true);
    expect(p.calls.closed).toBe(0);
    p.unmount();

    const effect = { id: "e1", kind: "flash-pulse", fixtureIds: null, pulse: 0.5, beatLength: 1 / 4 };
    page = open({ editing: effect });
    expect(page.all(".effect-tile")).toEqual([]);
    page.key(page.button("Remove Effect"), "Enter");
    expect(page.calls).toMatchObject({ closed: 0, removed: 0 });
    page.key(page.find(".effect-dialog"), "Enter");
    expect(page.calls.closed).toBe(1);
  });

  it("keeps every key inside: the window never hears them", () => {
    page = open();
    const heard: string[] = [];
    const listen = (e: KeyboardEvent) => heard.push(e.key);
    window.addEventListener("keydown", listen);
    try {
      for (const key of ["Escape", "ArrowDown", "a", "Enter"]) page.key(page.tiles()[0], key);
    } finally {
      window.removeEventListener("keydown", listen);
    }
    expect(heard).toEqual([]);
    // a press on the backdrop itself closes; one inside the dialog doesn't
    page.press(page.find(".effect-tile"));
    expect(page.calls.closed).toBe(1); // the Escape above
    page.press(page.find(".modal-backdrop"));
    expect(page.calls.closed).toBe(2);
  });
});

describe("adding from the tiles", () => {
  it("adds a tile on double-click, with its own options or the prepared ones when selected", () => {
    page = open();
    const p = page;
    const dbl = (el: Element) => act(() => el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    p.click(p.categories()[4]); // Strobe
    dbl(p.tiles()[3]); // Strobe Generator, not selected yet
    expect(p.calls.added.at(-1)?.options).toEqual(menu[4].entries[3].options);
    // prepared options of the selected tile go with it
    p.click(p.tiles()[3]);
    const spacing = (text: string) => p.all("[aria-label='Spacing'] button").find((b) => b.textContent === text)!;
    p.click(spacing("4"));
    expect(p.find("[aria-label='Spacing'] .effect-option-state").textContent).toBe("4 bars");
    p.click(spacing("1/2"));
    expect(p.find("[aria-label='Spacing'] .effect-option-state").textContent).toBe("2 beats");
    dbl(p.tiles()[3]);
    expect(p.calls.added.at(-1)?.options).toMatchObject({ kind: "strobe-generator", spacing: 1 / 2 });
    expect(p.calls.added).toHaveLength(2);
  });

  it("chooses the categories of On, All clearing them", () => {
    page = open({ categories: ["wash-primary", "strobe", "default"] });
    const p = page;
    const on = () => p.all(".effect-on button").map((b) => `${b.textContent}${b.getAttribute("aria-pressed") === "true" ? "*" : ""}`);
    expect(on()).toEqual(["All*", "Wash (Primary)", "Strobe/Blinder", "No category"]);
    p.click(p.button("No category"));
    p.click(p.button("Wash (Primary)"));
    expect(on()).toEqual(["All", "Wash (Primary)*", "Strobe/Blinder", "No category*"]);
    p.click(p.button("Add to Step"));
    // in the order of the category table, where "default" comes first
    expect(p.calls.added[0].categories).toEqual(["default", "wash-primary"]);
    p.click(p.button("All"));
    expect(on()[0]).toBe("All*");
  });
});

describe("editing", () => {
  it("sends each change at once, with the option's key only for drags", () => {
    const effect = { id: "e1", kind: "color-chase", fixtureIds: null, color: [255, 255, 255], background: [0, 60, 255], beatLength: 1 / 4, direction: "forward", order: "left-to-right" };
    page = open({ editing: effect });
    const p = page;
    p.click(p.all("[aria-label='Chase color'] [aria-label='Red']")[0]);
    p.click(p.button("Bounce"));
    p.click(p.button("Center out"));
    const picker = p.all("[aria-label='Background color'] input[type='color']")[0];
    p.type(picker, "#102030");
    expect(p.calls.changes).toEqual([
      { patch: { color: [255, 0, 0] }, key: undefined, more: undefined },
      { patch: { direction: "bounce" }, key: undefined, more: undefined },
      { patch: { order: "center-out" }, key: undefined, more: undefined },
      { patch: { background: [16, 32, 48] }, key: "effect-option:background", more: undefined },
    ]);
  });

  it("keeps the pulse at 10 % or more, slider and typed value alike", () => {
    const effect = { id: "e1", kind: "flash-pulse", fixtureIds: null, pulse: 0.5, beatLength: 1 / 4 };
    page = open({ editing: effect });
    const p = page;
    const slider = p.find<HTMLInputElement>("input[type='range'][aria-label='Pulse']");
    expect([slider.min, slider.max, slider.value]).toEqual(["10", "100", "50"]);
    p.type(slider, "3");
    p.click(p.find("button.value-field"));
    p.type("input.value-field-input", "5");
    p.key("input.value-field-input", "Enter");
    expect(p.calls.changes.map((c) => [c.patch.pulse, c.key])).toEqual([
      [0.1, "effect-option:pulse"],
      [0.1, "effect-option:pulse"],
    ]);
  });
});
