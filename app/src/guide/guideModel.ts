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
