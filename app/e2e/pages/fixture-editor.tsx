// A test page that the end-to-end test serves on the program's origin: it
// opens the fixture editor as the main window does (a new fixture, a user
// fixture to edit, a copy of a library profile, a profile read from a manual)
// and tells the test what the editor handed back and what the user layer
// holds. The editor benchmarks open a copy of an Open Fixture Library record or of a GDTF file.
import "../../src/shell/fonts.css";
import "../../src/shell/base.css";
import "../../src/main/main.css";
import { createRoot } from "react-dom/client";
import { type EditorStart, FixtureEditor } from "../../src/fixtures/FixtureEditor";
import { importGdtf } from "../../src/library/import/fixtureFile";
import { convertOpenFixture } from "../../src/library/import/ofl";
import type { FixtureProfile } from "../../src/library/profile/types";
import { fixtureLibrary } from "../../src/library/shared";
import { loadUserFixtures } from "../../src/library/userFixtures";

type PageStart =
  | { kind: "new" }
  | { kind: "edit"; id: string }
  | { kind: "copy"; id: string }
  | { kind: "read"; id: string; checks: { mode: number; channel: number; why: string }[] };

declare global {
  interface Window {
    __lumikoEditor?: {
      open: (start: PageStart) => void;
      /** Opens a copy of an Open Fixture Library record. */
      openRecord: (record: unknown, key: string, manufacturer: string) => void;
      /** Opens a copy of a GDTF description (its description.xml) as the import converts it. */
      openGdtf: (description: string) => void;
      result: () => { saved: FixtureProfile | null; closed: boolean };
      userProfile: (id: string) => FixtureProfile | null;
      userIds: () => string[];
    };
  }
}

const root = createRoot(document.getElementById("root")!);
let saved: FixtureProfile | null = null;
let closed = false;
let serial = 0;

function show(start: EditorStart): void {
  saved = null;
  closed = false;
  serial++;
  root.render(
    <FixtureEditor
      key={serial}
      start={start}
      onSaved={(profile) => {
        saved = profile;
        root.render(<></>);
      }}
      onClose={() => {
        closed = true;
        root.render(<></>);
      }}
    />,
  );
}

function editorStart(start: PageStart): EditorStart {
  if (start.kind === "new") return { kind: "new" };
  const profile = fixtureLibrary.get(start.id);
  if (!profile) throw new Error(`no fixture ${start.id}`);
  if (start.kind === "read") return { kind: "read", def: profile, checks: start.checks };
  return start.kind === "edit" ? { kind: "edit", def: profile } : { kind: "copy", from: profile };
}

void loadUserFixtures().then(() => {
  window.__lumikoEditor = {
    open: (start) => show(editorStart(start)),
    openRecord: (record, key, manufacturer) => {
      const result = convertOpenFixture(record, { library: "ofl", key, manufacturer });
      if ("skip" in result) throw new Error(result.skip);
      show({ kind: "copy", from: result.def });
    },
    openGdtf: (description) => {
      const result = importGdtf(description);
      if (!("def" in result)) throw new Error(JSON.stringify(result.error));
      show({ kind: "copy", from: result.def });
    },
    result: () => ({ saved, closed }),
    userProfile: (id) => fixtureLibrary.inLayer("user", id) ?? null,
    userIds: () => [...fixtureLibrary.layers.user.byId.keys()].sort(),
  };
});
