// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { Status } from "../api";
import { connectionState } from "../live/connection";
import type { LatestStatus } from "../live/useLiveStatus";
import { mount } from "../shell/testing";
import { ConnectionDetails } from "./ConnectionStatus";

const withAge = (lastSeenMsAgo: number, fps = 0) =>
  ({
    showsRev: 1,
    source: "live",
    config: { shortName: "lumiko", bind: { mode: "shared" }, portAddresses: [0] },
    node: {
      advertisedIp: "127.0.0.1",
      polls: 0,
      lastPollMsAgo: null,
      duplicateFrames: 0,
      errors: [],
      universes: [{ portAddress: 0, fps, frames: 4500, nonZeroChannels: 24, lastSeenMsAgo, sequenceGaps: 0 }],
      unlistedUniverses: 0,
      controllers: [],
    },
  }) as unknown as Status;

const details = (held: Status, latest: LatestStatus, perUniverse: ReadonlyMap<number, number> | null = new Map([[0, 8]])) =>
  mount(
    <ConnectionDetails
      status={held}
      latest={latest}
      connection={connectionState(held)}
      seen={[0]}
      perUniverse={perUniverse}
      onRestart={() => {}}
      onClose={() => {}}
      onShowDmx={() => {}}
    />,
  );

function latestOf(first: Status) {
  let held = first;
  const listeners = new Set<() => void>();
  const store: LatestStatus = {
    get: () => held,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const push = (next: Status) => {
    held = next;
    act(() => listeners.forEach((l) => l()));
  };
  return { store, push };
}

describe("ConnectionDetails", () => {
  // The window's views keep a record while only its ages move; the open details follow every record.
  it("shows the ages of the newest record, not of the record the window holds", () => {
    const held = withAge(4000);
    const latest = latestOf(withAge(64_000));
    const ui = details(held, latest.store);
    const line = () => ui.find('[data-port="0"]').textContent;
    expect(line()).toContain("idle 1 min ago");
    latest.push(withAge(125_000));
    expect(line()).toContain("idle 2 min ago");
  });

  it("shows the frame rate of the newest record", () => {
    const held = withAge(10, 44);
    const latest = latestOf(withAge(20, 30));
    const ui = details(held, latest.store);
    expect(ui.find(".conn-rate").textContent).toBe("30 fps · smooth");
  });

  // Until the show is read its fixtures aren't known: no "no fixtures", no universe "none of your fixtures" is on.
  it("says nothing of the show's fixtures while the show is being read", () => {
    const held = withAge(10, 44);
    const latest = latestOf(held);
    const text = (perUniverse: ReadonlyMap<number, number> | null) => {
      const ui = details(held, latest.store, perUniverse);
      const out = ui.find(".conn-details").textContent;
      ui.unmount();
      return out;
    };
    expect(text(new Map())).toContain("No fixtures in this show yet.");
    expect(text(new Map())).toContain("DMX, but none of your fixtures is on it");
    const reading = text(null);
    expect(reading).toContain("Opening…");
    expect(reading).not.toContain("No fixtures in this show yet.");
    expect(reading).not.toContain("none of your fixtures");
    expect(reading).not.toContain("none yet");
  });
});
