import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { moveFixture } from "../show/placement";
import { createShowStore } from "../show/store";
import { makeLibrary } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import { barKey, canSend, createDescribeController, type DescribeDeps, type DescribeOutcome, type DescribeState } from "./controller";
import type { DescribeRequest } from "./request";

const layout = { shape: "row", anchor: "back-wall" };
const PLAN = {
  summary: "Uplights and haze",
  steps: [
    { op: "add_lights", fixture: "generic/uplight-rgbwa-uv", count: 4, layout },
    { op: "show", haze: 0.6 },
    { op: "add_lights", fixture: "generic/spot", count: 2, layout: { shape: "row", anchor: "booth" } },
  ],
};

interface Pending {
  request: DescribeRequest;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

async function setUp() {
  const library = makeLibrary();
  const store = createShowStore({
    library,
    now: () => Date.now(),
    loadShow: () => Promise.resolve({ version: 15, fixtures: [], haze: 0.35, updatedAt: "2026-01-01T00:00:00.000Z" }),
    saveShow: () => Promise.resolve(null),
  });
  store.setActive("a");
  await vi.advanceTimersByTimeAsync(0);
  const pending: Pending[] = [];
  const outcomes: [DescribeOutcome, number][] = [];
  const edits: string[][] = [];
  let applied = 0;
  const deps: DescribeDeps = {
    store,
    library,
    describePlan: (request) => new Promise((resolve, reject) => pending.push({ request, resolve, reject })),
    language: () => "en",
    now: () => Date.now(),
    selection: () => [],
    onEdit: (ids) => edits.push(ids),
    onOutcome: (o, n) => outcomes.push([o, n]),
    onApplied: () => applied++,
  };
  const d = createDescribeController(deps);
  const settle = async () => {
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  };
  return { d, store, pending, outcomes, edits, settle, applied: () => applied };
}

const show = (s: { getSnapshot(): { show: ShowDocument } }) => s.getSnapshot().show;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the describe controller", () => {
  it("asks with the sentence, shows the plan as a trial and applies it as one undo step", async () => {
    const { d, store, pending, outcomes, settle, applied } = await setUp();
    d.open();
    d.setText("  4 uplights along the back wall ");
    d.submit();
    await settle();
    expect(d.getView().state.phase).toBe("busy");
    expect(pending).toHaveLength(1);
    const request = pending[0].request;
    expect(request.sentence).toBe("4 uplights along the back wall");
    expect(request.show.lights).toEqual([]);
    expect(request).not.toHaveProperty("answers");
    vi.advanceTimersByTime(2340);
    pending[0].resolve({ plan: PLAN });
    await settle();
    const state = d.getView().state;
    expect(state).toMatchObject({ phase: "plan", title: "Uplights and haze", on: [true, true, true], changes: true, seconds: 2.3 });
    if (state.phase !== "plan") return;
    expect(state.lines.map((l) => l.kind)).toEqual(["add", "change", "problem"]);
    expect(state.lines[0]).toMatchObject({ text: "4 × Generic RGBWA+UV uplight, 6 channels (RGBWA+UV)", detail: "along the back wall", channels: "U 1 1–24" });
    expect(state.added).toHaveLength(4);
    expect(store.getSnapshot().trying).toBe(true);
    expect(show(store).fixtures).toHaveLength(4);

    // Enter on the unchanged sentence applies
    expect(barKey("Enter", d.getView())).toBe("apply");
    d.apply();
    expect(d.getView().state.phase).toBe("closed");
    expect(outcomes).toEqual([["applied", 3]]);
    expect(applied()).toBe(1);
    expect(show(store).fixtures).toHaveLength(4);
    store.undo();
    expect(show(store).fixtures).toHaveLength(0);
    expect(show(store).haze).toBe(0.35);
  });

  it("drops a late answer after a newer ask, and after Escape while busy", async () => {
    const { d, store, pending, outcomes, settle } = await setUp();
    d.open();
    d.run("first");
    await settle();
    d.run("second");
    await settle();
    pending[0].resolve({ plan: PLAN });
    await settle();
    expect(d.getView().state.phase).toBe("busy");
    pending[1].reject({ code: "offline", message: "" });
    await settle();
    expect(d.getView().state).toEqual({ phase: "error", title: "Couldn't reach lumiko's server", hint: "Check the internet connection and try again." });
    expect(outcomes).toEqual([["failed", 0]]);

    d.run("third");
    await settle();
    expect(barKey("Escape", d.getView())).toBe("close");
    d.close();
    pending[2].resolve({ plan: PLAN });
    await settle();
    expect(d.getView().state.phase).toBe("closed");
    expect(store.getSnapshot().trying).toBe(false);
    expect(show(store).fixtures).toHaveLength(0);
  });

