// The shared fixture library in a browser: the page installs the open
// library's index as the main window does, then the test drives lookups and
// timings through `window.lumikoLibraryCheck` and watches which data modules
// the page requests.
import { openModules } from "virtual:lumiko-open-library";
import { fixtureLibrary, loadOpenLibrary } from "../src/library/fixtureLibrary";
import { convertOpenFixture } from "../src/library/import/ofl";

const log = document.getElementById("log")!;

interface Found {
  id: string;
  layer: string | undefined;
  model: string | undefined;
  modes: number[];
}

const started = performance.now();
const ready = loadOpenLibrary().then(() => {
  const indexMs = performance.now() - started;
  log.textContent += `index: ${fixtureLibrary.openRows.size} rows in ${indexMs.toFixed(1)} ms\n`;
  return indexMs;
});

async function find(ids: string[]): Promise<Found[]> {
  await ready;
  await fixtureLibrary.loadOpen(ids);
  return ids.map((id) => {
    const profile = fixtureLibrary.get(id);
    return {
      id,
      layer: fixtureLibrary.layerOf(id),
      model: profile?.model,
      modes: (profile?.modes ?? []).map((m) => fixtureLibrary.mode(id, m.id)?.footprint ?? 0),
    };
  });
}

/** Converts every record of one file, `rounds` times; the median time of one pass. */
async function convertFile(file: string, rounds: number): Promise<{ records: number; medianMs: number }> {
  const load = openModules[`./open/${file}.json`];
  const fixtures = ((await load()) as { default: { fixtures: Record<string, unknown> } }).default.fixtures;
  const rows = [...fixtureLibrary.openRows.values()].filter((r) => r.file === file);
  const times: number[] = [];
  for (let k = 0; k < rounds; k++) {
    const t = performance.now();
    for (const row of rows) convertOpenFixture(fixtures[row.key], { library: row.library, key: row.key, manufacturer: row.manufacturer });
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { records: rows.length, medianMs: times[Math.floor(times.length / 2)] };
}

declare global {
  interface Window {
    lumikoLibraryCheck: {
      indexMs: () => Promise<number>;
      find: typeof find;
      convertFile: typeof convertFile;
    };
  }
}

window.lumikoLibraryCheck = { indexMs: () => ready, find, convertFile };
