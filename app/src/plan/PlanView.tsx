// The floor plan on screen: the space from above, to scale, drawn in SVG.
// Items are selected, box-selected, moved and turned here; the view pans and
// zooms, and picks the target of a distribute.

import { CHIP_HEIGHT, chipWidth, spreadChips, type Chip } from "./chips";
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import type { FixtureProfile } from "../library/profile/types";
import { fixtureLibrary } from "../library/shared";
import { liveSwatches } from "./liveSwatches";
import { translate } from "../shell/i18n";
import { formatLength, type Units } from "../shell/units";
import { measureLayout } from "./measures";
import { roomBounds } from "../show/room";
import type { SpaceDefinition } from "../show/spaces";
import { topSurface } from "../show/placement";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "../show/types";
import { roundTo } from "../show/util";
import { wallsOf, wallLine, type DistributeTarget, type Wall } from "./arrange";
import { objectDisplayName, patchLabel, turnedHalf, wallRuns, type FixturePlanItem, type ObjectPlanItem } from "./items";
import { handleTurn, planItems } from "./scene";
import type { PlanSettings } from "./settings";
import { usePickEscape } from "./pickEscape";
import { DRAG_THRESHOLD, fitBeside, fitPose, objectLabelShown, screenLabels, symbolRadius, wheelZoom, zoomAround, type Area, type TextWidth, type ViewPose } from "./view";

export interface PlanHandle {
  zoomBy(factor: number): void;
  fit(): void;
  startPick(kind: "line" | "wall" | "object"): void;
  cancelPick(): void;
}

export interface PlanViewProps {
  show: ShowDocument;
  space: SpaceDefinition;
  settings: PlanSettings;
  selectedId: string | null;
  alsoIds: readonly string[];
  /** The ids a planned change adds: highlighted, their labels always shown. */
  previewIds?: readonly string[];
  placing: boolean;
  /** Measures are shown (the Measure tool, or Alt held). */
  measuring: boolean;
  units: Units;
  snap: { step: number; angle: number };
  profileOf: (id: string) => FixtureProfile | undefined;
  preview: (id: string, position: Vec3, rotation: Vec3) => ShowDocument;
  onSelect: (id: string | null) => void;
  onToggleSelect: (id: string) => void;
  onBoxSelect: (ids: string[], add: boolean) => void;
  onContextMenu: (id: string | null) => void;
  onTransform: (id: string, position: Vec3, rotation: Vec3) => void;
  onPlace: (x: number, z: number, objectId: string | null) => void;
  onDistribute: (target: DistributeTarget) => void;
  /** Where a distribute target would put the selection, in its order: the pick's numbered preview. */
  previewDistribute?: (target: DistributeTarget) => ReadonlyMap<string, { x: number; z: number }>;
  onPickChange: (kind: "line" | "wall" | "object" | null) => void;
  /** Whether the card in the stage's corner steps aside: the fitted room has no room beside it. */
  onCornerAside?: (aside: boolean) => void;
}

type Gesture =
  | { kind: "press"; id: string | null; x0: number; y0: number; button: number; mod: boolean; alt: boolean; moved: boolean }
  | { kind: "move"; id: string; x0: number; y0: number; start: Vec3; rotation: Vec3; alt: boolean }
  | { kind: "turn"; id: string; position: Vec3; rotation: Vec3 }
  | { kind: "box"; x0: number; y0: number; x1: number; y1: number; add: boolean }
  | { kind: "pan"; x0: number; y0: number; ox: number; oy: number; id: string | null; moved: boolean }
  | { kind: "line"; x0: number; y0: number; x1: number; y1: number };

const WALL_TEXT: Record<Wall, string> = { back: "Back wall", left: "Left wall", right: "Right wall", front: "Front wall" };