  it("updates the trial when a step is switched off, and locks the steps after a hand edit", async () => {
    const { d, store, pending, settle } = await setUp();
    d.open();
    d.run("plan");
    await settle();
    pending[0].resolve({ plan: PLAN });
    await settle();
    d.toggleStep(1);
    let state = d.getView().state;
    expect(state).toMatchObject({ phase: "plan", on: [true, false, true], changes: true });
    expect(show(store).haze).toBe(0.35);
    if (state.phase === "plan") expect(state.lines).toHaveLength(3);
    d.toggleStep(1);
    expect(show(store).haze).toBe(0.6);

    const light = show(store).fixtures[0];
    store.commit((s) => moveFixture(s, light.id, [1, 0, 0], light.rotation, () => undefined));
    expect(d.getView().stepsLocked).toBe(true);
    d.toggleStep(0);
    state = d.getView().state;
    expect(state).toMatchObject({ on: [true, true, true] });

    // the trial ends elsewhere (undo past it): the bar goes idle
    store.undo();
    store.undo();
    expect(store.getSnapshot().trying).toBe(false);
    expect(d.getView().state.phase).toBe("idle");
  });

  it("answers a question with the same sentence, and shows the cards of failures", async () => {
    const { d, pending, outcomes, settle, edits } = await setUp();
    d.open();
    d.run("lights on the truss");
    await settle();
    pending[0].resolve({ plan: { steps: [{ op: "ask", question: "Which truss?", options: ["Front", "Back"] }] } });
    await settle();
    expect(d.getView().state).toEqual({ phase: "ask", question: "Which truss?", options: ["Front", "Back"] });
    d.answer("Back");
    await settle();
    expect(pending[1].request).toMatchObject({ sentence: "lights on the truss", answers: [{ question: "Which truss?", answer: "Back" }] });
    pending[1].resolve({ plan: null });
    await settle();
    expect(d.getView().state).toMatchObject({ phase: "error", title: "Couldn't make a plan for that" });
    d.run("again");
    await settle();
    expect(pending[2].request).not.toHaveProperty("answers");
    pending[2].reject({ code: "quota", message: "", resets: "2027-01-05" });
    await settle();
    expect(d.getView().state).toEqual({ phase: "error", title: "Describe limit reached", hint: "More on 5 Jan 2027." });
    expect(outcomes).toEqual([["asked", 1], ["no_plan", 0], ["failed", 0]]);
    d.discard();
    expect(d.getView().state.phase).toBe("idle");
    expect(edits).toEqual([]);
  });

  it.each<[string, string, string, boolean, string | null]>([
    ["Enter on a changed sentence asks again", "plan", "other", true, "submit"],
    ["Enter while busy does nothing", "busy", "x", false, null],
    ["Escape during a plan discards", "plan", "x", true, "discard"],
    ["Escape when idle closes", "idle", "", false, "close"],
  ])("keys: %s", (_, phase, text, changes, want) => {
    const state = phase === "plan" ? { phase, title: "", lines: [], on: [], added: [], changes, seconds: 0 } : { phase };
    const view = { state: state as never, text, asked: "x", stepsLocked: false };
    expect(barKey(text === "" ? "Escape" : want === "discard" ? "Escape" : "Enter", view)).toBe(want);
  });

  it("offers the send button only for a new sentence", () => {
    const plan: DescribeState = { phase: "plan", title: "", lines: [], on: [], added: [], changes: true, seconds: 0 };
    expect(canSend({ state: plan, text: " x ", asked: "x", stepsLocked: false })).toBe(false);
    expect(canSend({ state: plan, text: "y", asked: "x", stepsLocked: false })).toBe(true);
    expect(canSend({ state: { phase: "busy" }, text: "y", asked: "x", stepsLocked: false })).toBe(false);
    expect(canSend({ state: { phase: "idle" }, text: "  ", asked: "", stepsLocked: false })).toBe(false);
  });
});
