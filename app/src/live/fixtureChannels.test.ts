import { afterEach, describe, expect, it } from "vitest";
import { builtInProfiles } from "../library/builtin";
import { compileMode } from "../library/compile/compile";
import { type DecodedChannels, emptyDecoded } from "../decode";
import { channelSourcesAnimating, fixtureChannels, onChannelSourcesChanged, setChannelSources } from "./fixtureChannels";
import { UniverseStore } from "./universes";

const par = builtInProfiles.find((p) => p.id === "generic/par-rgb")!;
const mode = compileMode(par.modes.find((m) => m.id === "3ch")!, par);
const fixture = { id: "f1", universe: 2, address: 10 };

function store(values: Record<number, number>): UniverseStore {
  const s = new UniverseStore();
  const data = new Uint8Array(512);
  for (const [channel, value] of Object.entries(values)) data[Number(channel) - 1] = value;
  s.apply(new Uint8Array([2, 0, 0, 2, ...data]));
  return s;
}

afterEach(() => setChannelSources({ autoloopPlayer: null, scenePreview: null, channelTester: null }));

describe("fixtureChannels", () => {
  it("reads live DMX at the fixture's address into the given object", () => {
    const decoded = emptyDecoded();
    const out = fixtureChannels(fixture, mode, decoded, store({ 10: 1, 11: 2, 12: 3 }));
    expect(out).toBe(decoded);
    expect(out.head).toEqual({ red: 1, green: 2, blue: 3 });
    expect(out.live).toBe(true);
  });

  it("decodes as not live without data for the universe", () => {
    const out = fixtureChannels({ ...fixture, universe: 7 }, mode, undefined, store({ 10: 1 }));
    expect(out.live).toBe(false);
    expect(out.head).toEqual({ red: 0, green: 0, blue: 0 });
  });

  it("test values win over live DMX, laid out from the fixture's first channel; live values return when the test stops", () => {
    const live = store({ 10: 1, 11: 2, 12: 3 });
    const tests = new Map([["f1", [200, 0, 100]]]);
    setChannelSources({ channelTester: { get: (id) => tests.get(id) } });
    expect(fixtureChannels(fixture, mode, undefined, live).head).toEqual({ red: 200, green: 0, blue: 100 });
    tests.clear();
    expect(fixtureChannels(fixture, mode, undefined, live).head).toEqual({ red: 1, green: 2, blue: 3 });
  });

  it("the autoloop player comes before the scene preview, which comes before the tester", () => {
    const driver = (red: number, drives: (id: string) => boolean) => ({
      read: (f: { id: string }, _m: unknown, d: DecodedChannels) => {
        if (!drives(f.id)) return null;
        d.head.red = red;
        return d;
      },
    });
    setChannelSources({
      autoloopPlayer: driver(11, (id) => id === "f1"),
      scenePreview: driver(22, () => true),
      channelTester: { get: () => [33] },
    });
    expect(fixtureChannels(fixture, mode, emptyDecoded(), store({})).head.red).toBe(11);
    expect(fixtureChannels({ ...fixture, id: "f2" }, mode, emptyDecoded(), store({})).head.red).toBe(22);
    setChannelSources({ scenePreview: null });
    expect(fixtureChannels({ ...fixture, id: "f2" }, mode, emptyDecoded(), store({})).head.red).toBe(33);
  });
});

describe("channel source changes", () => {
  it("are heard through the sources' own subscriptions, also of sources registered later, until replaced", () => {
    let heard = 0;
    const stop = onChannelSourcesChanged(() => heard++);
    const listeners: (() => void)[] = [];
    const player = {
      read: () => null,
      animating: () => true,
      subscribe: (l: () => void) => {
        listeners.push(l);
        return () => listeners.splice(listeners.indexOf(l), 1);
      },
    };
    expect(channelSourcesAnimating()).toBe(false);
    setChannelSources({ autoloopPlayer: player });
    expect(heard).toBe(1);
    listeners.forEach((l) => l());
    expect(heard).toBe(2);
    expect(channelSourcesAnimating()).toBe(true);
    setChannelSources({ autoloopPlayer: null });
    expect(listeners).toEqual([]);
    expect(channelSourcesAnimating()).toBe(false);
    stop();
  });
});