export const PlanView = forwardRef<PlanHandle, PlanViewProps>(function PlanView(props, ref) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ w: 800, h: 600 });
  const [pose, setPose] = useState<ViewPose | null>(null);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [previewShow, setPreviewShow] = useState<ShowDocument | null>(null);
  const [pick, setPick] = useState<"line" | "wall" | "object" | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const bounds = useMemo(() => roomBounds(props.space), [props.space]);
  const show = previewShow ?? props.show;
  const objects = show.objects ?? [];
  const items = useMemo(
    () => planItems(show.fixtures, objects, props.settings.hidden, props.profileOf),
    [show.fixtures, objects, props.settings.hidden, props.profileOf],
  );

  // Live fills, at most 15 times a second while the page is shown: written straight into the symbols, each
  // only when its colour changed. The symbols are looked up once per render, not on every paint.
  const fixturesRef = useRef(show.fixtures);
  fixturesRef.current = show.fixtures;
  const liveRef = useRef(new Map<string, { els: SVGElement[]; fill: string }>());
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const next = new Map<string, { els: SVGElement[]; fill: string }>();
    for (const g of host.querySelectorAll<SVGGElement>(".plan-fixture[data-id]"))
      next.set(g.dataset.id!, { els: [...g.querySelectorAll<SVGElement>(".plan-live")], fill: "" });
    liveRef.current = next;
  });
  useEffect(() => {
    const paint = () => {
      if (document.visibilityState === "hidden") return;
      const live = liveRef.current;
      const shown = fixturesRef.current.filter((f) => live.has(f.id));
      for (const [id, fill] of liveSwatches(shown, fixtureLibrary, performance.now())) {
        const entry = live.get(id)!;
        if (entry.fill === fill) continue;
        entry.fill = fill;
        for (const el of entry.els) el.style.fill = fill;
      }
    };
    paint();
    const timer = setInterval(paint, 1000 / 15);
    return () => clearInterval(timer);
  }, []);

  // The area: inset 8 from the top and 72 from the bottom, or from the stage's tool bar and 8 more where that
  // takes more of the panel (its rows wrap in a narrow window), so the room is fitted into what the bar leaves free;
  // and the card in the stage's corner, whose box the room is fitted beside where it can be.
  const [card, setCard] = useState<Area | null>(null);
  useEffect(() => {
    const host = hostRef.current;
    const stage = host?.parentElement;
    if (!host || !stage) return;
    const tools = () => stage.querySelector<HTMLElement>(".stage-tools");
    const corner = () => stage.querySelector<HTMLElement>(".viewport-corner > *");
    let watched: Element[] = [];
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => measure());
    const measure = () => {
      const bar = tools();
      const own = host.getBoundingClientRect();
      const covered = bar ? own.bottom - bar.getBoundingClientRect().top + 8 : 0;
      setSize((old) => {
        const next = { w: host.clientWidth || 800, h: Math.max(100, (host.clientHeight || 600) - 8 - Math.max(72, covered)) };
        return old.w === next.w && old.h === next.h ? old : next;
      });
      const c = corner()?.getBoundingClientRect();
      setCard((old) => {
        const next = c && c.width > 0 ? { x: c.left - own.left, y: c.top - own.top, w: c.width, h: c.height } : null;
        return JSON.stringify(old) === JSON.stringify(next) ? old : next;
      });
      // the bar and the card come and go with the stage's modes: each is watched while it is there
      const now = [host, bar, corner()].filter((e): e is HTMLElement => e !== null && e !== undefined);
      if (observer && (now.length !== watched.length || now.some((e, i) => e !== watched[i]))) {
        observer.disconnect();
        for (const e of now) observer.observe(e);
        watched = now;
      }
    };
    measure();
    const added = typeof MutationObserver === "undefined" ? null : new MutationObserver(measure);
    added?.observe(stage, { childList: true, subtree: false });
    const cornerHolder = stage.querySelector(".viewport-corner");
    if (cornerHolder) added?.observe(cornerHolder, { childList: true });
    return () => {
      observer?.disconnect();
      added?.disconnect();
    };
  }, []);
  const textWidth = useLabelWidths();
  const fitted = useRef<string | null>(null);
  const area: Area = { x: 0, y: 8, w: size.w, h: size.h };
  const spaceKey = `${props.space.id}:${bounds.halfWidth}:${bounds.backZ}:${bounds.frontZ}:${size.w}x${size.h}:${JSON.stringify(card)}`;
  const { onCornerAside } = props;
  useEffect(() => {
    if (fitted.current === spaceKey) return;
    fitted.current = spaceKey;
    const fit = fitBeside(bounds, props.show.objects ?? [], area, card);
    setPose(fit.pose);
    onCornerAside?.(fit.cardAside);
    // the key holds what the fit depends on
  }, [spaceKey]);
  const view = pose ?? fitPose(bounds, objects, area);
  const sx = (x: number) => view.ox + x * view.scale;
  const sy = (z: number) => view.oy + z * view.scale;
  const toWorld = (px: number, py: number): [number, number] => [(px - view.ox) / view.scale, (py - view.oy) / view.scale];

  const selected = useMemo(() => new Set([props.selectedId, ...props.alsoIds].filter((i): i is string => i !== null)), [props.selectedId, props.alsoIds]);
  const planned = useMemo(() => new Set(props.previewIds ?? []), [props.previewIds]);
  const [pickHover, setPickHover] = useState<DistributeTarget | null>(null);
  const startPick = useCallback(
    (kind: "line" | "wall" | "object" | null) => {
      setPick(kind);
      setPickHover(null);
      props.onPickChange(kind);
    },
    [props.onPickChange],
  );
  useEffect(() => {
    if (pick && (selected.size < 2 || props.placing)) startPick(null);
  }, [pick, selected.size, props.placing, startPick]);
  usePickEscape(pick !== null, () => startPick(null));

  useImperativeHandle(
    ref,
    () => ({
      zoomBy(factor) {
        const ids = selected.size ? [...selected] : items.fixtures.map((f) => f.fixture.id);
        const at = [...items.fixtures.map((f) => ({ id: f.fixture.id, x: f.x, z: f.z })), ...items.objects.map((o) => ({ id: o.object.id, x: o.x, z: o.z }))].filter((p) => ids.includes(p.id));
        const cx = at.length ? sx(at.reduce((s, p) => s + p.x, 0) / at.length) : size.w / 2;
        const cy = at.length ? sy(at.reduce((s, p) => s + p.z, 0) / at.length) : size.h / 2;
        setPose(zoomAround(view, factor, cx, cy));
      },
      fit() {
        const fit = fitBeside(bounds, objects, area, card);
        setPose(fit.pose);
        props.onCornerAside?.(fit.cardAside);
      },
      startPick: (kind) => startPick(kind),
      cancelPick: () => startPick(null),
    }),
    [selected, items, view, size, bounds, objects, startPick, card, props.onCornerAside],
  );

  const itemAt = (target: EventTarget | null): string | null => {
    const el = (target as Element | null)?.closest?.("[data-id]");
    return el ? el.getAttribute("data-id") : null;
  };
  const local = (e: React.PointerEvent | React.WheelEvent) => {
    const r = hostRef.current!.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const fixtureById = (id: string) => show.fixtures.find((f) => f.id === id);
  const objectById = (id: string) => objects.find((o) => o.id === id);
  const itemById = (id: string): ShowFixture | StageObject | undefined => fixtureById(id) ?? objectById(id);

  // A gesture ends at its release. One whose release never comes (the pointer cancelled, its capture lost, the window
  // left for another) ends without effect, its preview with it; so does one still on at the next press.
  const dropGesture = useCallback(() => {
    setGesture(null);
    setPreviewShow(null);
  }, []);
  useEffect(() => {
    window.addEventListener("blur", dropGesture);
    return () => window.removeEventListener("blur", dropGesture);
  }, [dropGesture]);

  const onPointerDown = (e: React.PointerEvent) => {
    dropGesture();
    const [x, y] = local(e);
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const id = itemAt(e.target);
    if (e.button === 1 || e.button === 2) {
      setGesture({ kind: "pan", x0: x, y0: y, ox: view.ox, oy: view.oy, id, moved: false });
      return;
    }
    if (pick === "line") {
      setGesture({ kind: "line", x0: x, y0: y, x1: x, y1: y });
      return;
    }
    if (pick) return;
    const handle = (e.target as Element).closest?.("[data-turn]");
    if (handle && props.selectedId) {
      const item = itemById(props.selectedId);
      if (item) setGesture({ kind: "turn", id: item.id, position: item.position, rotation: item.rotation });
      return;
    }
    const mod = e.shiftKey || e.ctrlKey || e.metaKey;
    if (id && !mod && !props.placing && fixtureById(id) && !selected.has(id)) props.onSelect(id);
    setGesture({ kind: "press", id, x0: x, y0: y, button: e.button, mod, alt: e.altKey, moved: false });
  };

  const onPointerMove = (e: React.PointerEvent) => {
    if (!gesture && (pick === "wall" || pick === "object")) setPickHover(pickTarget(e));
    if (!gesture) return;
    const [x, y] = local(e);
    if (gesture.kind === "pan") {
      const moved = gesture.moved || Math.hypot(x - gesture.x0, y - gesture.y0) > DRAG_THRESHOLD;
      setPose({ ...view, ox: gesture.ox + x - gesture.x0, oy: gesture.oy + y - gesture.y0 });
      if (moved !== gesture.moved) setGesture({ ...gesture, moved });
      return;
    }
    if (gesture.kind === "line") {
      let [x1, y1] = [x, y];
      if (e.shiftKey) {
        if (Math.abs(x - gesture.x0) > Math.abs(y - gesture.y0)) y1 = gesture.y0;
        else x1 = gesture.x0;
      }
      setGesture({ ...gesture, x1, y1 });
      return;
    }
    if (gesture.kind === "box") {
      setGesture({ ...gesture, x1: x, y1: y });
      return;
    }
    if (gesture.kind === "turn") {
      const [wx, wz] = toWorld(x, y);
      const turn = handleTurn(wx - gesture.position[0], wz - gesture.position[2], props.snap.angle);
      setPreviewShow(props.preview(gesture.id, gesture.position, [gesture.rotation[0], turn, gesture.rotation[2]]));
      return;
    }
    if (gesture.kind === "move") {
      const dx = (x - gesture.x0) / view.scale;
      const dz = (y - gesture.y0) / view.scale;
      const step = gesture.alt || e.altKey ? 0 : props.snap.step;
      const round = (v: number) => roundTo(step > 0 ? Math.round(v / step) * step : v, 0.01);
      const position: Vec3 = [round(gesture.start[0] + dx), gesture.start[1], round(gesture.start[2] + dz)];
      setPreviewShow(props.preview(gesture.id, position, gesture.rotation));
      return;
    }
    // a press becomes a gesture after the threshold
    if (Math.hypot(x - gesture.x0, y - gesture.y0) <= DRAG_THRESHOLD) return;
    if (props.placing) return;
    const pressed = gesture.id ? itemById(gesture.id) : undefined;
    const lead = pressed && selected.has(pressed.id) && props.selectedId ? itemById(props.selectedId) : pressed;
    const movable = pressed && !gesture.mod && (fixtureById(pressed.id) || selected.has(pressed.id)) && !pressed.locked && !lead?.locked;
    if (movable && lead) {
      setGesture({ kind: "move", id: lead.id, x0: gesture.x0, y0: gesture.y0, start: lead.position, rotation: lead.rotation, alt: gesture.alt });
      return;
    }
    if (pressed && fixtureById(pressed.id) && !gesture.mod) {
      setGesture(null);
      return;
    }
    setGesture({ kind: "box", x0: gesture.x0, y0: gesture.y0, x1: x, y1: y, add: gesture.mod });
  };

  const onPointerUp = (e: React.PointerEvent) => {
    const g = gesture;
    setGesture(null);
    if (!g) {
      if (pick === "wall" || pick === "object") pickAt(e);
      return;
    }
    if (g.kind === "pan") {
      if (!g.moved && e.button === 2) props.onContextMenu(g.id);
      return;
    }
    if (g.kind === "line") {
      const a = toWorld(g.x0, g.y0);
      const b = toWorld(g.x1, g.y1);
      if (Math.hypot(b[0] - a[0], b[1] - a[1]) > 0.05) {
        props.onDistribute({ kind: "line", from: a, to: b });
        startPick(null);
      }
      return;
    }
    if (g.kind === "move" || g.kind === "turn") {
      const s = previewShow;
      setPreviewShow(null);
      const item = s && ((s.fixtures.find((f) => f.id === g.id) as ShowFixture | undefined) ?? (s.objects ?? []).find((o) => o.id === g.id));
      if (item) props.onTransform(g.id, item.position, item.rotation);
      return;
    }
    if (g.kind === "box") {
      const [ax, az] = toWorld(Math.min(g.x0, g.x1), Math.min(g.y0, g.y1));
      const [bx, bz] = toWorld(Math.max(g.x0, g.x1), Math.max(g.y0, g.y1));
      const inside = (i: FixturePlanItem | ObjectPlanItem) => {
        const { hx, hz } = turnedHalf(i.halfW, i.halfD, i.turn);
        return i.x - hx >= ax && i.x + hx <= bx && i.z - hz >= az && i.z + hz <= bz;
      };
      const ids = [...items.fixtures.filter(inside).map((f) => f.fixture.id), ...items.objects.filter(inside).map((o) => o.object.id)];
      if (ids.length || !g.add) props.onBoxSelect(ids, g.add);
      return;
    }
    if (g.kind !== "press") return;
    if (pick) return pickAt(e);
    if (props.placing) {
      const [x, y] = local(e);
      const [wx, wz] = toWorld(x, y);
      const under = g.id && objectById(g.id) ? g.id : null;
      props.onPlace(wx, wz, under);
      return;
    }
    if (g.id) {
      if (g.mod) props.onToggleSelect(g.id);
      else props.onSelect(g.id);
    } else if (!g.mod) props.onSelect(null);
  };

  /** The wall band or the round or rectangular object under the pointer while picking one. */
  const pickTarget = (e: React.PointerEvent): DistributeTarget | null => {
    const el = (e.target as Element).closest?.("[data-wall],[data-id]");
    if (!el) return null;
    if (pick === "wall" && el.getAttribute("data-wall")) return { kind: "wall", wall: el.getAttribute("data-wall") as Wall };
    if (pick === "object" && el.getAttribute("data-id")) {
      const o = objectById(el.getAttribute("data-id")!);
      if (o && (objectShape(o) === "round" || objectShape(o) === "rect")) return { kind: "object", id: o.id };
    }
    return null;
  };

  const pickAt = (e: React.PointerEvent) => {
    const target = pickTarget(e);
    if (target) {
      props.onDistribute(target);
      startPick(null);
    }
  };
  const objectShape = (o: StageObject) => items.objects.find((i) => i.object === o)?.shape;

  const onWheel = (e: React.WheelEvent) => {
    const [x, y] = local(e);
    const factor = wheelZoom(e);
    if (factor !== null) setPose(zoomAround(view, factor, x, y));
    else setPose({ ...view, ox: view.ox - e.deltaX, oy: view.oy - e.deltaY });
  };

  // ------------------------------------------------------------ drawing
  const hw = bounds.halfWidth;
  const gridStep = view.scale >= 60 ? 0.5 : 1;
  const gridLines: React.ReactNode[] = [];
  for (let x = Math.ceil(-hw / gridStep) * gridStep; x <= hw + 1e-9; x += gridStep)
    gridLines.push(<line key={`gx${x}`} x1={sx(x)} y1={sy(bounds.backZ)} x2={sx(x)} y2={sy(bounds.frontZ)} />);
  for (let z = -4 + Math.ceil((bounds.backZ + 4) / gridStep) * gridStep; z <= bounds.frontZ + 1e-9; z += gridStep)
    gridLines.push(<line key={`gz${z}`} x1={sx(-hw)} y1={sy(z)} x2={sx(hw)} y2={sy(z)} />);

  const carrierFront = (item: FixturePlanItem): number | null => {
    const attach = item.fixture.attach;
    if (!attach || attach.mount !== "top") return null;
    const carrier = objectById(attach.to);
    const surface = carrier && topSurface(carrier);
    if (!carrier || !surface) return null;
    return carrier.position[2] + turnedHalf(surface.halfW, surface.halfD, carrier.rotation[1]).hz;
  };
  const measured = props.measuring
    ? measureLayout(
        {
          fixtures: items.fixtures,
          objects: items.objects,
          selected: [...selected],
          hover: selected.size === 0 ? hovered : null,
          spot: null,
          bounds,
          units: props.units,
        },
        translate,
        { fixture: (i) => i.fixture.name, object: (i) => objectDisplayName(i.object, translate) },
      )
    : null;
  // While the view is dragged the labels move with it as they were laid out when the drag began.
  const laidAt = gesture?.kind === "pan" ? { scale: view.scale, ox: gesture.ox, oy: gesture.oy } : view;
  const laidOut = useMemo(
    () => screenLabels(items.fixtures, laidAt, props.settings.labels, selected, planned, carrierFront, { w: size.w, h: size.h + 8 }, items.objects, textWidth, bounds),
    // the carriers' fronts follow the objects, which `items` follows
    [items, laidAt.scale, laidAt.ox, laidAt.oy, props.settings.labels, selected, planned, size, textWidth, bounds],
  );
  const labels = useMemo(() => {
    const dx = view.ox - laidAt.ox;
    const dy = view.oy - laidAt.oy;
    if (dx === 0 && dy === 0) return laidOut;
    return laidOut.map((l) => ({ ...l, x: l.x + dx, y: l.y + dy, leader: l.leader && ([l.leader[0] + dx, l.leader[1] + dy, l.leader[2] + dx, l.leader[3] + dy] as const) }));
  }, [laidOut, view.ox, view.oy, laidAt.ox, laidAt.oy]);
  const primary = props.selectedId ? itemById(props.selectedId) : undefined;
  const primaryItem = primary && ([...items.fixtures, ...items.objects].find((i) => ("fixture" in i ? i.fixture.id : i.object.id) === primary.id) as FixturePlanItem | ObjectPlanItem | undefined);
  const showHandle = primaryItem && !primary!.locked && !props.placing && selected.size === 1;

  const measureLines = (): DimensionLine[] => [
    { x1: sx(-hw), y1: sy(bounds.backZ) - 16, x2: sx(hw), y2: sy(bounds.backZ) - 16, label: formatLength(2 * hw, props.units) },
    { x1: sx(-hw) - 16, y1: sy(bounds.backZ), x2: sx(-hw) - 16, y2: sy(bounds.frontZ), label: formatLength(bounds.frontZ - bounds.backZ, props.units) },
    ...(measured?.gaps ?? []).map((g) => ({ x1: sx(g.from[0]), y1: sy(g.from[1]), x2: sx(g.to[0]), y2: sy(g.to[1]), label: formatLength(g.length, props.units) })),
  ];
  const measureChip = () =>
    measured?.chip
      ? { x: sx(measured.chip.at[0]), y: sy(measured.chip.at[2]) - measured.chip.lift, name: measured.chip.name, detail: measured.chip.detail }
      : null;
  // the pick's target so far: the line being drawn, else the wall or object under the pointer
  const lineTarget: DistributeTarget | null = (() => {
    if (gesture?.kind !== "line") return null;
    const from = toWorld(gesture.x0, gesture.y0);
    const to = toWorld(gesture.x1, gesture.y1);
    return Math.hypot(to[0] - from[0], to[1] - from[1]) > 0.05 ? { kind: "line", from, to } : null;
  })();
  const previewTarget = pick ? (lineTarget ?? pickHover) : null;
  const previewSpots = previewTarget && props.previewDistribute ? [...props.previewDistribute(previewTarget)] : [];

  return (
    <div
      className="plan-view"
      ref={hostRef}
      role="application"
      aria-label={translate("Floor Plan")}
      data-scale={view.scale.toFixed(2)}
      onContextMenu={(e) => e.preventDefault()}
    >
      <svg
        width={size.w}
        height={size.h + 8}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={dropGesture}
        onLostPointerCapture={dropGesture}
        onWheel={onWheel}
        onPointerOver={(e) => setHovered(itemAt(e.target))}
        style={{ cursor: pick ? "crosshair" : props.placing ? "copy" : undefined }}
      >
        <rect className="plan-floor" x={sx(-hw)} y={sy(bounds.backZ)} width={2 * hw * view.scale} height={(bounds.frontZ - bounds.backZ) * view.scale} />
        <g className="plan-grid">{gridLines}</g>
        <line className="plan-centre" x1={sx(0)} y1={sy(bounds.backZ)} x2={sx(0)} y2={sy(bounds.frontZ)} />
        {bounds.backZ < 0 && bounds.frontZ > 0 && <line className="plan-centre" x1={sx(-hw)} y1={sy(0)} x2={sx(hw)} y2={sy(0)} />}
        {bounds.backWall && <line className="plan-back-wall" x1={sx(-hw)} y1={sy(bounds.backZ)} x2={sx(hw)} y2={sy(bounds.backZ)} />}
        {wallRuns(bounds).map((run, i) => (
          <polyline key={i} className="plan-wall" points={run.map(([x, z]) => `${sx(x)},${sy(z)}`).join(" ")} />
        ))}
        {!props.settings.hidden.includes("structure") &&
          (props.space.chandeliers?.at ?? []).map(([x, z], i) => <circle key={i} className="plan-chandelier" cx={sx(x)} cy={sy(z)} r={0.45 * view.scale} />)}
        <text className="plan-audience" x={sx(0)} y={sy(bounds.frontZ) + 16} textAnchor="middle">
          {translate("Audience")}
        </text>
        {items.objects.map((o) => (
          <PlanObject
            key={o.object.id}
            item={o}
            pose={view}
            selected={selected.has(o.object.id)}
            planned={planned.has(o.object.id)}
            labelled={objectLabelShown(o, objectDisplayName(o.object, translate), view, items.fixtures, labels)}
          />
        ))}
        {items.fixtures.map((f) => (
          <PlanFixture key={f.fixture.id} item={f} pose={view} selected={selected.has(f.fixture.id)} planned={planned.has(f.fixture.id)} />
        ))}
        <g className="plan-labels">
          {labels.map((l) => l.leader && <line key={`leader-${l.id}`} className="plan-leader" data-leader-for={l.id} x1={l.leader[0]} y1={l.leader[1]} x2={l.leader[2]} y2={l.leader[3]} />)}
          {labels.map((l) => (
            <text key={l.id} data-label-for={l.id} x={l.x + l.w / 2} y={l.y + (l.small ? 8.5 : 10)} textAnchor="middle" className={l.small ? "plan-label-small" : undefined}>
              {l.lines.map((line, i) => (
                <tspan key={i} x={l.x + l.w / 2} dy={i === 0 ? 0 : l.small ? 10 : 12} className={i < l.nameLines ? "plan-label-name" : "plan-label-address"}>
                  {line}
                </tspan>
              ))}
            </text>
          ))}
        </g>
        {showHandle && primaryItem && <TurnHandle item={primaryItem} sx={sx} sy={sy} scale={view.scale} />}
        {pick === "wall" &&
          wallsOf(bounds).map((w) => {
            const l = wallLine(bounds, w);
            return (
              <line key={w} data-wall={w} className="plan-wall-pick" x1={sx(l.from[0])} y1={sy(l.from[1])} x2={sx(l.to[0])} y2={sy(l.to[1])}>
                <title>{translate(WALL_TEXT[w])}</title>
              </line>
            );
          })}
        {props.measuring && <Measures lines={measureLines()} chip={measureChip()} area={size} />}
        {gesture?.kind === "box" && (
          <rect
            className="plan-marquee"
            x={Math.min(gesture.x0, gesture.x1)}
            y={Math.min(gesture.y0, gesture.y1)}
            width={Math.abs(gesture.x1 - gesture.x0)}
            height={Math.abs(gesture.y1 - gesture.y0)}
          />
        )}
        {gesture?.kind === "line" && <line className="plan-pick-line" x1={gesture.x0} y1={gesture.y0} x2={gesture.x1} y2={gesture.y1} />}
        {pick && previewSpots.length > 0 && (
          <g className="plan-distribute-preview">
            {previewSpots.map(([id, spot], i) => (
              <g key={id} data-spot={i + 1}>
                <circle cx={sx(spot.x)} cy={sy(spot.z)} r={9} />
                <text x={sx(spot.x)} y={sy(spot.z)} textAnchor="middle" dominantBaseline="central">
                  {i + 1}
                </text>
              </g>
            ))}
          </g>
        )}
      </svg>
    </div>
  );
});

