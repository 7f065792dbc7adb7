// The value cards of the lights editor: Color, Intensity, Gobo, Prism,
// Position and Movement (or the heads note), Strobe. Each shows what the
// scene or step asks of the picked fixtures and hands every change to the
// editor as a change of some fixtures' lights with its coalescing key.
import { useEffect, useMemo, useRef } from "react";
import { PrismControl, WheelControl } from "../fixtures/ChannelTesterPanel";
import { fixtureLibrary } from "../library/shared";
import { placeTargetLabel, SPREAD_TEXTS, SPREADS, type PlaceTarget, type Spread } from "../plan/pointing";
import { currentLanguage, translate } from "../shell/i18n";
import { hueColor, type Rgb } from "../show/colors";
import { emptyLight, movementShapes, type LightChange, type Scene, type SceneAttributes, type SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { addRecentColor, firstTwoColors, spreadColors } from "../venue/channelValues";
import { pairSceneWithVenue } from "../venue/pairing";
import type { SoundSwitchVenue, VenuesFile } from "../venue/venuesFile";
import { colorHex, NamedSwatches, SceneCard, SceneSlider, ValueField } from "./controls";
import {
  colorCard,
  colorsByX,
  colorText,
  filterPositions,
  goboDefault,
  goboFixtures,
  goboPattern,
  goboWheels,
  intensityText,
  isHeadFixture,
  isThru,
  movementCard,
  oneModel,
  percent,
  positionCard,
  prismFixtures,
  prismIn,
  prismRanges,
  restOf,
  strobeText,
  summarize,
  summaryText,
  whoText,
  withMovementField,
  type EditorLibrary,
  type FixtureGroup,
  type Of,
  type Summary,
} from "./model";
import { SegmentedChoice } from "../shell/SegmentedChoice";

export interface HeadWarnings {
  unreachable: readonly string[];
  pastRange: readonly string[];
}

export interface SoundSwitchRead {
  read: { project: string; file: VenuesFile; venue: SoundSwitchVenue } | null;
  reading: boolean;
}

/** The colours picked last, kept while the editor is open. */
export interface RecentColors {
  colors: Rgb[];
  /** The last colour came from dragging the other-colour picker. */
  fromPicker: boolean;
}

export interface CardsProps {
  scene: Scene;
  of: Of;
  /** The picked fixtures the show has, in selection order. */
  picked: readonly ShowFixture[];
  fixtures: readonly ShowFixture[];
  groups: readonly FixtureGroup[];
  library: EditorLibrary;
  /** `more` marks the later moves of one slider drag. */
  apply: (ids: readonly string[], change: LightChange, key?: string, more?: boolean) => void;
  recent: RecentColors;
  onRecent: (recent: RecentColors) => void;
  warnings: HeadWarnings;
  places: readonly PlaceTarget[];
  arrangement: Spread;
  onArrangement: (how: Spread) => void;
  soundSwitch: SoundSwitchRead;
  onPoint: (on: boolean) => void;
  onFitMovement: (ids: string[]) => void;
  /** The Positions filter, kept while the editor is open. */
  filter: string;
  onFilter: (filter: string) => void;
}

const listOf = (items: readonly string[], type: "conjunction" | "disjunction") => {
  try {
    return new Intl.ListFormat(currentLanguage(), { type }).format(items);
  } catch {
    return items.join(", ");
  }
};

const lightsOf = (scene: Scene, ids: readonly string[]): SceneLight[] => {
  const byId = new Map(scene.lights.map((l) => [l.fixtureId, l]));
  return ids.map((id) => byId.get(id) ?? emptyLight(id));
};

const withoutAttributes = (attributes: SceneAttributes | null, keys: readonly (keyof SceneAttributes)[]): SceneAttributes | null => {
  if (!attributes) return null;
  const rest: SceneAttributes = { ...attributes };
  for (const k of keys) delete rest[k];
  return Object.keys(rest).length > 0 ? rest : null;
};

const withAttribute = (attributes: SceneAttributes | null, key: keyof SceneAttributes, value: number): SceneAttributes => ({ ...(attributes ?? {}), [key]: value });

export function ValueCards(props: CardsProps) {
  const { scene, picked, library } = props;
  const ids = picked.map((f) => f.id);
  const lights = lightsOf(scene, ids);
  const heads = picked.filter((f) => isHeadFixture(f, library));
  return (
    <div className="scene-cards">
      <ColorCard {...props} ids={ids} lights={lights} />
      <NumberCard
        {...props}
        ids={ids}
        lights={lights}
        field="intensity"
        title={translate("Intensity")}
        text={intensityText}
        setTo={1}
      />
      {props.of === "scene" && <GoboCard {...props} />}
      {props.of === "scene" && <PrismCard {...props} />}
      {heads.length > 0 ? (
        <>
          <PositionCard {...props} heads={heads} />
          <MovementCard {...props} heads={heads} />
        </>
      ) : (
        <HeadsNote groups={props.groups} library={library} />
      )}
      <NumberCard
        {...props}
        ids={ids}
        lights={lights}
        field="strobe"
        title={translate("Strobe")}
        sliderTitle={translate("Slow to fast")}
        text={strobeText}
        setTo={0.5}
      />
    </div>
  );
}

// ------------------------------------------------------------------ colour

function ColorCard(props: CardsProps & { ids: string[]; lights: SceneLight[] }) {
  const { scene, ids, lights, picked, library, recent, onRecent, apply } = props;
  const state = colorCard(lights, picked, library);
  const key = `scene:${scene.id}:color`;
  const derived = () => firstTwoColors([...colorsByX(lights, picked), ...colorsByX(scene.lights, props.fixtures)]);
  const spreadWith = recent.colors.length > 0 ? recent.colors : derived();
  const choose = (c: Rgb, fromPicker: boolean) => {
    let base = recent.colors.length > 0 ? recent.colors : derived();
    if (fromPicker && recent.fromPicker) base = base.slice(0, -1);
    onRecent({ colors: addRecentColor(base, c), fromPicker });
    apply(ids, () => ({ color: [...c] as Rgb }), fromPicker ? key : undefined);
  };
  const spread = (kind: "alternate" | "gradient" | "rainbow") => {
    const colors = spreadColors(picked, kind === "rainbow" ? { kind } : { kind, colors: [spreadWith[0], spreadWith[1]] });
    apply(ids, (l) => (colors.has(l.fixtureId) ? { color: colors.get(l.fixtureId)! } : {}));
  };
  const pickerColor = state.colors.value ?? restOf(lights.map((l) => l.color)) ?? ([255, 255, 255] as Rgb);
  const grey: Rgb = [110, 120, 135];
  const c0 = colorHex(spreadWith[0] ?? grey);
  const c1 = colorHex(spreadWith[1] ?? spreadWith[0] ?? grey);
  const strips = {
    alternate: `linear-gradient(to right, ${c0} 0 25%, ${c1} 25% 50%, ${c0} 50% 75%, ${c1} 75% 100%)`,
    gradient: `linear-gradient(to right, ${c0}, ${c1})`,
    rainbow: `linear-gradient(to right, ${[0, 60, 120, 180, 240, 300].map((h) => colorHex(hueColor(h))).join(", ")})`,
  };
  return (
    <SceneCard
      title={translate("Color")}
      state={colorText(state, translate)}
      mixed={state.mixed}
      thru={state.thru}
      of={props.of}
      onSet={(on) => apply(ids, () => ({ color: on ? [255, 255, 255] : null }))}
    >
      {state.wheel ? (
        <div className="swatches" role="group" aria-label={translate("Color")}>
          {state.swatches.map((s) => (
            <button
              key={s.slot}
              type="button"
              className="swatch"
              style={{ background: colorHex(s.color) }}
              aria-label={s.name}
              title={s.name}
              aria-pressed={state.slots?.value === s.slot}
              onClick={() => choose(s.color, false)}
            />
          ))}
        </div>
      ) : (
        <NamedSwatches
          label={translate("Color")}
          value={state.colors.value}
          pickerColor={pickerColor}
          onChoose={choose}
          onLeavePicker={() => recent.fromPicker && onRecent({ ...recent, fromPicker: false })}
        />
      )}
      {picked.length > 1 && (
        <div className="spreads" role="group" aria-label={translate("Across them")} title={translate("Color the picked fixtures by where each stands, left to right")}>
          <span className="spreads-label">{translate("Across them")}</span>
          {(
            [
              ["alternate", "Alternate", "The last two colors picked, in turn"],
              ["gradient", "Gradient", "From one of the last two colors picked to the other"],
              ["rainbow", "Rainbow", "Hues around the color wheel"],
            ] as const
          ).map(([kind, label, title]) => (
            <button key={kind} type="button" className="spread" title={translate(title)} disabled={kind !== "rainbow" && spreadWith.length < 2} onClick={() => spread(kind)}>
              <span className="spread-strip" style={{ background: strips[kind] }} aria-hidden="true" />
              <span>{translate(label)}</span>
            </button>
          ))}
        </div>
      )}
    </SceneCard>
  );
}

// ------------------------------------------------------------------ intensity and strobe

function NumberCard(
  props: CardsProps & {
    ids: string[];
    lights: SceneLight[];
    field: "intensity" | "strobe";
    title: string;
    sliderTitle?: string;
    text: (v: number, t: (s: string) => string) => string;
    setTo: number;
  },
) {
  const { scene, ids, lights, field, title, apply } = props;
  const values = lights.map((l) => l[field]);
  const summary = summarize(values);
  const key = `scene:${scene.id}:${field}`;
  const set = (v: number, more = false) => apply(ids, () => ({ [field]: v }), key, more);
  return (
    <SceneCard
      title={title}
      state={
        <ValueField
          label={title}
          text={summaryText(summary, (v) => props.text(v, translate), translate)}
          value={summary.value === null ? null : Math.round(summary.value * 100)}
          mixed={summary.mixed}
          unit="%"
          min={0}
          max={100}
          decimals={0}
          onChange={(n) => set(n / 100)}
        />
      }
      mixed={summary.mixed}
      thru={isThru(summary)}
      of={props.of}
      onSet={(on) => apply(ids, () => ({ [field]: on ? props.setTo : null }))}
    >
      <SceneSlider label={title} title={props.sliderTitle} summary={summary} rest={restOf(values) ?? props.setTo} onChange={set} />
    </SceneCard>
  );
}

// ------------------------------------------------------------------ gobos and prism

const attrSummary = (lights: readonly SceneLight[], key: keyof SceneAttributes): Summary<number> => summarize(lights.map((l) => l.attributes?.[key] ?? null));

function GoboCard(props: CardsProps) {
  const { scene, picked, library, apply, groups } = props;
  const fixtures = goboFixtures(picked, library);
  if (fixtures.length === 0) return null;
  const ids = fixtures.map((f) => f.id);
  const lights = lightsOf(scene, ids);
  const gobo = attrSummary(lights, "gobo");
  const rotating = attrSummary(lights, "rotatingGobo");
  const defaults = new Map(fixtures.map((f) => [f.id, goboDefault(f, library)]));
  const setOn = (on: boolean) =>
    apply(ids, (l) => {
      if (!on) return { attributes: withoutAttributes(l.attributes, ["gobo", "rotatingGobo"]) };
      const d = defaults.get(l.fixtureId);
      return d ? { attributes: withAttribute(l.attributes, d.attr, d.value) } : {};
    });
  const summaries = { gobo, rotatingGobo: rotating };
  const names = { gobo: translate("Fixed wheel"), rotatingGobo: translate("Rotating wheel") };
  return (
    <SceneCard title={translate("Gobo")} who={whoText(ids, groups)} mixed={gobo.mixed || rotating.mixed} thru={isThru(gobo) && isThru(rotating)} of={props.of} onSet={setOn}>
      {oneModel(fixtures) ? (
        goboWheels(fixtures[0], library).map(({ attr, wheel }) => (
          <div key={attr} className="scene-card-row">
            <span className="row-label">{names[attr]}</span>
            <WheelControl
              label={names[attr]}
              attr={attr}
              wheel={wheel}
              value={summaries[attr].value ?? -1}
              onChange={(v) => apply(ids, (l) => ({ attributes: withAttribute(l.attributes, attr, v) }), `scene:${scene.id}:${attr}`)}
            />
          </div>
        ))
      ) : (
        <p className="note">{translate("Pick fixtures of one model to choose their gobos.")}</p>
      )}
    </SceneCard>
  );
}

function PrismCard(props: CardsProps) {
  const { scene, picked, library, apply, groups } = props;
  const fixtures = prismFixtures(picked, library);
  if (fixtures.length === 0) return null;
  const ids = fixtures.map((f) => f.id);
  const lights = lightsOf(scene, ids);
  const prism = attrSummary(lights, "prism");
  const setOn = (on: boolean) =>
    apply(ids, (l) => {
      if (!on) return { attributes: withoutAttributes(l.attributes, ["prism"]) };
      const ranges = prismRanges(library.get(fixtures.find((f) => f.id === l.fixtureId)!.fixtureId));
      const v = ranges ? prismIn(ranges) : undefined;
      return v === undefined ? {} : { attributes: withAttribute(l.attributes, "prism", v) };
    });
  const first = fixtures[0];
  const profile = library.get(first.fixtureId);
  const ranges = prismRanges(profile);
  const pattern = (attr: "gobo" | "rotatingGobo") => {
    const wheel = goboWheels(first, library).find((w) => w.attr === attr)?.wheel;
    if (!wheel) return null;
    const values = lights.map((l) => l.attributes?.[attr] ?? null);
    return goboPattern(wheel, summarize(values).value ?? restOf(values));
  };
  const facets = typeof profile?.physical?.prismFacets === "number" ? profile.physical.prismFacets : 5;
  const fixed = pattern("gobo");
  const rotatingPattern = pattern("rotatingGobo");
  return (
    <SceneCard title={translate("Prism")} who={whoText(ids, groups)} mixed={prism.mixed} thru={isThru(prism)} of={props.of} onSet={setOn}>
      {oneModel(fixtures) && ranges ? (
        <PrismControl
          label={translate("Prism")}
          ranges={ranges}
          value={prism.value ?? -1}
          facets={facets}
          fixed={fixed !== null}
          rotating={[fixed, rotatingPattern].filter((p): p is string => p !== null)}
          onChange={(v) => apply(ids, (l) => ({ attributes: withAttribute(l.attributes, "prism", v) }), `scene:${scene.id}:prism`)}
        />
      ) : (
        <p className="note">{translate("Pick fixtures of one model to choose their prism.")}</p>
      )}
    </SceneCard>
  );
}

// ------------------------------------------------------------------ heads

function HeadsNote({ groups, library }: { groups: readonly FixtureGroup[]; library: EditorLibrary }) {
  const models = groups.filter((g) => g.fixtures.some((f) => isHeadFixture(f, library))).map((g) => g.model);
  return (
    <p className="note scene-heads-note">
      {models.length > 0
        ? translate("Position and Movement are for moving heads: add a {0} to the selection.", { 0: listOf(models, "disjunction") })
        : translate("Position and Movement are for moving heads.")}
    </p>
  );
}

export const projectName = (path: string) => (path.split(/[\\/]/).filter(Boolean).pop() ?? path).replace(/\.ssproj$/i, "");

function PositionCard(props: CardsProps & { heads: ShowFixture[] }) {
  const { scene, heads, apply, groups, soundSwitch, of } = props;
  const ids = heads.map((h) => h.id);
  const lights = lightsOf(scene, ids);
  const state = positionCard(lights, heads, props.places);
  const anyPosition = lights.some((l) => l.position !== null);
  const read = soundSwitch.read;
  const positions = read?.file.positions ?? [];
  const { filter, onFilter: setFilter } = props;
  const shown = filterPositions(positions, filter);
  const list = useRef<HTMLDivElement>(null);
  // which Positions each head can take: the scene's fixtures paired first, then the picked heads not in it
  const usable = useMemo(() => {
    const out = new Map<string, Set<string>>();
    if (!read) return out;
    const inScene = new Set(scene.lights.map((l) => l.fixtureId));
    const pairing = pairSceneWithVenue(
      { lights: [...scene.lights, ...heads.filter((h) => !inScene.has(h.id)).map((h) => emptyLight(h.id))] },
      props.fixtures,
      read.venue,
      read.file.profiles,
      fixtureLibrary,
    );
    for (const p of pairing.paired) {
      if (!p.panTilt) continue;
      const node = p.panTilt.node;
      out.set(p.fixture.id, new Set(positions.filter((pos) => pos.venues.get(read.venue.id)?.has(node)).map((pos) => pos.id)));
    }
    return out;
  }, [read, scene.lights, heads, props.fixtures, positions]);
  // the pressed Position in the middle of the list: when other heads are picked, another scene or step opens, or
  // the list first shows (the venues file read after the card opened)
  const scrollKey = [scene.id, read !== null && positions.length > 0, ...ids].join("\n");
  useEffect(() => {
    const box = list.current;
    const pressed = box?.querySelector<HTMLElement>('[aria-pressed="true"]');
    if (!box || !pressed) return;
    const at = pressed.getBoundingClientRect();
    box.scrollTop += at.top + at.height / 2 - (box.getBoundingClientRect().top + box.clientTop + box.clientHeight / 2);
  }, [scrollKey]);

  const shared = state.shared;
  const notIn = shared ? heads.filter((h) => !usable.get(h.id)?.has(shared.id)) : [];
  const sharedKnown = shared ? positions.some((p) => p.id === shared.id) : false;
  const spreadName = (how: Spread | null) => (how && how !== "same" ? translate(SPREAD_TEXTS[how].label) : null);
  let pointText: string | null = null;
  if (!anyPosition && state.summary.kind === "place") {
    const place = placeTargetLabel(state.summary.place, translate);
    const how = spreadName(state.summary.how);
    pointText = how ? `${place} · ${how}` : state.summary.spread ? translate("{0} · spread", { 0: place }) : place;
  } else if (!anyPosition && state.summary.kind === "elsewhere") {
    const how = spreadName(state.summary.how);
    pointText = how ? `${translate("Pointed on stage")} · ${how}` : translate("Pointed on stage");
  }

  return (
    <SceneCard
      title={translate("Position")}
      who={whoText(ids, groups)}
      mixed={state.mixed}
      thru={state.thru}
      of={of}
      onSet={(on) => (on ? props.onPoint(true) : apply(ids, () => ({ point: null, position: null })))}
    >
      {read && positions.length > 0 ? (
        <div className="scene-positions">
          <p
            className="note link-hint"
            title={translate(of === "scene" ? "The SoundSwitch project and venue the scene is sent to" : "The SoundSwitch project and venue the autoloop is sent to")}
          >
            {`${projectName(read.project)} · ${read.venue.name}`}
          </p>
          {positions.length > 8 && (
            <input
              type="search"
              className="positions-filter"
              value={filter}
              placeholder={translate("Filter {0} Positions", { 0: positions.length })}
              aria-label={translate("Filter Positions")}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setFilter(e.target.value)}
            />
          )}
          <div className="positions-list" role="group" aria-label={translate("SoundSwitch Positions")} ref={list}>
            {shown.map((p) => {
              const pressed = shared?.id === p.id;
              const nobody = heads.every((h) => !usable.get(h.id)?.has(p.id));
              return (
                <button
                  key={p.id}
                  type="button"
                  aria-pressed={pressed}
                  title={pressed ? translate("Back to Thru") : nobody ? translate("It has no pan and tilt for the selected heads") : translate("Point the selected heads at this Position")}
                  onClick={() => apply(ids, () => (pressed ? { position: null } : { position: { id: p.id, name: p.name }, point: null }))}
                >
                  <span className="position-tag" style={{ background: colorHex(p.color) }} aria-hidden="true" />
                  <span>{p.name}</span>
                </button>
              );
            })}
            {shown.length === 0 && <p className="note">{translate("No Position by that name")}</p>}
          </div>
          {shared && !sharedKnown && <p className="note warn">{translate("{0} isn’t in this SoundSwitch project.", { 0: shared.name })}</p>}
          {shared && sharedKnown && notIn.length > 0 && (
            <p className="note warn">{translate("Not in this Position: {0}.", { 0: listOf(notIn.map((h) => h.name), "conjunction") })}</p>
          )}
        </div>
      ) : (
        <p className="note">
          {translate(soundSwitch.reading ? "Reading the project…" : read ? "No Positions in this SoundSwitch project." : "No SoundSwitch project found.")}
        </p>
      )}
      <div className="scene-card-row point-row">
        <button type="button" className="wraps" title={translate("Point the selected heads on the stage")} onClick={() => props.onPoint(true)}>
          {translate(state.anyPoint ? "Point Again" : "Point on Stage")}
        </button>
        {pointText && <span className="point-text">{pointText}</span>}
      </div>
      {heads.length > 1 && shared === null && (
        <SegmentedChoice
          label={translate("Spread")}
          value={props.arrangement}
          values={SPREADS}
          text={(how) => translate(SPREAD_TEXTS[how].label)}
          title={(how) => translate(SPREAD_TEXTS[how].title)}
          onChange={props.onArrangement}
        />
      )}
    </SceneCard>
  );
}

