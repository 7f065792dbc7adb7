// The guide's stored progress, kept by the main window: each item the model
// reports as newly done is stored once (never twice, never while a request
// for it is on its way); "record" is done once a replay runs while a guide
// exists, and the items the frame reports done itself ("describe" once a plan
// is applied).
import { useEffect, useRef } from "react";
import { api, type Status } from "../api";
import type { GuideModel } from "./guideModel";

export function useGuideProgress(model: GuideModel, status: Status | null, setStatus: (s: Status) => void, doneHere: readonly string[] = []): void {
  const inFlight = useRef(new Set<string>());
  const stored = status?.guide?.done ?? null;
  const replaying = status?.source === "replay";
  const wanted = [...model.newlyDone, ...(replaying && stored !== null ? ["record"] : []), ...(stored !== null ? doneHere : [])];
  const key = stored === null ? "" : wanted.filter((item) => !stored.includes(item)).join(",");
  useEffect(() => {
    if (key === "") return;
    for (const item of key.split(",")) {
      if (inFlight.current.has(item)) continue;
      inFlight.current.add(item);
      api
        .setGuide("done", item)
        .then(setStatus, (error: unknown) => console.warn("lumiko: guide progress:", error))
        .finally(() => inFlight.current.delete(item));
    }
  }, [key, setStatus]);
}
