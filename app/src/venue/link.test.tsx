// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fixtureLibrary } from "../library/shared";
import { fixture, userProfile } from "../show/testing/fixtures";
import type { ShowFixture } from "../show/types";
import { guidBytes, guidText, VenuesBuilder } from "./testing/venuesBuilder";

const api = vi.hoisted(() => ({
  soundSwitchProjects: vi.fn(),
  readSoundSwitchProject: vi.fn(),
  soundSwitchVenuesSaved: vi.fn(),
  soundSwitchLookSlots: vi.fn(),
  soundSwitchSends: vi.fn(),
  soundSwitchAutoloopSlots: vi.fn(),
}));
vi.mock("../api", () => ({ api }));

const { findSoundSwitchLink, linkLabel, replyError, useScenesKind, useSendTarget, useSoundSwitchLink } = await import("./link");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PROFILE = guidBytes(1);
const VENUE = guidBytes(9);

/** A venues file with one venue "Club" and one light of the profile at the channel (0-based). */
function venuesBytes(channel: number, venueName = "Club"): Uint8Array {
  const b = new VenuesBuilder();
  b.zeros(4).profile({ name: "Wash", maker: "Maker", guid: PROFILE, modes: [{ name: "3 channel", channels: 3, cells: [{ attributes: [{ id: 14, channel: 0 }, { id: 15, channel: 1 }, { id: 16, channel: 2 }] }] }] });
  b.zeros(8).venue(VENUE, venueName).zeros(12).record({ keys: [7], guid: PROFILE, channel, category: 3 });
  b.zeros(16).tree({ entries: [{ id: 0, key: 7, ref: 107 }], nodes: [{ leaf: 2, name: "Wash 1", ref: 107 }] }).zeros(8);
  return b.data();
}

const reply = (path: string, venues: Uint8Array, savedMs = 1000) => ({ path, id: null, version: null, venues, venuesSize: 0, venuesSavedMs: savedMs });
const deferred = <T,>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
};

describe("link helpers", () => {
  it.each([
    [{ kind: "not-a-project", message: "x isn't" }, { kind: "not-a-project", message: "x isn't" }],
    [{ kind: "io" }, { kind: "io", message: JSON.stringify({ kind: "io" }) }],
    ["plain text", { kind: "io", message: "plain text" }],
    [new Error("boom"), { kind: "io", message: "boom" }],
  ])("a rejection %j is %j", (error, expected) => {
    expect(replyError(error)).toEqual(expected);
  });

  it.each([
    ["/home/dj/Music/SoundSwitch/Gig.SSPROJ", "Gig · Club"],
    ["C:\\Users\\dj\\Music\\SoundSwitch\\default.ssproj\\", "default · Club"],
    ["/shows/plain", "plain · Club"],
  ])("labels %s as %s", (project, label) => {
    expect(linkLabel({ project, venue: { name: "Club" } })).toBe(label);
  });

  it("follows the link's project first, passes over projects that don't read, and has no answer without a venue", async () => {
    const projects = async () => [
      { path: "/a", exists: true },
      { path: "/gone", exists: false },
      { path: "/b", exists: true },
    ];
    const asked: string[] = [];
    const read = async (path: string) => {
      asked.push(path);
      if (path !== "/b") throw { kind: "not-a-project", message: "no" };
      const { readVenuesFile } = await import("./venuesFile");
      return { path, id: null, version: null, venuesSize: 0, venuesSavedMs: 5, file: readVenuesFile(venuesBytes(0)) };
    };
    const found = await findSoundSwitchLink(projects, [], { project: "/linked", venue: "x" }, fixtureLibrary, read);
    expect(asked).toEqual(["/linked", "/a", "/b"]);
    expect([found?.project, found?.venue.name, found?.savedMs]).toEqual(["/b", "Club", 5]);
    const none = await findSoundSwitchLink(projects, [], null, fixtureLibrary, async (path) => ({ ...(await read(path)), file: { venues: [], profiles: new Map(), positions: null } }));
    expect(none).toBeNull();
  });
});

