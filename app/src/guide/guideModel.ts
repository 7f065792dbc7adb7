// The get-started guide as a pure model: which steps are done and in what
// order, the current one, the things to try, what the frame must store as
// newly done, and whether the card shows.
import type { GuideProgress } from "../api";
import type { ConnectionState } from "../live/connection";

export type GuideStep = "lights" | "connect" | "move";
export type GuideTry = "record" | "describe";
export type StepState = "done" | "current" | "todo";

/** The steps in their order of last resort. */
export const GUIDE_STEPS: readonly GuideStep[] = ["lights", "connect", "move"];
export const GUIDE_TRIES: readonly GuideTry[] = ["record", "describe"];

export type LightState =
  | { kind: "idle" }
  | { kind: "missing" }
  | { kind: "moving" }
  | { kind: "beyond"; upTo: number }
  | { kind: "quiet" };

export interface GuideInputs {
  progress: GuideProgress | null;
  seenLive: boolean;
  connection: ConnectionState;
  replaying: boolean;
  /** The show store has loaded the active show. */
  settled: boolean;
  /** The show's fixture count. */
  fixtures: number;
  /** Per fixture id. */
  lights: ReadonlyMap<string, LightState>;
  /** The things to try that this build offers (default: record and describe). */
  available?: readonly GuideTry[];
}

export interface GuideModel {
  /** The steps in their order, each with its state. */
  steps: { step: GuideStep; state: StepState }[];
  current: GuideStep | null;
  allStepsDone: boolean;
  tries: { item: GuideTry; done: boolean }[];
  /** Steps achieved now that the stored progress lacks. */
  newlyDone: GuideStep[];
  visible: boolean;
  /** Fixtures whose universe doesn't arrive or whose address lies past what the controller uses. */
  troubled: number;
}

function achievedNow(inputs: GuideInputs): Set<GuideStep> {
  const now = new Set<GuideStep>();
  const receiving = inputs.connection.kind === "receiving";
  if (inputs.seenLive || receiving) now.add("connect");
  if (inputs.settled && inputs.fixtures > 0) now.add("lights");
  const states = [...inputs.lights.values()];
  if (
    now.has("lights") &&
    !inputs.replaying &&
    receiving &&
    !states.some((s) => s.kind === "missing" || s.kind === "beyond") &&
    states.some((s) => s.kind === "moving")
  )
    now.add("move");
  return now;
}

export function guideModel(inputs: GuideInputs): GuideModel {
  const stored = inputs.progress?.done ?? [];
  const now = achievedNow(inputs);
  const rank = (step: GuideStep) => {
    const at = stored.indexOf(step);
    if (at >= 0) return at;
    return now.has(step) ? 100 : 200;
  };
  const isDone = (step: GuideStep) => stored.includes(step) || now.has(step);
  const ordered = [...GUIDE_STEPS].sort((a, b) => rank(a) - rank(b) || GUIDE_STEPS.indexOf(a) - GUIDE_STEPS.indexOf(b));
  const current = ordered.find((s) => !isDone(s)) ?? null;
  const steps = ordered.map((step) => ({ step, state: (isDone(step) ? "done" : step === current ? "current" : "todo") as StepState }));
  const tries = (inputs.available ?? GUIDE_TRIES).map((item) => ({ item, done: stored.includes(item) }));
  const allStepsDone = current === null;
  // the card goes once every step is done and everything offered was tried
  const visible = inputs.progress !== null && !inputs.progress.dismissed && !(allStepsDone && tries.every((t) => t.done));
  const newlyDone = (["connect", "lights", "move"] as const).filter((s) => now.has(s) && !stored.includes(s));
  const troubled = [...inputs.lights.values()].filter((s) => s.kind === "missing" || s.kind === "beyond").length;
  return { steps, current, allStepsDone, tries, newlyDone, visible, troubled };
}

export type LightProblemKind = "universe-missing" | "past-sent";
export interface LightProblem {
  kind: LightProblemKind;
  message: string;
}

/**
 * Why a fixture gets nothing, for the fixtures whose universe doesn't arrive
 * or whose address lies past every channel the controller has used.
 */
export function lightProblems(
  lights: ReadonlyMap<string, LightState>,
  fixtures: readonly { id: string; universe: number }[],
  translate: (text: string, values?: Record<string, unknown>) => string,
): Map<string, LightProblem[]> {
  const out = new Map<string, LightProblem[]>();
  for (const f of fixtures) {
    const state = lights.get(f.id);
    if (state?.kind === "missing")
      out.set(f.id, [{ kind: "universe-missing", message: translate("SoundSwitch isn't sending Universe {0}.", { 0: f.universe + 1 }) }]);
    else if (state?.kind === "beyond")
      out.set(f.id, [
        {
          kind: "past-sent",
          message: translate("Nothing has reached its channels yet: SoundSwitch has used up to channel {0}. If it should be on, check its address.", { 0: state.upTo }),
        },
      ]);
  }
  return out;
}

/** Two problem lists by fixture id as one, the first's entries first. */
export function joinProblems<A extends { kind: string; message: string }, B extends { kind: string; message: string }>(
  a: ReadonlyMap<string, readonly A[]>,
  b: ReadonlyMap<string, readonly B[]>,
): Map<string, (A | B)[]> {
  const out = new Map<string, (A | B)[]>();
  for (const [id, list] of a) out.set(id, [...list]);
  for (const [id, list] of b) out.set(id, [...(out.get(id) ?? []), ...list]);
  return out;
}

/** The selected fixture's name and first reason, when it has one. */
export function selectedReason(
  id: string | null,
  problems: ReadonlyMap<string, readonly LightProblem[]>,
  fixtures: readonly { id: string; name: string }[],
): { name: string; message: string } | null {
  const first = id === null ? undefined : problems.get(id)?.[0];
  const fixture = first && fixtures.find((f) => f.id === id);
  return fixture ? { name: fixture.name, message: first.message } : null;
}
