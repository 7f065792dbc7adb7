import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { guidBytes, guidText, type ProfileSpec, type RecordSpec, type TreeSpec, VenuesBuilder } from "./testing/venuesBuilder";
import { readVenuesFile, scanStrings } from "./venuesFile";

const SAMPLES = join(import.meta.dirname, "../../../../shared/data/soundswitch-samples");
const VENUE = guidBytes(9);

/** A venue with the given light records, then its tree. */
function venueFile(records: RecordSpec[], tree: TreeSpec, before?: (b: VenuesBuilder) => void): Uint8Array {
  const b = new VenuesBuilder();
  before?.(b);
  b.zeros(8).venue(VENUE, "Club");
  let cell = 1;
  for (const r of records) {
    b.zeros(12).record(r, cell);
    cell += r.keys.length;
  }
  b.zeros(16).tree(tree);
  b.zeros(16);
  return b.data();
}

/** One leaf per key, each key referenced by itself + 100. */
function flatTree(keys: number[]): TreeSpec {
  return {
    entries: keys.map((key, i) => ({ id: i, key, ref: key + 100 })),
    nodes: keys.map((key, i) => ({ leaf: i + 2, name: `Light ${i + 1}`, ref: key + 100 })),
  };
}

const spot: ProfileSpec = {
  name: "Spot",
  maker: "Maker",
  guid: guidBytes(1),
  modes: [
    {
      name: "8 channel",
      channels: 8,
      cells: [
        {
          attributes: [
            { id: 1, channel: 0 },
            { id: 3, channel: 1, fine: 2 },
            { id: 4, channel: 3, fine: 4 },
            { id: 41, channel: 5, ranges: [{ from: 64 * 256, to: 95 * 256, action: 46 }] },
          ],
        },
      ],
    },
    {
      name: "Two cells",
      channels: 6,
      cells: [{ attributes: [{ id: 14, channel: 0 }] }, { attributes: [{ id: 3, channel: 1 }, { id: 4, channel: 2 }], declared: 3 }],
    },
  ],
};