/**
 * The width of a label's text as the page draws it (the plan's font at the labels' 10 px, names at weight 600),
 * measured on a canvas; 5.8 per character where the page can't measure. Measured again once fonts have loaded.
 */
function useLabelWidths(): TextWidth | undefined {
  const [fonts, setFonts] = useState(0);
  useEffect(() => {
    const set = typeof document !== "undefined" ? document.fonts : undefined;
    if (!set?.addEventListener) return;
    const loaded = () => setFonts((n) => n + 1);
    set.addEventListener("loadingdone", loaded);
    return () => set.removeEventListener("loadingdone", loaded);
  }, []);
  // the plan's text takes the page's font
  const family = useMemo(() => (typeof document !== "undefined" && document.body ? getComputedStyle(document.body).fontFamily || "sans-serif" : null), []);
  return useMemo(() => {
    // jsdom has no canvas to measure on
    if (family === null || /jsdom/.test(navigator.userAgent)) return undefined;
    const context = document.createElement("canvas").getContext("2d");
    if (!context) return undefined;
    const known = new Map<string, number>();
    return (text: string, bold: boolean) => {
      const key = `${bold ? 1 : 0}${text}`;
      let w = known.get(key);
      if (w === undefined) {
        context.font = `${bold ? 600 : 400} 10px ${family}`;
        w = context.measureText(text).width;
        known.set(key, w);
      }
      return w;
    };
    // measured anew when fonts have loaded
  }, [family, fonts]);
}

