// A test page that the end-to-end test serves on the program's origin: it
// picks a fixture file through the open dialog (which the test answers), reads
// it with read_fixture_file and converts what comes back into a profile, the
// GDTF or QLC+ way, as the import does.
import { api } from "../../src/api";
import { invoke } from "../../src/api/bridge";
import { gdtfToOpenFixture, isGdtfText } from "../../src/library/import/gdtf";
import { convertOpenFixture } from "../../src/library/import/ofl";
import { qxfToOpenFixture } from "../../src/library/import/qlcplus";
import { validateProfile } from "../../src/library/profile/validate";

declare global {
  interface Window {
    __lumikoImport?: () => Promise<unknown>;
  }
}

window.__lumikoImport = async () => {
  const path = await invoke<string | null>("plugin:dialog|open", {
    options: {
      multiple: false,
      directory: false,
      filters: [{ name: "Fixture (lumiko, Open Fixture Library, QLC+, GDTF)", extensions: ["json", "qxf", "gdtf"] }],
    },
  });
  if (path === null) return { cancelled: true };
  const read = await api.readFixtureFile(path);
  if (typeof read !== "string") return { error: "not text" };
  const gdtf = isGdtfText(read);
  const out = gdtf ? gdtfToOpenFixture(read) : qxfToOpenFixture(read);
  const key = gdtf ? (out as ReturnType<typeof gdtfToOpenFixture>).fixtureTypeId : `${out.manufacturer}/${String(out.fixture.name)}`;
  const result = convertOpenFixture(out.fixture, {
    library: gdtf ? "gdtf" : "qlcplus",
    key,
    manufacturer: out.manufacturer,
    id: gdtf ? `user/gdtf-${key.replace(/[^0-9a-f]/g, "").slice(0, 6)}` : undefined,
  });
  if ("skip" in result) return { skip: result.skip };
  return {
    kind: gdtf ? "gdtf" : "qxf",
    id: result.def.id,
    model: result.def.model,
    category: result.def.category,
    modes: result.def.modes.length,
    problems: validateProfile(result.def),
  };
};
