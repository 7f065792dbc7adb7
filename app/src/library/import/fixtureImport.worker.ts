// The fixture import worker: converts each job it is sent (a picked file's
// answer or a GDTF Share download) and answers its result, or why it failed.

import { type ImportJob, runImportJob } from "./fixtureFile";

export interface ImportRequest {
  id: number;
  job: ImportJob;
}

export type ImportAnswer = { id: number; result: ReturnType<typeof runImportJob> } | { id: number; failure: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImportRequest>) => void) | null;
  postMessage(message: ImportAnswer): void;
};

scope.onmessage = (event) => {
  const { id, job } = event.data;
  try {
    scope.postMessage({ id, result: runImportJob(job) });
  } catch (error) {
    scope.postMessage({ id, failure: error instanceof Error ? error.message : String(error) });
  }
};
