// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionState } from "../live/connection";
import { mount } from "../shell/testing";
import { venuePresets } from "../show/venues";
import { coachPlacement } from "./CoachMark";
import { GuideCard } from "./GuideCard";
import { type GuideInputs, guideModel, type LightState } from "./guideModel";
import { miniPlan, StagePicker } from "./StagePicker";

afterEach(() => {
  document.body.innerHTML = "";
});

const waiting: ConnectionState = { kind: "waiting" };
const model = (over: Partial<GuideInputs>) =>
  guideModel({ progress: { done: [], dismissed: false }, seenLive: false, connection: waiting, replaying: false, settled: true, fixtures: 0, lights: new Map(), available: ["record"], ...over });

const card = (m: ReturnType<typeof guideModel>, connection: ConnectionState = waiting, over: Record<string, unknown> = {}) => (
  <GuideCard model={m} connection={connection} venue="empty" onVenue={vi.fn()} onImport={vi.fn()} onAdd={vi.fn()} onDismiss={vi.fn()} onCoach={vi.fn()} describeKeys="Ctrl+K" {...over} />
);

describe("guide card", () => {
  it("on a fresh home shows the steps with the venue current, and its space picker", () => {
    const onVenue = vi.fn();
    const m = mount(card(model({}), waiting, { onVenue }));
    expect(m.all(".guide-step").map((s) => `${s.textContent}:${s.className}`)).toEqual(["1Venue:guide-step current", "2Connect:guide-step todo", "3Play:guide-step todo"]);
    expect(m.find("h3").textContent).toBe("Bring in your venue");
    expect(m.find(".stage-picker-label").textContent).toBe("Space");
    const gala = m.all(".stage-option input").find((i) => (i as HTMLInputElement).value === "gala")!;
    m.click(gala);
    expect(onVenue).toHaveBeenCalledWith("gala");
    m.unmount();
  });

  it("opens the SoundSwitch import from the venue step", () => {
    const onImport = vi.fn();
    const m = mount(card(model({}), waiting, { onImport }));
    m.click(m.button("Import from SoundSwitch…"));
    expect(onImport).toHaveBeenCalledTimes(1);
    m.unmount();
  });

  it("opens Add Fixtures from the venue step's link", () => {
    const onAdd = vi.fn();
    const m = mount(card(model({}), waiting, { onAdd }));
    m.click(m.button("Or add your fixtures manually"));
    expect(onAdd).toHaveBeenCalledTimes(1);
    m.unmount();
  });

  it("for the connection says what to turn on, by whether SoundSwitch was found, and shows the connection's coach mark", () => {
    const onCoach = vi.fn();
    const fixtures = { fixtures: 1, lights: new Map<string, LightState>([["a", { kind: "idle" }]]) };
    const m = mount(card(model(fixtures), waiting, { onCoach }));
    expect(m.find(".guide-list").textContent).toBe("In SoundSwitch, open the Art-Net settingsTurn on Art-Net");
    expect(m.all(".guide-step")[0].textContent).toBe("Venue (done)");
    m.click(m.button("Show Me"));
    expect(onCoach).toHaveBeenCalledWith({ target: "connection", text: "Turns green when SoundSwitch sends" });
    m.rerender(card(model(fixtures), { kind: "discovered", controller: "SoundSwitch" }, { onCoach }));
    expect(m.find(".guide-list").textContent).toContain("Enable lumiko in its device list, or turn on Output to Localhost");
    m.unmount();
  });

  it.each([
    [["quiet"], "Your fixtures move with it on the stage."],
    [["missing", "moving"], "1 fixture gets nothing: select it to see why."],
    [["missing", "beyond", "moving"], "2 fixtures get nothing: select one to see why."],
  ] as [LightState["kind"][], string][])("while playing, with lights %j, says %j", (kinds, text) => {
    const lights = new Map(kinds.map((kind, i) => [`f${i}`, (kind === "beyond" ? { kind, upTo: 9 } : { kind }) as LightState]));
    const receiving: ConnectionState = { kind: "receiving", controller: "SoundSwitch", fps: 40 };
    const m = mount(card(model({ progress: { done: ["connect", "lights"], dismissed: false }, connection: receiving, fixtures: kinds.length, lights }), receiving));
    expect(m.find(".guide-body h3").textContent).toBe("Play a track in SoundSwitch");
    expect(m.find(".guide-body p").textContent).toBe(text);
    expect(m.host.querySelector(".guide-waiting")).toBeNull();
    m.unmount();
  });

  it("while playing, shows why the selected fixture gets nothing", () => {
    const lights = new Map<string, LightState>([["f0", { kind: "missing" }]]);
    const receiving: ConnectionState = { kind: "receiving", controller: "SoundSwitch", fps: 40 };
    const m = mount(
      card(model({ progress: { done: ["connect", "lights"], dismissed: false }, connection: receiving, fixtures: 1, lights }), receiving, {
        reason: { name: "Wash 1", message: "SoundSwitch isn't sending Universe 2." },
      }),
    );
    expect(m.find(".guide-reason").textContent).toBe("Wash 1: SoundSwitch isn't sending Universe 2.");
    m.unmount();
  });

  it("once the steps are done lists recording to try, with its coach mark, and closes through dismiss", () => {
    const onCoach = vi.fn();
    const onDismiss = vi.fn();
    const m = mount(card(model({ progress: { done: ["lights", "connect", "move"], dismissed: false } }), waiting, { onCoach, onDismiss }));
    expect(m.find("h2").textContent).toBe("Things to Try");
    expect(m.find(".guide-tries").textContent).toContain("Record a set");
    expect(m.find(".guide-tries").textContent).not.toContain("Describe");
    m.click(m.button("Show Me"));
    expect(onCoach).toHaveBeenCalledWith({ target: "record", text: "Records what SoundSwitch plays, to replay without it" });
    m.click('[aria-label="Close"]');
    expect(onDismiss).toHaveBeenCalled();
    m.unmount();
  });
});

