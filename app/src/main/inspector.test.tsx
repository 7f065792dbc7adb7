// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { userProfile } from "../show/testing/fixtures";
import { fixtureLibrary } from "../library/shared";
import { newShow, standardTruss } from "../show/document";
import { mountOnTruss } from "../show/placement";
import { fixture, stageObject } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import { setLanguage, translate } from "../shell/i18n";
import { setUnits } from "../shell/units";
import { Inspector } from "./Inspector";

const saved = vi.hoisted(() => ({ answer: [] as string[], profiles: [] as unknown[] }));
vi.mock("../library/userFixtures", () => ({
  saveValidUserFixture: async (profile: unknown) => {
    saved.profiles.push(profile);
    return saved.answer;
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const spot = fixture({ id: "spot", fixtureId: "generic/spot", modeId: fixtureLibrary.get("generic/spot")!.modes[0].id, placement: "floor", position: [3, 0, 1] });
const riser = stageObject("riser", "riser", [-2, 0, 2], { params: { w: 2, d: 2, h: 0.4 } });
const box = stageObject("box", "box", [4, 0, -1]);
const totem = stageObject("totem", "totem", [0, 0, -2]);

let root: Root | null = null;
const edited: string[] = [];

function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    input.focus();
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => input.blur());
}
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  setLanguage("en");
});

