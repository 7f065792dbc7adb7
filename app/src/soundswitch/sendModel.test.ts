import { describe, expect, it } from "vitest";
import type { AutoloopSlot, LookSlot } from "../api";
import type { SentMark } from "../show/scenes";
import {
  assignAutoloops,
  assignLooks,
  autoloopSlotLabel,
  bankForNew,
  errorSentence,
  lastSend,
  lastSendLabel,
  loopMarkLabel,
  loopStanding,
  notSentLines,
  pendingAutoloops,
  pendingScenes,
  sceneStanding,
  slotLabel,
  type HistoryEntry,
  type Standing,
} from "./sendModel";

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
    state: "completed",
  });
  it("the last send skips undone ones", () => {
    expect(lastSend([entry(1, false, ["A"]), entry(2, true, ["B"])])?.atMs).toBe(1);
    expect(lastSend([entry(2, true, ["B"])])).toBeNull();
    expect([lastSendLabel(entry(1, false, ["Red"])), lastSendLabel(entry(1, false, ["A", "B"]))]).toEqual(["“Red”", "2 scenes"]);
  });

  it.each([
    [{ kind: "slot-taken", message: "x" }, "scenes", "One of those slots holds a Static Look now. The scenes moved to the next empty slots; send again."],
    [{ kind: "slot-taken", message: "x" }, "autoloops", "One of those autoloops is yours in SoundSwitch now, so lumiko kept it. Nothing was changed; choose another slot."],
    [{ kind: "backup-missing", message: "the backup is gone" }, "scenes", "lumiko couldn’t finish that. Close this and try again. (the backup is gone)"],
    [{ kind: "cant-tell-if-running", message: "Can’t tell whether SoundSwitch is open." }, "scenes", "Can’t tell whether SoundSwitch is open."],
    [
      { kind: "unknown-version", message: "the project is from SoundSwitch 2.10.2; lumiko knows 2.11" },
      "autoloops",
      "This project was saved by SoundSwitch 2.10, and lumiko sends only to projects of SoundSwitch 2.11. lumiko can read and import it; to send, open it in SoundSwitch 2.11, save it and quit SoundSwitch.",
    ],
    [{ kind: "unknown-version", message: "the project is from SoundSwitch 2.12.0; lumiko knows 2.11" }, "scenes", "This project is from a SoundSwitch version lumiko doesn’t know yet."],
    [{ kind: "unknown-version", message: "the project doesn't say its SoundSwitch version" }, "scenes", "This project is from a SoundSwitch version lumiko doesn’t know yet."],
    [
      { kind: "check", message: "the new venue file failed a check (a sub-version lumiko doesn't write); nothing was written" },
      "autoloops",
      "An autoloop in one of those slots was saved by an older SoundSwitch, and lumiko doesn’t replace it. Nothing was changed; choose an empty slot. (the new venue file failed a check (a sub-version lumiko doesn't write); nothing was written)",
    ],
    [
      { kind: "check", message: "the new venue file failed a check (a list too long); nothing was written" },
      "scenes",
      "lumiko stopped the send: what it would write failed a check. Nothing was changed; try again, and send a problem report if it happens again. (the new venue file failed a check (a list too long); nothing was written)",
    ],
    [{ kind: "toString", message: "own message" }, "scenes", "lumiko couldn’t finish that. Close this and try again. (own message)"],
    [{ kind: "io", message: "SoundSwitch's folder can't be read." }, "scenes", "SoundSwitch's folder can't be read."],
    [{ kind: "invalid", message: "the look can't be sent: name" }, "scenes", "lumiko couldn’t build that send. Nothing was changed. (the look can't be sent: name)"],
    [
      { kind: "another-send-running", message: "/b/log.json: a send of another lumiko (process 42) into this project hasn't ended" },
      "autoloops",
      "Another lumiko on this computer is sending into this project. Nothing was changed; quit the other lumiko, then try again. (/b/log.json: a send of another lumiko (process 42) into this project hasn't ended)",
    ],
    [
      { kind: "send-folder-held", message: "/b: another program (process 42, python3) holds this project's send folder" },
      "scenes",
      "Another program on this computer holds lumiko’s send folder for this project. Nothing was changed; close that program, then try again. (/b: another program (process 42, python3) holds this project's send folder)",
    ],
  ] as const)("%j for %s", (error, kind, sentence) => {
    expect(errorSentence(error, kind)).toBe(sentence);
  });
});

describe("fixtures a send doesn't reach", () => {
  it("says per reason which fixtures get nothing", () => {
    expect(
      notSentLines([
        { name: "Wash 1", why: { kind: "other" } },
        { name: "Bar 1", why: { kind: "cells" } },
        { name: "Wash 2", why: { kind: "other" } },
        { name: "Strobe", why: { kind: "channels", light: 11, mode: 4 } },
        { name: "Bar 2", why: { kind: "cells" } },
        { name: "Laser", why: { kind: "address" } },
      ]),
    ).toEqual([
      "Not sent to Wash 1, Wash 2: the light at the same address plays another profile or mode in SoundSwitch.",
      "Not sent to Bar 1, Bar 2: lumiko can’t find the cells of the light at the same address in SoundSwitch.",
      "Not sent to Strobe: SoundSwitch gives the light at the same address 11 channels, not 4.",
      "Not sent to Laser: this venue has no light at the same address.",
    ]);
  });
});