describe("readVenuesFile on made-up files", () => {
  it("reads nothing from empty data", () => {
    expect(readVenuesFile(new Uint8Array())).toEqual({ venues: [], profiles: new Map(), positions: null });
  });

  it("reads a profile's modes, cells and attributes, whatever follows its maker's name", () => {
    const b = new VenuesBuilder();
    b.zeros(4).profile({ ...spot, afterMaker: 0x03ecaa05 });
    const p = readVenuesFile(b.data()).profiles.get(guidText(1))!;
    expect(p).toMatchObject({ name: "Spot", manufacturer: "Maker", modes: [8, 6] });
    expect(p.cells).toEqual([
      { count: 1, panTilt: 0 },
      { count: 2, panTilt: 1 },
    ]);
    expect(p.attributes[0]).toEqual({
      complete: true,
      list: [
        { cell: 0, id: 1, channel: 0, fine: null, from: 0, to: 255, ranges: [] },
        { cell: 0, id: 3, channel: 1, fine: 2, from: 0, to: 255, ranges: [] },
        { cell: 0, id: 4, channel: 3, fine: 4, from: 0, to: 255, ranges: [] },
        { cell: 0, id: 41, channel: 5, fine: null, from: 0, to: 255, ranges: [{ from: 64 * 256, to: 95 * 256, action: 46 }] },
      ],
    });
    // the second cell declares three attributes and has two
    expect(p.attributes[1]?.complete).toBe(false);
    expect(p.attributes[1]?.list.map((a) => [a.cell, a.id])).toEqual([
      [0, 14],
      [1, 3],
      [1, 4],
    ]);
  });

  it.each([
    ["a stated mode count that differs", { statedModes: 3 }],
    ["a mode name of no text", { modes: [{ ...spot.modes[0], name: "" }] }],
  ])("leaves the modes empty for %s", (_, change) => {
    const b = new VenuesBuilder();
    b.zeros(4).profile({ ...spot, ...change });
    expect(readVenuesFile(b.data()).profiles.get(guidText(1))?.modes).toEqual([]);
  });

  it("keeps the first of two profiles with one GUID, each read up to the next", () => {
    const b = new VenuesBuilder();
    b.zeros(4).profile(spot).zeros(4).profile({ ...spot, name: "Other", modes: [{ name: "Big", channels: 40, cells: [{ attributes: [] }] }] });
    const file = readVenuesFile(b.data());
    expect([...file.profiles.keys()]).toEqual([guidText(1)]);
    expect(file.profiles.get(guidText(1))).toMatchObject({ name: "Spot", modes: [8, 6] });
  });

  it("reads lights with their patch, profile and category", () => {
    const data = venueFile(
      [
        { keys: [7], channel: 136, mode: 1, category: 2, guid: guidBytes(1) },
        { keys: [8], channel: 700, invert: [1, 0] },
        { keys: [9], channel: 1024, invert: [2, 0], mode: 65 },
      ],
      flatTree([7, 8, 9]),
    );
    const [venue] = readVenuesFile(data).venues;
    expect(venue).toMatchObject({ id: guidText(9), name: "Club" });
    expect(venue.lights).toEqual([
      {
        node: 2,
        name: "Light 1",
        cells: 1,
        cellIds: [{ node: 2, cell: 107 }],
        guid: { ok: true, value: guidText(1) },
        mode: { ok: true, value: 1 },
        universe: { ok: true, value: 1 },
        address: { ok: true, value: 137 },
        invert: { ok: true, value: { pan: false, tilt: false } },
        category: "wash-primary",
      },
      expect.objectContaining({ universe: { ok: true, value: 2 }, address: { ok: true, value: 189 }, invert: { ok: true, value: { pan: false, tilt: true } } }),
      expect.objectContaining({
        universe: { ok: false, why: "implausible" },
        address: { ok: false, why: "implausible" },
        invert: { ok: false, why: "implausible" },
        mode: { ok: false, why: "implausible" },
        guid: { ok: true, value: guidText(1) },
      }),
    ]);
  });

  it("finds the tree when SoundSwitch left gaps in its entries' identifiers", () => {
    const tree = flatTree([7, 8]);
    tree.entries[1].id = 12;
    expect(readVenuesFile(venueFile([{ keys: [7] }, { keys: [8] }], tree)).venues[0].lights).toHaveLength(2);
    tree.entries[1].id = 0;
    expect(readVenuesFile(venueFile([{ keys: [7] }, { keys: [8] }], tree)).venues[0].lights).toEqual([]);
  });

  it("gives a multi-cell light its branch, and marks a light whose cells don't all turn up", () => {
    const cells = (n: number) => Array.from({ length: n }, (_, i) => ({ leaf: 10 + i, name: `Cell ${i + 1}`, ref: 200 + i }));
    const tree: TreeSpec = {
      entries: [0, 1, 2].map((i) => ({ id: i, key: 20 + i, ref: 200 + i })),
      nodes: [{ branch: 5, name: "Bar", children: cells(3) }],
    };
    const whole = readVenuesFile(venueFile([{ keys: [20, 21, 22], channel: 9, guid: guidBytes(1) }], tree)).venues[0];
    expect(whole.lights).toHaveLength(1);
    expect(whole.lights[0]).toMatchObject({ node: 5, name: "Bar", cells: 3, address: { ok: true, value: 10 } });
    expect(whole.lights[0].cellIds).toEqual([
      { node: 10, cell: 200 },
      { node: 11, cell: 201 },
      { node: 12, cell: 202 },
    ]);
    expect(whole.branches).toEqual([{ node: 5, parent: null, children: [10, 11, 12], kind: "light" }]);

    // the tree shows two of the three cells: one group of the branch's leaves, without a record
    tree.nodes = [{ branch: 5, name: "", children: cells(2) }];
    const part = readVenuesFile(venueFile([{ keys: [20, 21, 22] }], tree)).venues[0];
    expect(part.lights.map((l) => [l.node, l.name, l.cells, l.address])).toEqual([[5, "Cell 1", 2, { ok: false, why: "unaligned" }]]);
    expect(part.branches[0].kind).toBe("group");
  });

  it("names a light after its SoundSwitch profile when its branch has no name", () => {
    const tree: TreeSpec = {
      entries: [0, 1].map((i) => ({ id: i, key: 20 + i, ref: 200 + i })),
      nodes: [{ branch: 5, name: "", children: [0, 1].map((i) => ({ leaf: 10 + i, name: `Cell ${i + 1}`, ref: 200 + i })) }],
    };
    const data = venueFile([{ keys: [20, 21], guid: guidBytes(1) }], tree, (b) => b.profile(spot));
    expect(readVenuesFile(data).venues[0].lights[0].name).toBe("Spot");
  });

  it("leaves a venue with two trees without lights", () => {
    const b = new VenuesBuilder();
    b.zeros(8).venue(VENUE, "Club").zeros(12).record({ keys: [7] }).zeros(16).tree(flatTree([7])).zeros(16).tree(flatTree([7]));
    expect(readVenuesFile(b.data()).venues[0]).toMatchObject({ lights: [], branches: [] });
  });

  it.each([
    ["Fixture 3", 1],
    ["Fixture 3a", 0],
    ["Fixture 3 ", 0],
    ["Fixture ", 0],
  ])("counts %j as a cell string: %i light", (text, lights) => {
    const b = new VenuesBuilder();
    b.zeros(8).venue(VENUE, "Club").zeros(12);
    b.u32(7, 1, 2 ** 32 - 1, 0x80000007, 0, 0, 0);
    b.str(text);
    b.zeros(219).zeros(16).tree(flatTree([7])).zeros(8);
    const found = readVenuesFile(b.data()).venues[0].lights;
    expect(found.filter((l) => l.address.ok)).toHaveLength(lights);
  });

  it("never takes an empty string for a venue", () => {
    const b = new VenuesBuilder();
    b.zeros(8).venue(VENUE, "");
    expect(scanStrings(b.data()).map((s) => s.text)).toEqual([""]);
    expect(readVenuesFile(b.data()).venues).toEqual([]);
  });

  it("reads a record whose fields run past the end as missing", () => {
    const b = new VenuesBuilder();
    b.zeros(8).venue(VENUE, "Club").zeros(16).tree(flatTree([7])).zeros(12).record({ keys: [7], short: true });
    const [light] = readVenuesFile(b.data()).venues[0].lights;
    expect(light.guid).toEqual({ ok: false, why: "missing" });
  });

  const position = (name: string, seed: number) => ({
    name,
    color: 0x112233,
    guid: guidBytes(seed),
    venues: [{ guid: VENUE, nodes: [{ node: 2, pan: 0.5, tilt: 1 }] }],
  });

  it.each([
    ["in order", [0, 1, 2], ["A", "B", "C"]],
    ["reordered", [2, 0, 1], ["C", "A", "B"]],
    ["with an order that repeats", [0, 0, 1], null],
  ])("reads a Position list %s", (_, order, names) => {
    const b = new VenuesBuilder();
    b.zeros(8).positions([position("A", 3), position("B", 4), position("C", 5)], order).zeros(8);
    const positions = readVenuesFile(b.data()).positions;
    expect(positions?.map((p) => p.name) ?? null).toEqual(names);
    if (names) {
      expect(positions![0].color).toEqual([0x11, 0x22, 0x33]);
      const aim = positions![0].venues.get(guidText(9))?.get(2);
      expect(aim?.pan).toBeCloseTo(0.5, 9);
      expect(aim?.tilt).toBe(1);
    }
  });

  it("has no Positions when two lists read", () => {
    const b = new VenuesBuilder();
    b.zeros(8).positions([position("A", 3)]).zeros(8).positions([position("B", 4)]).zeros(8);
    expect(readVenuesFile(b.data()).positions).toBeNull();
  });
});