/** A dimension line with 5 px end ticks and its length in the middle. */
interface DimensionLine {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  label: string;
}

/** The dimension lines and the target's chip, their labels moved apart (the room's size stays put). */
function Measures(props: { lines: DimensionLine[]; chip: { x: number; y: number; name: string; detail?: string | null } | null; area: { w: number; h: number } }) {
  const chipText = props.chip ? props.chip.name + (props.chip.detail ? ` · ${props.chip.detail}` : "") : "";
  const wanted: Chip[] = props.lines.map((l) => ({ x: (l.x1 + l.x2) / 2, y: (l.y1 + l.y2) / 2 - 4, w: chipWidth(l.label), h: CHIP_HEIGHT }));
  if (props.chip) wanted.push({ x: props.chip.x, y: props.chip.y, w: chipWidth(chipText), h: CHIP_HEIGHT });
  const at = spreadChips(wanted, { width: props.area.w, height: props.area.h }, 2);
  const chipAt = props.chip ? at[at.length - 1] : null;
  return (
    <g className="plan-measures">
      {props.lines.map((l, i) => (
        <Dimension key={i} {...l} labelAt={at[i]} />
      ))}
      {props.chip && chipAt && (
        <text className="plan-measure-chip" x={chipAt.x} y={chipAt.y} textAnchor="middle">
          <tspan fontWeight="bold">{props.chip.name}</tspan>
          {props.chip.detail && ` · ${props.chip.detail}`}
        </text>
      )}
    </g>
  );
}

