import { describe, expect, it } from "vitest";
import { formatText, setLanguage, TRANSLATIONS } from "../../shell/i18n";
import { newShow } from "../document";
import { resolveAttachments } from "../placement";
import type { ShowDocument, StageObject } from "../types";
import { booths, modelName, speakers, stands } from "./catalog";
import { addObjects, createObject, createObjects, patchObject, removeObjects } from "./create";
import {
  hasSurface,
  kindOf,
  normalizeParams,
  objectBounds,
  objectName,
  objectKinds,
  obstacleBoxes,
  speakerParts,
  surfaceHalf,
  trussGeometry,
} from "./kinds";
import { addObjectsCatalog, objectPresets, placePreset, staggeredGrid } from "./presets";

const obj = (kind: string, params?: Record<string, string | number | boolean>, y = 0): StageObject => ({
  id: kind,
  kind,
  ref: "generic",
  position: [0, y, 0],
  rotation: [0, 0, 0],
  ...(params ? { params } : {}),
});

const close = (b: { halfW: number; halfD: number; height: number } | undefined) =>
  b && [b.halfW, b.halfD, b.height].map((n) => Math.round(n * 10000) / 10000);

describe("object kinds", () => {
  it("lists the thirteen kinds in order", () => {
    expect(objectKinds.map((k) => k.id)).toEqual([
      "booth",
      "speaker",
      "totem",
      "stand",
      "tree",
      "festoon",
      "truss",
      "box",
      "riser",
      "dance-floor",
      "table",
      "cocktail-table",
      "chair",
    ]);
    expect(kindOf("rocket")).toBeUndefined();
  });

  it.each([
    ["booth", {}, [1, 0.4, 1]],
    ["booth", { model: "rockville/rfaaw" }, [1.3155, 0.1375, 1.2]],
    ["speaker", {}, [0.18, 0.225, 2.1]],
    ["speaker", { model: "generic/sub-18" }, [0.265, 0.36, 0.66]],
    ["speaker", { model: "generic/top-12" }, [0.55, 0.55, 2]],
    ["totem", {}, [0.3, 0.3, 1.5]],
    ["stand", {}, [0.25, 0.25, 1.92]],
    ["stand", { model: "rockville/rlf2", height: 2.5 }, [0.275, 0.25, 2.52]],
    ["tree", {}, [2.1, 2.1, 6]],
    ["tree", { height: 3 }, [1.05, 1.05, 3]],
    ["festoon", {}, [3, 0.1, 3.15]],
    ["truss", {}, [2.845, 0.145, 3.095]],
    ["box", {}, [0.5, 0.5, 1]],
    ["box", { w: 50 }, [5, 0.5, 1]],
    ["riser", {}, [1, 1, 0.4]],
    ["dance-floor", {}, [2, 2, 0.02]],
    ["table", {}, [1.5, 1.5, 0.76]],
    ["table", { chairs: 0 }, [0.9, 0.9, 0.76]],
    ["cocktail-table", {}, [0.4, 0.4, 1.1]],
    ["chair", {}, [0.21, 0.21, 0.9]],
  ])("%s %j measures %j", (kind, params, bounds) => {
    expect(close(objectBounds(obj(kind, params)))).toEqual(bounds);
  });

  it("has no bounds for an unknown kind, and says it doesn't know it", () => {
    expect(objectBounds(obj("rocket"))).toBeUndefined();
    expect(objectName(obj("rocket"), formatText)).toBe("Not in this version of lumiko: rocket");
    expect(objectName(obj("tree"), formatText)).toBe("Tree");
    expect(objectName({ ...obj("tree"), name: "Oak" }, formatText)).toBe("Oak");
  });

  it.each([
    ["box stored 50 wide", "box", { w: 50 }, { w: 10, h: 1, d: 1, color: "#2a2a2e" }],
    ["colour in upper case", "box", { color: "#AABBCC" }, { w: 1, h: 1, d: 1, color: "#aabbcc" }],
    ["colour word", "box", { color: "red" }, { w: 1, h: 1, d: 1, color: "#2a2a2e" }],
    ["rockville stand clamped to its own range", "stand", { model: "rockville/rlf2", height: 3.5 }, { model: "rockville/rlf2", color: "black", height: 2.99 }],
    ["generic stand clamped", "stand", { height: 3.5 }, { model: "generic/lighting-stand", color: "black", height: 2.4 }],
    ["unknown speaker model", "speaker", { model: "acme/boom", color: "white" }, { model: "generic/column", color: "white" }],
    ["colour the model doesn't have", "speaker", { model: "generic/sub-18", color: "white" }, { model: "generic/sub-18", color: "black" }],
    ["a hidden model stays", "booth", { model: "headliner/indio" }, { model: "headliner/indio", color: "black" }],
    ["a model without the default colour", "booth", { model: "adj/pro-event-table-ii" }, { model: "adj/pro-event-table-ii", color: "white" }],
    ["chairs rounded", "table", { chairs: 3.6 }, { chairs: 4 }],
    ["chairs as text", "table", { chairs: "3" }, { chairs: 10 }],
    ["unknown choice", "totem", { cover: "gold", truss: "no" }, { height: 1.5, cover: "white", truss: "no" }],
    ["no params", "chair", { extra: 1 }, {}],
  ])("normalises %s", (_, kind, stored, expected) => {
    expect(normalizeParams(kind, stored)).toEqual(expected);
  });

  it("tells which kinds carry things", () => {
    const carrying = objectKinds.map((k) => k.id).filter((id) => hasSurface(obj(id)));
    expect(carrying).toEqual(["totem", "stand", "box", "riser", "dance-floor"]);
    expect(hasSurface(obj("speaker", { model: "generic/sub-18" }))).toBe(true);
    expect(surfaceHalf(obj("totem"))).toEqual({ halfW: 0.175, halfD: 0.175 });
    expect(surfaceHalf(obj("stand", { model: "rockville/rlf2" }))).toEqual({ halfW: 0.14, halfD: 0.2 });
    expect(surfaceHalf(obj("riser"))).toEqual({ halfW: 1, halfD: 1 });
    expect(surfaceHalf(obj("chair"))).toBeUndefined();
  });

  it.each([
    ["sub", "generic/sub-18", 0, [["cabinet", 0, 0.66]]],
    ["column", "generic/column", 0, [["cabinet", 0, 0.6], ["pole", 0.6, 0.6], ["array", 1.2, 0.9]]],
    ["column without a pole", "ld-systems/maui-28-g3", 0, [["cabinet", 0, 0.527], ["array", 0.527, 1.525]]],
    ["top on the floor", "generic/top-12", 0, [["legs", 0, 0.75], ["pole", 0, 1.4], ["cabinet", 1.4, 0.6]]],
    ["top on a sub", "generic/top-12", 0.66, [["pole", 0.66, 0.74], ["cabinet", 1.4, 0.6]]],
  ])("speaker parts of a %s", (_, model, lift, parts) => {
    const got = speakerParts({ params: { model }, position: [0, lift, 0] }).map((p) => [
      p.kind,
      Math.round(p.y0 * 1000) / 1000,
      Math.round(p.size[1] * 1000) / 1000,
    ]);
    expect(got).toEqual(parts);
  });

  it("measures a top on a sub from its lift", () => {
    expect(close(objectBounds(obj("speaker", { model: "generic/top-12" }, 0.66)))).toEqual([0.185, 0.175, 1.34]);
  });

  it("gives obstacle boxes only for visible solid objects, a speaker's without its legs", () => {
    expect(obstacleBoxes(obj("truss"))).toEqual([]);
    expect(obstacleBoxes({ ...obj("box"), hidden: true })).toEqual([]);
    expect(obstacleBoxes({ ...obj("riser"), position: [1, 0.5, 2], rotation: [0, 30, 0] })).toEqual([
      { cx: 1, cz: 2, halfW: 1, halfD: 1, y0: 0.5, y1: 0.9, turn: 30 },
    ]);
    const top = obstacleBoxes(obj("speaker", { model: "generic/top-12" }));
    expect(top.map((b) => [b.y0, Math.round(b.y1 * 1000) / 1000])).toEqual([
      [0, 1.4],
      [1.4, 2],
    ]);
  });

  it("gives the geometry of a truss", () => {
    expect(trussGeometry({ ...obj("truss", { width: 6.4, height: 3.5 }), position: [0, 0.4, 0] })).toEqual({
      under: 3.755,
      onTop: 4.045,
      limit: 2.95,
    });
    expect(trussGeometry(obj("box"))).toBeUndefined();
  });
});

