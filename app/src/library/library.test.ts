import { describe, expect, it, vi } from "vitest";
import {
  FixtureLibrary,
  openModuleLoader,
  usageSummary,
  type OpenConverter,
  type OpenLibraryRow,
  type OpenLoader,
} from "./library";
import type { Category, FixtureProfile } from "./profile/types";

function profile(id: string, extra: Partial<FixtureProfile> = {}, channels: number[] = [3]): FixtureProfile {
  return {
    id,
    manufacturer: "Acme",
    model: id,
    category: "uplight",
    mount: "floor",
    physical: {},
    modes: channels.map((n) => ({
      id: `${n}ch`,
      name: `${n} channels`,
      blocks: [{ part: "head" as const, channels: Array.from({ length: n }, (_, i) => `c${i}`) }],
    })),
    ...extra,
  };
}

/** Converts the small records of these tests: {model, channels, id?, skip?}. */
const convert: OpenConverter = (record, context) => {
  const r = record as { model: string; channels: number[]; id?: string; skip?: string };
  if (r.skip) return { skip: r.skip };
  const id = r.id ?? `${context.library}/${context.key.toLowerCase()}`;
  return { def: profile(id, { manufacturer: context.manufacturer, model: r.model }, r.channels) };
};

const row = (id: string, file: string, extra: Partial<OpenLibraryRow> = {}): OpenLibraryRow => {
  const [library, ...key] = id.split("/");
  return {
    id,
    library: library as OpenLibraryRow["library"],
    key: key.join("/"),
    file,
    manufacturer: "Zeta",
    model: key.join(" "),
    category: "uplight",
    modes: [["4 channels", 4]],
    ...extra,
  };
};

/** A small open library: two files, each a map of record key → record. */
const files: Record<string, Record<string, unknown>> = {
  "ofl/zeta": {
    "zeta/par": { model: "par", channels: [4, 8] },
    "zeta/wrong": { model: "wrong", channels: [4], id: "ofl/zeta/other" },
    "zeta/fog": { model: "fog", channels: [1], skip: "lumiko can't draw a fog yet" },
  },
  "qlcplus/zeta": { "zeta/par": { model: "par", channels: [4] } },
};

const rows: OpenLibraryRow[] = [
  row("ofl/zeta/par", "ofl/zeta", { modes: [["4 channels", 4], ["8 channels", 8]] }),
  row("ofl/zeta/wrong", "ofl/zeta"),
  row("ofl/zeta/fog", "ofl/zeta"),
  row("ofl/zeta/missing", "ofl/zeta"),
  row("qlcplus/zeta/par", "qlcplus/zeta", { hidden: "duplicate", same: "ofl/zeta/par" }),
  row("qlcplus/zeta/slim", "qlcplus/zeta", { hidden: "duplicate", same: "generic/par" }),
];

const loaderOf = (data = files) => vi.fn<OpenLoader>(async (file) => data[file]);

const builtIns = [
  profile("generic/par", { manufacturer: "Generic", model: "RGB par" }, [3, 7]),
  profile("chauvet/slim", { manufacturer: "Chauvet DJ", model: "SlimPAR" }),
  profile("generic/bar", { manufacturer: "Generic", model: "Bar" }),
];

const make = () => new FixtureLibrary(builtIns, { convert });

