import { describe, expect, it } from "vitest";
import type { Status } from "../api";
import { connectionLabel, connectionState, isReplay } from "./connection";

type NodePart = Partial<Status["node"]>;

function status(node: NodePart | null, extra: Partial<Status> = {}): Status {
  return {
    source: "live",
    showsRev: 0,
    nodeError: null,
    playback: null,
    node: node === null ? undefined : { lastPollMsAgo: null, universes: [], controllers: [], ...node },
    ...extra,
  } as unknown as Status;
}

const universe = (lastSeenMsAgo: number, fps: number) => ({ portAddress: 0, fps, frames: 1, nonZeroChannels: 0, lastSeenMsAgo, sequenceGaps: 0 });
const controller = (name: string, polling: boolean) => ({ name, polling, ip: "10.0.0.2", lastSeenMsAgo: 0 });

describe("connectionState", () => {
  it.each([
    ["no status", null, { kind: "loading" }],
    ["a node error", status({}, { nodeError: { code: "port_in_use", message: "Port 6454 is taken." } }), { kind: "error", message: "Port 6454 is taken." }],
    ["no node", status(null), { kind: "loading" }],
    [
      "a universe seen 2999 ms ago, the fastest counts",
      status({ universes: [universe(2999, 30), universe(100, 44), universe(5000, 60)], controllers: [controller("Desk", false)] }),
      { kind: "receiving", controller: "Desk", fps: 44 },
    ],
    ["a universe seen 3000 ms ago", status({ universes: [universe(3000, 44)] }), { kind: "waiting" }],
    [
      "a poll 4999 ms ago; the first polling named controller",
      status({ lastPollMsAgo: 4999, controllers: [controller("", true), controller("Other", false), controller("Deck", true)] }),
      { kind: "discovered", controller: "Deck" },
    ],
    ["a poll 5000 ms ago", status({ lastPollMsAgo: 5000 }), { kind: "waiting" }],
    [
      "no controller has a name",
      status({ lastPollMsAgo: 10, controllers: [controller("", true)] }),
      { kind: "discovered", controller: "SoundSwitch" },
    ],
  ])("%s", (_name, s, expected) => {
    expect(connectionState(s)).toEqual(expected);
  });
});

describe("connectionLabel", () => {
  it.each([
    [{ kind: "receiving", controller: "Desk", fps: 44 }, { tone: "live", text: "Connected to Desk", short: "Live" }],
    [{ kind: "discovered", controller: "Desk" }, { tone: "warn", text: "Desk found · no DMX yet", short: "No Signal" }],
    [{ kind: "waiting" }, { tone: "warn", text: "SoundSwitch not found", short: "No Signal" }],
    [{ kind: "error", message: "x" }, { tone: "error", text: "Connection error", short: "Error" }],
    [{ kind: "loading" }, { tone: "idle", text: "Starting…", short: "Starting…" }],
  ] as const)("%j", (connection, expected) => {
    expect(connectionLabel(connection, status({}))).toEqual(expected);
  });

  it("replay comes first, also over a node error", () => {
    const replay = status({}, {
      source: "replay",
      nodeError: { code: "io", message: "broken" },
      playback: { name: "Friday set" } as Status["playback"],
    });
    expect(isReplay(replay)).toBe(true);
    expect(connectionState(replay).kind).toBe("error");
    expect(connectionLabel(connectionState(replay), replay)).toEqual({ tone: "replay", text: "Replay · Friday set", short: "Playback" });
    expect(connectionLabel({ kind: "loading" }, status({}, { source: "replay" })).text).toBe("Replay · ");
  });
});
