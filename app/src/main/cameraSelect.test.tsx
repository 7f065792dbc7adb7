// @vitest-environment jsdom
// The top bar's compact camera select, which takes the camera group's place in narrow layouts: with no view marked
// (the camera left every view: an orbit, a focus, a reveal ended by a click) its face names what it is, in words that
// can't be chosen, and its list still offers every view.
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount } from "../shell/testing";
import { TopBar, type TopBarProps, type ViewId } from "./TopBar";

afterEach(() => {
  document.body.innerHTML = "";
});

const nothing = () => undefined;

function topBar(view: ViewId | null, plan: boolean, onView: (view: ViewId) => void = nothing, onPlan: () => void = nothing) {
  const props: TopBarProps = {
    status: null,
    connection: { kind: "loading" },
    seen: [],
    perUniverse: null,
    sidebar: true,
    inspector: true,
    onToggleSidebar: nothing,
    onToggleInspector: nothing,
    view,
    onView,
    plan,
    onPlan,
    showsMenu: null,
    onRestartNode: nothing,
    onBusyChange: nothing,
    onWrappedHeight: nothing,
    onShowDmx: nothing,
  };
  return <TopBar {...props} />;
}

/** What the select shows on its face, and the texts of the options its list lets the user choose. */
function select(m: ReturnType<typeof mount>) {
  const el = m.find<HTMLSelectElement>(".camera-select");
  return {
    el,
    face: el.selectedOptions[0]?.textContent ?? "",
    choices: [...el.options].filter((o) => !o.disabled && !o.hidden).map((o) => o.textContent),
  };
}

/** Chooses an option of the select by its value, as the user does from its list. */
function choose(el: HTMLSelectElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event("change", { bubbles: true }));
}

const VIEWS = ["Front", "Wide", "Top", "Side", "Floor Plan"];

describe("the compact camera select", () => {
  it.each<[string, string, ViewId | null, boolean]>([
    ["no view marked", "Camera view", null, false],
    ["the front view", "Front", "front", false],
    ["the top view", "Top", "top", false],
    ["the floor plan", "Floor Plan", null, true],
    ["the floor plan over a marked view", "Floor Plan", "side", true],
  ])("with %s reads “%s” and offers every view", (_, face, view, plan) => {
    const m = mount(topBar(view, plan));
    const shown = select(m);
    expect(shown.face).toBe(face);
    expect(shown.choices).toEqual(VIEWS);
    expect(shown.el.getAttribute("aria-label")).toBe("Camera view");
  });

  it("with no view marked, chooses a view or the floor plan as before", () => {
    const onView = vi.fn();
    const onPlan = vi.fn();
    const m = mount(topBar(null, false, onView, onPlan));
    choose(select(m).el, "wide");
    expect(onView).toHaveBeenCalledWith("wide");
    choose(select(m).el, "plan");
    expect(onPlan).toHaveBeenCalledTimes(1);
    expect(onView).toHaveBeenCalledTimes(1);
  });
});
