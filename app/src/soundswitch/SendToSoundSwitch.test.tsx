// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutoloopSlot, LookSlot } from "../api";
import { fixtureLibrary } from "../library/shared";
import { emptyLight, type Autoloop, type Scene } from "../show/scenes";
import { fixture, userProfile } from "../show/testing/fixtures";
import { clubWithTwoSpots, guidText } from "../venue/testing/venuesBuilder";

const api = vi.hoisted(() => ({
  soundSwitchProjects: vi.fn(),
  readSoundSwitchProject: vi.fn(),
  soundSwitchLookSlots: vi.fn(),
  soundSwitchSends: vi.fn(),
  soundSwitchRunning: vi.fn(),
  sendLooksToSoundSwitch: vi.fn(),
  undoSoundSwitchSend: vi.fn(),
  soundSwitchAutoloopSlots: vi.fn(),
  sendAutoloopsToSoundSwitch: vi.fn(),
}));
vi.mock("../api", () => ({ api }));

const { SendToSoundSwitch, RUNNING_POLL_MS } = await import("./SendToSoundSwitch");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VENUE = guidText(9);
const PATH = "/home/dj/Club.ssproj";

/** A venue "Club" with two spots at 137 and 144 (cells 107 and 108). */
function projectReply() {
  return { path: PATH, id: null, version: { major: 2, minor: 11, hotfix: 0, build: 0 }, venues: clubWithTwoSpots(), venuesSize: 0, venuesSavedMs: 1 };
}

const lookSlots = (taken: number[] = []): LookSlot[] =>
  Array.from({ length: 128 }, (_, i) => ({ number: i + 1, name: taken.includes(i + 1) ? "DJ look" : "", empty: !taken.includes(i + 1), own: false, fingerprint: null, bank: "" }));

const fixtures = [fixture({ id: "s1", name: "Spot 1", fixtureId: "user/send-spot", modeId: "7ch", address: 137 }), fixture({ id: "s2", name: "Spot 2", fixtureId: "user/send-spot", modeId: "7ch", address: 300 })];
const red: Scene = { id: "red", name: "Red", fadeIn: 0, fadeOut: 0, lights: [{ ...emptyLight("s1"), intensity: 0.8, color: [255, 0, 0] }] };
const redLoop: Autoloop = { id: "loop", name: "Red loop", bars: 8, steps: [{ id: "st", name: "", beats: 16, lights: red.lights, effects: [] }] };
/** The project's autoloop slots: 1 the DJ's own, 2 a factory autoloop, the rest empty. */
const loopSlots = (): AutoloopSlot[] =>
  Array.from({ length: 128 }, (_, i) => {
    const number = i + 1;
    const state = number === 1 ? "other" : number === 2 ? "factory" : "empty";
    return { number, bank: Math.floor(i / 32), bankName: "", place: (i % 32) + 1, name: number === 1 ? "DJ loop" : number === 2 ? "Factory 2" : "", bars: 8, state };
  });
const sendEntry = { atMs: Date.UTC(2026, 0, 1, 21, 5), looks: [{ venue: VENUE, slot: 1, name: "Red" }], autoloops: [], undoneAtMs: null, state: "completed" };

/** The user's spot, linked to SoundSwitch's by its GUID. */
const spotProfile = {
  ...userProfile("user/send-spot", { manufacturer: "UKing", model: "Spot 36W", soundswitch: [{ guid: guidText(1), profile: "Spot 36W", modes: { "0": "7ch" } }] }, [7]),
  modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head" as const, channels: ["dimmer", "red", "green", "blue", "strobe", "program", "speed"] }] }],
};

