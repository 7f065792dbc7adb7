// The main window's stage: the 3D view of the show with the application's
// state fed into it and its events passed out, and the chrome around the
// picture: the tool bar (tools, measure, haze and ambient, undo and redo, show
// mode), the pointing and placing bars, the empty-show card, the start-failure
// card, the room chip of the measures and the show-mode hint.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../api";
import { movementFits, type Inversion, type Movement } from "../decode";
import { fixtureLibrary } from "../library/shared";
import {
  fixturePlanItem,
  measureLayout,
  measureLines,
  objectDisplayName,
  objectPlanItem,
  placeTargetLabel,
  placeTargets,
  roomChip,
  roomLines,
  spreadPoints,
  SPREADS,
  SPREAD_TEXTS,
  surfaceObjectOf,
  type Spread,
} from "../plan";
import type { StageView } from "../render/stage/StageView";
import type { CameraPreset } from "../render/stage/camera";
import type { DragPreview } from "../render/stage/context";
import { FrameTimeHistogram } from "../render/stage/frameTimes";
import type { Placing, Tool } from "../render/stage/interaction";
import { useStageView } from "../render/stage/useStageView";
import { useChannelTester } from "../fixtures/ChannelTesterPanel";
import { translate, useLanguage } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { macOrOther } from "../shell/platform";
import { isShowMode, setShowMode, useShowMode } from "../shell/showMode";
import { useUnits } from "../shell/units";
import { useZoom } from "../shell/zoom";
import { effectiveSpace, roomBounds } from "../show/room";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "../show/types";
import { captureShowModeInput } from "./showModeInput";
import { isEmptyShow, onlyRoomThings, pointTagContent, stageLayout } from "./stageLayout";
import type { Autoloop, Scene } from "../show/scenes";
import { useStagePreview, type PreviewLink } from "../effects/useStagePreview";

/** A scene's light that has a point, on a head that can aim (the scene editors fill these in). */
export interface PointLight {
  id: string;
  point: Vec3;
  movement?: Movement;
  /** The SoundSwitch pairing's invert flags of the head. */
  invert?: Inversion;
}

export interface StageProps {
  show: ShowDocument;
  loaded: boolean;
  /** The show is being read: the stage says so and offers none of its tools yet. */
  reading?: boolean;
  /** The show as it would be with one item's transform changed (for live measures while dragging). */
  preview: (id: string, position: Vec3, rotation: Vec3) => ShowDocument;

  selectedId: string | null;
  alsoIds: readonly string[];
  previewIds?: readonly string[];
  tool: Tool;
  snap: { step: number; angle: number };
  stageQuality?: string;
  centerLines?: boolean;
  identify: { id: string | null; nonce: number };
  view: { name: string; nonce: number };
  focus: { id: string | null; nonce: number };
  reveal: number;

  // Scenes and pointing: the scene editors fill these in; until then nothing is shown or pointed.
  /** The lights with a point of the scene shown; null while no scene is shown. */
  pointLights?: readonly PointLight[] | null;
  /** A scene or autoloop is shown: no gizmo then. */
  sceneShown?: boolean;
  /** The scene the stage previews, or the autoloop (with its open step). */
  scene?: Scene | null;
  autoloop?: Autoloop | null;
  autoloopStep?: string | null;
  /** The SoundSwitch link of the shown item: attribute maps, categories, Positions. */
  soundSwitch?: PreviewLink | null;
  pointing: boolean;
  pointIds: readonly string[];
  arrangement?: Spread;
  placing: string | null;
  placingLabel?: string;
  placingHint?: string;
  /** Work under way that the user waits for, said on the stage. */
  working?: string | null;

  measure: boolean;
  measuring: boolean;

  /** Elements placed into the stage by the frame. */
  plan?: ReactNode;
  planTools?: ReactNode;
  overlay?: ReactNode;
  corner?: ReactNode;
  cornerFillsEmpty?: boolean;
  /** The corner's card steps aside (kept in its place, unseen) for the floor plan, which has no room beside it. */
  cornerAside?: boolean;
  footer?: ReactNode;

