// The effect dialog of the step view: in add mode the effect categories, the
// ready-made tiles of the chosen one and the options being prepared; in edit
// mode the options of one effect of the step, each change committed at once.
// Every key pressed in it stays in it: Escape closes, Enter adds (or closes
// an edit), and the arrow keys walk the categories and the tiles.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { ModalDialog, DialogClose } from "../shell/Dialog";
import { translate } from "../shell/i18n";
import { effectMenu, toggleCategory, type EffectOptions as EffectOptionValues, type LightCategory } from "../show/effectKinds";
import type { AutoloopEffect } from "../show/scenes";
import { EffectDiagram } from "./EffectDiagram";
import { EffectOptions, type VenuePosition } from "./effectOptions";
import { effectCategoryLabel, effectDescription, effectShownName, lightCategoryText } from "./effectTexts";
import "./effectDialog.css";

export type { VenuePosition } from "./effectOptions";

export interface EffectDialogProps {
  /** The effect being edited; absent to add one. */
  editing?: AutoloopEffect;
  /** Where the effect goes, e.g. "Step 2 · bars 5–8". */
  where: string;
  /** The who-text of the fixtures an effect of these options and categories acts on, or null for none. */
  who: (options: EffectOptionValues, categories: readonly LightCategory[]) => string | null;
  /** The SoundSwitch light categories of the show's fixtures, in table order ("default" last when some have none). */
  categories: readonly LightCategory[];
  /** The linked venue file's Positions; null when no SoundSwitch project was read, "reading" while it is read. */
  positions: readonly VenuePosition[] | null | "reading";
  /** Add mode: the prepared options and the categories chosen for "On". The owner adds the effect and closes. */
  onAdd: (options: EffectOptionValues, categories: LightCategory[]) => void;
  /** Edit mode: a change of the effect, with "effect-option:<name>" as key for drags; `more` marks a drag's later moves. */
  onChange: (patch: Partial<AutoloopEffect>, key?: string, more?: boolean) => void;
  /** Edit mode: "Remove Effect". The owner removes the effect and closes. */
  onRemove: () => void;
  onClose: () => void;
}

/** Inputs other than sliders and checkboxes, list choices and text areas keep Enter and the arrows for themselves. */
function isField(el: HTMLElement): boolean {
  if (el instanceof HTMLInputElement) return el.type !== "range" && el.type !== "checkbox";
  return el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement;
}

const ARROWS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);

