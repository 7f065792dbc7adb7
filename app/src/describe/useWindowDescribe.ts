// Describe in the main window: one controller on the editing store of the active show, its focus requests, the
// guide's "describe" step, usage reports of its outcomes and a new show's event sentence.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, isNativePage } from "../api";
import { fixtureLibrary } from "../library/shared";
import { currentLanguage } from "../shell/i18n";
import { currentUnits } from "../shell/units";
import { showStore } from "../show/store";
import { addApplied, useAppliedCount } from "./applied";
import { useDescribe, type DescribeController, type DescribeOutcome, type DescribeView } from "./controller";

const NO_IDS: readonly string[] = [];

export interface WindowDescribeDeps {
  /** The ids the selection holds now. */
  selection: () => readonly string[];
  /** Shows the item a plan's edit is about (selects it, shows its tab and the inspector). */
  onEdit: (id: string, isFixture: boolean) => void;
  /** Whether the user agreed to share usage figures. */
  consent: boolean;
  /** The guide's stored progress: a "describe" step it holds as done needs no more reporting. */
  guideDone: readonly string[] | undefined;
  activeShow: string | null;
  /** The show the editing store has loaded. */
  loadedFor: string | null;
}

export function useWindowDescribe(deps: WindowDescribeDeps) {
  const { onEdit, activeShow, loadedFor } = deps;
  const consentRef = useRef(false);
  consentRef.current = deps.consent;
  const selectionRef = useRef(deps.selection);
  selectionRef.current = deps.selection;
  const [appliedCount, rereadApplied] = useAppliedCount();
  const [focusNonce, setFocusNonce] = useState(0);
  const [describedDone, setDescribedDone] = useState<readonly string[]>(NO_IDS);
  const onDescribeEdit = useCallback(
    (ids: string[]) => {
      const fixtures = new Set(showStore.getSnapshot().show.fixtures.map((f) => f.id));
      const fixtureId = ids.find((id) => fixtures.has(id));
      const id = fixtureId ?? ids[0];
      if (id === undefined) return;
      onEdit(id, fixtureId !== undefined);
    },
    [onEdit],
  );
  const onDescribeOutcome = useCallback((outcome: DescribeOutcome, steps: number) => {
    if (outcome === "applied") setDescribedDone(["describe"]);
    if (consentRef.current) api.trackUsage({ event: "describe_plan", outcome, steps }).catch(() => undefined);
  }, []);
  const describe = useDescribe({
    store: showStore,
    library: fixtureLibrary,
    describePlan: (request) => api.describePlan(request),
    language: currentLanguage,
    now: () => Date.now(),
    selection: () => [...selectionRef.current()],
    onEdit: onDescribeEdit,
    onOutcome: onDescribeOutcome,
    onApplied: () => {
      addApplied();
      rereadApplied();
    },
    units: currentUnits,
  });
  const describeRef = useRef<DescribeController & DescribeView>(describe);
  describeRef.current = describe;
  const open = describe.state.phase !== "closed";
  // while a plan is shown, what it adds is the stage's preview set
  const planned = describe.state.phase === "plan" ? describe.state.added : NO_IDS;
  const openDescribe = useCallback(() => {
    if (describeRef.current.state.phase === "closed") describeRef.current.open();
    setFocusNonce((n) => n + 1);
  }, []);
  const toggleDescribe = useCallback(() => {
    if (describeRef.current.state.phase === "closed") openDescribe();
    else describeRef.current.close();
  }, [openDescribe]);
  const close = useCallback(() => describeRef.current.close(), []);
  // Pages of the loopback test host reach the controller, as they reach the editing store.
  useEffect(() => {
    if (isNativePage()) return;
    const w = window as { lumikoDescribe?: DescribeController & DescribeView };
    w.lumikoDescribe = describe;
  });

  // A new show's event sentence runs describe once the show has loaded.
  const [eventFor, setEventFor] = useState<{ id: string; sentence: string } | null>(null);
  const runOnLoad = useCallback((id: string, sentence: string) => setEventFor({ id, sentence }), []);
  useEffect(() => {
    if (!eventFor || loadedFor !== eventFor.id || activeShow !== eventFor.id) return;
    setEventFor(null);
    describeRef.current.open();
    describeRef.current.run(eventFor.sentence);
  }, [eventFor, loadedFor, activeShow]);
  const describeStepDone = deps.guideDone?.includes("describe") === true;
  useEffect(() => {
    if (describeStepDone) setDescribedDone((d) => (d.length === 0 ? d : NO_IDS));
  }, [deps.guideDone]);

  return { describe, open, planned, openDescribe, toggleDescribe, close, runOnLoad, appliedCount, focusNonce, describedDone };
}
