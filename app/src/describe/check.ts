// Checking the plan the maker's service sends against fixed limits: anything
// unknown or out of range is dropped or clamped, so what reaches the show is
// a small, well-formed list of steps.

import {
  AIMS,
  ANCHORS,
  MOUNTS,
  PLAN_CATEGORIES,
  SHAPES,
  SIDES,
  type CheckedPlan,
  type Layout,
  type PlanStep,
  type Target,
} from "../show/planSteps";
import type { Params } from "../show/types";
import { isObject, roundTo } from "../show/util";

export const PLAN_LIMITS = { steps: 12, count: 64, meters: 30, text: 120, names: 64, options: 4 } as const;
const CANNOT_LENGTH = 300;

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/**
 * The text cut to at most `max` UTF-16 code units at the last whole character,
 * so no half of a surrogate pair is left (a lone half shows as a broken
 * character and can't travel back to the service as JSON).
 */
export function cutText(text: string, max: number): string {
  const whole = text.replace(LONE_SURROGATE, "\ufffd");
  if (whole.length <= max) return whole;
  const code = whole.charCodeAt(max - 1);
  return whole.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

/** A string not empty once trimmed: trimmed and cut; else nothing. */
export function takeText(value: unknown, max: number = PLAN_LIMITS.text): string | undefined {
  if (typeof value !== "string") return undefined;
  const t = value.trim();
  return t === "" ? undefined : cutText(t, max);
}

/** A finite length (at least 0 where asked), clamped to 0–30 and rounded to 0.01. */
function takeMeters(value: unknown, nonNegative = false): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  if (nonNegative && value < 0) return undefined;
  return roundTo(Math.min(PLAN_LIMITS.meters, Math.max(0, value)), 0.01);
}

/** A count: rounded (halves up), 1 when missing or not a number, then 1–64. */
export function takeCount(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.floor(value + 0.5) : 1;
  return Math.min(PLAN_LIMITS.count, Math.max(1, n));
}

const takeInt = (value: unknown, min: number, max: number): number | undefined =>
  typeof value === "number" && Number.isInteger(value) && value >= min && value <= max ? value : undefined;

const takeLevel = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : undefined;

const takeWord = <W extends string>(value: unknown, words: readonly W[]): W | undefined =>
  typeof value === "string" && (words as readonly string[]).includes(value) ? (value as W) : undefined;

/** Sets the members whose values are defined. */
function withDefined<T extends object>(base: T, extra: Record<string, unknown>): T {
  const out: Record<string, unknown> = { ...(base as Record<string, unknown>) };
  for (const [k, v] of Object.entries(extra)) if (v !== undefined) out[k] = v;
  return out as T;
}

export function checkLayout(value: unknown): Layout | undefined {
  if (!isObject(value)) return undefined;
  const shape = takeWord(value.shape, SHAPES);
  let anchor: Layout["anchor"] | undefined = takeWord(value.anchor, ANCHORS);
  if (!anchor && isObject(value.anchor)) {
    const name = takeText(value.anchor.object);
    if (name !== undefined) anchor = { object: name };
  }
  if (!shape || !anchor) return undefined;
  return withDefined<Layout>(
    { shape, anchor },
    {
      side: takeWord(value.side, SIDES),
      spacing: takeMeters(value.spacing, true),
      span: takeMeters(value.span, true),
      distance: takeMeters(value.distance, true),
    },
  );
}

function checkTarget(value: unknown): Target | undefined {
  if (!isObject(value)) return undefined;
  const names = Array.isArray(value.names)
    ? value.names.map((n) => takeText(n)).filter((n): n is string => n !== undefined).slice(0, PLAN_LIMITS.names)
    : [];
  const target = withDefined<Target>(
    {},
    {
      fixture: takeText(value.fixture),
      category: takeWord(value.category, PLAN_CATEGORIES),
      kind: takeText(value.kind),
      names: names.length > 0 ? names : undefined,
      selection: value.selection === true ? true : undefined,
    },
  );
  return Object.keys(target).length > 0 ? target : undefined;
}

function checkParams(value: unknown): Params | undefined {
  const entries: [unknown, unknown][] = Array.isArray(value)
    ? value.filter(isObject).map((e) => [e.key, e.value])
    : isObject(value)
      ? Object.entries(value)
      : [];
  const out: Params = {};
  for (const [key, v] of entries)
    if (typeof key === "string" && ((typeof v === "number" && Number.isFinite(v)) || typeof v === "string")) out[key] = v;
  return Object.keys(out).length > 0 ? out : undefined;
}