describe.skipIf(!existsSync(SAMPLES))("readVenuesFile on the real projects", () => {
  const read = (snapshot: string) => readVenuesFile(new Uint8Array(readFileSync(join(SAMPLES, snapshot, "SoundSwitchVenues.bin"))));

  it.each([
    ["c05e3be", "120W LED Stroboscope RGBW", [8, 9, 10, 11]],
    ["805f6c9", "120W LED Stroboscope RGBW 70/255", [12, 13, 14, 15]],
  ])("reads %s: one venue, eleven lights, the three profiles", (snapshot, strobeName, strobeCells) => {
    const file = read(snapshot);
    expect(file.positions).toBeNull();
    expect(file.venues.map((v) => [v.id, v.name, v.lights.length])).toEqual([["dd5e2fe8-63d4-4d14-92c8-5b84c2811919", "Default", 11]]);
    const lights = file.venues[0].lights;
    expect(lights.map((l) => [l.name, l.address.ok && l.address.value, l.universe.ok && l.universe.value, l.mode.ok && l.mode.value])).toEqual([
      ["1000mW double pattern", 1, 1, 0],
      ["1000mW double pattern", 35, 1, 0],
      ["1000mW double pattern", 69, 1, 0],
      ["1000mW double pattern", 103, 1, 0],
      ["Spot 36W", 137, 1, 0],
      ["Spot 36W", 144, 1, 0],
      ["Spot 36W", 151, 1, 0],
      [strobeName, 200, 1, 1],
      [strobeName, 211, 1, 1],
      [strobeName, 222, 1, 1],
      [strobeName, 233, 1, 1],
    ]);
    expect(lights.slice(7).map((l) => l.cellIds[0].cell)).toEqual(strobeCells);
    expect(lights.every((l) => l.cells === 1)).toBe(true);
    expect(lights[4].category).toBe("wash-primary");

    const profiles = [...file.profiles.values()].map((p) => [p.manufacturer, p.name, p.modes, p.attributes.map((a) => a?.complete ?? null)]);
    expect(profiles).toEqual([
      ["U King", strobeName, [null, 11, null], [true, true, true]],
      ["UKing", "Spot 36W", [7], [true]],
      ["SHEHDS", "1000mW double pattern", [34], [true]],
    ]);
    const spotLight = lights[4];
    const spotAttributes = file.profiles.get((spotLight.guid as { value: string }).value)!.attributes[0]!.list;
    expect(spotAttributes.map((a) => [a.id, a.channel, a.ranges.length])).toEqual([
      [1, 0, 0],
      [14, 1, 0],
      [15, 2, 0],
      [16, 3, 0],
      [41, 4, 0],
      [82, 5, 0],
      [83, 6, 0],
    ]);
  });
});

if (!existsSync(SAMPLES)) console.warn(`SoundSwitch samples not found at ${SAMPLES}: the real-project tests are skipped`);
