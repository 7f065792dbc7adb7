import { describe, expect, it } from "vitest";
import { checkPlan, cutText } from "./check";

const layout = { shape: "row", anchor: "back-wall" };
const lights = (extra: object = {}) => ({ op: "add_lights", fixture: "generic/spot", count: 2, layout, ...extra });
const stepsOf = (value: unknown) => {
  const out = checkPlan(value);
  return out.plan ? out.plan.steps : null;
};

describe("checkPlan", () => {
  it("keeps the first 12 of 15 valid steps", () => {
    const steps = Array.from({ length: 15 }, (_, i) => lights({ count: i + 1 }));
    expect(stepsOf({ steps })!.map((s) => (s as { count: number }).count)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });

  it("keeps only the question when an ask comes among other steps", () => {
    const ask = { op: "ask", question: "Which wall?", options: ["Back", "Left"] };
    expect(stepsOf({ steps: [lights(), ask, { ...ask, question: "Again?" }] })).toEqual([ask]);
  });

  it.each<[string, unknown, unknown]>([
    ["six options keep four", ["a", "b", "c", "d", "e", "f"], ["a", "b", "c", "d"]],
    ["blank options are dropped", [" a ", "  ", "b", 7], ["a", "b"]],
    ["one option drops the step", ["only"], null],
  ])("ask: %s", (_, options, want) => {
    const steps = stepsOf({ steps: [{ op: "ask", question: " Where? ", options }] });
    expect(steps === null ? null : (steps[0] as { options: string[] }).options).toEqual(want);
  });

  it.each<[string, object, object | null]>([
    ["a count of 100 becomes 64", { count: 100 }, { count: 64 }],
    ["a count of 0 becomes 1", { count: 0 }, { count: 1 }],
    ["a count that isn't a number becomes 1", { count: Number.NaN }, { count: 1 }],
    ["a count of 2.5 rounds up", { count: 2.5 }, { count: 3 }],
    ["a spacing of 45 becomes 30", { layout: { ...layout, spacing: 45 } }, { layout: { ...layout, spacing: 30 } }],
    ["a negative span is dropped", { layout: { ...layout, span: -1 } }, { layout }],
    ["an unknown mount is dropped", { mount: "ceiling" }, { mount: undefined }],
    ["a universe past 32767 is dropped", { universe: 40000 }, { universe: undefined }],
    ["an object anchor keeps its name", { layout: { shape: "pair", anchor: { object: " Left sub " } } }, { layout: { shape: "pair", anchor: { object: "Left sub" } } }],
    ["an unknown shape drops the step", { layout: { ...layout, shape: "spiral" } }, null],
    ["no fixture drops the step", { fixture: "  " }, null],
  ])("add_lights: %s", (_, extra, want) => {
    const steps = stepsOf({ steps: [lights(extra)] });
    if (want === null) return expect(steps).toBeNull();
    for (const [k, v] of Object.entries(want)) {
      if (v === undefined) expect(steps![0]).not.toHaveProperty(k);
      else expect(steps![0]).toHaveProperty(k, v);
    }
  });

  it.each<[string, object, object | null]>([
    ["move z −45 keeps only z −30", { op: "move", target: { kind: "truss" }, by: { x: 0, z: -45 } }, { by: { z: -30 } }],
    ["move without by or a valid to is dropped", { op: "move", target: { kind: "truss" }, to: { anchor: "booth" } }, null],
    ["repatch with only a target is dropped", { op: "repatch", target: { category: "uplight" } }, null],
    ["repatch start 600 is dropped, the step kept", { op: "repatch", target: { category: "uplight" }, start: 600, universe: 1 }, { universe: 1 }],
    ["a target of nothing is dropped", { op: "remove", target: { category: "fog" } }, null],
    ["haze is clamped to 1", { op: "show", haze: 1.4 }, { haze: 1 }],
    ["a show step without a change is dropped", { op: "show", space: " " }, null],
    ["params from a key and value list", { op: "add_objects", kind: "box", count: 1, layout, params: [{ key: "w", value: 2 }, { key: "x", value: {} }] }, { params: { w: 2 } }],
  ])("%s", (_, step, want) => {
    const steps = stepsOf({ steps: [step] });
    if (want === null) return expect(steps).toBeNull();
    expect(steps![0]).toMatchObject(want);
    if ("start" in step) expect(steps![0]).not.toHaveProperty("start");
    if ("by" in want) expect((steps![0] as { by: object }).by).toEqual((want as { by: object }).by);
  });

  it("answers no plan with the service's reason, and for values that aren't plans", () => {
    expect(checkPlan({ steps: [{ op: "dance" }], cannot: "  Lumiko can't book a DJ.  " })).toEqual({ plan: null, cannot: "Lumiko can't book a DJ." });
    for (const value of [null, [], { steps: {} }, "plan"]) expect(checkPlan(value)).toEqual({ plan: null });
    expect(checkPlan({ steps: [lights()] })).toMatchObject({ plan: { summary: "" } });
  });

  it("cuts long texts at the last whole character, never inside a surrogate pair", () => {
    const question = "a".repeat(119) + "🎛️ deck";
    const steps = stepsOf({ steps: [{ op: "ask", question, options: ["x".repeat(119) + "😀", "b"] }] })!;
    const ask = steps[0] as { question: string; options: string[] };
    expect(ask.question).toBe("a".repeat(119));
    expect(ask.options[0]).toBe("x".repeat(119));
    // what goes back to the service as an answer is well-formed JSON text
    expect(() => decodeURIComponent(encodeURIComponent(JSON.stringify(ask)))).not.toThrow();
    expect(cutText("ab😀", 4)).toBe("ab😀");
    expect(cutText("ab\ud83d", 10)).toBe("ab\ufffd");
  });
});