describe("slots for autoloops", () => {
  type State = AutoloopSlot["state"];
  /** Autoloop slots 1..128; the listed ones in another state than empty. */
  const loopSlots = (states: Record<number, State> = {}, fingerprints: Record<number, string> = {}): AutoloopSlot[] =>
    Array.from({ length: 128 }, (_, i) => {
      const number = i + 1;
      return { number, bank: Math.floor(i / 32), bankName: "", place: (i % 32) + 1, name: `Loop ${number}`, bars: 16, state: states[number] ?? "empty", fingerprint: fingerprints[number] };
    });
  const mark = (slot: number, extra: Partial<SentMark> = {}): SentMark => ({ project: "/p", venue: "v", slot, fingerprint: "f", ...extra });

  it.each<[string, SentMark | undefined, AutoloopSlot[], Standing]>([
    ["no mark", undefined, loopSlots(), { state: "new", back: null, taken: false }],
    ["sent and unchanged", mark(5), loopSlots({ 5: "own" }, { 5: "f" }), { state: "sent", back: 5, taken: false }],
    ["changed since", mark(5, { fingerprint: "g" }), loopSlots({ 5: "own" }, { 5: "g" }), { state: "changed", back: 5, taken: false }],
    ["own for another venue", mark(5, { venue: "w" }), loopSlots({ 5: "own" }, { 5: "f" }), { state: "new", back: 5, taken: false }],
    ["slot back to factory", mark(5), loopSlots({ 5: "factory" }), { state: "new", back: 5, taken: false }],
    ["slot the DJ's own now", mark(5), loopSlots({ 5: "other" }), { state: "new", back: null, taken: true }],
    ["slot not fillable", mark(5), loopSlots({ 5: "emptyNotFilled" }), { state: "new", back: null, taken: false }],
    ["another project", mark(5, { project: "/q" }), loopSlots({ 5: "own" }, { 5: "f" }), { state: "new", back: null, taken: false }],
  ])("stands: %s", (_, m, list, expected) => {
    expect(loopStanding(m, "f", "/p", "v", list)).toEqual(expected);
  });

  it("takes picked slots, then back slots, then the lowest empty ones", () => {
    const list = loopSlots({ 1: "other", 2: "factory", 3: "own", 4: "emptyNotFilled" });
    const given = assignAutoloops(
      [
        { id: "a", back: null, picked: 2 },
        { id: "b", back: 3, picked: null },
        { id: "c", back: 2, picked: null }, // its back slot went to a
        { id: "d", back: null, picked: 1 }, // the DJ's own can't be picked
      ],
      list,
    );
    expect(Object.fromEntries(given)).toEqual({
      a: { slot: 2, update: false, replaces: "Loop 2" },
      b: { slot: 3, update: true, replaces: null },
      c: { slot: 5, update: false, replaces: null },
      d: { slot: 6, update: false, replaces: null },
    });
    const full = loopSlots(Object.fromEntries(Array.from({ length: 128 }, (_, i) => [i + 1, "other" as State])));
    expect(assignAutoloops([{ id: "a", back: null, picked: null }], full).get("a")).toEqual({ slot: null, update: false, replaces: null });
  });

  it("counts pending autoloops for the Send button", () => {
    const loops = [
      { id: "a", steps: [1] },
      { id: "b", steps: [1] },
      { id: "c", steps: [1] },
      { id: "d", steps: [] },
    ];
    const builds = new Map([
      ["a", { nothing: false, problem: null }],
      ["b", { nothing: false, problem: { step: 0, what: "x" } }],
      ["c", { nothing: false, problem: null }],
      ["d", { nothing: true, problem: null }],
    ]);
    const standings = new Map<string, Standing>([
      ["a", { state: "new", back: null, taken: false }],
      ["c", { state: "sent", back: 3, taken: false }],
    ]);
    expect(pendingAutoloops(loops, [{ exists: false }], null, null)).toBe(3);
    expect(pendingAutoloops(loops, [{ exists: true }], builds, null)).toBeNull();
    expect(pendingAutoloops(loops, [{ exists: true }], builds, standings)).toBe(1);
  });

  it.each<[Partial<AutoloopSlot>, string]>([
    [{ bank: 1, bankName: "", place: 5 }, "Bank 2 · 5"],
    [{ bank: 1, bankName: "Club", place: 5 }, "Club · 5"],
    [{ bank: 3, bankName: "", place: null }, "Bank 4"],
  ])("labels slot %o as %s", (slot, label) => {
    expect(autoloopSlotLabel(slot as AutoloopSlot)).toBe(label);
  });

  it("labels an autoloop's mark only with bank and place", () => {
    expect(loopMarkLabel(mark(5))).toBeNull();
    expect(loopMarkLabel(mark(37, { bankNumber: 2, place: 5 }))).toBe("Bank 2 · 5");
    expect(loopMarkLabel(mark(37, { bankNumber: 2, place: 5, bank: "Club" }))).toBe("Club · 5");
  });
});