  shareStats: boolean;

  onReady?: (view: StageView) => (() => void) | void;
  onSelect: (id: string | null) => void;
  onToggleSelect: (id: string) => void;
  onBoxSelect: (ids: string[]) => void;
  onContextMenu?: (id: string | null) => void;
  onTransform: (id: string, position: Vec3, rotation: Vec3) => void;
  onPlace?: (x: number, z: number, objectId: string | null, y: number) => void;
  onPoint?: (points: Map<string, Vec3>, key?: string) => void;
  onPointPlace?: (placeId: string) => void;
  onPointPick?: (id: string, toggle: boolean) => void;
  onArrangement?: (how: Spread) => void;
  onCancelPlace: () => void;
  onHeadWarnings?: (warnings: { unreachable: string[]; pastRange: string[] }) => void;
  onTool: (tool: Tool) => void;
  /** Absent while there is nothing to point. */
  onPointing?: (on: boolean) => void;
  onMeasure: (on: boolean) => void;
  onHaze: (v: number) => void;
  onRoomLight: (v: number) => void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
  onShowMode: () => void;
  /** The fixture the pointer is over in a list, measured like one hovered on the stage. */
  listHover?: string | null;
  /** Opens Add Fixtures. */
  onAdd?: () => void;
  /** Opens Import from SoundSwitch (the empty-show card's button). */
  onImport?: () => void;
  onRevealEnd?: () => void;
  /** The camera view the stage shows: the preset the camera is at or glides to, null for none. */
  onViewShown?: (id: CameraPreset["id"] | null) => void;
  onRendererFailure?: () => void;
}

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
const reducedMotion = () => typeof matchMedia === "function" && matchMedia(REDUCED_MOTION).matches;
const PERFORMANCE_EVERY_MS = 600_000;
const NO_IDS: readonly string[] = [];

/** The names of the surfaces for the point tag and the measures. */
function useObjectNames(objects: readonly StageObject[]) {
  return useMemo(() => {
    const byId = new Map(objects.map((o) => [o.id, o]));
    return (id: string) => {
      const o = byId.get(id);
      return o ? objectDisplayName(o, translate) : "";
    };
  }, [objects]);
}

