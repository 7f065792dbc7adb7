// The guide in the main window: its model over the live status and the show, its stored progress, whether its
// card shows, why each fixture gets nothing, the coach marks, and the stage's reveal when the show first moves.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Status } from "../api";
import type { ConnectionState } from "../live/connection";
import { translate, useLanguage } from "../shell/i18n";
import type { ShowFixture } from "../show/types";
import type { Coach } from "./CoachMark";
import { guideModel, lightProblems } from "./guideModel";
import { useLightStates } from "./lightStates";
import { useGuideProgress } from "./useGuideProgress";

export interface WindowGuideDeps {
  status: Status | null;
  setStatus: (status: Status) => void;
  connection: ConnectionState;
  fixtures: readonly ShowFixture[];
  /** The show the editing store has loaded. */
  loadedFor: string | null;
  /** Steps done in this window that the stored progress doesn't hold yet. */
  doneHere: readonly string[];
}

export function useWindowGuide({ status, setStatus, connection, fixtures, loadedFor, doneHere }: WindowGuideDeps) {
  const language = useLanguage();
  const lights = useLightStates(fixtures, status);
  const model = guideModel({
    progress: status?.guide ?? null,
    seenLive: status?.seenLive === true,
    connection,
    replaying: status?.source === "replay",
    settled: loadedFor !== null && loadedFor === status?.activeShow,
    fixtures: fixtures.length,
    lights,
  });
  useGuideProgress(model, status, setStatus, doneHere);
  const shown = status !== null && model.visible && connection.kind !== "error";
  // Why a fixture gets nothing: in the lights panel and the inspector, the selected one's in the card.
  const signalProblems = useMemo(() => lightProblems(lights, fixtures, translate), [lights, fixtures, language]);
  const [coach, setCoach] = useState<Coach | null>(null);
  const endCoach = useCallback(() => setCoach(null), []);

  // The first time the "move" step is done (the show moves with the DMX), the stage plays its reveal.
  const [reveal, setReveal] = useState(0);
  const moveDone = status?.guide?.done.includes("move") ?? null;
  const lastMoveDone = useRef<boolean | null>(null);
  useEffect(() => {
    if (moveDone === null) return;
    if (lastMoveDone.current === false && moveDone) setReveal((n) => n + 1);
    lastMoveDone.current = moveDone;
  }, [moveDone]);

  return { model, shown, signalProblems, coach, setCoach, endCoach, reveal };
}
