// Imports converted beside the page. A description may hold up to 16 MiB,
// whose reading alone takes seconds: on the page's thread the window would
// stop drawing and taking input meanwhile. Each job is converted by a worker
// of its own, ended with its memory once the job is done, so no job waits
// behind another. A job whose owner goes away (its signal aborts: the dialog
// that started it closed) is ended at once. No clock bounds a job: a
// conversion's work grows with its description, which is capped, so every
// conversion ends, and how long one takes tells how fast and how busy the
// machine is, not what the file is (docs/performance.md). Where no worker
// can be made, or one fails to start, the page converts. Each
// conversion is marked in the page's performance timeline (its start and its
// end), where benchmarks read how long it took.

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

/** Why a job whose owner went away ended. */
const dropped = (signal: AbortSignal): Error =>
  signal.reason instanceof Error ? signal.reason : new DOMException("the import's owner went away", "AbortError");

export class ImportConverter {
  /** Set once a worker failed to start: the page converts from then on. */
  private failed = false;
  private next = 1;

  /** `makeWorker` answers a new worker (null: convert on the page); it is called for each job. */
  constructor(private readonly makeWorker: () => ImportWorkerLike | null = startImportWorker) {}

  /**
   * The job's import result, however long its conversion takes. When `signal` aborts, the job ends (its worker too)
   * and the promise is rejected with the signal's reason.
   */
  convert(job: ImportJob, signal?: AbortSignal): Promise<ImportResult> {
    if (signal?.aborted) return Promise.reject(dropped(signal));
    mark(CONVERSION_START_MARK);
    const worker = this.failed ? null : this.makeWorker();
    if (!worker) {
      const done = onThePage(job);
      mark(CONVERSION_END_MARK);
      return done;
    }
    const id = this.next++;
    return new Promise<ImportResult>((resolve, reject) => {
      let over = false;
      /** Ends the job once: its worker and the owner's listener go, then `then` settles it. */
      const end = (then: () => void) => {
        if (over) return;
        over = true;
        signal?.removeEventListener("abort", abort);
        worker.terminate();
        mark(CONVERSION_END_MARK);
        then();
      };
      const abort = () => end(() => reject(dropped(signal!)));
      signal?.addEventListener("abort", abort, { once: true });
      worker.onmessage = ({ data }) => {
        if (data.id !== id) return;
        end(() => ("failure" in data ? reject(new Error(data.failure)) : resolve(data.result)));
      };
      // A worker that can't load its script (or fails outside a job) leaves its job to the page.
      worker.onerror = (event) => {
        event.preventDefault?.();
        console.warn("the fixture import worker failed; imports are converted on the page");
        this.failed = true;
        end(() => onThePage(job).then(resolve, reject));
      };
      worker.postMessage({ id, job });
    });
  }
}

/** The page's converter. */
const converter = new ImportConverter();

/** An import's result, converted beside the page where it can be; `signal` ends the job when its owner goes away. */
export const convertImport = (job: ImportJob, signal?: AbortSignal): Promise<ImportResult> => converter.convert(job, signal);
