// The describe bar at the bottom of the stage: the sentence, the plan the
// maker's service proposes with its steps, a question to answer, or the card
// of a failure. It shows the controller's state and hands keys and clicks to it.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { requestOpenLibrary } from "../library/shared";
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { barKey, canSend, type DescribeController, type DescribeState, type DescribeView } from "./controller";
import type { PlanLine } from "./lines";
import { holdKeysFromPress, typeInto, type TypeAhead } from "./typeAhead";
import "./describe.css";

/** Longest time the bar stays mounted after closing, for its fade. */
const CLOSING_MS = 300;

const MARKS: Record<string, string> = { add: "+", remove: "−", problem: "!" };

/** The top bar's Describe button (styled in describe.css): keys typed as its click opens the bar go into the field. */
const isDescribeButton = (target: Element) => target.closest(".describe-button") !== null;

export interface DescribeBarProps {
  d: DescribeController & DescribeView;
  examples?: readonly string[];
  /** Changes when the shortcut is pressed again: the input takes the focus. */
  focusNonce: number;
}

export function DescribeBar({ d, examples, focusNonce }: DescribeBarProps) {
  const open = d.state.phase !== "closed";
  const [mounted, setMounted] = useState(open);
  const [shown, setShown] = useState(false);
  const last = useRef<DescribeState>(d.state);
  if (open) last.current = d.state;
  const inputRef = useRef<HTMLInputElement>(null);
  const openRef = useRef(open);
  openRef.current = open;
  const typeAhead = useRef<TypeAhead | null>(null);
  useEffect(() => {
    const hold = holdKeysFromPress(window, isDescribeButton, () => !openRef.current);
    typeAhead.current = hold;
    return () => {
      hold.dispose();
      typeAhead.current = null;
    };
  }, []);

  // `mounted` keeps the bar for its fade after closing; an opening bar is there from the render that opens it, so
  // its field has the focus before the next key comes (an effect's render would come after it)
  useEffect(() => {
    if (open) {
      // a sentence may name fixtures of the open library
      void requestOpenLibrary();
      setMounted(true);
      return;
    }
    setShown(false);
    const timer = setTimeout(() => setMounted(false), CLOSING_MS);
    return () => clearTimeout(timer);
  }, [open]);
  // "open" from the frame after mounting, so the opening transition runs
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => setShown(true));
    return () => cancelAnimationFrame(frame);
  }, [open]);
  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!open || !input) return;
    input.focus({ preventScroll: true });
    const typed = typeAhead.current?.take() ?? "";
    if (typed !== "") d.setText(typeInto(input, typed));
  }, [open, focusNonce]);

  if (!open && !mounted) return null;
  const state = open ? d.state : last.current;
  const busy = state.phase === "busy";
  const sendable = canSend(d);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Escape" && e.key !== "Enter") return;
    e.preventDefault();
    e.stopPropagation();
    const action = barKey(e.key, d);
    if (action === "submit") {
      if (sendable) d.submit();
    } else if (action) d[action]();
  };

  return (
    <section
      className="describe-bar ui-chrome"
      data-state={shown && open ? "open" : "closed"}
      aria-label={translate("Describe")}
      aria-hidden={open ? undefined : true}
      inert={!open}
      onTransitionEnd={(e) => {
        if (!open && e.target === e.currentTarget.querySelector("form")) setMounted(false);
      }}
    >
      {state.phase === "idle" && examples && examples.length > 0 && (
        <div className="describe-examples">
          {examples.map((example) => (
            <button
              key={example}
              type="button"
              className="describe-chip"
              onClick={() => {
                d.setText(translate(example));
                inputRef.current?.focus({ preventScroll: true });
              }}
            >
              {translate(example)}
            </button>
          ))}
        </div>
      )}
      {state.phase === "plan" && <PlanCard d={d} state={state} />}
      {state.phase === "ask" && (
        <div className="describe-card glass" role="group" aria-labelledby="describe-question">
          <b id="describe-question">{state.question}</b>
          <div className="describe-options">
            {state.options.map((option) => (
              <button key={option} type="button" onClick={() => d.answer(option)}>
                {option}
              </button>
            ))}
            <button type="button" className="describe-cancel" onClick={() => d.discard()}>
              {translate("Cancel")} <kbd>esc</kbd>
            </button>
          </div>
        </div>
      )}
      {state.phase === "error" && (
        <div className="describe-card describe-error glass" role="alert">
          <b>{state.title}</b>
          {state.hint && <p>{state.hint}</p>}
        </div>
      )}
      <form
        className={`describe-form glass${busy ? " busy" : ""}`}
        onSubmit={(e) => {
          e.preventDefault();
          if (sendable) d.submit();
        }}
      >
        <Icon name="sparkle" className="describe-sparkle" />
        <input
          ref={inputRef}
          value={d.text}
          placeholder={translate("Describe what to add or change…")}
          aria-label={translate("Describe what to add or change")}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => d.setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {busy ? (
          <span className="describe-spinner" role="status" aria-label={translate("Making a plan…")} />
        ) : (
          <button type="submit" className="describe-send" aria-label={translate("Make a plan")} title={`${translate("Make a plan")} (↵)`} disabled={!sendable}>
            <Icon name="send" />
          </button>
        )}
      </form>
    </section>
  );
}

function PlanCard({ d, state }: { d: DescribeController & DescribeView; state: Extract<DescribeState, { phase: "plan" }> }) {
  const many = state.lines.length > 1;
  const on = state.on.filter(Boolean).length;
  return (
    <div className="describe-card describe-plan glass" role="group" aria-label={translate("Plan")}>
      <div className="describe-plan-head">
        <b>{state.title}</b>
        <span className="muted">{translate("{0} s", { 0: state.seconds })}</span>
      </div>
      <ul className="describe-lines">
        {state.lines.map((line) => (
          <PlanLineRow key={line.step} line={line} d={d} many={many} on={state.on[line.step] !== false} />
        ))}
      </ul>
      <div className="describe-actions">
        <button type="button" onClick={() => d.discard()}>
          {translate("Discard")} <kbd>esc</kbd>
        </button>
        {state.added.length > 0 && (
          <button type="button" onClick={() => d.edit()}>
            {translate("Change")}
          </button>
        )}
        <button type="button" className="primary" disabled={!state.changes} onClick={() => d.apply()}>
          {many ? translate("Apply {0}", { 0: on }) : translate("Apply")} <kbd>↵</kbd>
        </button>
      </div>
    </div>
  );
}

function PlanLineRow({ line, d, many, on }: { line: PlanLine; d: DescribeController & DescribeView; many: boolean; on: boolean }) {
  const classes = ["describe-line", line.kind];
  if (!on) classes.push("off");
  const body = (
    <>
      <span className="describe-line-text">
        {line.text}
        {line.detail && <span className="muted"> · {line.detail}</span>}
      </span>
      {line.channels && <span className="describe-channels mono">{line.channels}</span>}
    </>
  );
  if (many && line.kind !== "problem")
    return (
      <li className={classes.join(" ")}>
        <label title={d.stepsLocked ? translate("Discard and ask again to change the steps") : undefined}>
          <input type="checkbox" checked={on} disabled={d.stepsLocked} aria-label={line.text} onChange={() => d.toggleStep(line.step)} />
          {body}
        </label>
      </li>
    );
  return (
    <li className={classes.join(" ")}>
      <span className="describe-mark" aria-hidden>
        {MARKS[line.kind] ?? "·"}
      </span>
      {body}
    </li>
  );
}