function MovementCard(props: CardsProps & { heads: ShowFixture[] }) {
  const { scene, heads, apply, groups, warnings } = props;
  const ids = heads.map((h) => h.id);
  const lights = lightsOf(scene, ids);
  const state = movementCard(lights);
  const set = (field: "shape" | "size" | "speed", v: number, more = false) =>
    apply(ids, (l) => ({ movement: withMovementField(l, field, v) }), `scene:${scene.id}:${field}`, more);
  const past = ids.filter((id) => warnings.pastRange.includes(id));
  const row = (field: "size" | "speed", label: string) => {
    const s = state[field];
    const noMovement = !s.mixed && s.value === null;
    return (
      <div className="scene-card-row">
        <span className="row-label">{label}</span>
        <SceneSlider label={label} summary={s} rest={state.rest[field]} onChange={(v, more) => set(field, v, more)} />
        <ValueField
          label={label}
          text={s.mixed ? translate("Mixed") : noMovement ? "–" : percent(s.value!)}
          value={s.value === null ? null : Math.round(s.value * 100)}
          mixed={s.mixed}
          unit="%"
          min={0}
          max={100}
          decimals={0}
          onChange={(n) => set(field, n / 100)}
        />
      </div>
    );
  };
  return (
    <SceneCard
      title={translate("Movement")}
      who={whoText(ids, groups)}
      mixed={state.mixed}
      thru={state.thru}
      of={props.of}
      onSet={(on) => apply(ids, (l) => ({ movement: on ? (l.movement ?? { shape: 0, size: 0.5, speed: 0.5 }) : null }))}
    >
      <div className="scene-card-row">
        <span className="row-label">{translate("Shape")}</span>
        <select aria-label={translate("Shape")} value={state.shape.mixed ? "mixed" : String(state.shape.value ?? state.rest.shape)} onChange={(e) => set("shape", Number(e.target.value))}>
          {state.shape.mixed && (
            <option value="mixed" disabled>
              {translate("Mixed")}
            </option>
          )}
          {movementShapes.map((name, i) => (
            <option key={name} value={i}>
              {name}
            </option>
          ))}
        </select>
      </div>
      {row("size", translate("Size"))}
      {row("speed", translate("Speed"))}
      {past.length > 0 && (
        <button type="button" className="fit-movement" title={translate("Make the movement small enough to stay within pan and tilt")} onClick={() => props.onFitMovement(past)}>
          {translate("Fit")}
        </button>
      )}
    </SceneCard>
  );
}