describe("FixtureLibrary lookup", () => {
  it("answers built-in, then show, then user, then open", async () => {
    const lib = make();
    lib.setUser([profile("user/a", { model: "user a" }), profile("user/b")]);
    lib.setShow([profile("user/a", { model: "show a" }), profile("ofl/zeta/par", { model: "kept" })]);
    lib.setOpen(rows, loaderOf());
    await lib.loadOpen(["ofl/zeta/par"]);

    expect([lib.get("user/a")?.model, lib.layerOf("user/a")]).toEqual(["show a", "show"]);
    expect(lib.latest("user/a")?.model).toBe("user a");
    expect([lib.get("ofl/zeta/par")?.model, lib.layerOf("ofl/zeta/par")]).toEqual(["kept", "show"]);
    expect(lib.latest("ofl/zeta/par")?.model).toBe("par");
    expect(lib.inLayer("open", "ofl/zeta/par")?.model).toBe("par");
    expect(lib.layerOf("user/b")).toBe("user");
    expect([lib.get("nope"), lib.layerOf("nope"), lib.latest("generic/par")]).toEqual([undefined, undefined, undefined]);
  });

  it("never lets a user or show profile hide a built-in one", () => {
    const lib = make();
    lib.setShow([profile("user/x")]);
    const clash = { ...profile("generic/par"), model: "mine" };
    expect(lib.setShow([clash])).toEqual([{ id: "generic/par", problems: ['id must start with "user/"'] }]);
    expect(lib.get("generic/par")?.model).toBe("RGB par");
  });

  it("hands out compiled modes and maps retired mode ids", () => {
    const lib = make();
    lib.setUser([profile("user/p", { retiredModes: { old: "5ch" } }, [5])]);
    expect(lib.mode("user/p", "5ch")?.footprint).toBe(5);
    expect(lib.mode("generic/par", "7ch")?.slots).toHaveLength(7);
    expect(lib.mode("user/p", "old")).toBeUndefined();
    expect(lib.currentModeId("user/p", "5ch")).toBe("5ch");
    expect(lib.currentModeId("user/p", "old")).toBe("5ch");
    expect(lib.currentModeId("user/p", "gone")).toBe("gone");
    expect(lib.currentModeId("user/missing", "old")).toBe("old");
  });

  it.each<[Partial<FixtureProfile>, number, string]>([
    [{}, 0, "0"],
    [{ user: { revision: 4, updated: "2025-01-01T00:00:00Z" } }, 4, "4"],
    [{ user: { revision: 4, updated: "x" }, source: { library: "ofl", key: "k", authors: [], license: "", revision: "abc1" } }, 4, "abc1"],
  ])("revision and revisionKey of %j", (extra, revision, key) => {
    const lib = make();
    lib.setUser([profile("user/r", extra)]);
    expect([lib.revision("user/r"), lib.revisionKey("user/r")]).toEqual([revision, key]);
  });
});

describe("FixtureLibrary layers", () => {
  it("keeps the first of two user profiles with one id", () => {
    const lib = make();
    const first = profile("user/a", { model: "first" });
    const refused = lib.setUser([first, profile("user/a", { model: "second" })]);
    expect(refused).toEqual([{ id: "user/a", problems: ["listed twice"] }]);
    expect(lib.get("user/a")).toBe(first);
    expect(lib.rejected("user")).toEqual(refused);
  });

  it("refuses open-library ids as user fixtures but keeps them in a show", () => {
    const lib = make();
    const ofl = profile("ofl/acme/par");
    expect(lib.setUser([ofl])).toEqual([{ id: "ofl/acme/par", problems: ['id must start with "user/"'] }]);
    expect(lib.setShow([ofl])).toEqual([]);
    expect(lib.get("ofl/acme/par")).toBe(ofl);
  });

  it("refuses invalid values with their problems and adds listed twice after them", () => {
    const lib = make();
    const bad = { ...profile("user/a"), mount: "roof" };
    expect(lib.setShow([profile("user/a"), bad, null, { id: 7 }])).toEqual([
      { id: "user/a", problems: ['unknown mount "roof"', "listed twice"] },
      { id: "", problems: ['id must start with "user/"'] },
      { id: "", problems: ['id must start with "user/"', "listed twice"] },
    ]);
    expect(lib.rejected("show")).toHaveLength(3);
    expect(lib.rejected("user")).toEqual([]);
  });

  it("replaces a layer whole on every set", () => {
    const lib = make();
    lib.setUser([profile("user/a"), profile("user/b")]);
    lib.setUser([profile("user/b")]);
    expect([lib.get("user/a"), lib.get("user/b")?.id]).toEqual([undefined, "user/b"]);
    expect(lib.mode("user/a", "3ch")).toBeUndefined();
  });

  it("raises the version and calls listeners in order on every change", () => {
    const lib = make();
    const calls: string[] = [];
    const stopA = lib.subscribe(() => calls.push(`a${lib.version}`));
    lib.subscribe(() => calls.push(`b${lib.version}`));
    lib.setUser([]);
    stopA();
    lib.setShow([]);
    lib.setOpen([], loaderOf());
    expect(calls).toEqual(["a1", "b1", "b2", "b3"]);
  });

  it("never changes the values it is given", () => {
    const lib = make();
    const value = profile("user/a");
    const before = JSON.stringify(value);
    lib.setUser([Object.freeze(value)]);
    lib.setShow([value, value]);
    expect(JSON.stringify(value)).toBe(before);
  });
});

