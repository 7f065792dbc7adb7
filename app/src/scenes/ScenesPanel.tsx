// The Scenes tab's lists: the user's own scenes (or autoloops), the ready-made
// ones built for the show's fixtures (shown, hidden, or waiting for fixtures),
// renaming and deleting by keyboard, and the send button under them (kept in
// view below the scrolling list).

import "./scenes.css";
import { type ReactNode, useState } from "react";
import { readyMadeLoopTemplates, readyMadeSceneTemplates } from "../effects/readyMade";
import { translate } from "../shell/i18n";
import { GroupHeading, matchesFilter, useFoldedGroups, useListKeys } from "../shell/lists";
import type { Rgb } from "../show/colors";
import type { Autoloop, Scene, SentMark } from "../show/scenes";
import type { MergedReadyLoop, MergedReadyScene } from "../show/sentMarks";
import type { ShowFixture } from "../show/types";
import { slotLabel } from "../soundswitch/sendModel";
import { ColorStrip, EmptyThumb, SceneThumb } from "./SceneThumb";

export type Waiting = null | "lights" | "roles";

interface CommonProps {
  waiting: Waiting;
  onAddLights: () => void;
  fixtures: readonly ShowFixture[];
  openId: string | null;
  /** The side panel's filter text. */
  filter: string;
  onOpen: (id: string) => void;
  onRename: (id: string, name: string) => void;
  /** The window's context menu for a row, with the function that starts renaming it. */
  onContextMenu: (id: string, rename: () => void) => void;
  onDelete: (id: string) => void;
  /** "Send to SoundSwitch…" under the lists, when there is something to send. */
  send?: ReactNode;
}

export interface ScenesPanelProps extends CommonProps {
  scenes: readonly Scene[];
  readyMade: readonly MergedReadyScene[];
}

export interface AutoloopsPanelProps extends CommonProps {
  loops: readonly Autoloop[];
  readyMade: readonly MergedReadyLoop[];
  /** The four colours of an autoloop's strip. */
  colorsOf: (loop: Autoloop) => Rgb[];
}

/** The slot label of a scene's mark that is not undone. */
export function sceneMarkLabel(mark: SentMark | undefined): string | null {
  return mark && !mark.undone ? slotLabel(mark.slot, mark.bank) : null;
}

/** The slot label of an autoloop's mark, only when it holds a bank number and a place. */
export function loopMarkLabel(mark: SentMark | undefined): string | null {
  if (!mark || mark.undone || mark.bankNumber === undefined || mark.place === undefined) return null;
  return mark.bank ? `${mark.bank} · ${mark.place}` : translate("Bank {0} · {1}", { 0: mark.bankNumber, 1: mark.place });
}

interface Item {
  id: string;
  name: string;
  hidden?: boolean;
  edited?: boolean;
}

interface Texts {
  group: string;
  nameLabel: string;
  none: string;
  own: string;
  ready: string;
  showHidden: string;
  hidden: string;
  waitingRow: string;
  edited: string;
}

export const SCENE_TEXTS: Texts = {
  group: "scenes:ready-made",
  nameLabel: "Scene name",
  none: "No scenes yet.",
  own: "Your scenes",
  ready: "Ready-made",
  showHidden: "Show hidden ({0})",
  hidden: "Hidden scenes",
  waitingRow: "Add fixtures to build this scene",
  edited: "Edited",
};

export const LOOP_TEXTS: Texts = {
  group: "autoloops:ready-made",
  nameLabel: "Autoloop name",
  none: "No autoloops yet.",
  own: "Your autoloops",
  ready: "autoloops\u0004Ready-made",
  showHidden: "autoloops\u0004Show hidden ({0})",
  hidden: "Hidden autoloops",
  waitingRow: "Add fixtures to build this autoloop",
  edited: "autoloops\u0004Edited",
};

