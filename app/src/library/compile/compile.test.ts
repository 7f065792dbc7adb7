import { describe, expect, it } from "vitest";
import type { ChannelBlock, FixtureProfile, FixtureUnit, ProfileMode, RangeTable } from "../profile/types";
import { compileMode, mergeShutterTables, unitProfile } from "./compile";

const mode = (blocks: ChannelBlock[], extra: Partial<ProfileMode> = {}): ProfileMode => ({
  id: "m",
  name: "Mode",
  blocks,
  ...extra,
});

const profile = (modes: ProfileMode[], extra: Partial<FixtureProfile> = {}): FixtureProfile => ({
  id: "user/x",
  manufacturer: "Acme",
  model: "X",
  category: "uplight",
  mount: "floor",
  physical: {},
  modes,
  ...extra,
});

const unit = (id: string, kind: FixtureUnit["kind"], extra: Partial<FixtureUnit> = {}): FixtureUnit => ({
  id,
  name: id.toUpperCase(),
  kind,
  positionMm: [0, 0, 0],
  ...extra,
});

const compile = (m: ProfileMode, extra: Partial<FixtureProfile> = {}) => compileMode(m, profile([m], extra));
const cellsOf = (c: { slots: { cell: number }[] }) => c.slots.map((s) => s.cell);

const open: RangeTable = [{ from: 0, to: 255, kind: "open" }];
const strobe: RangeTable = [
  { from: 0, to: 9, kind: "open" },
  { from: 10, to: 255, kind: "strobe", hz: [1, 20] },
];

