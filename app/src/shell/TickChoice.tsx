// The tick control of the send lists (which items go: changed and new ones,
// all, none) and the text helper that sets one value of a sentence in bold.
import type { ReactNode } from "react";
import { translate } from "./i18n";
import { SegmentedChoice } from "./SegmentedChoice";

export type TickMode = "pending" | "all" | "none" | "custom";

export interface TickChoiceProps {
  ticks: { mode: TickMode };
  onTicks: (ticks: { mode: Exclude<TickMode, "custom"> }) => void;
  /** The label of the "pending" choice; "Changed and new" unless named. */
  pendingLabel?: string;
}

export function TickChoice({ ticks, onTicks, pendingLabel }: TickChoiceProps) {
  const labels = { pending: pendingLabel ?? translate("Changed and new"), all: translate("All"), none: translate("None") };
  return (
    <SegmentedChoice
      label={translate("Tick")}
      value={ticks.mode === "custom" ? null : ticks.mode}
      values={["pending", "all", "none"] as const}
      text={(mode) => labels[mode]}
      onChange={(mode) => onTicks({ mode })}
    />
  );
}

/** The translated text with the value in bold where its "{0}" stands. */
export function boldMiddle(text: string, value: ReactNode): ReactNode {
  const filled = translate(text, { 0: "\u0000" });
  const at = filled.indexOf("\u0000");
  if (at < 0) return filled;
  return (
    <>
      {filled.slice(0, at)}
      <b>{value}</b>
      {filled.slice(at + 1)}
    </>
  );
}