interface ListProps<T extends Item> extends CommonProps {
  own: readonly T[];
  ready: readonly (T & { hidden: boolean; edited: boolean })[];
  templates: readonly { id: string; name: string }[];
  texts: Texts;
  thumb: (item: T) => ReactNode;
  /** The line under an own row's name, and the marks of a ready-made row. */
  ownLine: (item: T) => string | null;
  readyMarks: (item: T) => ReactNode;
}

function ItemsPanel<T extends Item>(props: ListProps<T>) {
  const { texts, filter, openId } = props;
  const [askedHidden, setAskedHidden] = useState(false);
  const filtering = filter.trim() !== "";
  const match = (i: { name: string }) => matchesFilter(i.name, filter);
  const own = props.own.filter(match);
  const visible = props.ready.filter((i) => !i.hidden && match(i));
  const hidden = props.ready.filter((i) => i.hidden && match(i));
  const openReady = props.ready.find((i) => i.id === openId);
  const folds = useFoldedGroups(openReady ? texts.group : null, openReady?.id ?? null);
  const sectionOpen = filtering || !folds.isCollapsed(texts.group);
  const showHidden = sectionOpen && (askedHidden || filtering || openReady?.hidden === true);
  const templates = props.waiting ? props.templates.filter(match) : [];
  const fixed = new Set(props.ready.map((i) => i.id));
  const order = [
    ...own.map((i) => i.id),
    ...(sectionOpen ? visible.map((i) => i.id) : []),
    ...(showHidden ? hidden.map((i) => i.id) : []),
  ];
  const keys = useListKeys({
    order,
    current: openId,
    onGo: (id) => id !== openId && props.onOpen(id),
    onRename: props.onRename,
    onDelete: props.onDelete,
    fixed: (id) => fixed.has(id),
  });
  const hasReady = props.ready.length > 0 || props.waiting !== null;
  const nothing = props.own.length === 0 && props.ready.length === 0 && props.waiting === null;
  const nothingShown = !nothing && own.length === 0 && visible.length === 0 && hidden.length === 0 && templates.length === 0;

  const row = (item: T, ready: boolean) => {
    const open = item.id === openId;
    const classes = ["scene-row"];
    if (item.hidden) classes.push("dimmed");
    const line = ready ? null : props.ownLine(item);
    return (
      <li
        key={item.id}
        role="option"
        aria-selected={open}
        className={classes.join(" ")}
        {...keys.rowProps(item.id)}
        onClick={() => !open && props.onOpen(item.id)}
        onDoubleClick={() => !ready && keys.rename(item.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          props.onContextMenu(item.id, () => keys.rename(item.id));
        }}
        onKeyDown={(e) => {
          if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
            e.preventDefault();
            props.onContextMenu(item.id, () => keys.rename(item.id));
          }
        }}
      >
        {props.thumb(item)}
        <span className="scene-text">
          {keys.renaming === item.id ? (
            keys.nameField(item.id, item.name, translate(texts.nameLabel))
          ) : (
            <span className="name" title={item.name}>
              {item.name}
            </span>
          )}
          {line && <span className="scene-line">{line}</span>}
        </span>
        {ready && props.readyMarks(item)}
      </li>
    );
  };

  return (
    <>
      <div className="scenes-panel">
        {nothing && <p className="empty">{translate(texts.none)}</p>}
        {nothingShown && <p className="empty">{translate("No matches.")}</p>}
        <div {...keys.listProps}>
          {own.length > 0 && (
            <section className="scenes-group">
              {hasReady && (
                <h3 className="group-heading plain">
                  <span className="group-label">{translate(texts.own)}</span> <span className="count">{own.length}</span>
                </h3>
              )}
              <ul role="listbox" aria-label={translate(texts.own)}>
                {own.map((i) => row(i, false))}
              </ul>
            </section>
          )}
          {props.waiting !== null && templates.length > 0 && (
            <section className="scenes-group">
              <GroupHeading label={translate(texts.ready)} count={props.templates.length} open={sectionOpen} onToggle={() => folds.toggle(texts.group)} />
              {sectionOpen && (
                <>
                  <p className="scenes-note">
                    {props.waiting === "lights"
                      ? translate("Built for your fixtures once the show has some.")
                      : translate("Built for uplights, tubes, washes and moving heads.")}
                  </p>
                  {props.waiting === "lights" && (
                    <button type="button" className="scenes-add" onClick={props.onAddLights}>
                      {translate("Add Fixtures…")}
                    </button>
                  )}
                  <ul aria-label={translate(texts.ready)} className="waiting">
                    {templates.map((t) => (
                      <li key={t.id} className="scene-row disabled" aria-disabled="true" title={translate(texts.waitingRow)}>
                        <EmptyThumb />
                        <span className="scene-text">
                          <span className="name">{t.name}</span>
                        </span>
                      </li>
                    ))}
                  </ul>
                </>
              )}
            </section>
          )}
          {props.waiting === null && props.ready.length > 0 && (visible.length > 0 || hidden.length > 0) && (
            <section className="scenes-group">
              <GroupHeading label={translate(texts.ready)} count={visible.length} open={sectionOpen} onToggle={() => folds.toggle(texts.group)} />
              {sectionOpen && (
                <>
                  <ul role="listbox" aria-label={translate(texts.ready)}>
                    {visible.map((i) => row(i, true))}
                  </ul>
                  {hidden.length > 0 && !filtering && (
                    <button type="button" className="link-button scenes-hidden-toggle" aria-pressed={askedHidden} onClick={() => setAskedHidden((a) => !a)}>
                      {translate(texts.showHidden, { 0: hidden.length })}
                    </button>
                  )}
                  {showHidden && hidden.length > 0 && (
                    <ul role="listbox" aria-label={translate(texts.hidden)} className="hidden-list">
                      {hidden.map((i) => row(i, true))}
                    </ul>
                  )}
                </>
              )}
            </section>
          )}
        </div>
      </div>
      {/* below the list, not in its scroll: the send stays in view however long the list grows */}
      {props.send && <div className="scenes-send">{props.send}</div>}
    </>
  );
}

