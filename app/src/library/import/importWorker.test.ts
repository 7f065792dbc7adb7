import { afterEach, describe, expect, it, vi } from "vitest";
import { craftedDescription } from "../../../e2e/gdtf-archives.mjs";
import { importText, runImportJob, type ImportJob, type ImportResult } from "./fixtureFile";
import type { ImportAnswer, ImportRequest } from "./fixtureImport.worker";
import { IMPORT_JOB_BOUND_MS, ImportConverter, type ImportWorkerLike } from "./importWorker";

const NOW = new Date("2025-03-04T05:06:07.000Z");
const job = (slots: number): ImportJob => ({ kind: "gdtf", text: craftedDescription({ slots, sets: 4 }), now: NOW });
/** A job the stand-in workers never finish, as a conversion that runs for minutes. */
const STUCK: ImportJob = { kind: "gdtf", text: "<GDTF/>", now: NOW };

/**
 * Workers that convert as the real one does: one job after the other, each in a later turn; a worker at a STUCK job
 * answers nothing more. `failing` ones fail to start instead.
 */
function workers({ failing = false } = {}) {
  const made: { worker: ImportWorkerLike; jobs: number; ended: boolean }[] = [];
  const make = (): ImportWorkerLike => {
    const entry = { jobs: 0, ended: false, worker: undefined as unknown as ImportWorkerLike };
    const inbox: ImportRequest[] = [];
    const work = () => {
      const request = inbox[0];
      if (entry.ended || !request || request.job === STUCK) return;
      if (failing) return entry.worker.onerror?.(new Event("error"));
      const answer: ImportAnswer = { id: request.id, result: runImportJob(request.job) };
      inbox.shift();
      entry.worker.onmessage?.(new MessageEvent("message", { data: answer }));
      setTimeout(work, 0);
    };
    entry.worker = {
      onmessage: null,
      onerror: null,
      postMessage(request: ImportRequest) {
        entry.jobs++;
        inbox.push(request);
        if (inbox.length === 1) setTimeout(work, 0);
      },
      terminate() {
        entry.ended = true;
      },
    };
    made.push(entry);
    return entry.worker;
  };
  return { made, make, seen: () => made.map((m) => [m.jobs, m.ended]) };
}

/** The promise's outcome once it settles: {result} or {error}; undefined until then. */
function outcome(promise: Promise<ImportResult>) {
  const seen: { now?: { result: ImportResult } | { error: unknown } } = {};
  promise.then(
    (result) => (seen.now = { result }),
    (error: unknown) => (seen.now = { error }),
  );
  return seen;
}

describe("imports converted beside the page", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("converts each job in a worker of its own, ended once its job is done", async () => {
    const { make, seen } = workers();
    const converter = new ImportConverter(make);
    const [refused, kept] = await Promise.all([converter.convert(job(65_537)), converter.convert(job(40))]);
    expect("error" in refused && importText(refused.error)).toMatch(/^This fixture can't be used: its wheel “Colors” has 65537 slots/);
    expect(kept).toEqual(runImportJob(job(40)));
    expect(seen()).toEqual([
      [1, true],
      [1, true],
    ]);
  });

  it("leaves the jobs of a worker that fails to start to the page, and converts on the page from then on", async () => {
    const { make, seen } = workers({ failing: true });
    const converter = new ImportConverter(make);
    expect(await converter.convert(job(40))).toEqual(runImportJob(job(40)));
    expect(await converter.convert(job(40))).toEqual(runImportJob(job(40)));
    expect(seen()).toEqual([[1, true]]);
  });

  it("never holds a later import behind a stuck one, and ends the stuck one at its bound with its refusal in words", async () => {
    vi.useFakeTimers();
    const { make, seen } = workers();
    const converter = new ImportConverter(make);
    const stuck = outcome(converter.convert(STUCK));
    const later = outcome(converter.convert(job(40)));
    await vi.advanceTimersByTimeAsync(0);
    expect(later.now).toEqual({ result: runImportJob(job(40)) });
    await vi.advanceTimersByTimeAsync(IMPORT_JOB_BOUND_MS - 1);
    expect(stuck.now).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    const refusal = stuck.now && "result" in stuck.now && "error" in stuck.now.result ? importText(stuck.now.result.error) : stuck.now;
    expect(refusal).toBe("This fixture can't be used: reading it took longer than 60 seconds, so lumiko stopped.");
    expect(seen()).toEqual([
      [1, true],
      [1, true],
    ]);
    // the next import runs in a fresh worker
    const next = outcome(converter.convert(job(40)));
    await vi.advanceTimersByTimeAsync(0);
    expect(next.now).toEqual({ result: runImportJob(job(40)) });
    expect(seen()).toEqual([
      [1, true],
      [1, true],
      [1, true],
    ]);
  });

  it("ends a job and its worker when its owner goes away, and starts none for an owner already gone", async () => {
    vi.useFakeTimers();
    const { make, seen } = workers();
    const converter = new ImportConverter(make);
    const owner = new AbortController();
    const dropped = outcome(converter.convert(STUCK, owner.signal));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen()).toEqual([[1, false]]);
    owner.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(dropped.now).toEqual({ error: expect.objectContaining({ name: "AbortError" }) });
    expect(seen()).toEqual([[1, true]]);
    const never = outcome(converter.convert(job(40), owner.signal));
    await vi.advanceTimersByTimeAsync(IMPORT_JOB_BOUND_MS);
    expect(never.now).toEqual({ error: expect.objectContaining({ name: "AbortError" }) });
    expect(seen()).toEqual([[1, true]]);
  });
});
