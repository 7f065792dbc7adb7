// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeInfo, Status, UniverseInfo } from "../api";

const fake = vi.hoisted(() => ({
  getStatus: vi.fn<() => Promise<unknown>>(),
  onStatus: vi.fn<(handler: (s: unknown) => void) => Promise<() => void>>(),
  subscribeDmx: vi.fn<(handler: (batch: Uint8Array) => void) => Promise<null>>(),
}));
vi.mock("../api", () => ({ api: fake }));

import { dmxUniverses } from "./universes";
import { type LiveStatus, type LatestStatus, useLatestStatus, useLiveStatus } from "./useLiveStatus";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const st = (showsRev: number, source: "live" | "replay" = "live") => ({ showsRev, source }) as Status;
const frame = (port: number, value: number) => new Uint8Array([port, 0, 1, 0, value]);

let pushStatus: (s: Status) => void;
let pushDmx: (batch: Uint8Array) => void;
let unlisten: ReturnType<typeof vi.fn<() => void>>;
let answerStatus: (s: Status) => void;
let answerListen: () => void;
let latest: LiveStatus;
let errors: unknown[];
let renders: number;

function Probe() {
  renders++;
  latest = useLiveStatus((e) => errors.push(e));
  return null;
}

beforeEach(() => {
  errors = [];
  renders = 0;
  unlisten = vi.fn<() => void>();
  fake.getStatus.mockImplementation(() => new Promise((r) => (answerStatus = r)));
  fake.onStatus.mockImplementation((handler) => {
    pushStatus = handler;
    return new Promise((r) => (answerListen = () => r(unlisten)));
  });
  fake.subscribeDmx.mockImplementation(async (handler) => {
    pushDmx = handler;
    return null;
  });
  dmxUniverses.clear();
});

afterEach(() => vi.clearAllMocks());

function mount() {
  const root = createRoot(document.createElement("div"));
  act(() => root.render(<Probe />));
  return root;
}