describe("FixtureLibrary browsing and search", () => {
  it("sorts built-ins and browsable profiles by maker, then model", () => {
    const lib = make();
    expect(lib.builtIn.map((p) => p.id)).toEqual(["chauvet/slim", "generic/bar", "generic/par"]);
    lib.setUser([profile("user/z", { manufacturer: "Anna", model: "Zed" })]);
    expect(lib.fixtures.map((p) => p.id)).toEqual(["user/z", "chauvet/slim", "generic/bar", "generic/par"]);
    expect(lib.manufacturers()).toEqual(["Anna", "Chauvet DJ", "Generic"]);
  });

  it("lists built-in, user and visible open rows, not show copies", () => {
    const lib = make();
    lib.setUser([profile("user/z", { manufacturer: "Anna", model: "Zed", description: "tiny" }, [2, 6])]);
    lib.setOpen(rows, loaderOf());
    lib.setShow([profile("user/shown", { manufacturer: "Aaron" })]);
    const entries = lib.entries();
    expect(entries.map((e) => e.id)).toEqual([
      "user/z",
      "chauvet/slim",
      "generic/bar",
      "generic/par",
      "ofl/zeta/fog",
      "ofl/zeta/missing",
      "ofl/zeta/par",
      "ofl/zeta/wrong",
    ]);
    expect(entries[0]).toEqual({
      id: "user/z",
      manufacturer: "Anna",
      model: "Zed",
      description: "tiny",
      category: "uplight",
      channels: [2, 6],
      modes: [["2 channels", 2], ["6 channels", 6]],
    });
    expect(entries[6]).toMatchObject({ description: "", channels: [4, 8], modes: [["4 channels", 4], ["8 channels", 8]] });
    expect(lib.makers()).toEqual(["Anna", "Chauvet DJ", "Generic", "Zeta"]);
  });

  it("orders makers as a reader of the interface's language does, not as the engine's default locale", async () => {
    // WebKitGTK under a C locale collates as POSIX: every capital before every small letter
    const Engine = Intl.Collator;
    const posix = Object.assign(
      function (locales?: string | string[], options?: Intl.CollatorOptions) {
        return locales === undefined ? { compare: (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0) } : new Engine(locales, options);
      },
      { supportedLocalesOf: Engine.supportedLocalesOf },
    );
    vi.stubGlobal("Intl", { ...Intl, Collator: posix });
    try {
      vi.resetModules();
      const { FixtureLibrary: Fresh } = await import("./library");
      const lib = new Fresh(
        ["eurolite", "ADJ", "acme", "Chauvet DJ", "beamZ"].map((maker, i) => profile(`b/${i}`, { manufacturer: maker, model: "x" })),
        { convert },
      );
      expect(lib.makers()).toEqual(["acme", "ADJ", "beamZ", "Chauvet DJ", "eurolite"]);
    } finally {
      vi.unstubAllGlobals();
      vi.resetModules();
    }
  });

  it("matches every word for entries and the whole text for profiles", () => {
    const lib = make();
    lib.setUser([
      profile("user/a", { manufacturer: "Acme", model: "Par Deluxe", description: "An RGB light" }),
      profile("user/b", { manufacturer: "Acme", model: "RGB Par" }),
    ]);
    const query = "   RGB    PAR ";
    expect(lib.searchEntries(query).map((e) => e.id)).toEqual(["user/a", "user/b", "generic/par"]);
    expect(lib.search(query).map((p) => p.id)).toEqual(["user/b", "generic/par"]);
    expect(lib.searchEntries("uplight acme").map((e) => e.id)).toEqual(["user/a", "user/b"]);
    expect(lib.searchEntries("  ")).toBe(lib.entries());
    expect(lib.search("")).toBe(lib.fixtures);
  });
});