export function Stage(props: StageProps) {
  const { show, loaded, plan } = props;
  const language = useLanguage();
  const units = useUnits();
  const zoom = useZoom();
  const showing = useShowMode();
  const latest = useRef(props);
  latest.current = props;

  const space = useMemo(() => effectiveSpace(show), [show.space, show.spaceEdit]);
  const bounds = useMemo(() => roomBounds(space), [space]);
  const objects = useMemo(() => show.objects ?? [], [show.objects]);
  const content = useMemo(
    () => (loaded ? { fixtures: show.fixtures, objects, haze: show.haze, roomLight: show.roomLight ?? 0, space } : null),
    [loaded, show.fixtures, objects, show.haze, show.roomLight, space],
  );

  const [hovered, setHovered] = useState<string | null>(null);
  const [activeSpot, setActiveSpot] = useState<{ id: string; point: Vec3; normal: Vec3 } | null>(null);
  const [dragPreview, setDragPreview] = useState<DragPreview | null>(null);
  const measuringRef = useRef(props.measuring);
  measuringRef.current = props.measuring;
  const objectName = useObjectNames(objects);
  const objectNameRef = useRef(objectName);
  objectNameRef.current = objectName;
  const unitsRef = useRef(units);
  unitsRef.current = units;

  const onReady = useCallback((view: StageView) => {
    const p = () => latest.current;
    view.onSelect = (id) => p().onSelect(id);
    view.onToggleSelect = (id) => p().onToggleSelect(id);
    view.onBoxSelect = (ids) => p().onBoxSelect(ids);
    view.onContextMenu = (id) => p().onContextMenu?.(id);
    view.onTransform = (id, position, rotation) => p().onTransform(id, position, rotation);
    view.onPlace = (x, z, objectId, y) => p().onPlace?.(x, z, objectId, y);
    view.onRevealEnd = () => p().onRevealEnd?.();
    view.onViewShown = (id) => p().onViewShown?.(id);
    view.onHover = (id) => setHovered(id);
    view.onActiveSpot = (spot) => setActiveSpot(spot);
    view.onDragPreview = (preview) => setDragPreview(preview && measuringRef.current ? preview : null);
    view.onPointAt = (point, normal) => pointHeads(view, point, normal);
    view.onPin = (id) => {
      if (p().pointIds.length > 0) p().onPointPlace?.(id);
    };
    view.onSpotDrag = (points, count) => p().onPoint?.(points, `scene-point:${count}`);
    view.onSpotClick = (id, toggle) => p().onPointPick?.(id, toggle);
    view.pointTagText = (info) =>
      pointTagContent(info, unitsRef.current, translate, (id) => objectNameRef.current(id));
    const cleanup = p().onReady?.(view);
    return () => {
      if (typeof cleanup === "function") cleanup();
    };
  }, []);

  /** The heads being pointed get points by the spread around the clicked point, pulled in to where the room stops them. */
  const pointHeads = (view: StageView, point: Vec3, normal: Vec3) => {
    const p = latest.current;
    if (p.pointIds.length === 0 || !p.onPoint) return;
    const heads = p.show.fixtures.filter((f) => p.pointIds.includes(f.id)).map((f) => ({ id: f.id, position: f.position }));
    const points = spreadPoints(point, normal, heads, p.arrangement ?? "same");
    p.onPoint(view.landings(points));
  };

  const { hostRef, viewRef, failed, visible } = useStageView(content, {
    onReady,
    onFailure: () => latest.current.onRendererFailure?.(),
    paused: plan !== undefined && plan !== null,
  });
  const works = failed === null;

  // 1. selection, preview, tool, handles, placing
  const view = viewRef.current;
  const ready = view !== null;
  const { selectedId, alsoIds, tool, sceneShown, pointing, placing } = props;
  const previewIds = props.previewIds ?? NO_IDS;
  useEffect(() => {
    const v = viewRef.current;
    if (!v) return;
    v.setSelected(showing ? null : selectedId, showing ? [] : alsoIds);
    v.setPreview(showing ? [] : previewIds);
    v.setTool(tool);
    v.setHandles(!sceneShown);
    v.setPlacing((pointing ? "aim" : placing !== null ? "place" : null) as Placing);
  }, [ready, showing, selectedId, alsoIds, previewIds, tool, sceneShown, pointing, placing]);

  // 2-4. the scene preview and the autoloop player; the view's aims and landings for the scene editors
  useStagePreview({
    view: ready ? viewRef.current : null,
    visible,
    showing,
    pointing,
    fixtures: show.fixtures,
    scene: props.scene ?? null,
    autoloop: props.autoloop ?? null,
    stepId: props.autoloopStep ?? null,
    link: props.soundSwitch ?? null,
    aimKey: objects,
  });

  // 5. head warnings: a point a head can't reach, a movement that leaves its range
  const { pointLights, pointIds } = props;
  const onHeadWarnings = props.onHeadWarnings;
  useEffect(() => {
    const v = viewRef.current;
    if (!v || !onHeadWarnings || !pointLights) return;
    const unreachable: string[] = [];
    const pastRange: string[] = [];
    for (const l of pointLights) {
      const aim = v.aimsToward(l.point, [l.id]).get(l.id);
      if (!aim) unreachable.push(l.id);
      else if (l.movement && !movementFits(aim, l.movement)) pastRange.push(l.id);
    }
    onHeadWarnings({ unreachable, pastRange });
  }, [ready, pointLights, onHeadWarnings, show.fixtures]);

  // 6. pointing marks of the scene shown
  useEffect(() => {
    const v = viewRef.current;
    if (!v) return;
    const lights = !showing && pointLights ? pointLights : [];
    const pointed = new Set(pointIds);
    const canReach = (l: PointLight) => v.aimsToward(l.point, [l.id]).has(l.id);
    v.setPointSpots(
      lights
        .filter((l) => pointing || pointed.has(l.id) || !canReach(l))
        .map((l) => ({ id: l.id, point: l.point, selected: pointed.has(l.id), mark: !pointing })),
    );
    v.setPointPaths(
      lights
        .filter((l) => l.movement && (pointing || pointed.has(l.id)))
        .map((l) => ({ id: l.id, point: l.point, movement: l.movement!, selected: pointed.has(l.id), invert: l.invert })),
    );
    v.setPointThrows(pointing ? lights.filter((l) => pointed.has(l.id)).map((l) => ({ id: l.id, point: l.point })) : null);
    v.setPointGrid(pointing && !showing && pointLights !== null && pointLights !== undefined);
    const pins = pointing
      ? placeTargets(objects).map((t) => ({ id: t.id, label: placeTargetLabel(t, translate), point: t.point }))
      : [];
    v.setPins(pins, pointIds.length > 0);
  }, [ready, showing, pointLights, pointIds, pointing, objects, language]);

  useEffect(() => {
    const v = viewRef.current;
    if (!v) return;
    const surfaces = objects.flatMap((o) => (o.hidden ? [] : (surfaceObjectOf(o) ?? [])));
    v.setSurfaceObjects(surfaces);
  }, [ready, objects]);

  // 7. measures
  const measuresShown = props.measuring && !showing && !plan;
  useEffect(() => {
    if (!measuresShown) setDragPreview(null);
  }, [measuresShown]);
  const noneSelected = selectedId === null && alsoIds.length === 0;
  useEffect(() => {
    const v = viewRef.current;
    if (!v) return;
    if (!measuresShown) {
      v.setHoverWanted(false);
      v.setMeasure(null, null);
      return;
    }
    v.setHoverWanted(noneSelected && !pointing);
    const measured = dragPreview ? props.preview(dragPreview.id, dragPreview.position, dragPreview.rotation) : show;
    const fixtures = measured.fixtures.filter((f) => !f.hidden).map((f) => fixturePlanItem(f, fixtureLibrary.get(f.fixtureId)));
    const items = (measured.objects ?? []).filter((o) => !o.hidden).flatMap((o) => objectPlanItem(o) ?? []);
    const layout = measureLayout(
      {
        fixtures,
        objects: items,
        selected: pointing ? [] : [...(selectedId ? [selectedId] : []), ...alsoIds],
        hover: pointing || !noneSelected ? null : (props.listHover ?? hovered),
        spot: pointing && activeSpot ? { point: activeSpot.point, normal: activeSpot.normal } : null,
        bounds,
        units,
      },
      translate,
      { fixture: (i) => i.fixture.name, object: (i) => objectDisplayName(i.object, translate) },
    );
    v.setMeasure([...roomLines(bounds, units), ...(layout ? measureLines(layout, units) : [])], layout?.chip ?? null);
  }, [ready, measuresShown, dragPreview, show, selectedId, alsoIds, hovered, props.listHover, activeSpot, pointing, bounds, units, language, noneSelected]);
  useEffect(() => {
    if (!noneSelected || pointing) setHovered(null);
  }, [noneSelected, pointing]);

  // 8. snap, quality, centre lines, identify, views, focus, reveal, the point tag's texts
  const { snap, stageQuality, centerLines, identify, focus, reveal } = props;
  useEffect(() => viewRef.current?.setSnap(snap.step, snap.angle), [ready, snap.step, snap.angle]);
  useEffect(() => viewRef.current?.setStageQuality(stageQuality ?? "standard"), [ready, stageQuality]);
  useEffect(() => viewRef.current?.setCenterLines(centerLines === true), [ready, centerLines]);
  useEffect(() => {
    if (identify.nonce > 0) viewRef.current?.identify(identify.id);
  }, [ready, identify.id, identify.nonce]);
  useEffect(() => {
    if (props.view.nonce > 0) viewRef.current?.setView(props.view.name as "front");
  }, [ready, props.view.name, props.view.nonce]);
  useEffect(() => {
    if (focus.nonce > 0 && focus.id) viewRef.current?.focus(focus.id);
  }, [ready, focus.id, focus.nonce]);
  useEffect(() => {
    if (reveal > 0) viewRef.current?.reveal(!reducedMotion());
  }, [ready, reveal]);
  useEffect(() => viewRef.current?.refreshPointTag(), [ready, units, language, objectName]);

  // 9. show mode
  useEffect(() => {
    viewRef.current?.setShowMode(showing, !reducedMotion());
  }, [ready, showing]);
  useEffect(
    () =>
      captureShowModeInput(window, {
        showing: isShowMode,
        leave: () => setShowMode(false),
        now: () => performance.now(),
      }),
    [],
  );
  useEffect(() => () => setShowMode(false), []);

  // 10. frame times for the usage figures
  const shareStats = props.shareStats;
  useEffect(() => {
    const v = viewRef.current;
    if (!v || !shareStats || !loaded || !visible) return;
    const histogram = new FrameTimeHistogram();
    v.frameTimes = histogram;
    const onVisibility = () => histogram.sample(performance.now(), document.hidden);
    document.addEventListener("visibilitychange", onVisibility);
    const timer = setInterval(() => {
      const figures = histogram.take();
      if (figures) api.trackUsage({ event: "render_performance", ...figures }).catch(() => {});
    }, PERFORMANCE_EVERY_MS);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
      if (v.frameTimes === histogram) v.frameTimes = null;
    };
  }, [ready, shareStats, loaded, visible, show.fixtures]);

  // 11. layout: insets, size attributes, the tool bar's height, the corner's card and the bars at the stage's foot
  const viewportRef = useRef<HTMLDivElement>(null);
  const toolsRef = useRef<HTMLDivElement>(null);
  const footerRef = useRef<HTMLDivElement>(null);
  const cornerRef = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState(() => stageLayout(1280, 1));
  // While what was placed is being added, the show is still empty: neither card comes back over where it lands.
  const adding = Boolean(props.working);
  // The corner's card waits for the show (it is laid out by it) and steps aside while the user places something
  // and until it has been added.
  const cornerShown = props.corner !== undefined && loaded && props.placing === null && !props.pointing && !adding;
  const testing = useChannelTester().ids.length > 0;
  // A bar at the stage's foot (a prompt, the describe bar, the transport, the channel test bar) that would cover
  // the corner's card: the card never moves for it, it steps aside until the bar goes.
  const [cornerCovered, setCornerCovered] = useState(false);
  useEffect(() => {
    const viewport = viewportRef.current;
    const host = hostRef.current;
    if (!viewport || !host || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const v = viewRef.current;
      const outer = viewport.getBoundingClientRect();
      const canvas = host.getBoundingClientRect();
      v?.setInsets({
        left: Math.max(0, outer.left - canvas.left),
        right: Math.max(0, canvas.right - outer.right),
        top: Math.max(0, outer.top - canvas.top),
        bottom: Math.max(0, canvas.bottom - outer.bottom),
      });
      setLayout((old) => {
        const next = stageLayout(outer.width, zoom);
        return old.size === next.size && old.roomy === next.roomy && old.toolsLayout === next.toolsLayout ? old : next;
      });
      const tools = toolsRef.current;
      if (tools) markRowEnds(tools);
      viewport.parentElement?.style.setProperty("--stage-tools-height", `${tools ? tools.getBoundingClientRect().height : 0}px`);
      setCornerCovered(cardCovered(cornerRef.current?.firstElementChild ?? null, viewport.querySelectorAll(FOOT_BARS)));
      v?.chromeResized();
    };
    const observer = new ResizeObserver(() => {
      if (!frame) frame = requestAnimationFrame(measure);
    });
    observer.observe(viewport);
    observer.observe(host);
    if (toolsRef.current) observer.observe(toolsRef.current);
    if (footerRef.current) observer.observe(footerRef.current);
    const card = cornerRef.current?.firstElementChild;
    if (card) observer.observe(card);
    measure();
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
    // the tool bar comes and goes with the show's read and show mode, the card with the show and the user's work,
    // and the channel test bar moves the stage's foot up: measured and watched anew each time
  }, [ready, zoom, plan, props.footer !== undefined, props.reading === true, showing, cornerShown, testing]);

  // ------------------------------------------------------------ chrome
  const emptyCard = loaded && works && !props.placing && !adding && !props.cornerFillsEmpty && isEmptyShow(show);
  const cornerCentred = props.cornerFillsEmpty === true && works && onlyRoomThings(show);
  const reading = props.reading === true;
  const chip = measuresShown && !reading ? roomChip(translate(space.name), bounds, units, translate) : null;
  const narrow = layout.size === "narrow";

  return (
    <div
      className="viewport"
      ref={viewportRef}
      data-size={layout.size}
      data-roomy={layout.roomy || undefined}
      data-tools-layout={layout.toolsLayout}
      data-testing={testing || undefined}
    >
      <div className="viewport-canvas" ref={hostRef} />
      {plan}
      {!works && (
        <div className="viewport-center">
          <div className="failure-card" role="alert">
            <h2>{translate("The 3D view couldn't start")}</h2>
            <p>
              {translate("WebGL isn't available on this computer:")} {failed}
            </p>
          </div>
        </div>
      )}
      {!showing && !reading && <StageTools {...props} works={works} toolsRef={toolsRef} />}
      {reading && (
        <div className="viewport-center">
          <p className="opening-card capsule ui-chrome glass" role="status">
            {translate("Opening…")}
          </p>
        </div>
      )}
      {chip && !showing && (
        <div className="measure-room-chip capsule ui-chrome">
          <b>{chip.name}</b> · {chip.detail}
        </div>
      )}
      {props.overlay && <div className="viewport-overlay">{props.overlay}</div>}
      {cornerShown && (
        <div
          className={`viewport-corner${cornerCentred ? " centered" : ""}`}
          ref={cornerRef}
          data-aside={(plan && props.cornerAside) || cornerCovered || undefined}
        >
          {props.corner}
        </div>
      )}
      {showing && (
        <div className="show-mode-hint ui-chrome" role="status">
          {translate("Click or press a key to go back")}
        </div>
      )}
      {props.footer && (
        <div className="viewport-footer" ref={footerRef}>
          {props.footer}
        </div>
      )}
      <TestingBar />
      {emptyCard && (
        <div className="viewport-center">
          <div className="empty-card ui-chrome glass">
            <p>{translate("No fixtures in this show yet.")}</p>
            {(props.onImport || props.onAdd) && (
              <div className="empty-card-buttons">
                {props.onImport && (
                  <button type="button" className="primary" title={translate("Bring in the fixtures of a venue you patched in SoundSwitch")} onClick={props.onImport}>
                    {translate("Import from SoundSwitch…")}
                  </button>
                )}
                {props.onAdd && (
                  <button type="button" onClick={props.onAdd}>
                    <Icon name="plus" size={14} /> {translate("Add Fixtures")}
                  </button>
                )}
              </div>
            )}
          </div>
        </div>
      )}
      {props.working && (
        <div className="viewport-working capsule ui-chrome glass" role="status">
          <span className="busy-spinner" aria-hidden="true" />
          <span>{props.working}</span>
        </div>
      )}
      {!showing && props.pointing ? (
        <PointBar {...props} narrow={narrow} />
      ) : (
        !showing && props.placing !== null && <PlacingBar {...props} />
      )}
    </div>
  );
}

