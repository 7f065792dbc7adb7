// A test page that the end-to-end test serves on the program's origin: it
// mounts the SoundSwitch link of an open scene, as the Scenes tab will, on a
// show of three spots linked to a project, and tells the test what the link
// read: the fixtures it has attribute maps for, and the venue's lights.
import { createRoot } from "react-dom/client";
import { fixtureLibrary } from "../../src/library/shared";
import { loadUserFixtures } from "../../src/library/userFixtures";
import type { ShowFixture } from "../../src/show/types";
import { type Link, linkLabel, useSoundSwitchLink } from "../../src/venue/link";

interface LinkReport {
  reading: boolean;
  label: string | null;
  channels: string[];
  lights: { name: string; address: number | null; cells: number[] }[];
  reads: number;
}

declare global {
  interface Window {
    __lumikoLink?: { start: (project: string, venue: string, fixtures: ShowFixture[]) => void; report: () => LinkReport | null };
  }
}

let report: LinkReport | null = null;
let reads = 0;
let lastRead: unknown = null;

function Probe({ fixtures, link }: { fixtures: ShowFixture[]; link: Link }) {
  const state = useSoundSwitchLink(true, fixtures, link);
  if (state.read && state.read !== lastRead) {
    lastRead = state.read;
    reads++;
  }
  report = {
    reading: state.reading,
    label: state.read ? linkLabel(state.read) : null,
    channels: [...state.channels.keys()].sort(),
    lights: (state.read?.venue.lights ?? []).map((l) => ({
      name: l.name,
      address: l.address.ok ? l.address.value : null,
      cells: l.cellIds.map((c) => c.cell),
    })),
    reads,
  };
  return null;
}

const root = createRoot(document.getElementById("root")!);
window.__lumikoLink = {
  start: (project, venue, fixtures) => {
    void loadUserFixtures(fixtureLibrary).then(() => root.render(<Probe fixtures={fixtures} link={{ project, venue }} />));
  },
  report: () => report,
};
