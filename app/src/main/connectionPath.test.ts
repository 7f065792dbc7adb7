import { describe, expect, it } from "vitest";
import type { ConnectionState } from "../live/connection";
import { artNetAddress } from "../live/universeNames";
import { connectionPath, countOf, timeSince } from "./connectionPath";

const receiving: ConnectionState = { kind: "receiving", controller: "SoundSwitch", fps: 40 };

describe("connectionPath", () => {
  it.each([
    ["loading", { kind: "loading" }, [], [], "idle", "Starting…", "", "starting", "none yet", ["off", "off"], null],
    ["error", { kind: "error", message: "port in use" }, [[0, 2]], [], "error", "lumiko can’t listen", "unknown", "blocked", "2 waiting", ["off", "off"], "Close any other visualizer or copy of lumiko, then try again."],
    ["waiting", { kind: "waiting" }, [], [], "warn", "SoundSwitch not found", "not found", "listening", "none yet", ["off", "off"], "Open SoundSwitch on this computer."],
    ["discovered", { kind: "discovered", controller: "SoundSwitch" }, [], [], "warn", "No DMX yet", "found", "no data", "none yet", ["warn", "off"], "In SoundSwitch's Art-Net settings, turn on Output to Localhost."],
    ["receiving, no fixtures", receiving, [], [0], "live", "Live from SoundSwitch", "sending", "receiving", "none yet", ["ok", "off"], null],
    ["receiving, all arriving", receiving, [[0, 3], [1, 1]], [0, 1], "live", "Live from SoundSwitch", "sending", "receiving", "4 of 4", ["ok", "ok"], null],
    ["receiving, one missing", receiving, [[0, 1], [1, 1]], [0], "warn", "1 fixture gets nothing", "sending", "receiving", "1 of 2", ["ok", "warn"], "SoundSwitch isn’t sending Universe 2."],
    ["receiving, several missing", receiving, [[4, 2], [0, 1], [2, 3]], [0], "warn", "5 fixtures get nothing", "sending", "receiving", "1 of 6", ["ok", "warn"], "SoundSwitch isn’t sending Universe 3, Universe 5."],
  ] as const)("%s", (_, state, per, arriving, tone, title, ss, lumiko, lights, links, next) => {
    const path = connectionPath(state as ConnectionState, new Map(per as unknown as [number, number][]), new Set(arriving));
    expect(path.tone).toBe(tone);
    expect(path.title).toBe(title);
    expect(path.soundSwitch.label).toBe(ss);
    expect(path.lumiko.label).toBe(lumiko);
    expect(path.lights.label).toBe(lights);
    expect(path.links).toEqual(links);
    expect(path.next?.text ?? null).toBe(next);
  });

  it("offers a retry only for the error, with the node's message", () => {
    const path = connectionPath({ kind: "error", message: "port in use" }, new Map(), new Set());
    expect(path.next).toEqual({ text: expect.any(String), more: "port in use", retry: true });
    expect(connectionPath({ kind: "waiting" }, new Map(), new Set()).next?.retry).toBe(false);
  });
});

describe("texts", () => {
  it.each([
    [null, "never"],
    [0, "just now"],
    [1499, "just now"],
    [1500, "2 s ago"],
    [59_000, "59 s ago"],
    [60_000, "1 min ago"],
    [150_000, "3 min ago"],
  ])("%s ms since is %s", (ms, text) => {
    expect(timeSince(ms)).toBe(text);
  });

  it.each([
    [0, "0:0:0"],
    [1, "0:0:1"],
    [0x12, "0:1:2"],
    [0x7fff, "127:15:15"],
    [0x123, "1:2:3"],
  ])("port address %d is Art-Net %s", (port, address) => {
    expect(artNetAddress(port)).toBe(address);
  });

  it("counts with singular and plural nouns", () => {
    expect([countOf(0, "fixture"), countOf(1, "fixture"), countOf(2, "packet")]).toEqual(["0 fixtures", "1 fixture", "2 packets"]);
  });
});
