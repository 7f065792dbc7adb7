import { describe, expect, it } from "vitest";
import { craftedDescription } from "../../../e2e/gdtf-archives.mjs";
import { importText, runImportJob, type ImportJob } from "./fixtureFile";
import type { ImportAnswer, ImportRequest } from "./fixtureImport.worker";
import { ImportConverter, type ImportWorkerLike } from "./importWorker";

const NOW = new Date("2025-03-04T05:06:07.000Z");
const job = (slots: number): ImportJob => ({ kind: "gdtf", text: craftedDescription({ slots, sets: 4 }), now: NOW });

/** Workers that convert as the real one does, in a later turn; `failing` ones fail to start instead. */
function workers({ failing = false } = {}) {
  const made: { worker: ImportWorkerLike; jobs: number; ended: boolean }[] = [];
  const make = (): ImportWorkerLike => {
    const entry = { jobs: 0, ended: false, worker: undefined as unknown as ImportWorkerLike };
    entry.worker = {
      onmessage: null,
      onerror: null,
      postMessage({ id, job }: ImportRequest) {
        entry.jobs++;
        setTimeout(() => {
          if (entry.ended) return;
          if (failing) return entry.worker.onerror?.(new Event("error"));
          const answer: ImportAnswer = { id, result: runImportJob(job) };
          entry.worker.onmessage?.(new MessageEvent("message", { data: answer }));
        }, 0);
      },
      terminate() {
        entry.ended = true;
      },
    };
    made.push(entry);
    return entry.worker;
  };
  return { made, make };
}

describe("imports converted beside the page", () => {
  it("converts jobs in one worker, ended once none is left, and starts another for the next", async () => {
    const { made, make } = workers();
    const converter = new ImportConverter(make);
    const [refused, kept] = await Promise.all([converter.convert(job(65_537)), converter.convert(job(40))]);
    expect("error" in refused && importText(refused.error)).toMatch(/^This fixture can't be used: its wheel “Colors” has 65537 slots/);
    expect(kept).toEqual(runImportJob(job(40)));
    expect(made.map((m) => [m.jobs, m.ended])).toEqual([[2, true]]);
    await converter.convert(job(40));
    expect(made.map((m) => [m.jobs, m.ended])).toEqual([[2, true], [1, true]]);
  });

  it("leaves the jobs of a worker that fails to start to the page, and converts on the page from then on", async () => {
    const { made, make } = workers({ failing: true });
    const converter = new ImportConverter(make);
    expect(await converter.convert(job(40))).toEqual(runImportJob(job(40)));
    expect(await converter.convert(job(40))).toEqual(runImportJob(job(40)));
    expect(made.map((m) => [m.jobs, m.ended])).toEqual([[1, true]]);
  });
});