// ------------------------------------------------------------ the tool bar

/** Marks the tool bar's separators that a wrap left at the end or the start of a row: they draw nothing there. */
function markRowEnds(bar: HTMLElement): void {
  const items = [...bar.children];
  items.forEach((item, i) => {
    if (!item.classList.contains("tool-separator")) return;
    const row = item.getBoundingClientRect();
    const onRow = (other: Element | undefined) => {
      if (!other) return false;
      const r = other.getBoundingClientRect();
      const middle = r.top + r.height / 2;
      return middle >= row.top && middle <= row.bottom;
    };
    item.toggleAttribute("data-row-end", !onRow(items[i - 1]) || !onRow(items[i + 1]));
  });
}

function ToolButton(props: { label: string; title: string; icon: "move" | "rotate" | "target" | "ruler"; pressed: boolean; onClick: () => void }) {
  return (
    <button type="button" className="tool-button" aria-pressed={props.pressed} title={props.title} onClick={props.onClick}>
      <Icon name={props.icon} size={16} />
      <span className="tool-label">{props.label}</span>
    </button>
  );
}

function Slider(props: { label: string; title: string; icon: "haze" | "bulb"; value: number; onChange: (v: number) => void }) {
  return (
    <label className="tool-slider" title={props.title}>
      <Icon name={props.icon} size={16} />
      <span className="tool-label">{props.label}</span>
      <input type="range" min={0} max={1} step={0.01} value={props.value} aria-label={props.label} onChange={(e) => props.onChange(Number(e.target.value))} />
    </label>
  );
}

