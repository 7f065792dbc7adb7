import { existsSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openModules } from "virtual:lumiko-open-library";
import { builtInProfiles } from "./builtin";
import { fixtureLibrary, loadOpenLibrary } from "./fixtureLibrary";
import { provideOpenLibrary, requestOpenLibrary } from "./shared";
import { convertOpenFixture } from "./import/ofl";
import { FixtureLibrary } from "./library";

const fresh = () => new FixtureLibrary(builtInProfiles, { convert: convertOpenFixture });

afterEach(() => vi.restoreAllMocks());

describe("the shared fixture library", () => {
  it("holds the built-in catalogue", () => {
    expect(fixtureLibrary.layerOf("generic/par-rgb")).toBe("built-in");
  });

  it("installs the open index only when asked for, once however often it is asked", async () => {
    // a page that gives no way to install it (a test page) never does
    await requestOpenLibrary();
    expect(fixtureLibrary.openRows.size).toBe(0);

    const load = vi.fn(() => loadOpenLibrary());
    provideOpenLibrary(load);
    expect(load).not.toHaveBeenCalled();
    const first = requestOpenLibrary();
    expect(requestOpenLibrary()).toBe(first);
    await first;
    expect(load).toHaveBeenCalledTimes(1);
    expect(fixtureLibrary.openRow("ofl/ape-labs/lightcan")?.file).toBe("ofl/ape-labs");
  }, 60_000);

  it("installs the open index and loads only the maker file of an id", async () => {
    const lib = fresh();
    const loaded: string[] = [];
    const modules = Object.fromEntries(
      Object.entries(openModules).map(([name, load]) => [name, () => (loaded.push(name), load())]),
    );
    await loadOpenLibrary(lib, undefined, modules);
    expect(lib.openRow("ofl/ape-labs/lightcan")?.file).toBe("ofl/ape-labs");
    expect(lib.entries().some((e) => e.id === "ofl/ape-labs/lightcan")).toBe(true);
    expect(lib.get("ofl/ape-labs/lightcan")).toBeUndefined();

    await lib.loadOpen(["ofl/ape-labs/lightcan"]);
    expect(loaded).toEqual(["./open/ofl/ape-labs.json"]);
    const profile = lib.get("ofl/ape-labs/lightcan")!;
    expect(profile.source?.library).toBe("ofl");
    expect(lib.mode(profile.id, profile.modes[0].id)?.footprint).toBe(lib.openRow(profile.id)!.modes[0][1]);

    await lib.loadOpen(["ofl/ape-labs/lightcan"]);
    expect(loaded).toHaveLength(1);
  }, 60_000);

  it.skipIf(!existsSync(process.env.LUMIKO_QLCPLUS_FIXTURES ?? "/usr/share/qlcplus/fixtures"))(
    "finds a QLC+ fixture by id from Debian's definitions",
    async () => {
      const lib = fresh();
      await loadOpenLibrary(lib);
      const row = [...lib.openRows.values()].find((r) => r.library === "qlcplus" && !r.hidden)!;
      await lib.loadOpen([row.id]);
      expect(lib.layerOf(row.id)).toBe("open");
      expect(lib.get(row.id)?.source?.library).toBe("qlcplus");
      expect(lib.get(row.id)?.modes.map((m) => lib.mode(row.id, m.id)?.footprint)).toEqual(row.modes.map((m) => m[1]));
    },
    60_000,
  );

  it("says so on the console when the index can't be loaded, and leaves the open layer empty", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const lib = fresh();
    const failure = new Error("gone");
    await loadOpenLibrary(lib, () => Promise.reject(failure));
    expect(error).toHaveBeenCalledWith("Could not load the open fixture libraries:", failure);
    expect(lib.openRows.size).toBe(0);
  });

  it("refuses a file the build doesn't have", async () => {
    const lib = fresh();
    await loadOpenLibrary(lib, () =>
      Promise.resolve({ default: { fixtures: [{ id: "ofl/nobody/x", library: "ofl", key: "nobody/x", file: "ofl/nobody", manufacturer: "N", model: "X", category: "uplight", modes: [] }] } }),
    );
    await expect(lib.loadOpen(["ofl/nobody/x"])).rejects.toThrow("No open-library file ofl/nobody");
  });
});