describe("Send to SoundSwitch", () => {
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fixtureLibrary.setUser([spotProfile]);
    for (const f of Object.values(api)) f.mockReset();
    api.soundSwitchProjects.mockResolvedValue([{ path: PATH, source: "default", exists: true }]);
    api.readSoundSwitchProject.mockImplementation(async () => projectReply());
    api.soundSwitchLookSlots.mockResolvedValue(lookSlots());
    api.soundSwitchSends.mockResolvedValue([]);
    api.soundSwitchRunning.mockResolvedValue("no");
    api.soundSwitchAutoloopSlots.mockResolvedValue(loopSlots());
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
    fixtureLibrary.setUser([]);
  });

  const text = () => document.body.textContent ?? "";
  const button = (start: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => (b.textContent ?? "").startsWith(start))!;
  const settle = async () => {
    for (let i = 0; i < 6; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  };
  const render = async (kind: "scenes" | "autoloops" = "scenes", shown = fixtures) => {
    const props = {
      kind,
      scenes: [red],
      loops: [redLoop],
      only: null,
      remembered: { scenes: null, autoloops: null },
      fixtures: shown,
      onSent: vi.fn(),
      onUndone: vi.fn(),
      onClose: vi.fn(),
    };
    await act(async () => root.render(<SendToSoundSwitch {...props} />));
    await settle();
    return props;
  };

  it("sends “Red” to the first empty slot and hands the marks to the show", async () => {
    api.sendLooksToSoundSwitch.mockResolvedValue([{ slot: 1, replaced: false, position: null }]);
    const props = await render();
    expect(text()).toContain("1 of 2 fixtures in this venue");
    expect(document.querySelector(".ss-match")?.getAttribute("title")).toBe("Not in it: Spot 2.");
    expect(document.querySelector(".ss-not-sent")?.textContent).toBe("Not sent to Spot 2: this venue has no light at the same address.");
    expect(text()).toContain("→ Bank 1 · 1");
    await act(async () => button("Send 1 scene").click());
    await settle();
    const [path, looks] = api.sendLooksToSoundSwitch.mock.calls[0];
    expect(path).toBe(PATH);
    expect(looks[0]).toMatchObject({ venue: VENUE, slot: 1, name: "Red", lights: [{ cell: 107, intensity: 0.8, color: [255, 0, 0], strobe: null }] });
    expect(Object.keys(looks[0]).at(-1)).toBe("fingerprint");
    const marks: Map<string, unknown> = props.onSent.mock.calls[0][1];
    expect(marks.get("red")).toEqual({ project: PATH, venue: VENUE, slot: 1, fingerprint: looks[0].fingerprint });
    expect(text()).toContain("Sent as a Static Look to Bank 1 · 1. Open SoundSwitch to play it.");
    expect(button("Done")).toBeTruthy();
  });

  it("says in the dialog, not only in a title, why fixtures get nothing", async () => {
    fixtureLibrary.setUser([spotProfile, userProfile("user/send-par", { manufacturer: "Me", model: "Par" }, [4])]);
    const pars = [144, 144].map((address, i) => fixture({ id: `p${i}`, name: `Par ${i + 1}`, fixtureId: "user/send-par", modeId: "4ch", address }));
    await render("scenes", [...fixtures, ...pars]);
    expect(text()).toContain("1 of 4 fixtures in this venue");
    expect([...document.querySelectorAll(".ss-not-sent li")].map((li) => li.textContent)).toEqual([
      "Not sent to Spot 2: this venue has no light at the same address.",
      "Not sent to Par 1, Par 2: SoundSwitch gives the light at the same address 7 channels, not 4.",
    ]);
  });

  it("switches to autoloops, places one on the lowest empty slot or a clicked factory one, and sends it", async () => {
    api.sendAutoloopsToSoundSwitch.mockResolvedValue([{ slot: 2, replaced: { kind: "factory", shipped: 2 }, positions: [] }]);
    const props = await render();
    await act(async () => button("Autoloops").click());
    await settle();
    expect(text()).toContain("Red loop");
    expect(text()).toContain("→ Bank 1 · 3");
    expect(document.querySelector('[data-slot="1"]')?.getAttribute("title")).toBe("DJ loop: made in SoundSwitch, kept");
    // a click on its slot makes it the one being placed; a click on the factory autoloop then picks that
    await act(async () => document.querySelector<HTMLButtonElement>('[data-slot="3"] button')!.click());
    expect(text()).toContain("Click an empty slot or a factory autoloop for Red loop.");
    await act(async () => document.querySelector<HTMLButtonElement>('[data-slot="2"] button')!.click());
    await settle();
    expect(text()).toContain("→ Bank 1 · 2 · replaces Factory 2");
    await act(async () => button("Send 1 autoloop").click());
    await settle();
    const [path, loops] = api.sendAutoloopsToSoundSwitch.mock.calls[0];
    expect(path).toBe(PATH);
    expect(loops[0]).toMatchObject({ venue: VENUE, slot: 2, name: "Red loop", bars: 8 });
    expect(loops[0].main.colors).toEqual([{ start: 0, end: 16 * 600, from: [255, 0, 0], to: [255, 0, 0] }, { start: 16 * 600, end: 32 * 600, from: [255, 0, 0], to: [255, 0, 0] }]);
    expect(Object.keys(loops[0]).at(-1)).toBe("fingerprint");
    expect(props.onSent).toHaveBeenCalledWith("autoloops", new Map([["loop", { project: PATH, venue: VENUE, slot: 2, bankNumber: 1, place: 2, fingerprint: loops[0].fingerprint }]]));
    expect(text()).toContain("Sent as an autoloop to Bank 1 · 2. Open SoundSwitch to play it.");
    expect(api.sendLooksToSoundSwitch).not.toHaveBeenCalled();
  });

  it("keeps Send and Undo off while SoundSwitch runs, and reads the project again when it closes", async () => {
    api.soundSwitchRunning.mockResolvedValue("yes");
    api.soundSwitchSends.mockResolvedValue([sendEntry]);
    await render();
    expect(text()).toContain("Quit SoundSwitch to send");
    expect([button("Send 1 scene").disabled, button("Undo Last Send").disabled]).toEqual([true, true]);
    const reads = api.readSoundSwitchProject.mock.calls.length;
    api.soundSwitchRunning.mockResolvedValue("no");
    await act(async () => void (await vi.advanceTimersByTimeAsync(RUNNING_POLL_MS)));
    await settle();
    expect(text()).toContain("SoundSwitch is closed");
    expect(api.readSoundSwitchProject.mock.calls.length).toBeGreaterThan(reads);
    expect([button("Send 1 scene").disabled, button("Undo Last Send").disabled]).toEqual([false, false]);
  });

  it.each([
    ["yes", "Quit SoundSwitch to send", "SoundSwitch would save over what lumiko sends.", true],
    ["unknown", "Can’t tell whether SoundSwitch is open", "lumiko can’t tell whether SoundSwitch is open on this computer, so it can’t send yet.", true],
    ["no", "SoundSwitch is closed", null, false],
  ] as const)("running %s: says %j and sends only while SoundSwitch is closed", async (running, state, title, off) => {
    api.soundSwitchRunning.mockResolvedValue(running);
    api.soundSwitchSends.mockResolvedValue([sendEntry]);
    await render();
    const pill = [...document.querySelectorAll(".pill")].find((p) => p.textContent === state);
    expect(pill?.getAttribute("title") ?? null).toBe(title);
    expect([button("Send 1 scene").disabled, button("Undo Last Send").disabled]).toEqual([off, off]);
  });

  it("autoloops for a SoundSwitch 2.10 project: each row and the Send button say why no slot can be chosen", async () => {
    api.readSoundSwitchProject.mockImplementation(async () => ({ ...projectReply(), version: { major: 2, minor: 10, hotfix: 2, build: 0 } }));
    api.soundSwitchAutoloopSlots.mockRejectedValue({ kind: "unknown-version", message: "the project is from SoundSwitch 2.10.2; lumiko knows 2.11" });
    await render("autoloops");
    const why =
      "This project was saved by SoundSwitch 2.10, and lumiko sends only to projects of SoundSwitch 2.11. lumiko can read and import it; to send, open it in SoundSwitch 2.11, save it and quit SoundSwitch.";
    expect(document.querySelector("[role=alert]")?.textContent).toBe(why);
    const row = () => document.querySelector(".ss-send-row")!;
    for (const tick of [false, true]) {
      if (tick) await act(async () => row().querySelector<HTMLInputElement>("input[type=checkbox]")!.click());
      expect(row().textContent).toContain("No slot to choose in this project: the reason is below");
      expect(row().textContent).not.toContain("Tick it to choose where it goes");
      expect(button("Send").disabled).toBe(true);
      expect(button("Send").title).toBe(why);
    }
  });

  it.each([
    [{ kind: "no-slots", message: "no banks 2-4" }, "SoundSwitch hasn’t saved this venue’s Banks 2–4 yet."],
    [{ kind: "slots", message: "a look it can't read" }, "This venue has a Static Look lumiko can’t read yet."],
  ])("offers Undo Last Send from the send log alone, even when the slots can't be read: %j", async (reply, sentence) => {
    api.soundSwitchSends.mockResolvedValue([sendEntry]);
    api.soundSwitchLookSlots.mockRejectedValue(reply);
    api.undoSoundSwitchSend.mockResolvedValue({ atMs: sendEntry.atMs, looks: sendEntry.looks, autoloops: [] });
    const props = await render();
    expect(document.querySelector("[role=alert]")?.textContent).toContain(sentence);
    expect(button("Send").disabled).toBe(true);
    expect(button("Undo Last Send").disabled).toBe(false);
    await act(async () => button("Undo Last Send").click());
    await settle();
    expect(api.undoSoundSwitchSend).toHaveBeenCalledWith(PATH, sendEntry.atMs, false);
    expect(props.onUndone).toHaveBeenCalled();
  });

  it.each(["scenes", "autoloops"] as const)("says the %s rows wait for the venues file while it is read, not that no fixture is in the venue", async (kind) => {
    let answer!: (v: unknown) => void;
    api.readSoundSwitchProject.mockReturnValue(new Promise((r) => (answer = r)));
    await render(kind);
    const row = () => document.querySelector(".ss-send-row")?.textContent ?? "";
    expect(row()).toContain("Reading the project…");
    expect(text()).not.toContain("None of its fixtures are in this venue");
    await act(async () => answer(projectReply()));
    await settle();
    expect(row()).not.toContain("Reading the project…");
    expect(row()).toContain("→ Bank 1 ·");
  });

  it("asks before undoing over a project SoundSwitch saved since, then forces", async () => {
    api.soundSwitchSends.mockResolvedValue([sendEntry]);
    api.undoSoundSwitchSend.mockRejectedValueOnce({ kind: "changed-since-send", message: "changed" });
    api.undoSoundSwitchSend.mockResolvedValueOnce({ atMs: sendEntry.atMs, looks: sendEntry.looks, autoloops: [] });
    const props = await render();
    expect(button("Undo Last Send").textContent).toMatch(/^Undo Last Send · “Red”, /);
    await act(async () => button("Undo Last Send").click());
    await settle();
    expect(text()).toContain("SoundSwitch saved the project since. Undo anyway?");
    await act(async () => button("Undo Anyway").click());
    await settle();
    expect(api.undoSoundSwitchSend.mock.calls.map((c) => c[2])).toEqual([false, true]);
    expect(props.onUndone).toHaveBeenCalledWith(PATH, expect.objectContaining({ looks: sendEntry.looks }));
    expect(text()).toContain("The send is undone.");
  });

  it.each([
    ["completed", /^Undo Last Send · “Red”, [^(]*$/],
    ["started", /^Undo Last Send · “Red”, .* \(not finished\)$/],
    ["undoStarted", /^Undo Last Send · “Red”, .* \(undo not finished\)$/],
    ["interrupted", /^Undo Last Send · “Red”, .* \(interrupted\)$/],
  ])("words a last send whose log entry is %s", async (state, label) => {
    api.soundSwitchSends.mockResolvedValue([{ ...sendEntry, state }]);
    await render();
    expect(button("Undo Last Send").textContent).toMatch(label);
  });

  it.each([
    [{ kind: "slot-taken", message: "slot 1 is taken" }, "One of those slots holds a Static Look now. The scenes moved to the next empty slots; send again."],
    [new Error("the line dropped"), "lumiko couldn’t finish that. Close this and try again. (the line dropped)"],
  ])("shows a failed send as one sentence: %j", async (reply, sentence) => {
    api.sendLooksToSoundSwitch.mockRejectedValue(reply);
    await render();
    api.soundSwitchLookSlots.mockResolvedValue(lookSlots([1]));
    await act(async () => button("Send 1 scene").click());
    await settle();
    expect(document.querySelector("[role=alert]")?.textContent).toBe(sentence);
    expect(text()).toContain("→ Bank 1 · 2");
  });

  it("stays open while a send runs", async () => {
    let answer!: (v: unknown) => void;
    api.sendLooksToSoundSwitch.mockReturnValue(new Promise((r) => (answer = r)));
    const props = await render();
    await act(async () => button("Send 1 scene").click());
    await act(async () => {
      document.querySelector(".modal")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      document.querySelector(".modal-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(props.onClose).not.toHaveBeenCalled();
    await act(async () => answer([{ slot: 1, replaced: false, position: null }]));
    await settle();
    expect(props.onSent).toHaveBeenCalled();
    // the focus left with the disabled button: Escape on the page still closes
    await act(async () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(props.onClose).toHaveBeenCalled();
  });
});
