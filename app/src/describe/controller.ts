// The describe controller of the main window: it asks the maker's service for
// a plan from the user's sentence, checks it, carries it out on the show as a
// trial change of the editing store, and applies or discards it. Late answers
// are dropped by the request number taken at each ask, close and discard.

import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { FixtureLibrary } from "../library/library";
import { createListeners } from "../shell/listeners";
import { translate as translateText, type TextValues } from "../shell/i18n";
import type { Units } from "../shell/units";
import { resolvePlan, type CheckedPlan, type PlanResolution } from "../show/planSteps";
import type { ShowChange } from "../show/editing";
import type { ShowDocument } from "../show/types";
import { checkPlan } from "./check";
import { describeErrorCard, planLines, type PlanLine } from "./lines";
import { describeCatalog, fixtureCandidates, showSummary, type DescribeCatalog, type DescribeRequest } from "./request";

export type DescribeState =
  | { phase: "closed" }
  | { phase: "idle" }
  | { phase: "busy" }
  | { phase: "plan"; title: string; lines: PlanLine[]; on: boolean[]; added: string[]; changes: boolean; seconds: number }
  | { phase: "ask"; question: string; options: string[] }
  | { phase: "error"; title: string; hint?: string };

export type DescribeOutcome = "applied" | "discarded" | "asked" | "no_plan" | "failed";

/** The parts of the editing store the controller works on. */
export interface DescribeStore {
  getSnapshot(): { show: ShowDocument; base: ShowDocument; trying: boolean; trialEdited: boolean };
  subscribe(listener: () => void): () => void;
  tryChange(change: ShowChange): void;
  apply(): void;
  discard(): void;
}

export type DescribeLibrary = Pick<FixtureLibrary, "get" | "latest" | "currentModeId" | "setShow" | "mode" | "layerOf" | "builtIn" | "entries" | "loadOpen">;

export interface DescribeDeps {
  store: DescribeStore;
  library: DescribeLibrary;
  describePlan: (request: DescribeRequest) => Promise<unknown>;
  language: () => string;
  /** Milliseconds, for the time a plan took. */
  now: () => number;
  /** The selected ids: the selected item first. */
  selection: () => readonly string[];
  onEdit: (ids: string[]) => void;
  onOutcome: (outcome: DescribeOutcome, steps: number) => void;
  /** Called once per applied plan. */
  onApplied?: () => void;
  translate?: (text: string, values?: TextValues) => string;
  units?: () => Units;
}

export interface DescribeView {
  state: DescribeState;
  text: string;
  asked: string;
  stepsLocked: boolean;
}

export interface DescribeController {
  getView(): DescribeView;
  subscribe(listener: () => void): () => void;
  setText(text: string): void;
  open(): void;
  close(): void;
  submit(): void;
  run(sentence: string): void;
  answer(option: string): void;
  toggleStep(index: number): void;
  apply(): void;
  discard(): void;
  edit(): void;
  /** Stops following the store. */
  dispose(): void;
}

const roundTenth = (v: number) => Math.round(v * 10) / 10;

