// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TRANSLATIONS } from "../shell/i18n";
import { newShow } from "../show/document";
import { objectCategories, objectKinds } from "../show/objects/kinds";
import { addObjectsCatalog, objectPresets } from "../show/objects/presets";
import type { ShowDocument } from "../show/types";
import { AddObjectsDialog, entryObjects, openParams, type AddObjectsRequest } from "./AddObjectsDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (id: string) => addObjectsCatalog().find((e) => e.id === id)!;

describe("the parameters an entry leaves open", () => {
  it.each([
    ["box", ["w", "h", "d", "color"]],
    ["booth:generic/wedding-booth", ["color"]],
    ["stand:generic/lighting-stand", ["color", "height"]],
    ["festoon", ["length", "height", "sag", "poles"]],
    ["chair", []],
    ["preset:dj-set", []],
    ["preset:banquet", []],
  ])("%s: %j", (id, keys) => {
    expect(openParams(entry(id))).toEqual(keys);
  });

  it("keeps the entry's own model over a chosen one and clamps to that model's limits", () => {
    const [stand] = entryObjects(entry("stand:generic/lighting-stand"), 1, { model: "rockville/rlf2", height: 3.5 }, [], [0, 0]);
    expect(stand.params).toMatchObject({ model: "generic/lighting-stand", height: 2.4 });
  });
});

/** jsdom has no WebGL: keeps three's and jsdom's complaints about it out of the output, and nothing else. */
function quietWebGL() {
  for (const level of ["warn", "error"] as const) {
    const original = console[level];
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      if (!args.some((a) => /WebGL|getContext/.test(String(a)))) original(...args);
    });
  }
}

describe("the catalogue's texts", () => {
  it("are all in the translation tables", () => {
    const texts = new Set<string>();
    const note = (t: string) => (texts.add(t), t);
    for (const c of objectCategories) note(c.label);
    for (const k of objectKinds)
      for (const p of k.params) {
        note(p.label);
        if (p.type === "choice" && Array.isArray(p.options)) for (const o of p.options) if (!o.hidden) note(o.label);
      }
    for (const e of addObjectsCatalog()) note(e.label) && note(e.description);
    for (const preset of objectPresets) {
      if (preset.count) note(preset.count.label);
      for (const n of [1, 2]) preset.summary(n, (t) => note(t), "metric");
    }
    expect([...texts].filter((t) => !Object.hasOwn(TRANSLATIONS.de, t)).sort()).toEqual([]);
  });
});

let root: Root | null = null;
afterEach(() => {
  vi.restoreAllMocks();
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function open() {
  let show: ShowDocument = { ...newShow(), objects: [] };
  const placed: AddObjectsRequest[] = [];
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  act(() =>
    root!.render(
      <AddObjectsDialog
        show={show}
        commit={(change) => {
          show = change(show);
        }}
        onPlace={(r) => placed.push(r)}
        onClose={() => {}}
      />,
    ),
  );
  const pick = (label: string) => {
    const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.querySelector("b")?.textContent === label) as HTMLElement;
    act(() => option.click());
  };
  const category = (label: string) => {
    const button = [...document.querySelectorAll(".add-objects nav button")].find((b) => b.textContent?.startsWith(label)) as HTMLElement;
    act(() => button.click());
  };
  const fields = () => [...document.querySelectorAll(".add-objects-properties label > span:first-child")].map((s) => s.textContent);
  const field = (label: string) =>
    [...document.querySelectorAll(".add-objects-properties label")].find((l) => l.querySelector("span")?.textContent === label)?.querySelector("input, select") as
      | HTMLInputElement
      | undefined;
  return { pick, category, fields, field, placed, get show() {
    return show;
  } };
}

describe("Add Objects", () => {
  it("shows the chosen box's preview and Properties, and makes the box with what was typed", () => {
    quietWebGL();
    const dialog = open();
    dialog.category("Floors and stages");
    dialog.pick("Box");
    const preview = document.querySelector('.object-preview[role="img"]')!;
    expect(preview.getAttribute("aria-label")).toBe("3D preview of Box");
    expect(preview.getAttribute("title")).toBe("Drag to turn it");
    // jsdom has no WebGL: the preview says so instead of failing the dialog
    expect(preview.textContent).toBe("No 3D preview: WebGL isn't available.");
    expect(dialog.fields()).toEqual(["Width", "Height", "Depth", "Color"]);

    const width = dialog.field("Width")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      width.focus();
      setter.call(width, "3");
      width.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => width.blur());
    const colour = dialog.field("Color")!;
    act(() => {
      setter.call(colour, "#aa0000");
      colour.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => (document.querySelector(".add-objects button.primary") as HTMLElement).click());
    expect(dialog.placed).toHaveLength(1);
    const ids = dialog.placed[0].add(1.02, 2.01, null);
    const made = dialog.show.objects!.find((o) => o.id === ids[0])!;
    expect(made).toMatchObject({ kind: "box", position: [1, 0, 2], params: { w: 3, h: 1, d: 1, color: "#aa0000" } });
  });

  it("offers no Properties for a set, and starts another entry from its defaults", () => {
    quietWebGL();
    const dialog = open();
    dialog.category("Presets");
    dialog.pick("DJ set");
    expect(document.querySelector(".object-preview")?.getAttribute("aria-label")).toBe("3D preview of DJ set");
    expect(document.querySelector(".add-objects-properties")).toBeNull();
    dialog.category("Decor");
    dialog.pick("Festoon lights");
    expect(dialog.fields()).toEqual(["Length", "Height", "Sag", "Poles"]);
    expect((dialog.field("Poles") as unknown as HTMLSelectElement).value).toBe("no");
  });
});