function HistoryButton(props: { name: "undo" | "redo"; label: string; keys: string; enabled: boolean; onClick: () => void }) {
  const title = props.name === "undo" ? translate("Undo ({keys})", { keys: props.keys }) : translate("Redo ({keys})", { keys: props.keys });
  return (
    <button type="button" className="icon-button" aria-label={props.label} title={title} disabled={!props.enabled} onClick={props.onClick}>
      <Icon name={props.name} size={16} />
    </button>
  );
}

function StageTools(props: StageProps & { works: boolean; toolsRef: React.RefObject<HTMLDivElement | null> }) {
  const ctrl = macOrOther("⌘", "Ctrl");
  const alt = macOrOther("⌥", "Alt");
  const withPlan = props.plan !== undefined && props.plan !== null;
  const title = withPlan
    ? translate("Drag a fixture to move it · drag on the floor to select in a box · right-drag or scroll to pan · pinch or {keys}-scroll to zoom", { keys: ctrl })
    : translate("Drag to orbit · right-drag to pan · scroll to zoom · click to select · Shift-click adds · Shift-drag selects in a box");
  return (
    <div className="stage-tools capsule ui-chrome glass" role="toolbar" aria-label={translate("Stage tools")} title={title} ref={props.toolsRef}>
      {withPlan ? (
        <>
          {props.planTools}
          <span className="tool-separator" />
        </>
      ) : (
        <>
          <div className="tool-group" role="group" aria-label={translate("Tool")}>
            <ToolButton
              label={translate("Move")}
              title={translate("Move (W)")}
              icon="move"
              pressed={props.tool === "translate" && !props.pointing}
              onClick={() => props.onTool("translate")}
            />
            <ToolButton label={translate("Rotate")} title={translate("Rotate (E)")} icon="rotate" pressed={props.tool === "rotate" && !props.pointing} onClick={() => props.onTool("rotate")} />
            {props.onPointing && (
              <ToolButton
                label={translate("Point")}
                title={translate("Point the selected heads on the stage")}
                icon="target"
                pressed={props.pointing}
                onClick={() => props.onPointing!(!props.pointing)}
              />
            )}
            <ToolButton
              label={translate("Measure")}
              title={translate("Show measures (hold {keys})", { keys: alt })}
              icon="ruler"
              pressed={props.measure}
              onClick={() => props.onMeasure(!props.measure)}
            />
          </div>
          <span className="tool-separator" />
          <Slider label={translate("Haze")} title={translate("How visible the beams are")} icon="haze" value={props.show.haze} onChange={props.onHaze} />
          <Slider
            label={translate("Ambient")}
            title={translate("The space's own lights, to see it when your fixtures are dark")}
            icon="bulb"
            value={props.show.roomLight ?? 0}
            onChange={props.onRoomLight}
          />
          <span className="tool-separator" />
        </>
      )}
      <div className="tool-group" role="group" aria-label={translate("History")}>
        <HistoryButton name="undo" label={translate("Undo")} keys={macOrOther("⌘Z", "Ctrl+Z")} enabled={props.canUndo} onClick={props.onUndo} />
        <HistoryButton name="redo" label={translate("Redo")} keys={macOrOther("⇧⌘Z", "Ctrl+Y")} enabled={props.canRedo} onClick={props.onRedo} />
      </div>
      {props.works && !withPlan && (
        <>
          <span className="tool-separator" />
          <button type="button" className="tool-button show-mode-button" title={translate("Show mode: full screen, the camera films the show (S)")} onClick={props.onShowMode}>
            <Icon name="show" size={16} />
            <span className="tool-label">{translate("Show mode")}</span>
          </button>
        </>
      )}
    </div>
  );
}

