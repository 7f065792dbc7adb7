import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Status } from "../api";

const fake = vi.hoisted(() => ({
  getStatus: vi.fn<() => Promise<unknown>>(),
  onStatus: vi.fn<(handler: (s: unknown) => void) => Promise<() => void>>(),
  subscribeDmx: vi.fn<(handler: (batch: Uint8Array) => void) => Promise<null>>(),
}));
vi.mock("../api", () => ({ api: fake }));

import { dmxUniverses } from "./universes";
import { type LiveStatus, useLiveStatus } from "./useLiveStatus";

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

function Probe() {
  latest = useLiveStatus((e) => errors.push(e));
  return null;
}

beforeEach(() => {
  errors = [];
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
    const eight = st(8);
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
});