describe("useLiveStatus", () => {
  it("keeps the higher shows revision, and applies DMX to the store", async () => {
    const root = mount();
    await act(async () => answerListen());
    await act(async () => answerStatus(st(8)));
    expect(latest.status?.showsRev).toBe(8);
    act(() => pushStatus(st(7)));
    expect(latest.status?.showsRev).toBe(8);
    const eight = { ...st(8), activeShow: "b" };
    act(() => pushStatus(eight));
    expect(latest.status).toBe(eight);
    act(() => latest.setStatus(st(9)));
    expect(latest.status?.showsRev).toBe(9);
    act(() => pushDmx(frame(3, 42)));
    expect(dmxUniverses.universes.get(3)?.data[0]).toBe(42);
    act(() => root.unmount());
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("empties the store on mount, at the first status and when the source changes", async () => {
    const root = mount();
    await act(async () => answerListen());
    act(() => pushDmx(frame(1, 5)));
    await act(async () => answerStatus(st(1)));
    expect(dmxUniverses.portAddresses()).toEqual([]);
    act(() => pushDmx(frame(1, 5)));
    act(() => pushStatus(st(1)));
    expect(dmxUniverses.portAddresses()).toEqual([1]);
    act(() => pushStatus(st(1, "replay")));
    expect(dmxUniverses.portAddresses()).toEqual([]);
    act(() => root.unmount());
  });

  // The back end sends a universe only when it changes: a still look emptied from the store would not come back.
  it("after emptying the store for a source, subscribes again so that every universe is sent anew", async () => {
    const root = mount();
    await act(async () => answerListen());
    expect(fake.subscribeDmx).toHaveBeenCalledTimes(1);
    await act(async () => answerStatus(st(1)));
    expect(fake.subscribeDmx).toHaveBeenCalledTimes(2);
    act(() => pushDmx(frame(1, 5)));
    expect(dmxUniverses.universes.get(1)?.data[0]).toBe(5);
    act(() => pushStatus(st(2)));
    expect(fake.subscribeDmx).toHaveBeenCalledTimes(2);
    act(() => pushStatus(st(2, "replay")));
    expect(fake.subscribeDmx).toHaveBeenCalledTimes(3);
    expect(dmxUniverses.portAddresses()).toEqual([]);
    act(() => root.unmount());
  });

  it("after unmount ignores answers and DMX, and removes a listener that registers late", async () => {
    const root = mount();
    act(() => root.unmount());
    await act(async () => answerListen());
    expect(unlisten).toHaveBeenCalledTimes(1);
    await act(async () => answerStatus(st(3)));
    const version = dmxUniverses.version;
    pushDmx(frame(2, 1));
    expect(dmxUniverses.version).toBe(version);
  });

  it("hands failures to the error handler", async () => {
    fake.subscribeDmx.mockRejectedValueOnce("not allowed");
    const root = mount();
    await act(async () => {});
    expect(errors).toEqual(["not allowed"]);
    act(() => root.unmount());
  });

  // A lit show at rest: the controller has stopped sending, and the back end's record changes twice a second only
  // because its ages grow. None of that is shown outside the connection details.
  const universe = (over: Partial<UniverseInfo> = {}): UniverseInfo => ({
    portAddress: 0,
    fps: 0,
    frames: 45,
    nonZeroChannels: 24,
    lastSeenMsAgo: 1000,
    sequenceGaps: 0,
    ...over,
  });
  const withNode = (over: Partial<NodeInfo> = {}, u: Partial<UniverseInfo> = {}) =>
    ({
      ...st(1),
      node: {
        advertisedIp: "127.0.0.1",
        polls: 3,
        lastPollMsAgo: 1000,
        duplicateFrames: 0,
        errors: [],
        universes: [universe(u)],
        unlistedUniverses: 0,
        controllers: [{ name: "SoundSwitch", ip: "127.0.0.1", polling: true, lastSeenMsAgo: 1000 }],
        ...over,
      },
    }) as Status;

  // Each case: whether the window's views re-render, the record held, and the record that comes next.
  it.each([
    ["a universe's age, under the receiving threshold", false, withNode(), withNode({}, { lastSeenMsAgo: 2500 })],
    ["a universe's age, past the receiving threshold", false, withNode({}, { lastSeenMsAgo: 4000 }), withNode({}, { lastSeenMsAgo: 60000 })],
    ["a universe's frame count", false, withNode(), withNode({}, { frames: 90 })],
    ["the poll count and the last poll's age", false, withNode(), withNode({ polls: 4, lastPollMsAgo: 4000 })],
    ["a controller's age", false, withNode(), withNode({ controllers: [{ name: "SoundSwitch", ip: "127.0.0.1", polling: true, lastSeenMsAgo: 9000 }] })],
    ["a universe that stops receiving", true, withNode({}, { lastSeenMsAgo: 2900 }), withNode({}, { lastSeenMsAgo: 3000 })],
    ["polls that stop finding the controller", true, withNode(), withNode({ lastPollMsAgo: 5000 })],
    ["the frame rate", false, withNode({}, { fps: 44, lastSeenMsAgo: 10 }), withNode({}, { fps: 43, lastSeenMsAgo: 20 })],
    ["the channels on", true, withNode(), withNode({}, { nonZeroChannels: 0 })],
    ["another universe", true, withNode(), withNode({ universes: [universe(), universe({ portAddress: 1 })] })],
    ["the active show", true, withNode(), { ...withNode(), activeShow: "other" }],
  ])("a record that changes %s re-renders: %s", async (_, shown, first, next) => {
    const root = mount();
    await act(async () => answerListen());
    await act(async () => answerStatus(first));
    expect(latest.status).toBe(first);
    const rendered = renders;
    act(() => pushStatus(next));
    expect(latest.status).toBe(shown ? next : first);
    expect(renders > rendered).toBe(shown);
    expect(latest.latest.get()).toBe(next);
    act(() => root.unmount());
  });

  it("gives the views that show the moving figures every record", async () => {
    let seen: Status | null = null;
    let store: LatestStatus | undefined;
    function Details() {
      seen = useLatestStatus(store, null);
      return null;
    }
    const root = mount();
    store = latest.latest;
    const details = createRoot(document.createElement("div"));
    act(() => details.render(<Details />));
    await act(async () => answerListen());
    await act(async () => answerStatus(withNode()));
    const older = withNode({}, { lastSeenMsAgo: 1500 });
    act(() => pushStatus(older));
    expect(seen).toBe(older);
    act(() => pushStatus({ ...older, showsRev: 0 }));
    expect(seen).toBe(older);
    act(() => details.unmount());
    act(() => root.unmount());
  });
});
