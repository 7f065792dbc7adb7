import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  listUserFixtures: vi.fn(),
  saveUserFixture: vi.fn(),
  deleteUserFixture: vi.fn(),
  exportFixtureFile: vi.fn(),
  readFixtureFile: vi.fn(),
  pickFileToOpen: vi.fn(),
  pickFileToSave: vi.fn(),
}));
vi.mock("../api", () => ({ api }));

import { setLanguage } from "../shell/i18n";
import { builtInProfiles } from "./builtin";
import { importText, type ImportResult } from "./import/fixtureFile";
import { convertOpenFixture } from "./import/ofl";
import { FixtureLibrary } from "./library";
import type { FixtureProfile } from "./profile/types";
import { validateProfile } from "./profile/validate";
import {
  deleteUserFixtureAndReload,
  exportFixtureToFile,
  importFixtureFromFile,
  loadUserFixtures,
  reloadUserFixtures,
  saveValidUserFixture,
} from "./userFixtures";

/** What the user reads of a failed import. */
const said = (result: ImportResult | undefined) => (result && "error" in result ? importText(result.error) : "no failure");

const par = (id = "user/acme-par-ab12"): FixtureProfile => ({
  id,
  manufacturer: "Acme",
  model: "Par",
  category: "uplight",
  mount: "floor",
  physical: {},
  modes: [{ id: "3ch", name: "3 channels", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] }],
  user: { revision: 1, updated: "2025-01-01T00:00:00.000Z", declinedRevision: 4 },
});

let library: FixtureLibrary;
beforeEach(() => {
  library = new FixtureLibrary(builtInProfiles, { convert: convertOpenFixture });
  for (const f of Object.values(api)) f.mockReset();
  api.listUserFixtures.mockResolvedValue({ fixtures: [par()], broken: [{ file: "x.json", reason: "not valid JSON" }] });
});
afterEach(() => vi.restoreAllMocks());