describe("catalogues", () => {
  it("orders booths, speakers and stands", () => {
    expect(booths.records.map((r) => r.id)).toEqual([
      "generic/wedding-booth",
      "adj/pro-event-table-ii",
      "bunn-gear/command-center-2-0",
      "headliner/indio",
      "headliner/malibu",
      "humpter/b3",
      "rockville/rfaaw",
    ]);
    expect(speakers.records.map((r) => r.id)).toEqual([
      "generic/column",
      "bose/l1-pro8",
      "bose/l1-pro16",
      "electro-voice/evolve-50",
      "electro-voice/evolve-70",
      "electro-voice/evolve-90",
      "jbl/prx-one",
      "ld-systems/maui-28-g3",
      "ld-systems/maui-28-g3-mix",
      "qsc/kc12",
      "rcf/evox-j8",
      "rcf/evox-j9",
      "rcf/evox-j11",
      "generic/top-12",
      "generic/top-15",
      "generic/sub-18",
      "qsc/ks118",
    ]);
    expect(stands.records.map((r) => r.id)).toEqual(["generic/lighting-stand", "gravity/ls-431", "rockville/rlf2"]);
    expect(speakers.ofKind("sub").map((r) => r.id)).toEqual(["generic/sub-18", "qsc/ks118"]);
  });

  it("draws unknown models as the default and names models", () => {
    expect(booths.drawn("nope/x").id).toBe("generic/wedding-booth");
    expect(speakers.drawn(undefined).id).toBe("generic/column");
    expect(stands.drawn("gravity/ls-431").id).toBe("gravity/ls-431");
    expect(speakers.get("nope")).toBeUndefined();
    expect(modelName(speakers.drawn("generic/top-12"))).toBe("12-inch top");
    expect(modelName(speakers.drawn("qsc/kc12"))).toBe("QSC KC12");
  });

  it("lists the Add Objects entries in kind order, then the presets", () => {
    const entries = addObjectsCatalog();
    expect(entries.map((e) => e.id)).toEqual([
      "booth:generic/wedding-booth",
      "speaker:generic/column",
      "speaker:generic/top-12",
      "speaker:generic/top-15",
      "speaker:generic/sub-18",
      "totem",
      "stand:generic/lighting-stand",
      "tree",
      "festoon",
      "truss",
      "box",
      "riser",
      "dance-floor",
      "table",
      "cocktail-table",
      "chair",
      "preset:dj-set",
      "preset:dance-floor-truss",
      "preset:cocktail-area",
      "preset:banquet",
    ]);
    expect(entries.find((e) => e.id === "speaker:generic/sub-18")?.description).toMatch(/^Subwoofer\. /);
    expect(entries.find((e) => e.id === "preset:banquet")).toMatchObject({ kind: "table", category: "presets", params: { chairs: 8 } });
  });
});

