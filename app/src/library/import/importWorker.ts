// Imports converted beside the page. A description may hold up to 16 MiB,
// whose reading alone takes seconds: on the page's thread the window would
// stop drawing and taking input meanwhile. A worker converts the jobs one
// after the other and is let go once none is left, and its memory with it.
// Where no worker can be made, or one fails to start, the page converts.
// Each conversion is marked in the page's performance timeline (its start and
// its end), where benchmarks read how long it took.

import { type ImportJob, type ImportResult, runImportJob } from "./fixtureFile";
import type { ImportAnswer, ImportRequest } from "./fixtureImport.worker";

export const CONVERSION_START_MARK = "lumiko:fixture-conversion-start";
export const CONVERSION_END_MARK = "lumiko:fixture-conversion-end";

export type ImportWorkerLike = {
  postMessage(message: ImportRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ImportAnswer>) => void) | null;
  onerror: ((event: Event) => void) | null;
};

/** Makes the worker, or answers null where workers can't be made. */
export function startImportWorker(): ImportWorkerLike | null {
  if (typeof Worker === "undefined") return null;
  try {
    return new Worker(new URL("./fixtureImport.worker.ts", import.meta.url), { type: "module" }) as unknown as ImportWorkerLike;
  } catch (error) {
    console.warn("fixture imports are converted on the page:", error);
    return null;
  }
}

const mark = (name: string) => {
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(name);
};

/** Runs a job on the page, as a promise of its result. */
function onThePage(job: ImportJob): Promise<ImportResult> {
  try {
    return Promise.resolve(runImportJob(job));
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
}

interface Pending {
  job: ImportJob;
  resolve: (result: ImportResult) => void;
  reject: (error: Error) => void;
}

export class ImportConverter {
  private worker: ImportWorkerLike | null = null;
  /** Set once a worker failed to start: the page converts from then on. */
  private failed = false;
  private next = 1;
  private readonly pending = new Map<number, Pending>();

  /** `makeWorker` answers a worker (null: convert on the page); it is called when a job finds none running. */
  constructor(private readonly makeWorker: () => ImportWorkerLike | null = startImportWorker) {}

  /** The job's import result. */
  convert(job: ImportJob): Promise<ImportResult> {
    mark(CONVERSION_START_MARK);
    const worker = this.failed ? null : (this.worker ?? this.start());
    if (!worker) {
      const done = onThePage(job);
      mark(CONVERSION_END_MARK);
      return done;
    }
    const id = this.next++;
    return new Promise<ImportResult>((resolve, reject) => {
      this.pending.set(id, { job, resolve, reject });
      worker.postMessage({ id, job });
    });
  }

  private start(): ImportWorkerLike | null {
    const worker = this.makeWorker();
    if (!worker) return null;
    worker.onmessage = (event) => this.answered(event.data);
    // A worker that can't load its script (or fails outside a job) leaves its jobs to the page.
    worker.onerror = (event) => {
      event.preventDefault?.();
      console.warn("the fixture import worker failed; imports are converted on the page");
      this.failed = true;
      this.stop();
      const left = [...this.pending.values()];
      this.pending.clear();
      for (const { job, resolve, reject } of left) {
        onThePage(job).then(resolve, reject);
        mark(CONVERSION_END_MARK);
      }
    };
    this.worker = worker;
    return worker;
  }

  private answered(answer: ImportAnswer): void {
    const waiting = this.pending.get(answer.id);
    if (!waiting) return;
    this.pending.delete(answer.id);
    if (this.pending.size === 0) this.stop();
    mark(CONVERSION_END_MARK);
    if ("failure" in answer) waiting.reject(new Error(answer.failure));
    else waiting.resolve(answer.result);
  }

  private stop(): void {
    this.worker?.terminate();
    this.worker = null;
  }
}

/** The page's converter. */
const converter = new ImportConverter();

/** An import's result, converted beside the page where it can be. */
export const convertImport = (job: ImportJob): Promise<ImportResult> => converter.convert(job);
