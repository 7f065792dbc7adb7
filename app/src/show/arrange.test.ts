import { describe, expect, it } from "vitest";
import { addImported, arrangeImported } from "./arrange";
import { defaultBooth, newShow, standardTruss } from "./document";
import { boothFront } from "./rays";
import { fixture, makeLibrary } from "./testing/fixtures";
import type { ShowDocument, ShowFixture } from "./types";

const library = makeLibrary();
const of = (fixtureId: string, n: number, first: number, prefix: string): ShowFixture[] =>
  Array.from({ length: n }, (_, i) =>
    fixture({
      id: `${prefix}${i}`,
      fixtureId,
      modeId: library.get(fixtureId)!.modes[0].id,
      address: first + i * 20,
      position: [0, 0, 5],
    }),
  );
const show = (fixtures: ShowFixture[], objects = [defaultBooth(), standardTruss()]): ShowDocument => ({
  ...newShow(),
  space: "banquet-hall",
  objects,
  fixtures,
});
const byId = (s: ShowDocument) => new Map(s.fixtures.map((f) => [f.id, f]));

describe("arrangeImported", () => {
  it("hangs more than four moving heads on the truss, the middle spots first, spots before washes", () => {
    const fixtures = [...of("generic/wash-rgbw", 2, 1, "w"), ...of("generic/spot", 3, 200, "s")];
    const out = byId(arrangeImported(show(fixtures), library, fixtures.map((f) => f.id)));
    const ts = (ids: string[]) => ids.map((id) => out.get(id)!.attach?.t);
    // five spots on the beam at -2..2; the spot group takes -1, 0, 1; the washes -2 and 2
    expect(ts(["s0", "s1", "s2"])).toEqual([-1, 0, 1]);
    expect(ts(["w0", "w1"])).toEqual([-2, 2]);
    expect(out.get("s0")).toMatchObject({ placement: "hanging", position: [-1, 2.805, -2.9] });
  });

  it("stands a few heads on new totems beside the booth", () => {
    const fixtures = of("generic/spot", 2, 1, "s");
    const arranged = arrangeImported(show(fixtures), library, ["s0", "s1"]);
    const totems = arranged.objects!.filter((o) => o.kind === "totem");
    expect(totems).toHaveLength(2);
    const out = byId(arranged);
    expect(out.get("s0")!.attach).toMatchObject({ to: totems[0].id, mount: "top" });
    expect(out.get("s0")!.position[1]).toBe(1.5);
    expect(Math.sign(out.get("s0")!.position[0])).toBe(-1);
    expect(Math.sign(out.get("s1")!.position[0])).toBe(1);
  });

  it("puts uplights in a row behind the booth aimed at the wall, and bars in pairs at the stage front", () => {
    const ups = of("generic/uplight-rgbwa-uv", 4, 1, "u");
    const bars = of("generic/par-bar-4", 2, 300, "b");
    const arranged = arrangeImported(show([...ups, ...bars]), library, [...ups, ...bars].map((f) => f.id));
    const out = byId(arranged);
    const row = ["u0", "u1", "u2", "u3"].map((id) => out.get(id)!);
    expect(row.map((f) => f.position[0])).toEqual([-2.25, -0.75, 0.75, 2.25]);
    expect(new Set(row.map((f) => f.position[2])).size).toBe(1);
    expect(row[0].position[2]).toBeLessThan(boothFront(arranged.objects!)!);
    expect(row[0].rotation[0]).toBeLessThan(0);
    expect(out.get("b0")).toMatchObject({ position: [-3, 0, -1.2], rotation: [0, 15, 0] });
    expect(out.get("b1")).toMatchObject({ position: [3, 0, -1.2], rotation: [0, -15, 0] });
  });

  it("leaves fixtures it has no spot for where they are, and other fixtures alone", () => {
    const kept = fixture({ id: "old", position: [1, 0, 1] });
    const bars = of("generic/par-bar-4", 2, 300, "b");
    const tiny: ShowDocument = { ...show([kept, ...bars], [defaultBooth()]), space: "banquet-hall", spaceEdit: { widthM: 5 } };
    const out = byId(arrangeImported(tiny, library, ["b0", "b1"]));
    expect(out.get("b0")!.position).toEqual([0, 0, 5]);
    expect(out.get("old")).toBe(kept);
    expect(arrangeImported(tiny, library, [])).toBe(tiny);
  });
});

describe("addImported", () => {
  it("adds the imported fixtures laid out in one new show, the show's own fixtures untouched", () => {
    const kept = fixture({ id: "old", position: [1, 0, 1] });
    const before = show([kept]);
    const ups = of("generic/uplight-rgbwa-uv", 2, 1, "u");
    const after = addImported(before, library, ups);
    expect(after.fixtures.map((f) => f.id)).toEqual(["old", "u0", "u1"]);
    expect(after.fixtures[0]).toBe(kept);
    // a row behind the booth, not the spot they came with
    expect(after.fixtures[1].position[2]).toBeLessThan(boothFront(after.objects!)!);
    expect(after.fixtures[1].position[0]).toBe(-after.fixtures[2].position[0]);
    expect(before.fixtures).toEqual([kept]);
    expect(addImported(before, library, [])).toBe(before);
  });
});
