// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fixtureLibrary } from "../library/shared";
import { dmxUniverses } from "../live";
import { userProfile } from "../show/testing/fixtures";
import { newShow } from "../show/document";
import { clubWithTwoSpots, guidText } from "../venue/testing/venuesBuilder";

const api = vi.hoisted(() => ({
  soundSwitchProjects: vi.fn(),
  readSoundSwitchProject: vi.fn(),
  pickFileToOpen: vi.fn(),
}));
vi.mock("../api", () => ({ api }));

const { ImportFromSoundSwitch } = await import("./ImportFromSoundSwitch");
const { coveragePill, modeLabel, noLightNote } = await import("./importView");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;


/** A venue "Club" with two spots (7 channels) at 137 and 144, linked by GUID to the user's spot. */
function projectReply(path: string) {
  const venues = clubWithTwoSpots();
  return { path, id: null, version: { major: 2, minor: 10, hotfix: 2, build: 0 }, venues, venuesSize: 0, venuesSavedMs: Date.UTC(2024, 2, 1, 20, 15) };
}

describe("Import from SoundSwitch", () => {
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    fixtureLibrary.setUser([
      {
        ...userProfile("user/import-spot", { manufacturer: "UKing", model: "Spot 36W", soundswitch: [{ guid: `{${guidText(1).toUpperCase()}}`, profile: "Spot 36W", modes: { "0": "7ch" } }] }, [7]),
        modes: [{ id: "7ch", name: "7 channels", blocks: [{ part: "head", channels: ["dimmer", "red", "green", "blue", "strobe", "program", "speed"] }] }],
      },
    ]);
    for (const f of Object.values(api)) f.mockReset();
    dmxUniverses.clear();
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
  const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label);
  const render = async () => {
    const props = { show: newShow(), onAdd: vi.fn(), onCreate: vi.fn(), onClose: vi.fn() };
    await act(async () => root.render(<ImportFromSoundSwitch {...props} />));
    return props;
  };

  it.each([
    [{ kind: "not-a-project", message: "/x isn't a SoundSwitch project" }, "This folder isn't a SoundSwitch project. Its name ends in .ssproj.", false],
    [{ kind: "kept-changing", message: "/x kept changing" }, "SoundSwitch was saving the project. Try again in a moment.", true],
    ["disk on fire", "lumiko couldn't read this project.", true],
  ])("says why a project doesn't read: %j", async (error, sentence, retry) => {
    api.soundSwitchProjects.mockResolvedValue([{ path: "/x", source: "default", exists: true }]);
    api.readSoundSwitchProject.mockRejectedValue(error);
    await render();
    expect(text()).toContain(sentence);
    expect(button("Try Again") !== undefined).toBe(retry);
    expect(button("Next")!.disabled).toBe(true);
  });

  it("asks for the folder when SoundSwitch has no project", async () => {
    api.soundSwitchProjects.mockRejectedValue({ kind: "io", message: "no registry" });
    await render();
    expect(text()).toContain("No SoundSwitch project found. Choose its folder: its name ends in .ssproj.");
    expect(button("Next")!.disabled).toBe(true);
  });

  it("takes a chosen folder into the list, reviews its venue and adds the ready fixtures", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    api.soundSwitchProjects.mockResolvedValue([{ path: "C:\\Music\\SoundSwitch\\default.ssproj", source: "default", exists: false }]);
    api.pickFileToOpen.mockResolvedValue("/music/Gig.ssproj");
    api.readSoundSwitchProject.mockImplementation(async (path: string) => projectReply(path));
    const props = await render();
    // a project SoundSwitch names but that isn't there can't be chosen
    const missing = document.querySelector(".ss-option")!;
    expect([missing.textContent, missing.querySelector("input")!.disabled]).toEqual(["default.ssprojNot foundRead OnlyC:\\Music\\SoundSwitch\\default.ssproj", true]);
    expect(api.readSoundSwitchProject).not.toHaveBeenCalled();
    await act(async () => button("Choose Another Project…")!.click());
    expect(api.pickFileToOpen).toHaveBeenCalledWith({ directory: true, canCreateDirectories: false, title: "Choose a SoundSwitch Project" });
    expect(text()).toContain("Gig.ssproj");
    expect(text()).toContain(" · SoundSwitch 2.10");
    expect(text()).toContain("Not tested with this version");
    expect(text()).toContain("2 fixtures");

    await act(async () => button("Next")!.click());
    expect(text()).toContain("Import “Club”");
    expect([...document.querySelectorAll("tbody tr")].map((r) => r.getAttribute("data-state"))).toEqual(["ready", "ready"]);
    expect(text()).toContain("Spot 36W 1");

    // DMX on channel 180, between the spots and whatever comes next
    const frame = new Uint8Array(4 + 512);
    new DataView(frame.buffer).setUint16(2, 512, true);
    frame[4 + 179] = 255;
    dmxUniverses.apply(frame);
    await act(async () => vi.advanceTimersByTime(300));
    expect(document.querySelector(".ss-coverage")?.textContent).toBe("Channel 180 gets DMX, and no fixture here uses it");

    await act(async () => button("Add 2 fixtures")!.click());
    const added = props.onAdd.mock.calls[0][0];
    expect(added.map((f: { name: string; universe: number; address: number }) => [f.name, f.universe, f.address])).toEqual([
      ["Spot 36W 1", 0, 137],
      ["Spot 36W 2", 0, 144],
    ]);
  });

  it("says at the row that a fixture of another channel count than its light gets no scenes", async () => {
    // found by maker and model only, with a 4-channel mode where SoundSwitch sends 7
    fixtureLibrary.setUser([{ ...userProfile("user/import-spot-4", { manufacturer: "UKing", model: "Spot 36W" }, [4]) }]);
    api.soundSwitchProjects.mockResolvedValue([{ path: "/music/Gig.ssproj", source: "default", exists: true }]);
    api.readSoundSwitchProject.mockImplementation(async (path: string) => projectReply(path));
    await render();
    await act(async () => button("Next")!.click());
    const note = "SoundSwitch gives this light 7 channels, this mode has 4: scenes and autoloops won’t be sent to it.";
    expect(text()).not.toContain(note);
    const mode = document.querySelector<HTMLSelectElement>('select[aria-label="Mode for Spot 36W"]')!;
    await act(async () => {
      mode.value = "4ch";
      mode.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect([...document.querySelectorAll("tbody tr[data-state]")].map((r) => r.getAttribute("data-state"))).toEqual(["suggested", "to-choose"]);
    // shown as text under the row, not only in a title
    expect([...document.querySelectorAll(".ss-row-note")].map((r) => r.textContent)).toEqual([note]);
  });
});