describe("presets", () => {
  const place = (id: string, count?: number, existing: StageObject[] = [], point?: [number, number]) =>
    placePreset(id, count, existing, point);

  it("places the DJ set at its home, tops standing on the subs", () => {
    const objects = place("dj-set");
    expect(objects.map((o) => [o.name, o.kind, o.params?.model, o.position])).toEqual([
      ["DJ booth", "booth", "generic/wedding-booth", [0, 0, -2.55]],
      ["Left sub", "speaker", "generic/sub-18", [-2.4, 0, -1.35]],
      ["Right sub", "speaker", "generic/sub-18", [2.4, 0, -1.35]],
      ["Left speaker", "speaker", "generic/top-12", [-2.4, 0, -1.35]],
      ["Right speaker", "speaker", "generic/top-12", [2.4, 0, -1.35]],
    ]);
    expect(new Set(objects.map((o) => o.group)).size).toBe(1);
    expect(objects[0].group).toMatch(/^preset-.{8}$/);
    expect(objects[3].attach).toEqual({ to: objects[1].id, mount: "top", at: [0, 0], turn: 0 });
    const show = resolveAttachments({ ...newShow(), objects });
    expect(show.objects![3].position).toEqual([-2.4, 0.66, -1.35]);
    expect(close(objectBounds(show.objects![3]))?.[2]).toBe(1.34);
  });

  it("names a second DJ set with the kinds' labels", () => {
    const first = place("dj-set");
    const second = place("dj-set", undefined, first);
    expect(second.map((o) => o.name)).toEqual(["DJ booth 1", "Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4"]);
  });

  it("names what it places in the user's language", () => {
    setLanguage("de");
    try {
      const first = place("dj-set");
      const names = [...first, ...place("dj-set", undefined, first)].map((o) => o.name);
      const english = ["DJ booth", "Left sub", "Right sub", "Left speaker", "Right speaker", "DJ booth 1", "Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4"];
      const german = english.map((n) => n.replace(/^(.*?)( [0-9]+)?$/, (_, text: string, number?: string) => TRANSLATIONS.de[text] + (number ?? "")));
      expect(names).toEqual(german);
      expect(names.filter((n) => english.includes(n!))).toEqual([]);
    } finally {
      setLanguage("en");
    }
  });

  it("places the dance floor with truss around a point", () => {
    const objects = place("dance-floor-truss", undefined, [], [1, 2]);
    expect(objects.map((o) => [o.kind, o.position, o.params])).toEqual([
      ["dance-floor", [1, 0, 2], { w: 6, d: 6, style: "wood" }],
      ["truss", [1, 0, -1.6], { width: 6.4, height: 3.5 }],
      ["totem", [-3.2, 0, -0.4], { height: 1.5, cover: "white", truss: "yes" }],
      ["totem", [5.2, 0, -0.4], { height: 1.5, cover: "white", truss: "yes" }],
    ]);
  });

  it("lays a banquet of 7 tables in 3 rows, the last holding one table in the middle", () => {
    const objects = place("banquet", 7);
    expect(objects.map((o) => [o.position[0], o.position[2]])).toEqual([
      [-3.2, 0.8],
      [0, 0.8],
      [3.2, 0.8],
      [-3.2, 4],
      [0, 4],
      [3.2, 4],
      [0, 7.2],
    ]);
    expect(objects.every((o) => o.params?.chairs === 8)).toBe(true);
  });

  it.each([
    ["cocktail-area", undefined, 8],
    ["cocktail-area", 0, 1],
    ["cocktail-area", 99, 40],
    ["cocktail-area", 2.6, 3],
    ["banquet", undefined, 6],
    ["dj-set", 7, 5],
    ["nothing", 3, 0],
  ])("places %s with count %s as %i objects", (id, count, n) => {
    expect(place(id, count)).toHaveLength(n);
  });

  it("staggers odd rows of the cocktail area", () => {
    expect(staggeredGrid(5, 3, 1.8, 1.6, 0.9)).toEqual([
      [-1.8, -0.8],
      [0, -0.8],
      [1.8, -0.8],
      [0, 0.8],
      [1.8, 0.8],
    ]);
  });

  it("sums itself up", () => {
    const t = (text: string, values?: Record<string, unknown>) => text.replace("{0}", String(values?.[0]));
    const summary = (id: string, n: number) => objectPresets.find((p) => p.id === id)!.summary(n, t, "metric");
    expect(summary("dance-floor-truss", 1)).toBe("A 6 × 6 m dance floor, a goalpost truss behind it and two totems.");
    expect(summary("cocktail-area", 1)).toBe("1 cocktail table.");
    expect(summary("banquet", 4)).toBe("4 round tables with 8 chairs each.");
  });
});

