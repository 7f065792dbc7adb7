import { describe, expect, it } from "vitest";
import type { LookSlot } from "../api";
import { assignLooks, bankForNew, errorSentence, lastSend, lastSendLabel, pendingScenes, sceneStanding, slotLabel, type HistoryEntry } from "./sendModel";

/** Slots 1..128 of a venue: the listed ones empty, `own` ones holding lumiko's looks, the rest the DJ's. */
function slots(empty: number[], own: Record<number, string> = {}): LookSlot[] {
  return Array.from({ length: 128 }, (_, i) => {
    const number = i + 1;
    return { number, name: empty.includes(number) ? "" : `Look ${number}`, empty: empty.includes(number), own: number in own, fingerprint: own[number] ?? null, bank: number > 96 ? "Club" : "" };
  });
}
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("slots for scenes", () => {
  it("sends changed scenes back to their slots whatever bank new ones go to", () => {
    const list = slots(range(40, 64), { 33: "a", 34: "b", 35: "c" });
    const items = ["x", "y", "z"].map((id, i) => ({ id, back: 33 + i }));
    const given = assignLooks(items, list, 2);
    expect([...given.values()]).toEqual([33, 34, 35].map((slot) => ({ slot, update: true })));
  });

  it("takes the bank with the most room when none has enough, and leaves the rest without a slot", () => {
    const list = slots([70]);
    const items = [
      { id: "a", back: null },
      { id: "b", back: null },
    ];
    const bank = bankForNew(items, list);
    expect(bank).toBe(3);
    expect([...assignLooks(items, list, bank).values()].map((a) => a.slot)).toEqual([70, null]);
  });

  it.each([
    ["the first bank with room for every new scene", slots([...range(33, 34), ...range(65, 70)]), 3, [], 3],
    ["a back slot is no room for new scenes", slots([33, 34, 65, 66]), 2, [{ id: "back", back: 34 }], 3],
  ])("bank: %s", (_, list, fresh, backs, expected) => {
    const items = [...Array.from({ length: fresh }, (_, i) => ({ id: `n${i}`, back: null })), ...backs];
    expect(bankForNew(items, list)).toBe(expected);
  });

  it("labels slots by bank number or the bank's own name", () => {
    expect([slotLabel(1), slotLabel(40), slotLabel(97, "Club")]).toEqual(["Bank 1 · 1", "Bank 2 · 8", "Club · 1"]);
  });
});

describe("standings", () => {
  const mark = { project: "/p", venue: "V", slot: 7, fingerprint: "0123456789abcdef" };
  it.each([
    ["own slot, all three fingerprints equal", slots([], { 7: "0123456789abcdef" }), "0123456789abcdef", { state: "sent", back: 7, taken: false }],
    ["own slot, the scene changed", slots([], { 7: "0123456789abcdef" }), "fedcba9876543210", { state: "changed", back: 7, taken: false }],
    ["the slot emptied", slots([7]), "0123456789abcdef", { state: "new", back: 7, taken: false }],
    ["SoundSwitch wrote its own look there", slots([]), "0123456789abcdef", { state: "new", back: null, taken: true }],
  ])("%s", (_, list, print, expected) => {
    expect(sceneStanding(mark, print, "/p", "V", list)).toEqual(expected);
  });

  it("a mark of another venue stands new", () => {
    expect(sceneStanding(mark, "x", "/p", "W", slots([7]))).toEqual({ state: "new", back: null, taken: false });
  });
});

describe("pending count", () => {
  const scenes = [
    { id: "a", lights: [1] },
    { id: "b", lights: [] },
    { id: "c", lights: [1] },
  ];
  const looks = new Map([
    ["a", { nothing: false }],
    ["b", { nothing: true }],
    ["c", { nothing: false }],
  ]);
  it.each([
    ["no project exists: scenes with lights", [{ exists: false }], null, null, 2],
    ["no standing yet: no number", [{ exists: true }], looks, null, null],
    ["sendable and not sent", [{ exists: true }], looks, new Map([["a", { state: "sent" as const, back: 1, taken: false }]]), 1],
  ])("%s", (_, projects, l, standings, expected) => {
    expect(pendingScenes(scenes, projects, l, standings)).toBe(expected);
  });
});

describe("history and messages", () => {
  const entry = (atMs: number, undone: boolean, names: string[]): HistoryEntry => ({
    atMs,
    looks: names.map((name, i) => ({ venue: "V", slot: i + 1, name })),
    autoloops: [],
    undoneAtMs: undone ? atMs + 1 : null,
  });
  it("the last send skips undone ones", () => {
    expect(lastSend([entry(1, false, ["A"]), entry(2, true, ["B"])])?.atMs).toBe(1);
    expect(lastSend([entry(2, true, ["B"])])).toBeNull();
    expect([lastSendLabel(entry(1, false, ["Red"])), lastSendLabel(entry(1, false, ["A", "B"]))]).toEqual(["“Red”", "2 scenes"]);
  });

  it.each([
    [{ kind: "slot-taken", message: "x" }, "scenes", "One of those slots holds a Static Look now. The scenes moved to the next empty slots; send again."],
    [{ kind: "slot-taken", message: "x" }, "autoloops", "One of those autoloops is yours in SoundSwitch now, so lumiko kept it. Nothing was changed; choose another slot."],
    [{ kind: "backup-missing", message: "the backup is gone" }, "scenes", "the backup is gone"],
    [{ kind: "toString", message: "own message" }, "scenes", "own message"],
  ] as const)("%j for %s", (error, kind, sentence) => {
    expect(errorSentence(error, kind)).toBe(sentence);
  });
});
