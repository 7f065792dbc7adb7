import { describe, expect, it } from "vitest";
import type { GuideProgress, Status } from "../api";
import type { ConnectionState } from "../live/connection";
import { UniverseStore } from "../live/universes";
import { TRANSLATIONS } from "../shell/i18n";
import { STEP_NAMES } from "./GuideCard";
import { type GuideInputs, guideModel, joinProblems, lightProblems, type LightState, selectedReason } from "./guideModel";
import { arrivingUniverses, lightStates, MOVING_MS, updateWatermarks, WATCH_MS, type Watermark } from "./lightStates";

const receiving: ConnectionState = { kind: "receiving", controller: "SoundSwitch", fps: 40 };
const waiting: ConnectionState = { kind: "waiting" };
const guide = (done: string[] = [], dismissed = false): GuideProgress => ({ done, dismissed });
const states = (...list: LightState["kind"][]) => new Map(list.map((kind, i) => [`f${i}`, (kind === "beyond" ? { kind, upTo: 120 } : { kind }) as LightState]));

const inputs = (over: Partial<GuideInputs>): GuideInputs => ({
  progress: guide(),
  seenLive: false,
  connection: waiting,
  replaying: false,
  settled: true,
  fixtures: 0,
  lights: new Map(),
  ...over,
});

const order = (m: ReturnType<typeof guideModel>) => m.steps.map((s) => `${s.step}:${s.state}`).join(" ");

describe("guide model", () => {
  it.each([
    ["a fresh guide, no fixtures, no controller", inputs({}), "lights:current connect:todo move:todo", []],
    ["SoundSwitch seen: connect achieved before anything is stored", inputs({ seenLive: true }), "connect:done lights:current move:todo", ["connect"]],
    ["connect stored first", inputs({ progress: guide(["connect"]) }), "connect:done lights:current move:todo", []],
    ["fixtures placed while waiting", inputs({ fixtures: 2, lights: states("idle", "idle") }), "lights:done connect:current move:todo", ["lights"]],
    ["the show not loaded yet counts no fixtures", inputs({ settled: false, fixtures: 2 }), "lights:current connect:todo move:todo", []],
    ["receiving and moving", inputs({ connection: receiving, fixtures: 2, lights: states("moving", "quiet") }), "lights:done connect:done move:done", ["connect", "lights", "move"]],
    ["a fixture's universe missing keeps move", inputs({ connection: receiving, fixtures: 2, lights: states("moving", "missing") }), "lights:done connect:done move:current", ["connect", "lights"]],
    ["a fixture past the channels used keeps move", inputs({ connection: receiving, fixtures: 2, lights: states("moving", "beyond") }), "lights:done connect:done move:current", ["connect", "lights"]],
    ["nothing moves yet", inputs({ connection: receiving, fixtures: 1, lights: states("quiet") }), "lights:done connect:done move:current", ["connect", "lights"]],
    ["a replay never counts as moving", inputs({ connection: receiving, replaying: true, fixtures: 1, lights: states("moving") }), "lights:done connect:done move:current", ["connect", "lights"]],
    ["stored order wins over achieved now", inputs({ progress: guide(["move", "lights"]), connection: receiving }), "move:done lights:done connect:done", ["connect"]],
  ])("%s: %s, newly done %j", (_, given, expected, newly) => {
    const model = guideModel(given);
    expect(order(model)).toBe(expected);
    expect(model.newlyDone).toEqual(newly);
  });

  it.each([
    ["no guide", null, false],
    ["dismissed", guide([], true), false],
    ["open, steps left", guide(["lights"]), true],
    ["steps done, one thing left to try", guide(["lights", "connect", "move", "record"]), true],
    ["steps done and both tried", guide(["lights", "connect", "move", "record", "describe"]), false],
  ])("with %s the card shows: %s", (_, progress, visible) => {
    const model = guideModel(inputs({ progress }));
    expect(model.visible).toBe(visible);
  });

  it("a build that offers only recording hides the card once every step is done and a set recorded", () => {
    const model = guideModel(inputs({ progress: guide(["lights", "connect", "move", "record"]), available: ["record"] }));
    expect(model.tries).toEqual([{ item: "record", done: true }]);
    expect(model.visible).toBe(false);
  });

  it("once every step is done lists the things to try with what was tried", () => {
    const model = guideModel(inputs({ progress: guide(["lights", "connect", "move", "describe"]) }));
    expect(model.allStepsDone).toBe(true);
    expect(model.current).toBeNull();
    expect(model.tries).toEqual([
      { item: "record", done: false },
      { item: "describe", done: true },
    ]);
  });

  it("counts the fixtures that get nothing", () => {
    expect(guideModel(inputs({ fixtures: 3, lights: states("missing", "beyond", "quiet") })).troubled).toBe(2);
  });
});

/** A store with one universe whose channels were set at the given page times. */
function storeWith(port: number, channels: Record<number, [value: number, at: number]>): UniverseStore {
  const store = new UniverseStore();
  const data = new Uint8Array(512);
  const changedAt = new Float64Array(512);
  for (const [ch, [value, at]] of Object.entries(channels)) {
    data[Number(ch) - 1] = value;
    changedAt[Number(ch) - 1] = at;
  }
  store.universes.set(port, { data, length: 512, changedAt });
  return store;
}

const light = (id: string, address: number, footprint = 4, universe = 0) => ({ id, universe, address, footprint });

