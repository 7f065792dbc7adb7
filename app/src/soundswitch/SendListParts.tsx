// What the scenes and the autoloops lists of the send dialog draw alike: the
// rows under their two headings, and the slots of a bank with the bank tabs,
// a hint and the legend of the slot colours. The lists bring their own texts.

import type { ReactNode } from "react";

/** How a slot is drawn: what comes into it, or what it holds. */
export type SlotKind = "new" | "update" | "empty" | "own" | "kept";

export interface SendRowProps {
  name: string;
  className: string;
  on: boolean;
  disabled: boolean;
  onToggle: (on: boolean) => void;
  /** The state badge and its text, or null for none. */
  badge: { state: string; text: string } | null;
  /** Where it goes and what is wrong, shown one after the other. */
  parts: ReactNode[];
}

/** A row of the list: its tick, name, state badge and where it goes. */
export function SendRow({ name, className, on, disabled, onToggle, badge, parts }: SendRowProps) {
  return (
    <li className={className}>
      <label>
        <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => onToggle(e.target.checked)} />
        <span className="ss-send-name">{name}</span>
      </label>
      {badge && <span className={`pill ss-badge ss-${badge.state}`}>{badge.text}</span>}
      <span className="ss-send-where">{parts.reduce<ReactNode[]>((acc, p, i) => (i === 0 ? [p] : [...acc, " · ", p]), [])}</span>
    </li>
  );
}

export interface SendListBodyProps {
  /** The tick choice above the rows. */
  ticks: ReactNode;
  ownHeading: string;
  readyHeading: string;
  own: ReactNode[];
  ready: ReactNode[];
  /** The slots, once they are read. */
  children?: ReactNode;
}

/** The rows, own ones first; the headings only show when there are both kinds. */
export function SendListBody({ ticks, ownHeading, readyHeading, own, ready, children }: SendListBodyProps) {
  return (
    <div className="ss-send-list">
      <div className="ss-send-ticks">{ticks}</div>
      {ready.length > 0 && own.length > 0 && <h4>{ownHeading}</h4>}
      <ul className="ss-send-rows">{own}</ul>
      {ready.length > 0 && (
        <>
          <h4>{readyHeading}</h4>
          <ul className="ss-send-rows">{ready}</ul>
        </>
      )}
      {children}
    </div>
  );
}

export interface BankTab {
  bank: number;
  text: string;
  shown: boolean;
}

export interface SlotBankProps {
  tabs: readonly BankTab[];
  onShow: (bank: number) => void;
  /** The line above the grid, when there is something to say. */
  hint: ReactNode;
  /** The shown bank's name. */
  label: string;
  /** The grid's cells. */
  children: ReactNode;
  /** Each slot kind with the words that explain it. */
  legend: readonly (readonly [SlotKind, string])[];
}

/** A bank's slots: the bank tabs, the hint, the grid and its legend. */
export function SlotBank({ tabs, onShow, hint, label, children, legend }: SlotBankProps) {
  return (
    <div className="ss-slots">
      <div className="tabs ss-bank-tabs" role="tablist">
        {tabs.map((t) => (
          <button key={t.bank} type="button" role="tab" aria-selected={t.shown} onClick={() => onShow(t.bank)}>
            {t.text}
          </button>
        ))}
      </div>
      {hint && <p className="ss-hint">{hint}</p>}
      <ol className="ss-grid" aria-label={label}>
        {children}
      </ol>
      <p className="ss-legend">
        {legend.map(([kind, text]) => (
          <span key={kind} className={`ss-key ss-slot-${kind}`}>
            {text}
          </span>
        ))}
      </p>
    </div>
  );
}

export interface SlotCellProps {
  number: number;
  kind: SlotKind;
  title: string;
  place: ReactNode;
  name: ReactNode;
  /** Small words after the name ("new", "replaces …"). */
  tags: readonly string[];
  /** Makes the cell a button. */
  onClick?: () => void;
}

/** A slot of the grid. */
export function SlotCell({ number, kind, title, place, name, tags, onClick }: SlotCellProps) {
  const body = (
    <>
      <span className="ss-place">{place}</span>
      <span className="ss-slot-name">{name}</span>
      {tags.map((tag, i) => (
        <span key={i} className="ss-tag">
          {tag}
        </span>
      ))}
    </>
  );
  return (
    <li className={`ss-slot ss-slot-${kind}`} data-slot={number} title={title}>
      {onClick ? (
        <button type="button" className="ss-slot-pick" onClick={onClick}>
          {body}
        </button>
      ) : (
        body
      )}
    </li>
  );
}
