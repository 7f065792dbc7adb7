// What the describe bar shows: one line per plan step (what it adds, removes
// or changes, where, and on which channels), the problem texts, and the card
// of a failed request.

import type { FixtureLibrary } from "../library/library";
import { translate as translateText, type TextValues } from "../shell/i18n";
import { formatResetDate } from "../shell/resetDate";
import { formatLength, type Units } from "../shell/units";
import { kindOf } from "../show/objects/kinds";
import { presetOf } from "../show/objects/presets";
import { stepMount, type CheckedPlan, type Layout, type Mount, type PlanResolution, type PlanStep, type ProblemCode } from "../show/planSteps";
import { spaceRegistry } from "../show/spaces";
import type { ShowDocument } from "../show/types";

export type LineKind = "add" | "remove" | "change" | "problem";

export interface PlanLine {
  step: number;
  kind: LineKind;
  text: string;
  detail?: string;
  channels?: string;
}

type Translate = (text: string, values?: TextValues) => string;

export const PROBLEM_TEXTS: Record<ProblemCode, string> = {
  "unknown-fixture": "No fixture called {0} in the library",
  "unknown-kind": "No object called {0}",
  "unknown-preset": "No preset called {0}",
  "unknown-space": "No space called {0}",
  "universe-full": "Universe {0} is full",
  "cant-hang": "That fixture can't hang on the truss",
  "cant-go-on-totem": "That fixture can't go on a totem",
  "cant-go-on-stand": "That fixture can't go on a stand",
  "no-booth": "The show has no DJ booth",
  "no-truss": "The show has no truss",
  "no-dance-floor": "The show has no dance floor",
  "no-object": "Nothing by that name in the show",
  "nothing-to-remove": "Nothing in the show matches",
  "nothing-to-move": "Nothing in the show matches",
  "nothing-to-repatch": "Nothing in the show matches",
};

export const MOUNT_WORDS: Partial<Record<Mount, string>> = {
  totems: "on totems",
  stands: "on stands",
  truss: "hung on the truss",
  "truss-top": "on top of the truss",
};

function placeWords(layout: Layout, t: Translate): string {
  const { anchor, side } = layout;
  if (typeof anchor === "object") {
    const words = { behind: "behind {0}", front: "in front of {0}", around: "around {0}", along: "along {0}", beside: "beside {0}" }[side ?? "beside"];
    return t(words, { 0: anchor.object });
  }
  switch (anchor) {
    case "back-wall":
      return t("along the back wall");
    case "left-wall":
      return t("along the left wall");
    case "right-wall":
      return t("along the right wall");
    case "room-walls":
      return t("around the walls");
    case "booth":
      return t(
        side === "behind" || side === "along"
          ? "behind the booth"
          : side === "front"
            ? "in front of the booth"
            : side === "around"
              ? "around the booth"
              : "beside the booth",
      );
    case "truss":
      return t(side === "beside" ? "beside the truss" : "along the truss");
    case "dance-floor":
      return t(
        side === "beside"
          ? "beside the dance floor"
          : side === "front"
            ? "in front of the dance floor"
            : side === "along"
              ? "on the dance floor"
              : "around the dance floor",
      );
    case "stage-front":
      return t("across the front of the stage");
    case "center":
      return t("in the middle of the space");
  }
}

function itemNames(ids: readonly string[], show: ShowDocument, t: Translate): string {
  const fixtures = new Map(show.fixtures.map((f) => [f.id, f.name]));
  const objects = new Map((show.objects ?? []).map((o) => [o.id, o.name ?? (kindOf(o.kind) ? t(kindOf(o.kind)!.label) : o.kind)]));
  const names = ids.map((id) => fixtures.get(id) ?? objects.get(id) ?? "").filter((n) => n !== "");
  if (names.length > 3) return t("{0} and {1} more", { 0: names.slice(0, 3).join(", "), 1: names.length - 3 });
  return names.join(", ");
}

const channelsText = (universe: number | undefined, channels: [number, number] | undefined) =>
  universe !== undefined && channels ? `U ${universe + 1} ${channels[0]}–${channels[1]}` : undefined;

const withDefined = (line: PlanLine): PlanLine => {
  if (line.detail === undefined || line.detail === "") delete line.detail;
  if (line.channels === undefined) delete line.channels;
  return line;
};