function Dimension(props: DimensionLine & { labelAt: { x: number; y: number } }) {
  const { x1, y1, x2, y2 } = props;
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const nx = (-(y2 - y1) / len) * 5;
  const ny = ((x2 - x1) / len) * 5;
  return (
    <g className="plan-dimension">
      <line x1={x1} y1={y1} x2={x2} y2={y2} />
      <line x1={x1 - nx} y1={y1 - ny} x2={x1 + nx} y2={y1 + ny} />
      <line x1={x2 - nx} y1={y2 - ny} x2={x2 + nx} y2={y2 + ny} />
      <text x={props.labelAt.x} y={props.labelAt.y} textAnchor="middle">
        {props.label}
      </text>
    </g>
  );
}

interface ItemProps<I> {
  item: I;
  pose: ViewPose;
  selected: boolean;
  planned: boolean;
  /** An object's name shows inside it. */
  labelled?: boolean;
}

/** An item draws again only when it, the pose or its selection changed (the plan items are made anew each time). */
const sameItem = <I extends { fixture: unknown } | { object: unknown }>(a: ItemProps<I>, b: ItemProps<I>) =>
  ("fixture" in a.item ? a.item.fixture === (b.item as { fixture: unknown }).fixture : a.item.object === (b.item as { object: unknown }).object) &&
  a.selected === b.selected &&
  a.planned === b.planned &&
  a.labelled === b.labelled &&
  a.pose.scale === b.pose.scale &&
  a.pose.ox === b.pose.ox &&
  a.pose.oy === b.pose.oy;