// ------------------------------------------------------------ pointing and placing bars

function PointBar(props: StageProps & { narrow: boolean }) {
  const heads = props.show.fixtures.filter((f: ShowFixture) => props.pointIds.includes(f.id));
  const who = heads.length === 1 ? heads[0].name || translate("1 head") : translate("{0} heads", { 0: heads.length });
  const title = `${props.placingHint ?? ""} · ${translate(
    "Drag a head’s spot to move it, with the other selected heads if it’s selected · Shift-click a spot adds its head · click a pin to point the selected heads there",
  )}`;
  return (
    <div className="point-bar capsule ui-chrome glass" role="status" aria-label={props.placingLabel} title={title}>
      <Icon name="target" size={16} />
      <span className="point-bar-who">{props.narrow ? who : translate("Pointing {0}", { 0: who })}</span>
      {!props.narrow && <span className="point-bar-hint">· {translate("click the stage")}</span>}
      <span className="tool-separator" />
      {heads.length > 1 && (
        <>
          <div className="tool-group" role="group" aria-label={translate("Spread")}>
            {SPREADS.map((how) => (
              <button
                key={how}
                type="button"
                aria-pressed={(props.arrangement ?? "same") === how}
                title={translate(SPREAD_TEXTS[how].title)}
                onClick={() => props.onArrangement?.(how)}
              >
                {translate(SPREAD_TEXTS[how].label)}
              </button>
            ))}
          </div>
          <span className="tool-separator" />
        </>
      )}
      <button type="button" title={translate("Stop pointing (Esc)")} aria-keyshortcuts="Escape" onClick={props.onCancelPlace}>
        {translate("Done")} <kbd>esc</kbd>
      </button>
    </div>
  );
}