describe("review texts", () => {
  it.each([
    [{ kind: "silent" as const }, "SoundSwitch"],
    [{ kind: "uncovered" as const, spans: [{ universe: 1, from: 5, to: 9 }, { universe: 1, from: 20, to: 20 }] }, "Channels 5–9, 20 get DMX, and no fixture here uses them"],
    [
      { kind: "uncovered" as const, spans: [1, 3, 5, 7].map((c) => ({ universe: 1, from: c, to: c })).concat([{ universe: 2, from: 1, to: 1 }]) },
      "Channels 1, 3, 5, … in universe 1; 1 in universe 2 get DMX, and no fixture here uses them",
    ],
  ])("the coverage pill of %j", (coverage, pill) => {
    expect(coveragePill(coverage).text).toBe(pill);
  });

  it("keeps every run in the pill's title", () => {
    const spans = [1, 3, 5, 7].map((c) => ({ universe: 1, from: c, to: c }));
    expect(coveragePill({ kind: "uncovered", spans }).title).toBe("Channels 1, 3, 5, 7 get DMX, and no fixture here uses them");
  });

  it.each([
    ["7 channels", 7, "7 channels"],
    ["Standard", 7, "Standard · 7 ch"],
    ["17ch", 7, "17ch · 7 ch"],
  ])("labels mode %j of %i channels %j", (name, channels, label) => {
    expect(modeLabel(name, channels)).toBe(label);
  });

  it.each([
    [{ kind: "other" as const }, "SoundSwitch plays this light as another profile or mode: scenes and autoloops won’t be sent to it."],
    [{ kind: "cells" as const }, "lumiko can’t find this light’s cells in SoundSwitch: scenes and autoloops won’t be sent to it."],
  ])("notes under a row no light would play, for %j", (why, note) => {
    expect(noLightNote(why)).toBe(note);
  });
});
