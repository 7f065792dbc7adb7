import { afterEach, describe, expect, it, vi } from "vitest";
import { craftedDescription, HONEST_AT_CAP, honestDescription } from "../../../e2e/gdtf-archives.mjs";
import { importText, runImportJob, type ImportJob, type ImportResult } from "./fixtureFile";
import type { ImportAnswer, ImportRequest } from "./fixtureImport.worker";
import { ImportConverter, type ImportWorkerLike } from "./importWorker";

const NOW = new Date("2025-03-04T05:06:07.000Z");
const job = (slots: number): ImportJob => ({ kind: "gdtf", text: craftedDescription({ slots, sets: 4 }), now: NOW });
/** A job the stand-in workers never finish, as a conversion that runs for minutes. */
const STUCK: ImportJob = { kind: "gdtf", text: "<GDTF/>", now: NOW };

/** A day of the clock: longer than any conversion's wait could be. */
const DAY_MS = 24 * 60 * 60 * 1000;

/**
 * Workers that convert as the real one does: one job after the other, each in a later turn, `slow` milliseconds of the
 * clock after the one before (a slow, busy processor); a worker at a STUCK job answers nothing more. `failing` ones
 * fail to start instead.
 */
function workers({ failing = false, slow = 0 } = {}) {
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
      setTimeout(work, slow);
    };
    entry.worker = {
      onmessage: null,
      onerror: null,
      postMessage(request: ImportRequest) {
        entry.jobs++;
        inbox.push(request);
        if (inbox.length === 1) setTimeout(work, slow);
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

  it("never holds a later import behind a stuck one, and refuses none for the time it takes: a job ends when it is done or its owner goes", async () => {
    vi.useFakeTimers();
    const { make, seen } = workers();
    const converter = new ImportConverter(make);
    const owner = new AbortController();
    const stuck = outcome(converter.convert(STUCK, owner.signal));
    const later = outcome(converter.convert(job(40)));
    await vi.advanceTimersByTimeAsync(0);
    expect(later.now).toEqual({ result: runImportJob(job(40)) });
    // a day on, the stuck job still runs in its worker: no clock refuses it
    await vi.advanceTimersByTimeAsync(DAY_MS);
    expect(stuck.now).toBeUndefined();
    expect(seen()).toEqual([
      [1, false],
      [1, true],
    ]);
    // the next import runs in a fresh worker beside it
    const next = outcome(converter.convert(job(40)));
    await vi.advanceTimersByTimeAsync(0);
    expect(next.now).toEqual({ result: runImportJob(job(40)) });
    owner.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(stuck.now).toEqual({ error: expect.objectContaining({ name: "AbortError" }) });
    expect(seen()).toEqual([
      [1, true],
      [1, true],
      [1, true],
    ]);
  });

  it("converts the largest honest description at the cap however slow and busy the processor", async () => {
    vi.useFakeTimers();
    const text = honestDescription(HONEST_AT_CAP);
    expect(text.length).toBeGreaterThan(15_800_000);
    // a slow, busy processor, on which the conversion takes ten minutes of the clock
    const { make, seen } = workers({ slow: 10 * 60 * 1000 });
    const converted = outcome(new ImportConverter(make).convert({ kind: "gdtf", text, now: NOW }));
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000);
    const result = converted.now && "result" in converted.now ? converted.now.result : null;
    const said = result === null ? converted.now : "error" in result ? importText(result.error) : `${result.def.model}, ${result.def.modes.length} modes`;
    expect(said).toBe(`Crafted Pixel Spot, ${HONEST_AT_CAP.modes} modes`);
    expect(seen()).toEqual([[1, true]]);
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
    await vi.advanceTimersByTimeAsync(DAY_MS);
    expect(never.now).toEqual({ error: expect.objectContaining({ name: "AbortError" }) });
    expect(seen()).toEqual([[1, true]]);
  });
});