describe("user fixtures", () => {
  it("hands the listed profiles to the user layer", async () => {
    await reloadUserFixtures(library);
    expect(library.layerOf("user/acme-par-ab12")).toBe("user");
  });

  it("writes a failed first listing to the console only", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    api.listUserFixtures.mockRejectedValue("Permission denied (os error 13)");
    await loadUserFixtures(library);
    expect(error).toHaveBeenCalledWith("Could not read your fixtures folder:", "Permission denied (os error 13)");
    expect(library.layers.user.byId.size).toBe(0);
  });

  it.each([
    ["an id outside the user layer", { ...par(), id: "ofl/acme/par" }, ['id must start with "user/"']],
    ["an invalid profile", { ...par(), modes: [] }, validateProfile({ ...par(), modes: [] })],
  ])("refuses %s without calling the back end", async (_name, profile, problems) => {
    expect(problems.length).toBeGreaterThan(0);
    expect(await saveValidUserFixture(profile as FixtureProfile, library)).toEqual(problems);
    expect(api.saveUserFixture).not.toHaveBeenCalled();
  });

  it("saves, then lists the folder again", async () => {
    api.saveUserFixture.mockResolvedValue(null);
    expect(await saveValidUserFixture(par(), library)).toEqual([]);
    expect(api.saveUserFixture).toHaveBeenCalledWith(par());
    expect(library.get("user/acme-par-ab12")).toBeDefined();
  });

  it("passes a failed save on and leaves the user layer as it was", async () => {
    api.saveUserFixture.mockRejectedValue("disk full");
    await expect(saveValidUserFixture(par(), library)).rejects.toBe("disk full");
    expect(api.listUserFixtures).not.toHaveBeenCalled();
  });

  it("deletes and lists again", async () => {
    api.deleteUserFixture.mockResolvedValue(null);
    api.listUserFixtures.mockResolvedValue({ fixtures: [], broken: [] });
    await deleteUserFixtureAndReload("user/acme-par-ab12", library);
    expect(api.deleteUserFixture).toHaveBeenCalledWith("user/acme-par-ab12");
    expect(library.get("user/acme-par-ab12")).toBeUndefined();
  });

  it("exports to the path picked in the save dialog", async () => {
    api.pickFileToSave.mockResolvedValueOnce(null).mockResolvedValueOnce("/home/dj/acme-par.lumikofixture.json");
    api.exportFixtureFile.mockResolvedValue(null);
    expect(await exportFixtureToFile(par())).toBeUndefined();
    expect(api.exportFixtureFile).not.toHaveBeenCalled();
    expect(await exportFixtureToFile(par())).toBe("/home/dj/acme-par.lumikofixture.json");
    expect(api.pickFileToSave).toHaveBeenCalledWith({
      defaultPath: "acme-par.lumikofixture.json",
      filters: [{ name: "lumiko fixture", extensions: ["json"] }],
    });
    const { declinedRevision: _d, ...user } = par().user!;
    expect(api.exportFixtureFile).toHaveBeenCalledWith("/home/dj/acme-par.lumikofixture.json", {
      format: "lumiko-fixture",
      formatVersion: 1,
      ...par(),
      user,
    });
  });

  it("imports the picked file, and passes a failed read on", async () => {
    api.pickFileToOpen.mockResolvedValueOnce(null).mockResolvedValue("/f.json");
    expect(await importFixtureFromFile(library)).toBeUndefined();
    expect(api.readFixtureFile).not.toHaveBeenCalled();
    api.readFixtureFile.mockResolvedValueOnce({ format: "other" }).mockRejectedValueOnce("/f.json: No such file or directory (os error 2)");
    expect(said(await importFixtureFromFile(library))).toBe("This isn't a lumiko fixture file.");
    expect(api.pickFileToOpen).toHaveBeenCalledWith({
      title: "Import a Fixture",
      multiple: false,
      directory: false,
      filters: [{ name: "Fixture (lumiko, Open Fixture Library, QLC+, GDTF)", extensions: ["json", "qxf", "gdtf"] }],
    });
    await expect(importFixtureFromFile(library)).rejects.toBe("/f.json: No such file or directory (os error 2)");
  });

  it("names the files the open and save dialogs list in the user's language", async () => {
    setLanguage("de");
    try {
      api.pickFileToOpen.mockResolvedValueOnce(null);
      api.pickFileToSave.mockResolvedValueOnce(null);
      await importFixtureFromFile(library);
      await exportFixtureToFile(par());
      expect(api.pickFileToOpen.mock.lastCall?.[0].filters).toEqual([
        { name: "Scheinwerfer (lumiko, Open Fixture Library, QLC+, GDTF)", extensions: ["json", "qxf", "gdtf"] },
      ]);
      expect(api.pickFileToSave.mock.lastCall?.[0].filters).toEqual([{ name: "lumiko-Scheinwerfer", extensions: ["json"] }]);
    } finally {
      setLanguage("en");
    }
  });

  it.each([
    ["GDTF whose XML breaks", `<?xml version="1.0"?>\n<GDTF DataVersion="1.1">\n  <FixtureType Name="Spot">\n    <Emitters\n  </FixtureType>\n</GDTF>`, "its XML breaks at line 5, column 3: boolean attribute '</FixtureType' is not allowed."],
    ["GDTF without a fixture type", `<GDTF DataVersion="1.1"><Fixture/></GDTF>`, "it has no FixtureType element"],
    ["GDTF without a DMX mode", `<GDTF DataVersion="1.1"><FixtureType Name="Spot"><DMXModes/></FixtureType></GDTF>`, "its fixture type has no DMX mode"],
    ["XML that is neither GDTF nor QLC+", `<Show><Cue/></Show>`, "it is neither a GDTF description nor a QLC+ fixture definition"],
  ])("names the file and what is wrong with it: %s", async (_, text, detail) => {
    api.pickFileToOpen.mockResolvedValue("/home/dj/Downloads/Spot.gdtf");
    api.readFixtureFile.mockResolvedValueOnce(text);
    expect(said(await importFixtureFromFile(library))).toBe(`This isn't a fixture file. (Spot.gdtf: ${detail})`);
  });
});