/** One line per step of the whole plan, in step order; a question has none. */
export function planLines(
  plan: CheckedPlan,
  resolution: PlanResolution,
  show: ShowDocument,
  library: Pick<FixtureLibrary, "get">,
  t: Translate = translateText,
  units: Units = "metric",
): PlanLine[] {
  const lines: PlanLine[] = [];
  plan.steps.forEach((step: PlanStep, index) => {
    if (step.op === "ask") return;
    const problem = resolution.problems.find((p) => p.step === index);
    if (problem) {
      lines.push({ step: index, kind: "problem", text: t(PROBLEM_TEXTS[problem.code], { 0: problem.detail ?? "" }) });
      return;
    }
    const result = resolution.steps[index];
    switch (step.op) {
      case "add_lights": {
        const profile = library.get(step.fixture);
        const n = result?.fixtures.length || step.count;
        let text = `${n} × ${profile ? `${profile.manufacturer} ${profile.model}` : step.fixture}`;
        const firstId = result?.fixtures[0];
        const modeId = firstId ? resolution.show.fixtures.find((f) => f.id === firstId)?.modeId : undefined;
        const mode = profile?.modes.find((m) => m.id === modeId);
        if (mode) text += `, ${mode.name}`;
        const mount = profile ? stepMount(step, profile) : (step.mount ?? "floor");
        const mountWords = MOUNT_WORDS[mount];
        const onTruss = step.layout.anchor === "truss" && (mount === "truss" || mount === "truss-top");
        const detail = [mountWords ? t(mountWords) : "", onTruss ? "" : placeWords(step.layout, t)].filter((w) => w !== "").join(" ");
        lines.push(withDefined({ step: index, kind: "add", text, detail, channels: channelsText(result?.universe, result?.channels) }));
        return;
      }
      case "add_objects": {
        const n = result?.objects.length || step.count;
        const kind = kindOf(step.kind);
        lines.push(withDefined({ step: index, kind: "add", text: `${n} × ${kind ? t(kind.label) : step.kind}`, detail: placeWords(step.layout, t) }));
        return;
      }
      case "add_preset": {
        const preset = presetOf(step.preset);
        let text = preset ? t(preset.label) : step.preset;
        if (preset?.count && step.count !== undefined) text += `: ${step.count} ${t(preset.count.label).toLowerCase()}`;
        lines.push(withDefined({ step: index, kind: "add", text, detail: placeWords(step.layout, t) }));
        return;
      }
      case "show": {
        const parts: string[] = [];
        if (step.space !== undefined) parts.push(t("Space: {0}", { 0: t(spaceRegistry.get(step.space)?.name ?? step.space) }));
        if (step.haze !== undefined) parts.push(t("Haze {0}%", { 0: Math.round(step.haze * 100) }));
        if (step.roomLight !== undefined) parts.push(t("Ambient {0}%", { 0: Math.round(step.roomLight * 100) }));
        lines.push({ step: index, kind: "change", text: parts.join(" · ") });
        return;
      }
      case "remove":
        lines.push({ step: index, kind: "remove", text: t("Remove {0}", { 0: itemNames(result?.removed ?? [], show, t) }) });
        return;
      case "move": {
        let detail: string;
        if (step.to) detail = placeWords(step.to, t);
        else {
          const parts: string[] = [];
          const x = step.by?.x;
          const z = step.by?.z;
          if (x !== undefined) parts.push(t(x > 0 ? "{0} right" : "{0} left", { 0: formatLength(Math.abs(x), units) }));
          if (z !== undefined) parts.push(t(z > 0 ? "{0} toward the audience" : "{0} toward the back", { 0: formatLength(Math.abs(z), units) }));
          detail = parts.join(", ");
        }
        lines.push(withDefined({ step: index, kind: "change", text: t("Move {0}", { 0: itemNames(result?.changed ?? [], show, t) }), detail }));
        return;
      }
      case "repatch":
        lines.push(
          withDefined({
            step: index,
            kind: "change",
            text: t("Patch {0} again", { 0: itemNames(result?.changed ?? [], show, t) }),
            channels: channelsText(result?.universe, result?.channels),
          }),
        );
        return;
    }
  });
  return lines;
}

export interface ErrorCard {
  title: string;
  hint?: string;
}

/** The card of a failed request, by the error's code. */
export function describeErrorCard(error: unknown, t: Translate = translateText): ErrorCard {
  const e = (typeof error === "object" && error !== null ? error : {}) as { code?: unknown; message?: unknown; resets?: unknown };
  const message = typeof e.message === "string" ? e.message : "";
  switch (e.code) {
    case "noPlan":
      return { title: t("Couldn't make a plan for that"), hint: message.trim() !== "" ? message : t("Name what to add or change, and where: “4 uplights along the back wall”.") };
    case "offline":
      return { title: t("Couldn't reach lumiko's server"), hint: t("Check the internet connection and try again.") };
    case "quota": {
      const hint = typeof e.resets === "string" ? t("More on {0}.", { 0: formatResetDate(e.resets) }) : message;
      return hint !== "" ? { title: t("Describe limit reached"), hint } : { title: t("Describe limit reached") };
    }
    default:
      return { title: t("Couldn't make a plan right now"), hint: t("Try again in a moment.") };
  }
}