export function EffectDialog({ editing, where, who, categories, positions, onAdd, onChange, onRemove, onClose }: EffectDialogProps) {
  const adding = editing === undefined;
  const menu = useMemo(() => effectMenu(), []);
  const [category, setCategory] = useState(0);
  const [tile, setTile] = useState(0);
  const [prepared, setPrepared] = useState<EffectOptionValues>(() => menu[0].entries[0].options);
  const [chosenToAdd, setChosenToAdd] = useState<LightCategory[]>([]);
  const categoryButtons = useRef<(HTMLButtonElement | null)[]>([]);
  const tileButtons = useRef<(HTMLButtonElement | null)[]>([]);
  const titleId = useId();

  const options = adding ? prepared : (editing as unknown as EffectOptionValues);
  const chosen: readonly LightCategory[] = adding ? chosenToAdd : ((editing.categories ?? []) as LightCategory[]);
  const entries = menu[category].entries;

  // add mode opens with the focus on the first tile, so Enter adds it and the arrows walk from there
  useEffect(() => {
    if (adding) tileButtons.current[0]?.focus();
  }, []);

  const chooseCategory = (index: number) => {
    setCategory(index);
    setTile(0);
    setPrepared(menu[index].entries[0].options);
  };
  const selectTile = (index: number) => {
    if (index === tile) return;
    setTile(index);
    setPrepared(entries[index].options);
  };
  const add = (with_ = prepared) => onAdd(with_, [...chosenToAdd]);
  const patch = (change: Record<string, unknown>, key?: string, more?: boolean) => {
    if (adding) setPrepared((p) => ({ ...p, ...change }) as EffectOptionValues);
    else onChange(change as Partial<AutoloopEffect>, key, more);
  };
  const choose = (next: LightCategory[]) => {
    if (adding) setChosenToAdd(next);
    else onChange({ categories: next });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    e.stopPropagation();
    const target = e.target as HTMLElement;
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
      return;
    }
    if (e.key === "Enter") {
      if (e.defaultPrevented || isField(target) || target.closest("[data-keeps-enter]")) return;
      e.preventDefault();
      if (adding) add();
      else onClose();
      return;
    }
    if (!adding || !ARROWS.has(e.key) || isField(target) || target.closest(".effect-options-area")) return;
    const inCategories = categoryButtons.current.indexOf(target as HTMLButtonElement);
    if (inCategories >= 0) {
      e.preventDefault();
      if (e.key === "ArrowRight") tileButtons.current[tile]?.focus();
      else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
        const next = inCategories + (e.key === "ArrowUp" ? -1 : 1);
        if (next >= 0 && next < menu.length) {
          chooseCategory(next);
          categoryButtons.current[next]?.focus();
        }
      }
      return;
    }
    const inTiles = tileButtons.current.indexOf(target as HTMLButtonElement);
    if (inTiles < 0 || inTiles >= entries.length) return;
    e.preventDefault();
    if (e.key === "ArrowLeft" && inTiles % 2 === 0) {
      categoryButtons.current[category]?.focus();
      return;
    }
    const step = { ArrowDown: 2, ArrowUp: -2, ArrowRight: 1, ArrowLeft: -1 }[e.key] ?? 0;
    const next = inTiles + step;
    if (next >= 0 && next < entries.length) {
      selectTile(next);
      tileButtons.current[next]?.focus();
    }
  };

  const whoText = who(options, chosen);
  const onLabel = translate("effect\u0004On");
  return (
    <ModalDialog labelledBy={titleId} className={adding ? "effect-dialog adding" : "effect-dialog"} onBeside={onClose} onKeyDown={onKeyDown}>
      <header className="modal-head">
        <h2 id={titleId}>{translate(adding ? "Add Effect" : "Edit Effect")}</h2>
        <span className="effect-where">{where}</span>
        <span className="effect-close" data-keeps-enter="">
          <DialogClose onClick={onClose} />
        </span>
      </header>
      <div className="modal-body effect-dialog-body">
        {adding && (
          <>
            <div className="effect-categories" role="group" aria-label={translate("Categories")}>
              {menu.map((section, i) => (
                <button
                  key={section.category}
                  ref={(el) => {
                    categoryButtons.current[i] = el;
                  }}
                  type="button"
                  className="effect-category"
                  aria-pressed={i === category}
                  onClick={() => chooseCategory(i)}
                >
                  <span>{effectCategoryLabel(section.category)}</span>
                  <span className="effect-category-count">{section.entries.length}</span>
                </button>
              ))}
            </div>
            <div className="effect-tiles" role="group" aria-label={effectCategoryLabel(menu[category].category)}>
              {entries.map((entry, i) => (
                <button
                  key={`${category}:${i}`}
                  ref={(el) => {
                    tileButtons.current[i] = el;
                  }}
                  type="button"
                  className="effect-tile"
                  aria-pressed={i === tile}
                  onClick={() => selectTile(i)}
                  onDoubleClick={() => add(i === tile ? prepared : entry.options)}
                >
                  <span className="effect-diagram">
                    <EffectDiagram options={entry.options} />
                  </span>
                  <span className="effect-tile-name">{effectShownName(entry.options)}</span>
                </button>
              ))}
            </div>
          </>
        )}
        <section className="effect-options-area" aria-label={effectShownName(options)}>
          <h3>{effectShownName(options)}</h3>
          <p className="effect-description">{effectDescription(options.kind, whoText)}</p>
          {categories.length > 1 && (
            <div className="effect-on" role="group" aria-label={onLabel}>
              <span className="effect-on-label">{onLabel}</span>
              <button type="button" aria-pressed={!chosen.some((c) => categories.includes(c))} onClick={() => choose([])}>
                {translate("effect lights\u0004All")}
              </button>
              {categories.map((c) => (
                <button key={c} type="button" aria-pressed={chosen.includes(c)} onClick={() => choose(toggleCategory(chosen, c))}>
                  {lightCategoryText(c)}
                </button>
              ))}
            </div>
          )}
          <EffectOptions options={options} positions={positions} editing={!adding} onPatch={patch} />
        </section>
      </div>
      <footer className="modal-foot">
        {adding ? (
          <>
            <button type="button" data-keeps-enter="" onClick={onClose}>
              {translate("Cancel")}
            </button>
            <button type="button" className="primary" onClick={() => add()}>
              {translate("Add to Step")}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="danger" data-keeps-enter="" onClick={onRemove}>
              {translate("Remove Effect")}
            </button>
            <button type="button" className="primary" onClick={onClose}>
              {translate("Done")}
            </button>
          </>
        )}
      </footer>
    </ModalDialog>
  );
}