export function createDescribeController(deps: DescribeDeps): DescribeController {
  const listeners = createListeners();
  const t = deps.translate ?? translateText;
  let state: DescribeState = { phase: "closed" };
  let text = "";
  let asked = "";
  let answers: { question: string; answer: string }[] = [];
  let request = 0;
  let catalog: DescribeCatalog | null = null;
  let plan: { checked: CheckedPlan; on: boolean[]; selection: readonly string[]; seconds: number; whole: PlanResolution } | null = null;
  let view: DescribeView | null = null;
  /** The controller is changing the store itself: its notices are not a trial ended elsewhere. */
  let own = false;

  const changed = () => {
    view = null;
    listeners.notify();
  };
  const set = (next: DescribeState) => {
    state = next;
    changed();
  };
  const store = (run: () => void) => {
    own = true;
    try {
      run();
    } finally {
      own = false;
    }
  };
  const discardTrial = () => {
    if (deps.store.getSnapshot().trying) store(() => deps.store.discard());
  };

  let lastLocked = deps.store.getSnapshot().trialEdited;
  const unsubscribe = deps.store.subscribe(() => {
    const snap = deps.store.getSnapshot();
    if (!own && state.phase === "plan" && state.changes && !snap.trying) {
      plan = null;
      set({ phase: "idle" });
      return;
    }
    if (snap.trialEdited !== lastLocked) {
      lastLocked = snap.trialEdited;
      changed();
    }
  });

  const showPlan = () => {
    if (!plan) return;
    const base = deps.store.getSnapshot().base;
    const checked = plan.checked;
    const onPlan: CheckedPlan = { summary: checked.summary, steps: checked.steps.filter((_, i) => plan!.on[i]) };
    const ctx = { selection: plan.selection };
    const resolved = resolvePlan(base, deps.library, onPlan, ctx);
    const added = resolved.steps.flatMap((r) => [...r.fixtures, ...r.objects]);
    const changes = resolved.show !== base;
    if (changes) store(() => deps.store.tryChange(() => resolved.show));
    else discardTrial();
    set({
      phase: "plan",
      title: checked.summary !== "" ? checked.summary : t("Plan"),
      lines: planLines(checked, plan.whole, base, deps.library, t, deps.units?.() ?? "metric"),
      on: [...plan.on],
      added,
      changes,
      seconds: plan.seconds,
    });
  };

  const ask = async (sentence: string) => {
    const number = ++request;
    const started = deps.now();
    const selection = [...deps.selection()];
    discardTrial();
    plan = null;
    set({ phase: "busy" });
    const base = deps.store.getSnapshot().base;
    catalog ??= describeCatalog(deps.library);
    const summary = showSummary(base, deps.library, selection);
    let candidates: Awaited<ReturnType<typeof fixtureCandidates>> = [];
    try {
      candidates = await fixtureCandidates(sentence, deps.library, catalog, summary);
    } catch {
      candidates = [];
    }
    if (number !== request) return;
    const body: DescribeRequest = { sentence, language: deps.language(), catalog, show: summary };
    if (answers.length > 0) body.answers = [...answers];
    if (candidates.length > 0) body.candidates = candidates;
    let answer: unknown;
    try {
      answer = await deps.describePlan(body);
    } catch (error) {
      if (number !== request) return;
      const code = typeof error === "object" && error !== null ? (error as { code?: unknown }).code : undefined;
      deps.onOutcome(code === "noPlan" ? "no_plan" : "failed", 0);
      set({ phase: "error", ...describeErrorCard(error, t) });
      return;
    }
    if (number !== request) return;
    const checked = checkPlan(typeof answer === "object" && answer !== null ? (answer as { plan?: unknown }).plan : undefined);
    if (!checked.plan) {
      deps.onOutcome("no_plan", 0);
      set({ phase: "error", ...describeErrorCard({ code: "noPlan", message: checked.cannot ?? "" }, t) });
      return;
    }
    const first = checked.plan.steps[0];
    if (first.op === "ask") {
      deps.onOutcome("asked", 1);
      set({ phase: "ask", question: first.question, options: [...first.options] });
      return;
    }
    const whole = resolvePlan(base, deps.library, checked.plan, { selection });
    plan = { checked: checked.plan, on: checked.plan.steps.map(() => true), selection, seconds: roundTenth((deps.now() - started) / 1000), whole };
    showPlan();
  };

  const stepsOn = () => (plan ? plan.on.filter(Boolean).length : 0);

  const submit = () => {
    const sentence = text.trim();
    if (sentence === "") return;
    answers = [];
    asked = sentence;
    void ask(sentence);
  };

  return {
    getView() {
      view ??= { state, text, asked, stepsLocked: deps.store.getSnapshot().trialEdited };
      return view;
    },
    subscribe: listeners.subscribe,
    setText(next) {
      if (next === text) return;
      text = next;
      changed();
    },
    open() {
      if (state.phase === "closed") set({ phase: "idle" });
    },
    close() {
      request++;
      discardTrial();
      plan = null;
      answers = [];
      set({ phase: "closed" });
    },
    submit,
    run(sentence) {
      text = sentence;
      changed();
      submit();
    },
    answer(option) {
      if (state.phase !== "ask") return;
      answers = [...answers, { question: state.question, answer: option }];
      const sentence = text.trim();
      asked = sentence;
      void ask(sentence);
    },
    toggleStep(index) {
      if (state.phase !== "plan" || !plan || deps.store.getSnapshot().trialEdited) return;
      if (index < 0 || index >= plan.on.length) return;
      plan.on = plan.on.map((on, i) => (i === index ? !on : on));
      showPlan();
    },
    apply() {
      if (state.phase !== "plan" || !state.changes || !deps.store.getSnapshot().trying) return;
      const steps = stepsOn();
      store(() => deps.store.apply());
      deps.onApplied?.();
      deps.onOutcome("applied", steps);
      plan = null;
      answers = [];
      text = "";
      set({ phase: "closed" });
    },
    discard() {
      request++;
      if (state.phase === "plan") deps.onOutcome("discarded", stepsOn());
      discardTrial();
      plan = null;
      set({ phase: "idle" });
    },
    edit() {
      if (state.phase === "plan" && state.added.length > 0) deps.onEdit([...state.added]);
    },
    dispose() {
      unsubscribe();
    },
  };
}

/** What a key in the bar's input does. */
export function barKey(key: string, view: DescribeView): "discard" | "close" | "apply" | "submit" | null {
  const phase = view.state.phase;
  if (key === "Escape") return phase === "plan" || phase === "ask" || phase === "error" ? "discard" : "close";
  if (key !== "Enter") return null;
  if (view.state.phase === "plan" && view.asked === view.text.trim() && view.state.changes) return "apply";
  return phase === "busy" ? null : "submit";
}

/** Whether the bar's send button is enabled. */
export function canSend(view: DescribeView): boolean {
  const trimmed = view.text.trim();
  return trimmed !== "" && view.state.phase !== "busy" && !(view.state.phase === "plan" && trimmed === view.asked);
}

/** The describe controller of a component: one per mount, following the given store. */
export function useDescribe(deps: DescribeDeps): DescribeController & DescribeView {
  const latest = useMemo(() => ({ deps }), []);
  latest.deps = deps;
  const controller = useMemo(
    () =>
      createDescribeController({
        ...deps,
        describePlan: (r) => latest.deps.describePlan(r),
        selection: () => latest.deps.selection(),
        onEdit: (ids) => latest.deps.onEdit(ids),
        onOutcome: (o, n) => latest.deps.onOutcome(o, n),
        onApplied: () => latest.deps.onApplied?.(),
        language: () => latest.deps.language(),
      }),
    [deps.store],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const view = useSyncExternalStore(controller.subscribe, controller.getView);
  return { ...controller, ...view };
}