/** Shows the inspector for one item; every commit goes into the show it answers. */
function inspect(start: ShowDocument, id: string) {
  let show = start;
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  const render = () =>
    root!.render(
      <Inspector
        show={show}
        showName="Test"
        selection={{ primary: id, also: [] }}
        commit={(change) => {
          show = change(show);
          render();
        }}
        onSelect={() => {}}
        onCenterLines={() => {}}
        onEditFixture={(profile) => edited.push(profile.id)}
      />,
    );
  act(render);
  const field = (label: string) => {
    const span = [...host.querySelectorAll("label span")].find((s) => s.textContent === label);
    return span?.parentElement?.querySelector("select, input") as HTMLSelectElement | HTMLInputElement | undefined;
  };
  const choose = (label: string, value: string) => {
    const select = field(label) as HTMLSelectElement;
    act(() => {
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
  };
  const tick = (text: string) => {
    const label = [...host.querySelectorAll("label")].find((l) => l.textContent?.trim() === text)!;
    act(() => label.querySelector("input")!.click());
  };
  return { host, field, choose, tick, get show() {
    return show;
  } };
}

const showOf = (...objects: ShowDocument["objects"] & object) => ({ ...newShow(), fixtures: [spot], objects });

describe("fixture panel", () => {
  it("puts a moving head on a riser and back on the floor", () => {
    const view = inspect(showOf(riser), "spot");
    view.choose("Standing on", "riser");
    const on = view.show.fixtures[0];
    expect(on.attach).toMatchObject({ to: "riser", mount: "top" });
    expect(on.position[1]).toBeCloseTo(0.4);
    view.choose("Standing on", "");
    expect(view.show.fixtures[0].attach).toBeUndefined();
    expect(view.show.fixtures[0].position[1]).toBe(0);
  });

  it("offers truss placements only with a truss, and hangs the head on the truss line", () => {
    expect(inspect(showOf(), "spot").field("Placement")).toBeUndefined();
    act(() => root!.unmount());
    const view = inspect(showOf(standardTruss(), riser), "spot");
    view.choose("Standing on", "riser");
    view.choose("Placement", "hanging");
    const hung = view.show.fixtures[0];
    expect(hung.placement).toBe("hanging");
    expect(hung.attach).toBeUndefined();
    expect(hung.position[1]).toBeGreaterThan(2.5);
    // A hanging head has no "Standing on".
    expect(view.field("Standing on")).toBeUndefined();
  });

  it("moves a hung head to another truss, keeping its mount", () => {
    const back = { ...standardTruss(), id: "truss-back", name: "Back truss", position: [0, 0, -5] as [number, number, number] };
    const hung = mountOnTruss(showOf(standardTruss()), "spot", "under", "truss-main");
    expect(inspect(hung, "spot").field("Truss")).toBeUndefined();
    act(() => root!.unmount());
    const two = inspect({ ...hung, objects: [...hung.objects!, back] }, "spot");
    expect((two.field("Truss") as HTMLSelectElement).value).toBe("truss-main");
    two.choose("Truss", "truss-back");
    const moved = two.show.fixtures[0];
    expect(moved.attach).toMatchObject({ to: "truss-back", mount: "under" });
    expect(moved.position[2]).toBeCloseTo(-5, 1);
  });

  it("stores the pan and tilt inversion only while set", () => {
    const view = inspect(showOf(), "spot");
    view.tick("Invert pan");
    expect(view.show.fixtures[0].invertPan).toBe(true);
    view.tick("Invert tilt");
    view.tick("Invert pan");
    expect(view.show.fixtures[0]).not.toHaveProperty("invertPan");
    expect(view.show.fixtures[0].invertTilt).toBe(true);
  });

  it("offers the inversion for a multi fixture with a moving-head unit", () => {
    const unit = (id: string, kind: "moving-head-spot" | "laser") => ({ id, name: id, kind, positionMm: [0, 0, 0] as [number, number, number] });
    const multi = userProfile("user/head-bar", {
      category: "multi",
      units: [unit("laser", "laser"), unit("head", "moving-head-spot")],
      modes: [
        {
          id: "4ch",
          name: "4 channels",
          blocks: [
            { part: "head", unit: "laser", channels: ["laserColor", "laserPattern"] },
            { part: "head", unit: "head", channels: ["pan", "tilt"] },
          ],
        },
      ],
    });
    fixtureLibrary.setUser([multi]);
    try {
      const view = inspect({ ...newShow(), fixtures: [fixture({ id: "bar", fixtureId: multi.id, modeId: "4ch" })] }, "bar");
      view.tick("Invert tilt");
      expect(view.show.fixtures[0].invertTilt).toBe(true);
    } finally {
      fixtureLibrary.setUser([]);
    }
  });

  // the count and its unit joined by an unbreakable space: a narrow inspector showed "41" and "Kan." on two lines
  it("names maker, model, channels and category under the name", () => {
    const line = inspect(showOf(), "spot").host.querySelector(".fixture-panel > p.muted")!.textContent;
    const { manufacturer, model } = fixtureLibrary.get("generic/spot")!;
    expect(line).toMatch(new RegExp(`^${manufacturer} ${model} · \\d+\u00a0ch · Moving head \\(spot\\)$`));
  });

  it("counts the patched channels in the user's language", () => {
    setLanguage("de");
    const host = inspect(showOf(), "spot").host;
    const footprint = fixtureLibrary.mode("generic/spot", spot.modeId)!.footprint;
    const note = [...host.querySelectorAll("section p.muted")].map((p) => p.textContent).find((t) => t?.startsWith("Kanäle"));
    expect(note).toMatch(new RegExp(`^Kanäle ${spot.address}–${spot.address + footprint - 1} \\(${footprint}\u00a0Kan\\.\\) · `));
  });

  it("shows no inversion for a par, and tilts it", () => {
    const par = fixture({ id: "par" });
    const view = inspect({ ...newShow(), fixtures: [par] }, "par");
    expect(view.host.textContent).not.toContain("Invert pan");
    type(view.field("Tilt") as HTMLInputElement, "30");
    expect(view.show.fixtures[0].rotation).toEqual([30, 0, 0]);
  });
});

describe("object panel", () => {
  it("sets choice and colour parameters", () => {
    const view = inspect(showOf(totem, box), "totem");
    view.choose("Cover", "black");
    expect(view.show.objects!.find((o) => o.id === "totem")!.params?.cover).toBe("black");
    expect((view.field("Cover") as HTMLSelectElement).value).toBe("black");
    act(() => root!.unmount());
    const boxView = inspect(view.show, "box");
    const picker = boxView.field("Color") as HTMLInputElement;
    expect(picker.type).toBe("color");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(picker, "#ff0000");
      picker.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(boxView.show.objects!.find((o) => o.id === "box")!.params?.color).toBe("#ff0000");
  });

  it("lifts a box off the floor, but not one standing on a riser", () => {
    const view = inspect(showOf(box), "box");
    type(view.field("Lift") as HTMLInputElement, "50 cm");
    expect(view.show.objects![0].position[1]).toBeCloseTo(0.5);
    act(() => root!.unmount());
    const onRiser = inspect(showOf(riser, { ...box, position: [-2, 0.4, 2], attach: { to: "riser", mount: "top", at: [0, 0], turn: 0 } }), "box");
    expect((onRiser.field("Lift") as HTMLInputElement).disabled).toBe(true);
    expect(onRiser.field("Lift")).toBeDefined();
  });

  it("stands a box on the riser, never on itself", () => {
    const view = inspect(showOf(riser, box), "box");
    const options = [...(view.field("Standing on") as HTMLSelectElement).options].map((o) => o.value);
    expect(options).toEqual(["", "riser"]);
    view.choose("Standing on", "riser");
    expect(view.show.objects!.find((o) => o.id === "box")!.attach?.to).toBe("riser");
  });
});

describe("the fixture's profile", () => {
  afterEach(() => {
    fixtureLibrary.setUser([]);
    fixtureLibrary.setShow([]);
  });
  const mine = fixture({ id: "mine", fixtureId: "user/my-par", modeId: "3ch" });
  const findButton = (host: HTMLElement, text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);

  it("adds a profile only the show keeps to My Fixtures without its declined mark, and says why it couldn't", async () => {
    const kept = userProfile("user/my-par", { user: { revision: 2, updated: "2025-01-01T00:00:00.000Z", declinedRevision: 3 } });
    fixtureLibrary.setShow([kept]);
    const view = inspect({ ...newShow(), fixtures: [mine] }, "mine");
    expect(view.host.textContent).toContain("This fixture isn't in your fixtures: the show keeps its own copy.");
    expect(findButton(view.host, "Edit Fixture")).toBeUndefined();
    saved.answer = ["modes: none"];
    await act(async () => findButton(view.host, "Add to My Fixtures")!.click());
    expect(saved.profiles.at(-1)).toMatchObject({ id: "user/my-par", user: { revision: 2 } });
    expect((saved.profiles.at(-1) as { user: object }).user).not.toHaveProperty("declinedRevision");
    expect(view.host.textContent).toContain("Couldn't add it: modes: none");
  });

  it("offers Edit Fixture for the user's own profile, and neither for a built-in one", () => {
    fixtureLibrary.setUser([userProfile("user/my-par")]);
    const view = inspect({ ...newShow(), fixtures: [mine] }, "mine");
    expect(view.host.textContent).not.toContain("Add to My Fixtures");
    act(() => findButton(view.host, "Edit Fixture")!.click());
    expect(edited).toEqual(["user/my-par"]);
    act(() => root!.unmount());
    const builtIn = inspect(showOf(), "spot");
    expect(findButton(builtIn.host, "Edit Fixture")).toBeUndefined();
    expect(findButton(builtIn.host, "Add to My Fixtures")).toBeUndefined();
  });

  it("gives one fixture a housing, then every fixture of its profile with Use for All", () => {
    const housings = [
      { id: "black", label: "Black", hex: "#111111" },
      { id: "white", label: "White", hex: "#eeeeee" },
    ];
    fixtureLibrary.setUser([userProfile("user/my-par", { housings })]);
    const other = fixture({ id: "other", fixtureId: "user/my-par", modeId: "3ch" });
    const view = inspect({ ...newShow(), fixtures: [mine, other] }, "mine");
    expect(findButton(view.host, "Use for All")).toBeUndefined();
    view.choose("Housing", "white");
    expect(view.show.fixtures.map((f) => f.housing)).toEqual(["white", undefined]);
    const all = findButton(view.host, "Use for All")!;
    expect(all.title).toBe("Give every My par a white housing");
    act(() => all.click());
    expect(view.show.fixtures.map((f) => f.housing)).toEqual(["white", "white"]);
    expect(findButton(view.host, "Use for All")).toBeUndefined();
  });
});

describe("show overview", () => {
  function overview(show: ShowDocument) {
    const host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() =>
      root!.render(<Inspector show={show} showName="Test" selection={{ primary: null, also: [] }} commit={() => {}} onSelect={() => {}} onCenterLines={() => {}} onEditFixture={() => {}} />),
    );
    return host;
  }
  const par = (id: string, name: string, address: number) =>
    fixture({ id, name, fixtureId: "generic/par-rgb", modeId: fixtureLibrary.get("generic/par-rgb")!.modes[0].id, universe: 1, address });

  it("lists fixtures at one address under Shared addresses, apart from the other problems", () => {
    const host = overview({ ...newShow(), fixtures: [par("a", "Par 1", 10), par("b", "Par 2", 10), par("c", "Par 3", 30)] });
    const heading = [...host.querySelectorAll("h4")].find((h) => h.textContent === "Shared addresses")!;
    expect(heading.title).toBe("Fixtures at the same address follow the same channels");
    const footprint = fixtureLibrary.mode("generic/par-rgb", fixtureLibrary.get("generic/par-rgb")!.modes[0].id)!.footprint;
    expect([...host.querySelectorAll(".shared-address")].map((r) => r.textContent)).toEqual([`Par 1, Par 2U2 · 10–${10 + footprint - 1}`]);
    expect(host.querySelectorAll(".row.warning").length).toBe(0);
  });

  it("lists each fixture's problems one to a line, in the user's language", () => {
    setLanguage("de");
    const host = overview({ ...newShow(), fixtures: [par("a", "Par 1", 511), par("b", "Par 2", 510), fixture({ id: "c", name: "Lost", fixtureId: "nowhere/lost", modeId: "m" })] });
    const items = [...host.querySelectorAll(".check-item")]
      .map((row) => [row.querySelector("button")!.textContent, [...row.querySelectorAll("li")].map((li) => li.textContent)] as const)
      .sort(([a], [b]) => String(a).localeCompare(String(b)));
    const footprint = fixtureLibrary.mode("generic/par-rgb", fixtureLibrary.get("generic/par-rgb")!.modes[0].id)!.footprint;
    expect(items).toEqual([
      ["Lost", [translate("Not in the fixture library")]],
      ["Par 1", [translate("Uses channels {0}–{1}, past 512", { 0: 511, 1: 511 + footprint - 1 }), translate("Shares channels with {0}", { 0: "Par 2" })]],
      ["Par 2", [translate("Shares channels with {0}", { 0: "Par 1" })]],
    ]);
    expect(items.flatMap(([, list]) => list)).not.toContain("Not in the fixture library");
  });

  it.each([
    ["lifted through the flat ceiling", [0, 6, 2], "Box is above the ceiling."],
    ["past the side wall", [30, 0, 2], "Box is outside this space."],
  ] as const)("says an object %s is outside the room, and how", (_, position, text) => {
    const host = overview({ ...newShow(), space: "banquet-hall", objects: [stageObject("box", "box", [...position], { name: "Box" })] });
    expect([...host.querySelectorAll(".space-editor .warning")].map((p) => p.textContent)).toEqual([text]);
  });
});

describe("why a fixture gets nothing", () => {
  it("shows the reason in the fixture's patch, as a warning", () => {
    const host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() =>
      root!.render(
        <Inspector
          show={{ ...newShow(), fixtures: [spot] }}
          showName="Test"
          selection={{ primary: "spot", also: [] }}
          commit={() => {}}
          onSelect={() => {}}
          onCenterLines={() => {}}
          onEditFixture={() => {}}
          signalProblems={new Map([["spot", [{ kind: "universe-missing", message: "SoundSwitch isn't sending Universe 1." }]]])}
        />,
      ),
    );
    expect([...host.querySelectorAll("p.warning")].map((p) => p.textContent)).toEqual(["SoundSwitch isn't sending Universe 1."]);
  });
});