const PlanObject = memo(function PlanObject(props: ItemProps<ObjectPlanItem>) {
  const { item, pose } = props;
  const scale = pose.scale;
  const sx = (x: number) => pose.ox + x * scale;
  const sy = (z: number) => pose.oy + z * scale;
  const cx = sx(item.x);
  const cy = sy(item.z);
  const w = item.halfW * scale;
  const d = item.halfD * scale;
  const label = objectDisplayName(item.object, translate);
  const labelled = props.labelled === true;
  const cls = `plan-object plan-${item.shape} plan-layer-${item.layer}${props.selected ? " selected" : ""}${props.planned ? " planned" : ""}`;
  return (
    <g data-id={item.object.id} className={cls} data-name={label}>
      <g transform={`translate(${cx} ${cy}) rotate(${-item.turn})`}>
        {item.shape === "round" && (
          <>
            <ellipse rx={w} ry={d} />
            {item.innerRadius > 0 && <circle className="plan-table-top" r={item.innerRadius * scale} />}
          </>
        )}
        {item.shape === "line" && (
          <>
            <line className="plan-hit" x1={-w} x2={w} y1={0} y2={0} strokeWidth={Math.max(4, 2 * d)} />
            <line x1={-w} x2={w} y1={0} y2={0} />
          </>
        )}
        {item.shape === "rect" && <rect x={-w} y={-d} width={2 * w} height={2 * d} />}
        {item.shape === "truss" && (
          <>
            <rect x={-w} y={-d} width={2 * w} height={2 * d} className="plan-truss-beam" />
            <rect x={-w} y={-d} width={0.29 * scale} height={0.29 * scale} className="plan-truss-upright" />
            <rect x={w - 0.29 * scale} y={-d} width={0.29 * scale} height={0.29 * scale} className="plan-truss-upright" />
          </>
        )}
      </g>
      {labelled && (
        <text className="plan-object-label" x={cx} y={cy + 4} textAnchor="middle">
          {label}
        </text>
      )}
      <title>{label}</title>
    </g>
  );
}, sameItem);

