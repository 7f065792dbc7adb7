// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../api";
import { openItem } from "../effects/openItem";
import { mount } from "../shell/testing";
import { emptyLight, type Autoloop, type Scene } from "../show/scenes";
import { fixture } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import type { ScenesKind } from "../venue/link";
import { ScenesTabPanel, useScenesTab, type ScenesTabState } from "./ScenesTab";

const up = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch" });
const mine: Scene = { id: "mine", name: "Mine", lights: [{ ...emptyLight(up.id), intensity: 1, color: [1, 2, 3] }], fadeIn: 0, fadeOut: 0 };

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

function harness(first: ShowDocument) {
  let show = first;
  let tab!: ScenesTabState;
  const picks = vi.fn();
  const commit = (change: (s: ShowDocument) => ShowDocument) => {
    show = change(show);
    m.rerender(<Host active showId="a" />);
  };
  function Host({ active, showId }: { active: boolean; showId: string }) {
    tab = useScenesTab({ show, commit, onPick: picks, onEndPointing: () => undefined, active, showId });
    return null;
  }
  const m = mount(<Host active showId="a" />);
  return { m, Host, tab: () => tab, picks, commit };
}

describe("the Scenes tab's open item", () => {
  it("hands the stage the resolved item and follows its changes until it closes", () => {
    const h = harness({ fixtures: [up], scenes: [mine] } as ShowDocument);
    act(() => h.tab().open("mine"));
    expect(h.picks).toHaveBeenLastCalledWith([up.id]);
    expect(openItem.get().scene).toBe(h.tab().openScene);
    act(() => h.tab().commitScene("mine", (s) => ({ ...s, name: "Renamed" })));
    expect(openItem.get().scene?.name).toBe("Renamed");
    // a ready-made scene opens with the user's edit stored as an override
    act(() => h.tab().open("ready/party-rainbow"));
    expect(openItem.get().scene?.id).toBe("ready/party-rainbow");
    act(() => h.tab().commitScene("ready/party-rainbow", (s) => ({ ...s, fadeIn: 4 })));
    expect(openItem.get().scene).toMatchObject({ fadeIn: 4, edited: true });
    act(() => h.tab().close());
    expect(openItem.get().scene).toBeNull();
    expect(h.picks).toHaveBeenLastCalledWith([]);
  });

  it("closes when the item goes, the tab is left or the show switched", () => {
    const h = harness({ fixtures: [up], scenes: [mine] } as ShowDocument);
    act(() => h.tab().open("mine"));
    act(() => h.commit((s) => ({ ...s, scenes: [] })));
    expect(h.tab().openId).toBeNull();
    act(() => h.tab().open("ready/dinner"));
    h.m.rerender(<h.Host active={false} showId="a" />);
    expect(openItem.get().scene).toBeNull();
    h.m.rerender(<h.Host active showId="a" />);
    act(() => h.tab().open("ready/dinner"));
    h.m.rerender(<h.Host active showId="b" />);
    expect(h.tab().openId).toBeNull();
  });

  it("opens autoloops without picking, and remembers the list shown", () => {
    const h = harness({ fixtures: [up] } as ShowDocument);
    expect(h.tab().readyLoops).toHaveLength(9);
    act(() => h.tab().setKind("autoloops"));
    expect(localStorage.getItem("lumiko-scenes-kind")).toBe("autoloops");
    act(() => h.tab().open("ready-loop/party-color-chase"));
    expect(openItem.get()).toMatchObject({ scene: null, autoloop: { id: "ready-loop/party-color-chase" } });
    expect(h.picks).toHaveBeenLastCalledWith([]);
    act(() => h.tab().setKind("scenes"));
    expect(openItem.get().autoloop).toBeNull();
  });
});

describe("the Scenes tab's context menus", () => {
  const loop: Autoloop = { id: "loop", name: "Loop", bars: 8, steps: [{ id: "s", name: "", lights: [], beats: 4, effects: [] }] };

  function panel(kind: ScenesKind) {
    localStorage.setItem("lumiko-scenes-kind", kind);
    let show = { fixtures: [up], scenes: [mine], autoloops: [loop] } as ShowDocument;
    let tab!: ScenesTabState;
    const sent = vi.fn();
    const commit = (change: (s: ShowDocument) => ShowDocument) => {
      show = change(show);
      m.rerender(<Host />);
    };
    function Host() {
      tab = useScenesTab({ show, commit, onPick: () => undefined, onEndPointing: () => undefined, active: true, showId: "a" });
      return <ScenesTabPanel tab={tab} show={show} commit={commit} onAddLights={() => undefined} onSend={sent} sendButton={null} />;
    }
    const m = mount(<Host />);
    return { m, show: () => show, tab: () => tab, sent };
  }

  // the list, the item right-clicked, the entry picked, and what the show (or the tab) holds after
  it.each<[ScenesKind, string, string, (show: ShowDocument, tab: ScenesTabState) => unknown, unknown]>([
    ["scenes", "Mine", "duplicate", (s, t) => [s.scenes?.map((x) => x.name), t.openId === s.scenes?.[1].id], [["Mine", "Mine copy"], true]],
    ["scenes", "Mine", "delete", (s) => s.scenes, undefined],
    ["scenes", "Dinner", "hide", (s) => s.readyMade, [{ id: "ready/dinner", hidden: true }]],
    ["autoloops", "Loop", "duplicate", (s, t) => [s.autoloops?.map((x) => x.name), t.openId === s.autoloops?.[1].id], [["Loop", "Loop copy"], true]],
    ["autoloops", "Loop", "delete", (s) => s.autoloops, undefined],
    ["autoloops", "Party: Color Chase", "hide", (s) => s.readyMadeLoops, [{ id: "ready-loop/party-color-chase", hidden: true }]],
  ])("%s: %s, %s", async (kind, name, chosen, held, expected) => {
    const h = panel(kind);
    const popup = vi.spyOn(api, "popupMenu").mockResolvedValue(chosen);
    const row = h.m.all(".scene-row").find((r) => r.querySelector(".name")?.textContent === name)!;
    await act(async () => void row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(popup).toHaveBeenCalledOnce();
    expect(held(h.show(), h.tab())).toEqual(expected);
    expect(h.sent).not.toHaveBeenCalled();
  });

  it("sends the item it was opened on", async () => {
    const h = panel("autoloops");
    vi.spyOn(api, "popupMenu").mockResolvedValue("send");
    const row = h.m.all(".scene-row").find((r) => r.querySelector(".name")?.textContent === "Loop")!;
    await act(async () => void row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(h.sent).toHaveBeenCalledWith("loop");
  });
});