describe("compileMode", () => {
  it("lays head blocks out one offset after another", () => {
    const m = mode([
      { part: "head", channels: ["dimmer", "red", "green", "blue"] },
      { part: "head", channels: ["strobe"] },
    ]);
    const c = compile(m);
    expect(c.def).toBe(m);
    expect(c.slots).toEqual(
      ["dimmer", "red", "green", "blue", "strobe"].map((attr, offset) => ({ offset, part: "head", cell: -1, attr })),
    );
    expect([c.footprint, c.cellCount, c.hasRing, c.units, c.shutter]).toEqual([5, 0, false, [], undefined]);
  });

  it("repeats cells blocks once per cell", () => {
    const c = compile(mode([{ part: "head", channels: ["dimmer"] }, { part: "cells", channels: ["red", "green", "blue"], repeat: 4 }]));
    expect(c.footprint).toBe(13);
    expect(c.slots.slice(1).map((s) => s.offset)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(cellsOf(c)).toEqual([-1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3]);
    expect(c.slots.slice(1, 4).map((s) => s.attr)).toEqual(["red", "green", "blue"]);
    expect(c.cellCount).toBe(4);
  });

  it("continues cells after those given, and lets cellStart reuse cells", () => {
    const c = compile(
      mode([
        { part: "cells", channels: ["white"], repeat: 2 },
        { part: "cells", channels: ["white"], repeat: 3 },
        { part: "cells", channels: ["dimmer"], repeat: 2, cellStart: 0 },
      ]),
    );
    expect(cellsOf(c)).toEqual([0, 1, 2, 3, 4, 0, 1]);
    expect(c.cellCount).toBe(5);
  });

  it("sets the ring flag for a ring block", () => {
    const c = compile(mode([{ part: "ring", channels: ["red"] }]));
    expect(c.hasRing).toBe(true);
    expect(c.slots[0]).toEqual({ offset: 0, part: "ring", cell: -1, attr: "red" });
  });

  it("keys block shutter tables by part, the later block winning", () => {
    const second: RangeTable = [{ from: 0, to: 255, kind: "closed" }];
    const c = compile(
      mode([
        { part: "head", channels: ["strobe"], shutter: { strobe } },
        { part: "ring", channels: ["strobe"], shutter: { strobe: open } },
        { part: "cells", channels: ["strobe"], shutter: { strobe: second } },
      ]),
    );
    expect(c.shutter).toEqual({ "head.strobe": second, "ring.strobe": open });
    expect(c.shutter!["head.strobe"]).toBe(second);
  });

  it("ignores units outside multi profiles", () => {
    const c = compile(mode([{ part: "head", channels: ["red"], unit: "par1" }]), { units: [unit("par1", "uplight")] });
    expect(c.units).toEqual([]);
    expect(c.slots[0].units).toBeUndefined();
  });
});

describe("compileMode of multi fixtures", () => {
  const units = [
    unit("par1", "uplight"),
    unit("par2", "uplight", { strobeHz: [2, 30] }),
    unit("flash", "flash", { strobeOffMax: 20 }),
    unit("spot1", "moving-head-spot"),
  ];
  const multi = (m: ProfileMode, extra: Partial<FixtureProfile> = {}) =>
    compileMode(m, profile([m], { category: "multi", units, ...extra }));

  it("gives each unit its slots at the whole mode's offsets", () => {
    const c = multi(
      mode([
        { part: "head", channels: ["red", "green", "blue"], unit: ["par1", "par2"] },
        { part: "head", channels: ["dimmer"], unit: "flash" },
        { part: "head", channels: ["pan", "tilt"], unit: "spot1" },
      ]),
    );
    expect(c.footprint).toBe(6);
    expect(c.slots[0]).toEqual({ offset: 0, part: "head", cell: -1, attr: "red", units: [0, 1] });
    expect(c.units.map((u) => u.mode.slots.map((s) => s.offset))).toEqual([[0, 1, 2], [0, 1, 2], [3], [4, 5]]);
    expect(c.units[2].mode.slots[0]).toEqual({ offset: 3, part: "head", cell: -1, attr: "dimmer" });
    expect(c.units.every((u) => u.mode.footprint === 6)).toBe(true);
    expect(c.units.map((u) => u.unit)).toEqual(units);
  });

  it("numbers a unit's cells from the unit's own counter, outside the top-level count", () => {
    const c = multi(
      mode([
        { part: "cells", channels: ["white"], repeat: 2, unit: "par1" },
        { part: "cells", channels: ["white"], repeat: 4, unit: "flash" },
        { part: "cells", channels: ["white"], repeat: 3, unit: "flash" },
      ]),
    );
    expect(cellsOf(c)).toEqual([0, 1, 0, 1, 2, 3, 4, 5, 6]);
    expect(c.cellCount).toBe(0);
    expect(c.units.map((u) => u.mode.cellCount)).toEqual([2, 0, 7, 0]);
  });

  it("a ring block of a unit sets that unit's ring, not the whole fixture's", () => {
    const c = multi(mode([{ part: "ring", channels: ["red"], unit: "spot1" }]));
    expect(c.hasRing).toBe(false);
    expect(c.units.map((u) => u.mode.hasRing)).toEqual([false, false, false, true]);
  });

  it("drives only the named units that exist", () => {
    const c = multi(
      mode([
        { part: "head", channels: ["red"], unit: ["par1", "nope"] },
        { part: "head", channels: ["green"], unit: "nope" },
      ]),
    );
    expect(c.slots.map((s) => s.units)).toEqual([[0], undefined]);
  });

  it("gives units the mode's strobe settings unless they have their own", () => {
    const m = mode([{ part: "head", channels: ["strobe"], unit: ["par1", "par2", "flash"] }], {
      strobeOffMax: 9,
      strobeHz: [1, 20],
      programOffMax: 12,
      mirrorZoomMin: 30,
    });
    const defs = multi(m).units.map((u) => u.mode.def);
    expect(defs[0]).toEqual({ id: "m", name: "Mode", blocks: [], strobeOffMax: 9, strobeHz: [1, 20], programOffMax: 12, mirrorZoomMin: 30 });
    expect([defs[1].strobeOffMax, defs[1].strobeHz]).toEqual([9, [2, 30]]);
    expect([defs[2].strobeOffMax, defs[2].strobeHz]).toEqual([20, [1, 20]]);
    expect(m.strobeHz).toEqual([1, 20]);
  });

  it("gives a unit only the shutter tables of its own blocks", () => {
    const c = multi(
      mode([
        { part: "head", channels: ["strobe"], unit: "par1", shutter: { strobe } },
        { part: "head", channels: ["strobe"], unit: "flash", shutter: { strobe: open } },
      ]),
    );
    expect(c.units.map((u) => u.mode.shutter)).toEqual([{ "head.strobe": strobe }, undefined, { "head.strobe": open }, undefined]);
    expect(c.shutter).toEqual({ "head.strobe": open });
  });
});

describe("unitProfile", () => {
  const rotations = { "head.rotation": [{ from: 0, to: 255, kind: "stop" }] };
  const wheels = { colorWheel: { slots: [{ name: "Open" }], ranges: [{ from: 0, to: 255, kind: "slot", slot: 0 }] } };
  const bar = profile([], {
    id: "generic/bar",
    model: "Bar",
    category: "multi",
    housings: [{ id: "white", label: "White", hex: "#eeeeee" }],
    shutter: { "head.strobe": strobe },
    rotations,
    wheels,
  });

  it("describes the unit as a light of its own kind", () => {
    const par = unit("par1", "uplight", { physical: { beamAngleDeg: 30 } });
    expect(unitProfile(bar, par)).toEqual({
      id: "generic/bar#par1",
      manufacturer: "Acme",
      model: "Bar \u00b7 PAR1",
      description: "",
      category: "uplight",
      mount: "floor",
      physical: { beamAngleDeg: 30 },
      housings: bar.housings,
      modes: [],
    });
  });

  it.each<[FixtureUnit["kind"], boolean, boolean]>([
    ["uplight", false, false],
    ["flash", false, false],
    ["derby", false, true],
    ["laser", false, true],
    ["moving-head-spot", true, true],
    ["moving-head-wash", true, true],
  ])("a %s unit inherits shutter %s, rotations and wheels %s", (kind, shutter, tables) => {
    const sub = unitProfile(bar, unit("u", kind));
    expect(sub.physical).toEqual({});
    expect(sub.shutter).toBe(shutter ? bar.shutter : undefined);
    expect(sub.rotations).toBe(tables ? rotations : undefined);
    expect(sub.wheels).toBe(tables ? wheels : undefined);
  });

  it("prefers the unit's own tables", () => {
    const own = { "head.strobe": open };
    expect(unitProfile(bar, unit("u", "uplight", { shutter: own })).shutter).toBe(own);
  });
});

describe("mergeShutterTables", () => {
  it("is absent for no maps and lets later keys win", () => {
    expect(mergeShutterTables([])).toBeUndefined();
    const a = { "head.strobe": strobe, "ring.strobe": strobe };
    const merged = mergeShutterTables([a, { "head.strobe": open }]);
    expect(merged).toEqual({ "head.strobe": open, "ring.strobe": strobe });
    expect(a["head.strobe"]).toBe(strobe);
  });
});