const PlanFixture = memo(function PlanFixture(props: ItemProps<FixturePlanItem>) {
  const { item, pose } = props;
  const scale = pose.scale;
  const sx = (x: number) => pose.ox + x * scale;
  const sy = (z: number) => pose.oy + z * scale;
  const r = symbolRadius(item, scale);
  const cx = sx(item.x);
  const cy = sy(item.z);
  return (
    <g data-id={item.fixture.id} className={`plan-fixture plan-symbol-${item.symbol}${props.selected ? " selected" : ""}${props.planned ? " planned" : ""}`} data-name={item.fixture.name}>
      {props.selected && <circle className="plan-selection-ring" cx={cx} cy={cy} r={r + 4} />}
      {item.symbol === "bar" && (
        <rect
          transform={`translate(${cx} ${cy}) rotate(${-item.turn})`}
          x={-Math.max(12, item.halfW * scale)}
          y={-Math.max(3, item.halfD * scale)}
          width={2 * Math.max(12, item.halfW * scale)}
          height={2 * Math.max(3, item.halfD * scale)}
          rx={2}
          className="plan-live"
        />
      )}
      {item.symbol === "head" && (
        <>
          <circle cx={cx} cy={cy} r={r} className="plan-body" />
          <circle cx={cx} cy={cy} r={0.45 * r} className="plan-live" />
          <path
            transform={`translate(${cx} ${cy}) rotate(${-item.aim})`}
            d={`M 0 ${r + 4} L ${-3} ${r - 1} L 3 ${r - 1} Z`}
            className="plan-aim"
          />
        </>
      )}
      {(item.symbol === "dot" || item.symbol === "ring") && <circle cx={cx} cy={cy} r={r} className="plan-live" />}
      {item.symbol === "ring" && <circle cx={cx} cy={cy} r={0.5 * r} className="plan-hole" />}
      <title>{`${item.fixture.name} · ${patchLabel(item.fixture)}`}</title>
    </g>
  );
}, sameItem);

function TurnHandle(props: { item: FixturePlanItem | ObjectPlanItem; sx: (x: number) => number; sy: (z: number) => number; scale: number }) {
  const { item, sx, sy, scale } = props;
  const reach = "fixture" in item ? symbolRadius(item, scale) : Math.max(item.halfW, item.halfD) * scale;
  const t = (item.turn * Math.PI) / 180;
  const cx = sx(item.x);
  const cy = sy(item.z);
  const kx = cx + Math.sin(t) * (reach + 16);
  const ky = cy + Math.cos(t) * (reach + 16);
  return (
    <g className="plan-turn-handle" data-turn="1">
      <line x1={cx} y1={cy} x2={kx} y2={ky} />
      <circle cx={kx} cy={ky} r={6} />
      <title>{translate("Turn")}</title>
    </g>
  );
}