describe("link hooks", () => {
  let host: HTMLDivElement;
  let root: Root;
  const wash = fixture({ id: "wash", fixtureId: "user/link-wash", modeId: "3ch", universe: 0, address: 137 });

  beforeEach(() => {
    fixtureLibrary.setUser([userProfile("user/link-wash", {}, [3])]);
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    for (const f of Object.values(api)) f.mockReset();
    api.soundSwitchProjects.mockResolvedValue([{ path: "/p", source: "default", exists: true }]);
    api.soundSwitchSends.mockResolvedValue([]);
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
    fixtureLibrary.setUser([]);
  });

  it("reads the linked venue's attribute maps and reads again when SoundSwitch saves", async () => {
    vi.useFakeTimers();
    api.readSoundSwitchProject.mockResolvedValueOnce(reply("/p", venuesBytes(136), 1000)).mockResolvedValue(reply("/p", venuesBytes(199, "Club 2"), 2000));
    api.soundSwitchVenuesSaved.mockResolvedValueOnce(1000).mockResolvedValue(2000);
    const seen: ReturnType<typeof useSoundSwitchLink>[] = [];
    function Probe({ fixtures }: { fixtures: ShowFixture[] }) {
      seen.push(useSoundSwitchLink(true, fixtures, { project: "/p", venue: guidText(9) }));
      return null;
    }
    await act(async () => root.render(<Probe fixtures={[wash]} />));
    expect(seen[0].reading).toBe(true);
    let last = seen[seen.length - 1];
    expect(last.read?.venue.name).toBe("Club");
    expect(last.channels.get("wash")?.attributes.map((a) => a.id)).toEqual([14, 15, 16]);
    expect(last.categories.get("wash")).toBe("wash-secondary");

    // the first check finds the same save time; the second a new one, and the file is read again
    await act(async () => vi.advanceTimersByTime(2000));
    expect(api.readSoundSwitchProject).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2000));
    last = seen[seen.length - 1];
    expect(api.readSoundSwitchProject).toHaveBeenCalledTimes(2);
    expect(last.read?.venue.name).toBe("Club 2");
    expect(last.channels.size).toBe(0);

    // a window focus asks at once
    window.dispatchEvent(new Event("focus"));
    expect(api.soundSwitchVenuesSaved).toHaveBeenCalledTimes(3);
  });

  it("hands the editors of the open scene the reading state while its venues file is first read", async () => {
    const { useOpenItemPreview } = await import("../effects/useStagePreview");
    const { openItem } = await import("../effects/openItem");
    const pending = deferred<ReturnType<typeof reply>>();
    api.readSoundSwitchProject.mockReturnValue(pending.promise);
    const scene = { id: "s", name: "S", fadeIn: 0, fadeOut: 0, lights: [], sent: { project: "/p", venue: guidText(9), slot: 1 } };
    const seen: ReturnType<typeof useOpenItemPreview>["soundSwitch"][] = [];
    function Probe() {
      seen.push(useOpenItemPreview({ fixtures: [wash], scenes: [scene] }).soundSwitch);
      return null;
    }
    act(() => openItem.set({ scene, autoloop: null, stepId: null }));
    try {
      await act(async () => root.render(<Probe />));
      expect(seen.at(-1)).toMatchObject({ read: null, reading: true });
      await act(async () => pending.resolve(reply("/p", venuesBytes(136))));
      expect(seen.at(-1)).toMatchObject({ read: { project: "/p" }, reading: false });
    } finally {
      act(() => openItem.set({ scene: null, autoloop: null, stepId: null }));
    }
  });

  it("shows the reading state, not the last project's venue, while another project's link is read", async () => {
    const next = deferred<ReturnType<typeof reply>>();
    api.readSoundSwitchProject.mockImplementation((path: string) => (path === "/a" ? Promise.resolve(reply("/a", venuesBytes(136))) : next.promise));
    const seen: ReturnType<typeof useSoundSwitchLink>[] = [];
    function Probe({ project }: { project: string }) {
      seen.push(useSoundSwitchLink(true, [wash], { project, venue: guidText(9) }));
      return null;
    }
    await act(async () => root.render(<Probe project="/a" />));
    expect(seen.at(-1)).toMatchObject({ read: { project: "/a" }, reading: false });
    expect(seen.at(-1)!.categories.size).toBe(1);
    const before = seen.length;
    await act(async () => root.render(<Probe project="/b" />));
    for (const state of seen.slice(before)) {
      expect(state).toMatchObject({ read: null, reading: true, positions: undefined });
      expect(state.categories.size).toBe(0);
    }
    await act(async () => next.resolve(reply("/b", venuesBytes(136, "Bar"))));
    expect(seen.at(-1)).toMatchObject({ read: { project: "/b", venue: { name: "Bar" } }, reading: false });
  });

  it("answers nothing while not enabled", async () => {
    const seen: ReturnType<typeof useSoundSwitchLink>[] = [];
    function Probe() {
      seen.push(useSoundSwitchLink(false, [wash], { project: "/p", venue: "v" }));
      return null;
    }
    await act(async () => root.render(<Probe />));
    expect(seen[seen.length - 1]).toMatchObject({ read: null, reading: false });
    expect(api.soundSwitchProjects).not.toHaveBeenCalled();
  });

  it("drops an answer that comes after the chosen project changed", async () => {
    api.soundSwitchProjects.mockResolvedValue([
      { path: "/a", source: "default", exists: true },
      { path: "/b", source: "default", exists: true },
    ]);
    const slow = deferred<ReturnType<typeof reply>>();
    api.readSoundSwitchProject.mockImplementation((path: string) => (path === "/a" ? slow.promise : Promise.reject({ kind: "kept-changing", message: "busy" })));
    const seen: ReturnType<typeof useSendTarget>[] = [];
    function Probe({ path }: { path: string }) {
      seen.push(useSendTarget(null, [wash], { path, venueId: null }, 0, true, false));
      return null;
    }
    await act(async () => root.render(<Probe path="/a" />));
    expect(seen[seen.length - 1]).toMatchObject({ path: "/a", file: null, error: null });
    await act(async () => root.render(<Probe path="/b" />));
    await act(async () => slow.resolve(reply("/a", venuesBytes(136))));
    expect(seen[seen.length - 1]).toMatchObject({ path: "/b", file: null, venue: null, error: { kind: "kept-changing", message: "busy" } });
  });

  it.each([
    ["scenes", { scenes: true, loops: false }, true],
    ["autoloops", { scenes: true, loops: false }, false],
    ["autoloops", { scenes: false, loops: true }, true],
    ["scenes", { scenes: false, loops: true }, false],
  ] as const)("offers Send to SoundSwitch… under the %s list only when it has something to send: %j", async (kind, has, shown) => {
    const { ScenesSendButton } = await import("../soundswitch/ScenesSendButton");
    localStorage.setItem("lumiko-scenes-kind", kind);
    api.readSoundSwitchProject.mockResolvedValue(reply("/p", venuesBytes(136)));
    api.soundSwitchLookSlots.mockResolvedValue([]);
    api.soundSwitchAutoloopSlots.mockResolvedValue([]);
    const light = { fixtureId: "wash", intensity: 1, color: null, strobe: null, point: null, position: null, movement: null, attributes: null };
    const scenes = [{ id: "s", name: "S", fadeIn: 0, fadeOut: 0, lights: has.scenes ? [light] : [] }];
    const loops = [{ id: "l", name: "L", bars: 8, steps: has.loops ? [{ id: "st", name: "", beats: 16, lights: [light], effects: [] }] : [] }];
    try {
      await act(async () => root.render(<ScenesSendButton scenes={scenes} loops={loops} fixtures={[wash]} refresh={0} active={true} onSend={() => {}} />));
      expect(host.textContent?.includes("Send to SoundSwitch…")).toBe(shown);
    } finally {
      localStorage.removeItem("lumiko-scenes-kind");
    }
  });

  it("keeps whether scenes or autoloops are shown", async () => {
    localStorage.removeItem("lumiko-scenes-kind");
    let setter: ((k: "scenes" | "autoloops") => void) | undefined;
    const kinds: string[] = [];
    function Probe() {
      const [kind, set] = useScenesKind();
      kinds.push(kind);
      setter = set;
      return null;
    }
    await act(async () => root.render(<Probe />));
    act(() => setter!("autoloops"));
    expect([kinds[0], kinds[kinds.length - 1], localStorage.getItem("lumiko-scenes-kind")]).toEqual(["scenes", "autoloops", "autoloops"]);
    localStorage.setItem("lumiko-scenes-kind", "something else");
    act(() => setter!("scenes"));
    expect(kinds[kinds.length - 1]).toBe("scenes");
  });
});