describe("FixtureLibrary open layer", () => {
  it("compiles an open-library mode only after its file is loaded", async () => {
    const lib = make();
    const loader = loaderOf();
    lib.setOpen(rows, loader);
    expect(lib.mode("ofl/zeta/par", "8ch")).toBeUndefined();
    const version = lib.version;
    await lib.loadOpen(["ofl/zeta/par", "nope"]);
    expect(lib.mode("ofl/zeta/par", "8ch")?.footprint).toBe(8);
    expect(lib.get("ofl/zeta/par")?.manufacturer).toBe("Zeta");
    expect(lib.version).toBe(version + 1);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(loader).toHaveBeenCalledWith("ofl/zeta");
  });

  it("keeps out records that skip, convert to another id or are missing", async () => {
    const lib = make();
    lib.setOpen(rows, loaderOf());
    await lib.loadOpen(["ofl/zeta/wrong"]);
    expect([...lib.layers.open.byId.keys()]).toEqual(["ofl/zeta/par"]);
    expect(lib.get("ofl/zeta/other")).toBeUndefined();
  });

  it("fetches a file once for concurrent and repeated loads", async () => {
    const lib = make();
    const loader = loaderOf();
    lib.setOpen(rows, loader);
    await Promise.all([lib.loadOpen(["ofl/zeta/par"]), lib.loadOpen(["ofl/zeta/fog"])]);
    await lib.loadOpen(["ofl/zeta/fog"]);
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it("forgets a failed file so that the next load tries again", async () => {
    const lib = make();
    const loader = vi.fn<OpenLoader>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(files["ofl/zeta"]);
    lib.setOpen(rows, loader);
    await expect(lib.loadOpen(["ofl/zeta/par"])).rejects.toThrow("offline");
    expect(lib.openFiles.has("ofl/zeta")).toBe(false);
    await lib.loadOpen(["ofl/zeta/par"]);
    expect(lib.get("ofl/zeta/par")).toBeDefined();
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it("completes at once without a loader, and setOpen empties the open layer", async () => {
    const lib = make();
    await expect(lib.loadOpen(["ofl/zeta/par"])).resolves.toBeUndefined();
    lib.setOpen(rows, loaderOf());
    await lib.loadOpen(["ofl/zeta/par"]);
    lib.setOpen(rows.slice(1), loaderOf());
    expect([lib.get("ofl/zeta/par"), lib.openRow("ofl/zeta/par"), lib.openFiles.size]).toEqual([undefined, undefined, 0]);
  });

  it("lists the versions of a fixture: itself, then duplicates with QLC+ last", () => {
    const lib = make();
    lib.setOpen(
      [
        ...rows,
        row("ofl/other/par", "ofl/other", { hidden: "duplicate", same: "ofl/zeta/par", modes: [["5 channels", 5]] }),
      ],
      loaderOf(),
    );
    expect(lib.rowOf("qlcplus/zeta/par")).toBe("ofl/zeta/par");
    expect(lib.rowOf("ofl/zeta/par")).toBe("ofl/zeta/par");
    expect(lib.versions("qlcplus/zeta/par")).toEqual([
      { id: "ofl/zeta/par", source: "ofl", modes: [["4 channels", 4], ["8 channels", 8]] },
      { id: "ofl/other/par", source: "ofl", modes: [["5 channels", 5]] },
      { id: "qlcplus/zeta/par", source: "qlcplus", modes: [["4 channels", 4]] },
    ]);
    expect(lib.versions("generic/par")).toEqual([
      { id: "generic/par", source: "lumiko", modes: [["3 channels", 3], ["7 channels", 7]] },
      { id: "qlcplus/zeta/slim", source: "qlcplus", modes: [["4 channels", 4]] },
    ]);
    lib.setUser([profile("user/u")]);
    expect(lib.versions("user/u")).toEqual([{ id: "user/u", source: "user", modes: [["3 channels", 3]] }]);
    expect(lib.versions("nothing")).toEqual([]);
  });
});

describe("openModuleLoader", () => {
  const modules = {
    "./open/ofl/zeta.json": async () => ({ default: { fixtures: files["ofl/zeta"] } }),
  };

  it("answers the fixtures map of the file's module", async () => {
    await expect(openModuleLoader(modules)("ofl/zeta")).resolves.toBe(files["ofl/zeta"]);
  });

  it("fails for a file that has no module", async () => {
    await expect(openModuleLoader(modules)("ofl/nobody")).rejects.toThrow("No open-library file ofl/nobody");
  });
});

describe("usageSummary", () => {
  it("counts lights and names the known non-user profiles", () => {
    const lib = make();
    const head = (id: string, category: Category) => profile(id, { category });
    lib.setUser([profile("user/mine")]);
    lib.setShow([
      head("ofl/acme/spot", "moving-head-spot"),
      {
        ...profile("ofl/acme/bar"),
        category: "multi",
        units: [{ id: "spot1", name: "Spot", kind: "moving-head-wash", positionMm: [0, 0, 0] }],
        modes: [{ id: "1ch", name: "1", blocks: [{ part: "head", channels: ["pan"], unit: "spot1" }] }],
      },
    ]);
    const fixtures = ["generic/par", "user/mine", "generic/par", "unknown/x", "user/mine", "chauvet/slim"].map((fixtureId) => ({ fixtureId }));
    expect(usageSummary(fixtures, lib)).toEqual({
      lights: 6,
      customLights: 2,
      fixtureProfiles: ["chauvet/slim", "generic/par"],
      movingHeads: false,
    });
    expect(usageSummary([{ fixtureId: "ofl/acme/spot" }], lib).movingHeads).toBe(true);
    expect(usageSummary([{ fixtureId: "ofl/acme/bar" }], lib).movingHeads).toBe(true);
  });
});