/** The bars at the stage's foot that may cover the corner's card. */
const FOOT_BARS = ":scope > .viewport-footer > *, :scope > .viewport-testing:not(.viewport-placing)";

/** Whether one of the bars covers some of the card (a bar or card not laid out covers nothing). */
function cardCovered(card: Element | null, bars: Iterable<Element>): boolean {
  const c = card?.getBoundingClientRect();
  if (!c || c.width <= 0 || c.height <= 0) return false;
  for (const bar of bars) {
    const b = bar.getBoundingClientRect();
    if (b.width > 0 && b.height > 0 && b.left < c.right && b.right > c.left && b.top < c.bottom && b.bottom > c.top) return true;
  }
  return false;
}

/** While the channel tester holds fixtures: how many, and a way back to the show for all of them. */
function TestingBar() {
  const tester = useChannelTester();
  const count = tester.ids.length;
  if (count === 0) return null;
  return (
    <div className="viewport-testing capsule ui-chrome glass" role="status">
      <span>
        {translate("Testing channels on")} {count === 1 ? translate("1 fixture") : translate("{0} fixtures", { 0: count })}
        {translate(": they ignore the show.")}
      </span>
      <button type="button" onClick={() => tester.stopAll()}>
        {translate("All Back to Live")}
      </button>
    </div>
  );
}

function PlacingBar(props: StageProps) {
  const label = props.placingLabel ?? translate("Placing the {0}", { 0: props.placing });
  return (
    <div className="viewport-testing viewport-placing capsule ui-chrome glass" role="status" aria-label={label}>
      <span>{props.placingHint ?? label}</span>
      <button type="button" onClick={props.onCancelPlace}>
        {translate("Cancel (Esc)")}
      </button>
    </div>
  );
}