describe("light states", () => {
  const now = 500_000;
  const old = 1;
  it.each([
    ["no universe arrives", [], storeWith(0, {}), new Map(), light("a", 1), { kind: "idle" }],
    ["another universe arrives", [1], storeWith(1, {}), new Map(), light("a", 1), { kind: "missing" }],
    ["its universe arrives without data here", [0], new UniverseStore(), new Map(), light("a", 1), { kind: "missing" }],
    ["a channel changed 2.9 s ago", [0], storeWith(0, { 4: [200, now - MOVING_MS + 100] }), new Map(), light("a", 1), { kind: "moving" }],
    ["the change past its last channel", [0], storeWith(0, { 5: [200, now - 100] }), new Map(), light("a", 1), { kind: "quiet" }],
    ["a change 3 s ago", [0], storeWith(0, { 2: [200, now - MOVING_MS] }), new Map(), light("a", 1), { kind: "quiet" }],
    ["address 300 after two minutes of 120 as the highest", [0], storeWith(0, { 120: [9, old] }), new Map([[0, { since: now - WATCH_MS, highest: 120 }]]), light("a", 300), { kind: "beyond", upTo: 120 }],
    ["address 300 before two minutes", [0], storeWith(0, { 120: [9, old] }), new Map([[0, { since: now - WATCH_MS + 1, highest: 120 }]]), light("a", 300), { kind: "quiet" }],
    ["address 120 itself", [0], storeWith(0, { 120: [9, old] }), new Map([[0, { since: now - WATCH_MS, highest: 120 }]]), light("a", 120), { kind: "quiet" }],
    ["a footprint past 512 reads up to 512", [0], storeWith(0, { 512: [9, now - 10] }), new Map(), light("a", 510, 16), { kind: "moving" }],
  ] as [string, number[], UniverseStore, Map<number, Watermark>, ReturnType<typeof light>, LightState][])(
    "%s",
    (_, arriving, store, marks, fixture, expected) => {
      expect(lightStates([fixture], new Set(arriving), store, marks, now).get(fixture.id)).toEqual(expected);
    },
  );

  it("watermarks keep the highest channel ever non-zero and forget universes that went", () => {
    let marks = updateWatermarks(new Map(), storeWith(0, { 7: [1, 1], 3: [5, 1] }), 1000);
    expect(marks.get(0)).toEqual({ since: 1000, highest: 7 });
    marks = updateWatermarks(marks, storeWith(0, { 3: [5, 1] }), 2000);
    expect(marks.get(0)).toEqual({ since: 1000, highest: 7 });
    marks = updateWatermarks(marks, storeWith(0, { 90: [1, 1] }), 3000);
    expect(marks.get(0)).toEqual({ since: 1000, highest: 90 });
    marks = updateWatermarks(marks, storeWith(2, {}), 4000);
    expect([...marks.keys()]).toEqual([2]);
    expect(marks.get(2)).toEqual({ since: 4000, highest: 0 });
  });

  it("live, a universe arrives while the node saw it in the last 3 s; in a replay, every one in the store", () => {
    const status = {
      source: "live",
      node: { universes: [{ portAddress: 1, lastSeenMsAgo: 2999 }, { portAddress: 2, lastSeenMsAgo: 3000 }] },
    } as unknown as Status;
    expect([...arrivingUniverses(status, storeWith(5, {}))]).toEqual([1]);
    expect([...arrivingUniverses({ ...status, source: "replay" }, storeWith(5, {}))]).toEqual([5]);
    expect(arrivingUniverses(null, storeWith(5, {})).size).toBe(0);
  });
});

describe("why a fixture gets nothing", () => {
  const fixtures = [
    { id: "a", name: "Wash 1", universe: 1 },
    { id: "b", name: "Spot 1", universe: 0 },
    { id: "c", name: "Par 1", universe: 0 },
  ];
  const say = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k]));

  it.each<[string, LightState, string[]]>([
    ["a universe that doesn't arrive, named from 1", { kind: "missing" }, ["universe-missing: SoundSwitch isn't sending Universe 2."]],
    [
      "an address past what the controller used",
      { kind: "beyond", upTo: 120 },
      ["past-sent: Nothing has reached its channels yet: SoundSwitch has used up to channel 120. If it should be on, check its address."],
    ],
    ["a moving fixture", { kind: "moving" }, []],
    ["a quiet fixture", { kind: "quiet" }, []],
    ["no DMX at all", { kind: "idle" }, []],
  ])("%s", (_, state, expected) => {
    const problems = lightProblems(new Map([["a", state]]), fixtures, say);
    expect((problems.get("a") ?? []).map((p) => `${p.kind}: ${p.message}`)).toEqual(expected);
  });

  it("joins them after the patch's problems, and names the selected fixture's first reason", () => {
    const signal = lightProblems(new Map<string, LightState>([["a", { kind: "missing" }], ["b", { kind: "quiet" }]]), fixtures, say);
    const patch = new Map([["a", [{ kind: "shared-address", message: "Same address as Wash 2" }]], ["c", [{ kind: "overlap", message: "Overlaps" }]]]);
    expect([...joinProblems(patch, signal)].map(([id, list]) => [id, list.map((p) => p.kind)])).toEqual([
      ["a", ["shared-address", "universe-missing"]],
      ["c", ["overlap"]],
    ]);
    expect(selectedReason("a", signal, fixtures)).toEqual({ name: "Wash 1", message: "SoundSwitch isn't sending Universe 2." });
    expect(selectedReason("b", signal, fixtures)).toBeNull();
    expect(selectedReason(null, signal, fixtures)).toBeNull();
  });
});

describe("the guide card's step names", () => {
  it("are each language's own words, as the headings under them are", () => {
    const english = (key: string) => key.slice(key.indexOf("\u0004") + 1);
    const untranslated = Object.entries(TRANSLATIONS).flatMap(([language, table]) =>
      Object.values(STEP_NAMES)
        .filter((key) => table[key] === english(key))
        .map((key) => `${language}: “${english(key)}”`),
    );
    expect(untranslated).toEqual([]);
  });
});