describe("creating and changing objects", () => {
  it("creates objects of each kind with the catalogue's sizes and the default spots", () => {
    const existing: StageObject[] = [];
    for (const kind of objectKinds) {
      const o = createObject(kind.id, existing, undefined)!;
      expect(o.params).toEqual(normalizeParams(kind.id, {}));
      expect(o.name).toBe(`${kind.label} 1`);
      existing.push(o);
    }
    expect(existing.slice(0, 7).map((o) => [o.position[0], o.position[2]])).toEqual([
      [-2.4, 3],
      [-1.2, 3],
      [0, 3],
      [1.2, 3],
      [2.4, 3],
      [-2.4, 4.5],
      [-1.2, 4.5],
    ]);
    expect(createObject("rocket", [], undefined)).toBeUndefined();
  });

  it("numbers names past the ones taken and places rows of five around a point", () => {
    const made = createObjects("chair", [{ ...obj("chair"), name: "Chair 1" }], 7, undefined, [0, 1]);
    expect(made.map((o) => o.name)).toEqual(["Chair 2", "Chair 3", "Chair 4", "Chair 5", "Chair 6", "Chair 7", "Chair 8"]);
    expect(made.map((o) => [o.position[0], o.position[2]])).toEqual([
      [-2.4, 1],
      [-1.2, 1],
      [0, 1],
      [1.2, 1],
      [2.4, 1],
      [-0.6, 2.5],
      [0.6, 2.5],
    ]);
  });

  it("drops a new object onto what is under it", () => {
    const riser: StageObject = { ...obj("riser"), id: "riser", position: [0, 0, 2] };
    const show: ShowDocument = { ...newShow(), objects: [riser] };
    const box = createObject("box", [riser], [0.5, 0, 2.5])!;
    const out = addObjects(show, [box]);
    expect(out.objects![1].attach).toEqual({ to: "riser", mount: "top", at: [0.5, 0.5], turn: 0 });
    expect(out.objects![1].position).toEqual([0.5, 0.4, 2.5]);
    const elsewhere = addObjects(show, [createObject("box", [riser], [5, 0, 5])!]);
    expect(elsewhere.objects![1].attach).toBeUndefined();
    expect(addObjects(show, [])).toBe(show);
  });

  it("keeps a preset's own stacking when added", () => {
    const out = resolveAttachments(addObjects(newShow(), placePreset("dj-set", undefined, [])));
    expect(out.objects!.map((o) => o.position[1])).toEqual([0, 0, 0, 0.66, 0.66]);
  });

  it("patches and removes objects, answering the same show when nothing changes", () => {
    const show: ShowDocument = { ...newShow(), objects: [obj("box"), obj("chair")] };
    expect(patchObject(show, "box", { name: undefined })).toBe(show);
    expect(patchObject(show, "box", { ref: "generic" })).toBe(show);
    expect(patchObject(show, "nobody", { name: "x" })).toBe(show);
    expect(patchObject(show, "box", { name: "Cake" }).objects![0].name).toBe("Cake");
    expect(removeObjects(show, ["nobody"])).toBe(show);
    expect(removeObjects(show, ["box"]).objects!.map((o) => o.id)).toEqual(["chair"]);
    expect(removeObjects(show, ["box", "chair"])).not.toHaveProperty("objects");
  });
});
