import { describe, expect, it } from "vitest";
import { migrateShow, ShowReadError } from "./migrate";

describe("migrateShow", () => {
  it.each([
    [null, "show.json is damaged"],
    [[], "show.json is damaged"],
    ["{}", "show.json is damaged"],
    [15, "show.json is damaged"],
    [{ fixtures: [] }, "show.json has no version: it is damaged or not a lumiko stage"],
    [{ version: 0 }, "show.json has no version: it is damaged or not a lumiko stage"],
    [{ version: 2.5 }, "show.json has no version: it is damaged or not a lumiko stage"],
    [{ version: "15" }, "show.json has no version: it is damaged or not a lumiko stage"],
    [{ version: 16 }, "show.json is from a newer lumiko (stage version 16, this one reads up to 15)"],
    [{ version: 7 }, "show.json is version 7 and this lumiko can't upgrade it"],
    [{ version: 1 }, "show.json is version 1 and this lumiko can't upgrade it"],
  ])("refuses %j", (value, message) => {
    expect(() => migrateShow(value)).toThrow(new ShowReadError(message));
  });

  it.each([8, 9, 10, 11, 12, 13, 14, 15])("brings version %i to 15 without changing its input", (version) => {
    const input = { version, fixtures: [], haze: 0.5, extra: { a: 1 } };
    const copy = structuredClone(input);
    const out = migrateShow(input);
    expect(out).toEqual({ ...input, version: 15 });
    expect(input).toEqual(copy);
  });

  it("turns the looks of a version 8 document into scenes", () => {
    const out = migrateShow({
      version: 8,
      fixtures: [],
      looks: [
        { id: "a", name: "Red", fixtureIds: ["f1", "f2"], intensity: 0.8, color: [255, 0, 0], aim: [0, 1, 2], fadeIn: 1 },
        { id: "b", name: "Odd", fixtureIds: "f1", intensity: 1 },
        "not a look",
        [1, 2],
      ],
    });
    expect(out).not.toHaveProperty("looks");
    expect(out.scenes).toEqual([
      {
        id: "a",
        name: "Red",
        fadeIn: 1,
        lights: [
          { fixtureId: "f1", intensity: 0.8, color: [255, 0, 0], strobe: null, point: [0, 1, 2], movement: null },
          { fixtureId: "f2", intensity: 0.8, color: [255, 0, 0], strobe: null, point: [0, 1, 2], movement: null },
        ],
      },
      { id: "b", name: "Odd", lights: "f1" },
      "not a look",
      [1, 2],
    ]);
    expect(out.version).toBe(15);
  });

  it("keeps looks that are not a list as they are, and adds no scenes without looks", () => {
    expect(migrateShow({ version: 9, fixtures: [], looks: { x: 1 } }).scenes).toEqual({ x: 1 });
    expect(migrateShow({ version: 9, fixtures: [] })).not.toHaveProperty("scenes");
    // version 10 and later have no looks step: a stray member stays for the reader to drop
    expect(migrateShow({ version: 10, fixtures: [], looks: [] })).toHaveProperty("looks");
  });
});