function checkBy(value: unknown): { x?: number; z?: number } | undefined {
  if (!isObject(value)) return undefined;
  const part = (v: unknown) => {
    if (typeof v !== "number" || !Number.isFinite(v) || v === 0) return undefined;
    return Math.sign(v) * takeMeters(Math.abs(v))!;
  };
  const by = withDefined<{ x?: number; z?: number }>({}, { x: part(value.x), z: part(value.z) });
  return Object.keys(by).length > 0 ? by : undefined;
}

/** One step of the service's plan, checked; nothing when it must be dropped. */
export function checkStep(value: unknown): PlanStep | undefined {
  if (!isObject(value)) return undefined;
  switch (value.op) {
    case "add_lights": {
      const fixture = takeText(value.fixture);
      const layout = checkLayout(value.layout);
      if (fixture === undefined || !layout) return undefined;
      return withDefined<PlanStep>(
        { op: "add_lights", fixture, count: takeCount(value.count), layout },
        {
          mode: takeText(value.mode),
          mount: takeWord(value.mount, MOUNTS),
          height: takeMeters(value.height),
          aim: takeWord(value.aim, AIMS),
          housing: takeText(value.housing),
          universe: takeInt(value.universe, 0, 32767),
        },
      );
    }
    case "add_objects": {
      const kind = takeText(value.kind);
      const layout = checkLayout(value.layout);
      if (kind === undefined || !layout) return undefined;
      return withDefined<PlanStep>({ op: "add_objects", kind, count: takeCount(value.count), layout }, { params: checkParams(value.params) });
    }
    case "add_preset": {
      const preset = takeText(value.preset);
      const layout = checkLayout(value.layout);
      if (preset === undefined || !layout) return undefined;
      return withDefined<PlanStep>({ op: "add_preset", preset, layout }, { count: value.count === undefined ? undefined : takeCount(value.count) });
    }
    case "show": {
      const step = withDefined<PlanStep>({ op: "show" }, { space: takeText(value.space), haze: takeLevel(value.haze), roomLight: takeLevel(value.roomLight) });
      return Object.keys(step).length > 1 ? step : undefined;
    }
    case "remove": {
      const target = checkTarget(value.target);
      return target ? { op: "remove", target } : undefined;
    }
    case "move": {
      const target = checkTarget(value.target);
      const by = checkBy(value.by);
      const to = checkLayout(value.to);
      if (!target || (!by && !to)) return undefined;
      return withDefined<PlanStep>({ op: "move", target }, { by, to });
    }
    case "repatch": {
      const target = checkTarget(value.target);
      if (!target) return undefined;
      const step = withDefined<PlanStep>(
        { op: "repatch", target },
        { universe: takeInt(value.universe, 0, 32767), start: takeInt(value.start, 1, 512), mode: takeText(value.mode) },
      );
      return Object.keys(step).length > 2 ? step : undefined;
    }
    case "ask": {
      const question = takeText(value.question);
      const options = Array.isArray(value.options)
        ? value.options.map((o) => takeText(o)).filter((o): o is string => o !== undefined).slice(0, PLAN_LIMITS.options)
        : [];
      if (question === undefined || options.length < 2) return undefined;
      return { op: "ask", question, options };
    }
    default:
      return undefined;
  }
}

export type PlanCheck = { plan: CheckedPlan } | { plan: null; cannot?: string };

/** The service's plan value checked: the plan, or none (with the service's reason when it gave one). */
export function checkPlan(value: unknown): PlanCheck {
  if (!isObject(value) || !Array.isArray(value.steps)) return { plan: null };
  const kept: PlanStep[] = [];
  for (const raw of value.steps) {
    if (kept.length >= PLAN_LIMITS.steps) break;
    const step = checkStep(raw);
    if (step) kept.push(step);
  }
  const ask = kept.find((s) => s.op === "ask");
  const steps = ask && kept.length > 1 ? [ask] : kept;
  if (steps.length === 0) {
    const cannot = takeText(value.cannot, CANNOT_LENGTH);
    return cannot !== undefined ? { plan: null, cannot } : { plan: null };
  }
  return { plan: { summary: takeText(value.summary) ?? "", steps } };
}
