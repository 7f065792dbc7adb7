import { describe, expect, it } from "vitest";
import { newShow } from "./document";
import { allowedPlacements, effectivePlacement, resolveAttachments, toLocal, toWorld } from "./placement";
import { fixture } from "./testing/fixtures";
import type { ShowDocument, StageObject } from "./types";

const box = (id: string, on?: string): StageObject => ({
  id,
  kind: "box",
  ref: "generic",
  position: [0, 0, 0],
  rotation: [0, 0, 0],
  params: { w: 1, h: 1, d: 1 },
  ...(on ? { attach: { to: on, mount: "top", at: [0, 0] } } : {}),
});

const heights = (show: ShowDocument) => show.objects!.map((o) => [o.id, o.position[1], o.attach?.to ?? null]);

describe("placements", () => {
  const head = { category: "moving-head-spot" as const, mount: "truss" as const };
  it.each([
    ["a truss head without a stored placement hangs", {}, head, "hanging"],
    ["a truss head stored on the floor stands", { placement: "floor" as const }, head, "floor"],
    ["a floor head stands", {}, { ...head, mount: "floor" as const }, "floor"],
    ["an uplight stands whatever is stored", { placement: "hanging" as const }, { category: "uplight" as const, mount: "floor" as const }, "floor"],
    ["no profile stands", { placement: "hanging" as const }, undefined, "floor"],
    [
      "listed placements win",
      { placement: "hanging" as const },
      { category: "uplight" as const, mount: "floor" as const, placements: ["truss-top" as const] },
      "truss-top",
    ],
  ])("%s", (_, stored, profile, expected) => {
    expect(effectivePlacement(stored, profile)).toBe(expected);
  });

  it("allows only the floor to a totem-only profile", () => {
    expect(allowedPlacements({ category: "moving-head-spot", placements: ["totem"] })).toEqual(["floor"]);
    expect(allowedPlacements({ category: "derby" })).toEqual(["hanging", "truss-top", "floor"]);
  });

  it("turns points between frames", () => {
    const carrier = { position: [1, 0, 2] as [number, number, number], rotation: [0, 90, 0] as [number, number, number] };
    const [x, z] = toWorld(carrier, 1, 0);
    expect([x, z].map((n) => Math.round(n * 1e9) / 1e9)).toEqual([1, 1]);
    expect(toLocal(carrier, x, z).map((n) => Math.round(n * 1e9) / 1e9 + 0)).toEqual([1, 0]);
  });
});

describe("resolveAttachments", () => {
  it("stacks eight boxes listed bottom first", () => {
    const objects = ["b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"].map((id, i) => box(id, i > 0 ? `b${i}` : undefined));
    const out = resolveAttachments({ ...newShow(), objects });
    expect(out.objects!.map((o) => o.position[1])).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });

  it("loses the second box from the bottom of eight listed top first", () => {
    const objects = ["b8", "b7", "b6", "b5", "b4", "b3", "b2", "b1"].map((id) => {
      const n = Number(id.slice(1));
      return box(id, n > 1 ? `b${n - 1}` : undefined);
    });
    const out = resolveAttachments({ ...newShow(), objects });
    expect(heights(out)).toEqual([
      ["b8", 6, "b7"],
      ["b7", 5, "b6"],
      ["b6", 4, "b5"],
      ["b5", 3, "b4"],
      ["b4", 2, "b3"],
      ["b3", 1, "b2"],
      ["b2", 0, null],
      ["b1", 0, null],
    ]);
  });

  it("breaks a cycle at the second object met", () => {
    const out = resolveAttachments({ ...newShow(), objects: [box("a", "b"), box("b", "a")] });
    expect(heights(out)).toEqual([
      ["a", 1, "b"],
      ["b", 0, null],
    ]);
  });

  it("answers the same show when everything already stands where it should", () => {
    const once = resolveAttachments({ ...newShow(), objects: [box("a"), box("b", "a")] });
    expect(resolveAttachments(once)).toBe(once);
  });

  it("keeps a fixture inside its totem and drops one whose carrier has no top", () => {
    const totem: StageObject = { id: "t", kind: "totem", ref: "generic", position: [2, 0, 1], rotation: [0, 45, 0] };
    const chair: StageObject = { id: "c", kind: "chair", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0] };
    const show: ShowDocument = {
      ...newShow(),
      objects: [totem, chair],
      fixtures: [
        fixture({ id: "in", attach: { to: "t", mount: "inside", turn: 10 } }),
        fixture({ id: "on", position: [0, 0.9, 0], attach: { to: "c", mount: "top", at: [0, 0] } }),
        fixture({ id: "head", attach: { to: "t", mount: "top", at: [1, 0] } }),
      ],
    };
    const out = resolveAttachments(show).fixtures;
    expect(out[0].position).toEqual([2, 0.012, 1]);
    expect(out[0].rotation).toEqual([0, 55, 0]);
    expect(out[1].attach).toBeUndefined();
    expect(out[1].position).toEqual([0, 0, 0]);
    expect(out[2].attach!.at).toEqual([0.175, 0]);
    expect(out[2].position[1]).toBe(1.5);
  });
});
