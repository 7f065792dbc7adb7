// Wheels of many slots: a conversion reads a wheel's slots once, however many capabilities name them, and a GDTF
// wheel of more slots than a DMX channel can select is refused as damaged. The descriptions come from the crafted
// file's generator, at sizes far below the cap.
import { describe, expect, it } from "vitest";
import { craftedDescription } from "../../../e2e/gdtf-archives.mjs";
import { importGdtf, importText } from "./fixtureFile";
import { gdtfToOpenFixture, MAX_WHEEL_SLOTS } from "./gdtf";
import { convertOpenFixture, type OflRecord } from "./ofl";

/** Counts the reads of the wheel's slots by their position from now on. */
function countSlotReads(record: OflRecord, wheel: string): () => number {
  let reads = 0;
  const w = record.wheels![wheel];
  w.slots = new Proxy(w.slots!, {
    get(target, key, receiver) {
      if (typeof key === "string" && /^\d+$/.test(key)) reads++;
      return Reflect.get(target, key, receiver);
    },
  });
  return () => reads;
}

const SLOTS = 3000;

/** A moving head whose colour wheel channel turns the wheel over its first values and selects `sets` slots after. */
function turningWheel(sets: number): OflRecord {
  const selecting = Array.from({ length: sets }, (_, k) => ({
    dmxRange: [k + 1, k + 1] as [number, number],
    type: "WheelSlot",
    wheel: "Color Wheel",
    slotNumber: 1 + Math.round((k * (SLOTS - 1)) / Math.max(1, sets - 1)),
  }));
  return {
    name: "Turning Spot",
    categories: ["Moving Head"],
    wheels: { "Color Wheel": { slots: Array.from({ length: SLOTS }, (_, i) => ({ type: "Color", name: `C${i + 1}`, colors: ["#ff0000"] })) } },
    availableChannels: {
      Pan: { capability: { type: "Pan" } },
      Tilt: { capability: { type: "Tilt" } },
      "Color Wheel": { capabilities: [{ dmxRange: [0, 0], type: "WheelRotation", wheel: "Color Wheel", speed: "slow CW" }, ...selecting] },
    },
    modes: [{ name: "3ch", channels: ["Pan", "Tilt", "Color Wheel"] }],
  };
}

const gdtfRecord = (sets: number) => gdtfToOpenFixture(craftedDescription({ slots: SLOTS, sets })).fixture as OflRecord;

describe("a wheel of many slots", () => {
  it.each([
    ["a GDTF colour channel whose 2 channel sets name slots", () => gdtfRecord(2), 2, `Colour ${SLOTS}`],
    ["a GDTF colour channel whose 255 channel sets name slots", () => gdtfRecord(255), 255, `Colour ${SLOTS}`],
    ["a channel that turns the wheel first and selects 2 slots", () => turningWheel(2), 2, `C${SLOTS}`],
    ["a channel that turns the wheel first and selects 255 slots", () => turningWheel(255), 255, `C${SLOTS}`],
  ])("%s: the conversion reads its slots once", (_what, make, sets, last) => {
    const record = make();
    const reads = countSlotReads(record, "Color Wheel");
    const result = convertOpenFixture(record, { library: "gdtf", key: "k", manufacturer: "Crafted", id: "user/crafted" });
    if ("skip" in result) throw new Error(result.skip);
    expect(reads()).toBeLessThanOrEqual(SLOTS);
    const wheel = result.def.wheels?.colorWheel;
    expect(wheel?.ranges.filter((r) => r.kind === "slot")).toHaveLength(sets);
    expect(wheel?.slots.at(-1)?.name).toBe(last);
  });

  it("refuses a GDTF wheel of more slots than a DMX channel can select as damaged, and converts one at the bound", () => {
    const refused = importGdtf(craftedDescription({ slots: MAX_WHEEL_SLOTS + 1, sets: 2 }));
    expect("error" in refused && importText(refused.error)).toBe(
      "This fixture can't be used: its wheel “Colors” has 65537 slots, more than a DMX channel can select (65536), so the file is damaged.",
    );
    const kept = importGdtf(craftedDescription({ slots: MAX_WHEEL_SLOTS, sets: 256 }));
    if ("error" in kept) throw new Error(importText(kept.error));
    const wheel = kept.def.wheels?.colorWheel;
    expect(wheel?.slots).toHaveLength(256);
    expect([wheel?.slots[0].name, wheel?.slots.at(-1)?.name]).toEqual(["Colour 1", `Colour ${MAX_WHEEL_SLOTS}`]);
  });
});