const editedMark = (text: string) => <span className="row-flag">{translate(text)}</span>;

export function ScenesPanel({ scenes, readyMade, ...rest }: ScenesPanelProps) {
  return (
    <ItemsPanel<Scene & Item>
      {...rest}
      own={scenes}
      ready={readyMade}
      templates={readyMadeSceneTemplates((t) => translate(t))}
      texts={SCENE_TEXTS}
      thumb={(s) => <SceneThumb scene={s} fixtures={rest.fixtures} />}
      ownLine={(s) => sceneMarkLabel(s.sent)}
      readyMarks={(s) => {
        const label = sceneMarkLabel(s.sent);
        return (
          <>
            {label && <span className="scene-slot">{label}</span>}
            {(s as MergedReadyScene).edited && editedMark(SCENE_TEXTS.edited)}
          </>
        );
      }}
    />
  );
}

export function AutoloopsPanel({ loops, readyMade, colorsOf, ...rest }: AutoloopsPanelProps) {
  const bars = (n: number) => translate("{0} bars", { 0: n });
  return (
    <ItemsPanel<Autoloop & Item>
      {...rest}
      own={loops}
      ready={readyMade}
      templates={readyMadeLoopTemplates((t) => translate(t))}
      texts={LOOP_TEXTS}
      thumb={(l) => (
        <span className="loop-thumb">
          <ColorStrip colors={colorsOf(l)} />
        </span>
      )}
      ownLine={(l) => {
        const label = loopMarkLabel(l.sent);
        return label ? `${label} · ${bars(l.bars)}` : bars(l.bars);
      }}
      readyMarks={(l) => {
        const label = loopMarkLabel(l.sent);
        return (
          <>
            {label && <span className="scene-slot">{label}</span>}
            {(l as MergedReadyLoop).edited && editedMark(LOOP_TEXTS.edited)}
            <span className="bars-badge" title={bars(l.bars)}>
              {l.bars}
            </span>
          </>
        );
      }}
    />
  );
}