describe("lengths in the units chosen", () => {
  afterEach(() => setUnits("metric"));

  it.each([
    ["metric", "Position (m)", ["Par 1.50, -0.25 m", "Box 4.00, -1.00 m"]],
    ["imperial", "Position", [`Par 4' 11", -10"`, `Box 13' 1.5", -3' 3.5"`]],
  ] as const)("in %s the position heads a fixture's and an object's values as %j, and a selection lists where each stands", (units, heading, rows) => {
    setUnits(units);
    const par = fixture({ id: "par", name: "Par", fixtureId: "generic/par-rgb", modeId: fixtureLibrary.get("generic/par-rgb")!.modes[0].id, placement: "floor", position: [1.5, 0, -0.25] });
    const show = { ...newShow(), fixtures: [par], objects: [box] };
    for (const id of ["par", "box"]) {
      const { host } = inspect(show, id);
      expect([...host.querySelectorAll("h3")].map((h) => h.textContent)).toContain(heading);
      act(() => root?.unmount());
    }
    const host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() =>
      root!.render(<Inspector show={show} showName="Test" selection={{ primary: "par", also: ["box"] }} commit={() => {}} onSelect={() => {}} onCenterLines={() => {}} onEditFixture={() => {}} />),
    );
    expect([...host.querySelectorAll("button.row")].map((b) => b.textContent)).toEqual(rows);
  });
});