describe("coach mark", () => {
  it.each([
    // element rectangle, window → below?, box left, arrow
    [{ left: 600, top: 10, width: 40, height: 30 }, [1280, 720], true, 600, 20],
    [{ left: 600, top: 620, width: 40, height: 30 }, [1280, 720], false, 600, 20],
    [{ left: 600, top: 570, width: 40, height: 30 }, [1280, 720], true, 600, 20],
    [{ left: 1240, top: 10, width: 36, height: 30 }, [1280, 720], true, 1012, 246],
    [{ left: 2, top: 10, width: 20, height: 30 }, [1280, 720], true, 8, 14],
  ] as const)("for %j in %j sits below %s at %d with its arrow at %d", (rect, [w, h], below, left, arrow) => {
    const p = coachPlacement(rect, w, h);
    expect(p.below).toBe(below);
    expect(p.left).toBe(left);
    expect(p.arrow).toBe(arrow);
    expect(p.ring).toEqual({ left: rect.left - 4, top: rect.top - 4, width: rect.width + 8, height: rect.height + 8 });
    if (below) expect(p.top).toBe(rect.top + rect.height + 12);
    else expect(p.bottom).toBe(h - rect.top + 12);
  });
});

describe("starting-stage picker", () => {
  it("offers the empty stage first, then every venue preset, each with its space and a plan", () => {
    const m = mount(<StagePicker value="wedding" onChange={() => {}} />);
    const options = m.all(".stage-option");
    expect(options.map((o) => o.querySelector(".stage-option-label")!.textContent)).toEqual(["Empty stage", ...venuePresets.map((v) => v.label)]);
    expect(options[0].querySelector(".stage-option-space")!.textContent).toBe("Generic stage");
    expect(options[1].querySelector(".stage-option-space")!.textContent).toBe("Banquet hall");
    expect(m.find<HTMLInputElement>(".stage-option.selected input").value).toBe("wedding");
    expect(m.find("[role=radiogroup]").getAttribute("aria-labelledby")).toBe(m.find(".stage-picker-label").id);
    expect(options.every((o) => o.querySelectorAll(".mini-plan-object").length > 0)).toBe(true);
    m.unmount();
  });

  it("draws tables as circles and turned objects as turned rectangles", () => {
    const plan = miniPlan({
      space: "banquet-hall",
      objects: [
        { id: "t", kind: "cocktail-table", position: [1, 0, 2], rotation: [0, 0, 0] },
        { id: "b", kind: "booth", position: [0, 0, -3], rotation: [0, 30, 0] },
        { id: "h", kind: "booth", position: [0, 0, 0], rotation: [0, 0, 0], hidden: true },
      ] as never,
    });
    expect(plan.shapes.map((s) => [s.kind, s.x, s.z, s.turn])).toEqual([
      ["circle", 1, 2, 0],
      ["rect", 0, -3, 30],
    ]);
    expect(plan.frontZ).toBeGreaterThan(plan.backZ);
  });
});
